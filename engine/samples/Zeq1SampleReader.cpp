/*
 * Reads a big-endian 16-bit sample out of a bank and delivers interleaved 16-bit frames. The
 * constructor runs getInfo, which checks the header against the stream and then stores where the
 * data lies; seek leaves the stream alone and readFrames returns 0 while dataStart is still -1.
 * Reads work out their own stream offsets from position, so position alone decides which frame
 * comes next.
 */
#include "engine/samples/Zeq1SampleReader.h"

#include "engine/samples/ByteCursor.h"
#include "engine/samples/SampleChunks.h"
#include "engine/samples/SampleException.h"
#include "utils/render/ScratchArena.h"
#include "utils/xml/Streams.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace zeq
{

namespace
{
constexpr uint32_t blockFrames = 32768;

// Reads count bytes at position; the bytes the stream does not have are zero. Returns how many
// were there.
size_t readAt(InputStream& in, int64_t position, void* out, size_t count)
{
    auto* bytes = static_cast<uint8_t*>(out);
    size_t done = 0;
    // When the stream refuses the position, done stays 0 and the whole buffer is zeroed.
    if (in.setPosition(position))
        while (done < count)
        {
            // At most 1 MiB is asked for at a time, so the count fits the int parameter.
            const int n = in.read(bytes + done, (int)std::min<size_t>(count - done, 1 << 20));
            if (n <= 0)
                break;
            done += (size_t)n;
        }
    std::memset(bytes + done, 0, count - done);
    return done;
}

void swapBytes(int16_t* values, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i)
        values[i] = byteSwapped(values[i]);
}

SampleException damaged(const String& path)
{
    return SampleException(String("The sample '%1' of the bank is damaged").arg(path));
}
} // namespace

Zeq1SampleReader::Zeq1SampleReader(const String& p, InputStream* s, int64_t offset, bool owns)
    : SampleReader(bankReaderKind, p, s, offset, owns)
{
    // The record itself is dropped; the call is made for its checks and for the members it sets.
    SampleInfo info(sampleFormatBankSample, 0, 0, 16, 0.0f);
    getInfo(info);
}

void Zeq1SampleReader::getInfo(SampleInfo& out)
{
    if (stream == nullptr || startOffset < 0)
        throw damaged(path);
    uint8_t header[headerSize];
    if (readAt(*stream, startOffset, header, headerSize) != headerSize)
        throw damaged(path);
    ByteCursor in(header, headerSize, bigEndianOrder);
    uint32_t playStart = 0, playEnd = 0, loopStart = 0, loopMode = 0, loopLength = 0, rateBits = 0;
    uint32_t frames = 0, channelCount = 0, bits = 0;
    // The fields used here lie at fixed offsets: play start at 80, the rate at 100 and, after 8
    // skipped bytes, the frame count at 112.
    in.skip(80);
    in.read(playStart);
    in.read(playEnd);
    in.read(loopStart);
    in.read(loopMode);
    in.read(loopLength);
    in.read(rateBits);
    in.skip(8);
    in.read(frames);
    in.read(channelCount);
    in.read(bits);
    const float rate = std::bit_cast<float>(rateBits);

    // Refused before anything is sized from the header: the counts must fit the stream.
    const int64_t data = startOffset + headerSize;
    const int64_t length = stream->getLength();
    // Stereo holds two channels and one spare sample: 100 frames take 2 * 201 = 402 bytes. The
    // 64-bit arithmetic keeps a huge frame count from wrapping.
    const uint64_t dataBytes = channelCount == 2 ? 2 * (2 * (uint64_t)frames + 1) : 2 * (uint64_t)frames;
    // Written as !(rate > 0) so that NaN is refused too. data > length is tested before the
    // subtraction, which would otherwise turn negative and pass as a huge unsigned number.
    if ((channelCount != 1 && channelCount != 2) || !(rate > 0.0f) || !std::isfinite(rate) || data > length ||
        dataBytes > (uint64_t)(length - data))
        throw damaged(path);

    SampleInfo info(sampleFormatBankSample, channelCount, frames, 16, rate);
    info.path = path;
    info.playback.start = playStart;
    info.playback.end = playEnd;
    if (loopMode != 0)
    {
        // The header stores the mode plus one, with 0 for no loop. The end is added in 64 bits so
        // that it cannot wrap.
        sampleChunks::setLoop(info, loopMode - 1, loopStart, (uint64_t)loopStart + loopLength);
        info.playback.playRelease = 1;
    }
    info.playback.clampTo(frames);

    // Stored only after the checks have passed, so a refused header leaves the members and out as
    // they were.
    dataStart = data;
    frameCount = frames;
    channels = channelCount;
    // The data is 16-bit whatever the header says.
    bitsPerSample = 16;
    out = info;
}

