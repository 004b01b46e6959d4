/*
 * Turns a sample held in memory into an audio file: a WavWriter or AiffWriter supplies the header
 * and the closing, and the code here converts and places the frames. A save runs from writeSample
 * through writeHeader to writeSampleFrames, which picks a direct or converting path and hands runs
 * of samples to writeFrames. The frames rely on dataPosition and wordSize, so a header has to come
 * before them. Failures are gathered in the failed flag through note, so an early refusal is not
 * lost behind later successful steps.
 */
#include "engine/samples/SampleWriter.h"

#include "engine/samples/AiffWriter.h"
#include "engine/samples/ChunkFieldWriter.h"
#include "engine/samples/RiffChunk.h"
#include "engine/samples/SampleException.h"
#include "engine/samples/WavWriter.h"
#include "utils/xml/Streams.h"

#include <algorithm>
#include <memory>
#include <cmath>
#include <vector>

namespace zeq
{

namespace
{
// A float sample as the 8-bit value: -127..127, rounded half away from zero.
int32_t eightBitValue(float v) noexcept
{
    // Only NaN differs from itself; it becomes silence here because converting it to an integer is
    // undefined.
    if (!(v == v))
        return 0;
    // Scaling by 127 keeps both ends symmetric: 0.5 gives 63.5 and then 64, -0.5 gives -64. The
    // cast truncates toward zero, so the half added with the sign of x does the rounding.
    const float x = std::clamp(v, -1.0f, 1.0f) * 127.0f;
    return (int32_t)(x >= 0.0f ? x + 0.5f : x - 0.5f);
}

// A float sample as a 32-bit value whose three high bytes are the 24-bit sample.
int32_t twentyFourBitValue(float v) noexcept
{
    if (!(v == v))
        return 0;
    // Double is needed because a float cannot hold 2147483647; it would round up to 2^31 and
    // overflow the cast. With double, 1.0 becomes 2147483647.5 after the half is added and
    // truncates to 0x7FFFFFFF.
    const double x = std::clamp((double)v, -1.0, 1.0) * 2147483647.0;
    return (int32_t)(x >= 0.0 ? x + 0.5 : x - 0.5);
}

// The largest run of whole frames below 2^31 samples, so one writeFrames call never overflows.
uint32_t largestRun(uint32_t channels) noexcept
{
    const uint32_t c = std::max<uint32_t>(channels, 1);
    // With 3 channels this is 357913941 * 3 = 1073741823 samples, so a run never ends inside a
    // frame.
    return (0x40000000u / c) * c;
}

bool writePrivateChunk(RiffWriter& chunks, const char* id, const std::vector<uint8_t>& data,
                       const char* refusal)
{
    // Checked before nextChunk, so a refused block leaves no chunk header behind in the file.
    if (data.empty())
        throw SampleException(String(refusal));
    bool ok = chunks.nextChunk(id, RiffChunk::plainChunk);
    OutputStream* out = chunks.dataStream();
    // The data is written even when nextChunk reported a failure; its result still makes the
    // answer false.
    return out != nullptr && out->write(data.data(), data.size()) && ok;
}
} // namespace

SampleWriter::SampleWriter(int32_t type, OutputStream* s, int64_t start)
    : writerType(type), stream(s), startPosition(start)
{
}

SampleWriter::~SampleWriter() = default;

SampleWriter* SampleWriter::create(OutputStream* stream, int64_t startPosition, int32_t format)
{
    if (stream == nullptr)
        return nullptr;
    // The returned writer keeps only a pointer to the stream, so the stream has to outlive it.
    if (format == sampleFileWav)
        return new WavWriter(stream, startPosition, true);
    if (format == sampleFileAiff)
        return new AiffWriter(stream, startPosition);
    return nullptr;
}

bool SampleWriter::writeFrames(const void* samples, uint32_t sampleCount, uint64_t firstSample)
{
    // A negative dataPosition means no header has been written, so there is no place for the
    // frames. This comes before the empty-count check, so even an empty call fails without a
    // header.
    if (stream == nullptr || dataPosition < 0)
        return note(false);
    if (sampleCount == 0)
        return true;
    if (samples == nullptr)
        return note(false);
    const bool aiff = writerType == aiffWriterType;
    const uint64_t bytesPerSample = wordSize / 8;
    // The byte order is set again on each call that has samples to write, so it does not depend on
    // what the stream was last used for.
    stream->byteOrder = aiff ? bigEndianOrder : littleEndianOrder;
    // Positions count samples, not frames: frame 100 of a 24-bit stereo file is sample 200, which
    // lies 600 bytes after dataPosition.
    if (!note(stream->setPosition(dataPosition + (int64_t)(firstSample * bytesPerSample))))
        return false;

    switch (wordSize)
    {
    case 8:
    {
        const auto* values = static_cast<const float*>(samples);
        std::vector<uint8_t> block(std::min(sampleCount, conversionBlock));
        for (uint32_t done = 0; done < sampleCount;)
        {
            const uint32_t n = std::min(sampleCount - done, conversionBlock);
            for (uint32_t i = 0; i < n; ++i)
            {
                const int32_t v = eightBitValue(values[done + i]);
                // WAV stores unsigned bytes around 128, AIFF signed bytes.
                block[i] = aiff ? (uint8_t)(int8_t)v : (uint8_t)(v + 128);
            }
            if (!note(stream->write(block.data(), n)))
                return false;
            done += n;
        }
        return true;
    }
    case 16:
    {
        const auto* values = static_cast<const int16_t*>(samples);
        return note(aiff ? stream->writeInt16sSwapped(values, sampleCount)
                         : stream->writeInt16s(values, sampleCount));
    }
    case 24:
    {
        const auto* values = static_cast<const float*>(samples);
        std::vector<uint8_t> block((size_t)std::min(sampleCount, conversionBlock) * 3);
        for (uint32_t done = 0; done < sampleCount;)
        {
            const uint32_t n = std::min(sampleCount - done, conversionBlock);
            for (uint32_t i = 0; i < n; ++i)
            {
                // Held unsigned so the shifts below move plain bits. The lowest byte is dropped:
                // 0.5 becomes 0x40000000, stored as 40 00 00 in AIFF and 00 00 40 in WAV.
                const uint32_t v = (uint32_t)twentyFourBitValue(values[done + i]);
                uint8_t* b = &block[(size_t)i * 3];
                if (aiff)
                {
                    b[0] = (uint8_t)(v >> 24);
                    b[1] = (uint8_t)(v >> 16);
                    b[2] = (uint8_t)(v >> 8);
                }
                else
                {
                    b[0] = (uint8_t)(v >> 8);
                    b[1] = (uint8_t)(v >> 16);
                    b[2] = (uint8_t)(v >> 24);
                }
            }
            if (!note(stream->write(block.data(), (size_t)n * 3)))
                return false;
            done += n;
        }
        return true;
    }
    case 32:
        // The 32-bit words are passed through as they are, with no clamping or scaling; only their
        // byte order depends on the container.
        return note(aiff ? stream->writeInt32sSwapped(samples, sampleCount)
                         : stream->writeInt32s(samples, sampleCount));
    default:
        // No layout for this word size: the header stands, the frames cannot be written.
        return note(false);
    }
}

bool SampleWriter::writeSample(const MemorySample& sample)
{
    SampleInfo info = sample.info;
    // How the frames are held decides the word size: shorts are always saved as 16 bits, while
    // floats marked as 16 are saved as 32. Floats marked 8 or 24 keep that size and are converted
    // by writeFrames.
    const bool shorts = dynamic_cast<const MemorySampleImpl<short>*>(&sample) != nullptr;
    if (shorts)
        info.wordSize = 16;
    else if (info.wordSize == 16)
        info.wordSize = 32;
    const bool headerWritten = writeHeader(info);
    // The frames are attempted even after a failed header, and the answer is true only when both
    // steps succeeded.
    return writeSampleFrames(sample) && headerWritten;
}

bool SampleWriter::writeSampleFrames(const MemorySample& sample)
{
    const uint32_t channels = std::max<uint32_t>(sample.info.channels, 1);
    // Widened before multiplying, so a long file with many channels does not wrap at 32 bits.
    const uint64_t total = (uint64_t)sample.info.frames * sample.info.channels;
    // An empty sample still passes through writeFrames, which answers false if no header was
    // written.
    if (total == 0)
        return writeFrames(nullptr, 0, 0);
    // Held as the header asks: written straight from the buffer, in runs of whole frames.
    auto direct = [&](const auto* data)
    {
        const uint32_t run = largestRun(channels);
        for (uint64_t done = 0; done < total;)
        {
            const uint32_t n = (uint32_t)std::min<uint64_t>(total - done, run);
            // The running count done doubles as firstSample, so each run lands directly behind the
            // one before it.
            if (!writeFrames(data + done, n, done))
                return false;
            done += n;
        }
        return true;
    };
    // Held in the other type: converted in blocks of whole frames.
    auto converted = [&](const auto* data, auto* buffer, auto convert)
    {
        // Rounded down to whole frames: 3 channels give 10922 * 3 = 32766 samples. With more
        // channels than conversionBlock a block is a single frame.
        const uint32_t block = std::max<uint32_t>(conversionBlock / channels, 1) * channels;
        for (uint64_t done = 0; done < total;)
        {
            const uint32_t n = (uint32_t)std::min<uint64_t>(total - done, block);
            for (uint32_t i = 0; i < n; ++i)
                buffer[i] = convert(data[done + i]);
            if (!writeFrames(buffer, n, done))
                return false;
            done += n;
        }
        return true;
    };
    // Large enough for either block size above, since a block is at most the larger of
    // conversionBlock and channels, and this bound is their sum. Short samples allocate only their
    // own length.
    const size_t blockSize = (size_t)std::min<uint64_t>(total, (uint64_t)conversionBlock + channels);
    if (const auto* shorts = dynamic_cast<const MemorySampleImpl<short>*>(&sample))
    {
        if (wordSize == 16)
            return direct(shorts->frameData());
        // writeFrames reads floats for every word size but 16, so shorts become floats even when
        // the target has 8 bits.
        std::vector<float> buffer(blockSize);
        return converted(shorts->frameData(), buffer.data(), &MemorySampleImpl<short>::toFloat);
    }
    if (const auto* floats = dynamic_cast<const MemorySampleImpl<float>*>(&sample))
    {
        if (wordSize != 16)
            return direct(floats->frameData());
        std::vector<int16_t> buffer(blockSize);
        return converted(floats->frameData(), buffer.data(), &MemorySampleImpl<short>::fromFloat);
    }
    // Frames of neither type cannot be written; note records this as a failure of the whole save.
    return note(false);
}

bool SampleWriter::writeOmegaChunk(RiffWriter& chunks, const std::vector<uint8_t>& data)
{
    return writePrivateChunk(chunks, "Omga", data, "Can't write empty omega chunk");
}

bool SampleWriter::writeLoopLabChunk(RiffWriter& chunks, const std::vector<uint8_t>& data)
{
    return writePrivateChunk(chunks, "LLab", data, "Can't write empty loop lab chunk");
}

bool SampleWriter::writePrivateBlock(OutputStream& out, const SampleInfo& info)
{
    const PlaybackOptions& play = info.playback;
    // Without a loop or a cross fade the last four fields are written as zeros rather than left
    // out, so the block keeps its fixed size.
    const bool crossFade = play.hasLoop && play.loop.crossFade;
    ChunkFieldWriter w(&out);
    w.u32(2); // version
    w.u32(play.start);
    w.u32(play.end);
    w.u32(play.playDirection);
    w.u32(play.playRelease);
    w.u32(1); // reserved
    w.u32(crossFade ? 1 : 0);
    w.u32(crossFade ? play.loop.effectiveCrossFadeLength() : 0);
    w.f32(crossFade ? play.loop.crossFadeX : 0.0f);
    w.f32(crossFade ? play.loop.crossFadeY : 0.0f);
    return w.isOk();
}

uint32_t SampleWriter::truncatedUnsigned(float value) noexcept
{
    // The negated comparison catches NaN as well as negative values.
    if (!(value >= 0.0f))
        return 0;
    // 4294967040 is the largest float below 2^32. From there on the result saturates, since
    // casting 2^32 or more to uint32_t is undefined.
    return value >= 4294967040.0f ? 0xFFFFFFFFu : (uint32_t)value;
}

int32_t SampleWriter::truncatedGain(float gain) noexcept
{
    if (!(gain == gain))
        return 0;
    // 2147483520 is the largest float below 2^31, so values that reach the cast at the end are
    // within range; 1.9 gives 1 and -0.9 gives 0.
    if (gain >= 2147483520.0f)
        return 0x7FFFFFFF;
    if (gain <= -2147483648.0f)
        return (int32_t)0x80000000u;
    return (int32_t)gain;
}

bool SampleWriter::streamHoldsEverything()
{
    if (stream == nullptr)
        return false;
    stream->flush();
    // An empty write answers whether the stream has failed so far, the flush included.
    return stream->write(nullptr, 0);
}

// Interleaves the separate channel buffers into a temporary MemorySample, then saves it through
// the same path as any other sample. The output file is opened only once the frames are ready.
bool SampleWriter::writeRenderedFile(const SampleInfo& info, const float* const* buffers, const Path& path)
{
    const uint32_t channels = std::max<uint32_t>(1, info.channels);
    const uint32_t length = static_cast<uint32_t>(info.frames);
    std::unique_ptr<MemorySample> rendered;
    if (info.wordSize == 16)
    {
        short* buffer = allocateFrameBuffer<short>(channels, length);
        // Skips one frame at the front of the buffer, so the audio starts at the second frame of
        // the allocation.
        short* frame = buffer + channels;
        for (uint32_t i = 0; i < length; ++i)
            for (uint32_t c = 0; c < channels; ++c)
            {
                const float v = buffers[c][i];
                // The two scales fit the uneven range of a short: 1.0 gives 32767 and -1.0 gives
                // -32768. For stereo, frame 3 of channel 1 lands at index 3 * 2 + 1 = 7.
                frame[static_cast<std::size_t>(i) * channels + c] =
                    static_cast<short>(v > 0.0f ? v * 32767.0f : v * 32768.0f);
            }
        rendered = std::make_unique<MemorySampleImpl<short>>(info, buffer);
    }
    else
    {
        float* buffer = allocateFrameBuffer<float>(channels, length);
        float* frame = buffer + channels;
        for (uint32_t i = 0; i < length; ++i)
            for (uint32_t c = 0; c < channels; ++c)
                frame[static_cast<std::size_t>(i) * channels + c] = buffers[c][i];
        rendered = std::make_unique<MemorySampleImpl<float>>(info, buffer);
    }

    std::unique_ptr<OutputStream> stream(path.createOutputStream(false));
    if (stream == nullptr)
        return false;
    // Format 0 selects WAV. The writer is declared after the stream and so is destroyed before it,
    // as it holds a pointer to it.
    std::unique_ptr<SampleWriter> writer(create(stream.get(), 0, 0));
    if (writer == nullptr)
        return false;
    bool ok = writer->writeSample(*rendered);
    // close stands on the left of the && so that it runs even when writing the frames failed.
    ok = writer->close() && ok;
    return ok;
}

} // namespace zeq