void Zeq1SampleReader::seek(uint64_t frame)
{
    // Keeps the frame as given, even past the end, where readFrames returns 0; only the stream
    // offset is limited to the frame count.
    position = frame;
    if (stream != nullptr && dataStart >= 0)
        stream->setPosition(dataStart +
                            (int64_t)(std::min<uint64_t>(frame, frameCount) * (bitsPerSample / 8)));
}

uint32_t Zeq1SampleReader::readFrames(void* buffer, uint32_t n, ScratchArena* arena)
{
    if (stream == nullptr || dataStart < 0 || position >= frameCount || buffer == nullptr)
        return 0;
    n = (uint32_t)std::min<uint64_t>(n, frameCount - position);
    if (n == 0)
        return 0;
    auto* out = static_cast<int16_t*>(buffer);
    // Reads start where the frame lies, whatever an earlier read left the stream at.
    const int64_t left = dataStart + 2 * (int64_t)position;
    if (channels == 1)
    {
        // Bytes the stream fails to deliver become silence, and the full n is still counted as
        // read.
        readAt(*stream, left, out, (size_t)n * 2);
        swapBytes(out, n);
        position += n;
        return n;
    }

    // The right channel starts after the left one and the spare sample: with 100 frames that is
    // 202 bytes past dataStart.
    const int64_t right = dataStart + 2 * ((int64_t)frameCount + 1) + 2 * (int64_t)position;
    // Long stereo reads go in blocks of at most 32768 frames, which limits the scratch space to
    // 131072 bytes.
    const uint32_t block = std::min(n, blockFrames);
    std::vector<int16_t> heap;
    int16_t* scratch = nullptr;
    ScratchArena::Mark mark;
    if (arena != nullptr)
    {
        mark = arena->getMark();
        scratch = static_cast<int16_t*>(arena->allocate((size_t)block * 2 * sizeof(int16_t)));
    }
    else
    {
        heap.resize((size_t)block * 2);
        scratch = heap.data();
    }
    int16_t* leftBlock = scratch;
    int16_t* rightBlock = scratch + block;
    for (uint32_t done = 0; done < n;)
    {
        const uint32_t count = std::min(n - done, block);
        readAt(*stream, left + 2 * (int64_t)done, leftBlock, (size_t)count * 2);
        readAt(*stream, right + 2 * (int64_t)done, rightBlock, (size_t)count * 2);
        swapBytes(leftBlock, count);
        swapBytes(rightBlock, count);
        for (uint32_t i = 0; i < count; ++i)
        {
            out[2 * ((size_t)done + i)] = leftBlock[i];
            out[2 * ((size_t)done + i) + 1] = rightBlock[i];
        }
        done += count;
    }
    // Gives back just the scratch space taken since the mark.
    if (arena != nullptr)
        arena->restoreMark(mark);
    position += n;
    return n;
}

uint32_t Zeq1SampleReader::readChannels(void**, uint32_t, ScratchArena*)
{
    return 0;
}

} // namespace zeq
