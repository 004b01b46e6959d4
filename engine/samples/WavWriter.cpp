/*
 * Writes the header chunks in sequence through a RiffWriter and ends with the data chunk open, so
 * that sample data can follow; close() then finishes the container. writeHeader has to run first,
 * since it creates the chunk writer that close() needs. Failures are collected instead of ending
 * the header early.
 */
#include "engine/samples/WavWriter.h"

#include "engine/samples/ChunkFieldWriter.h"
#include "utils/xml/Streams.h"

namespace zeq
{

namespace
{
const uint8_t guidTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The loop type of "smpl": 0 forward, 1 alternating, the mode + 32 for any other mode.
uint32_t samplerLoopType(uint32_t mode) noexcept
{
    if (mode == SampleLoop::forward)
        return 0;
    if (mode == SampleLoop::alternating)
        return 1;
    return mode + 32;
}
} // namespace

WavWriter::WavWriter(OutputStream* s, int64_t start, bool sampler)
    : SampleWriter(wavWriterType, s, start), writeSamplerChunk(sampler)
{
}

WavWriter::~WavWriter() = default;

// Each non-zero mask has as many bits set as there are channels: 0x37 has five, 0x637 has seven.
// Mono gets 0.
uint32_t WavWriter::channelMask(uint32_t channels) noexcept
{
    switch (channels)
    {
    case 2:
        return 0x3;
    case 5:
        return 0x37;
    case 6:
        return 0x3F;
    case 7:
        return 0x637;
    case 8:
        return 0x63F;
    default:
        return 0;
    }
}

bool WavWriter::writeHeader(const SampleInfo& info)
{
    failed = false;
    dataPosition = -1;
    wordSize = info.wordSize;
    if (stream == nullptr)
        return note(false);
    chunks = std::make_unique<RiffWriter>(stream, startPosition);
    // Steps are chained as "call && ok", with the call on the left, so a chunk is still begun
    // after an earlier failure and the result stays false.
    bool ok = chunks->beginContainer("RIFF", "WAVE", littleEndianOrder);

    const uint32_t bytesPerSample = wordSize / 8;
    // Has to agree with the format tag below: 16 bits gives tag 1 and 32 bits gives tag 3, both
    // without the extension, while 24 bits gives 0xFFFE with it.
    const bool extensible = wordSize != 32 && wordSize >= 24;
    ok = chunks->beginChild("fmt ", RiffChunk::plainChunk) && ok;
    {
        ChunkFieldWriter w(chunks->dataStream());
        w.u16(wordSize == 32 ? 3 : (wordSize < 24 ? 1 : 0xFFFE));
        w.u16((uint16_t)info.channels);
        w.u32(info.wholeSampleRate());
        // Bytes per second, from the unrounded rate: 2 * 44100 * 2 = 176400 for 16-bit stereo.
        w.u32(truncatedUnsigned((float)bytesPerSample * info.sampleRate * (float)info.channels));
        w.u16((uint16_t)(info.channels * bytesPerSample));
        w.u16((uint16_t)wordSize);
        if (extensible)
        {
            // The size of the extension that follows: 2 bytes of valid bits, 4 of channel mask and
            // 16 of subformat GUID.
            w.u16(22);
            w.u16((uint16_t)wordSize);
            w.u32(channelMask(info.channels));
            w.u32(wordSize < 32 ? 1 : 3); // PCM or IEEE float
            w.u16(0x0000);
            w.u16(0x0010);
            w.bytes(guidTail, sizeof guidTail);
        }
        ok = w.isOk() && ok;
    }

    ok = chunks->nextChunk("inst", RiffChunk::plainChunk) && ok;
    {
        ChunkFieldWriter w(chunks->dataStream());
        w.u8(info.rootKey);
        w.u8((uint8_t)info.fineTune);
        w.u8((uint8_t)truncatedGain(info.gain));
        w.u8(info.lowKey);
        w.u8(info.highKey);
        w.u8(info.lowVelocity);
        w.u8(info.highVelocity);
        ok = w.isOk() && ok;
    }

    if (info.tempo > 0.0f)
    {
        ok = chunks->nextChunk("acid", RiffChunk::plainChunk) && ok;
        ChunkFieldWriter w(chunks->dataStream());
        // The second bit is added only when rootKey is a MIDI key, 0 to 127.
        w.u32(info.rootKey <= 127 ? 3 : 1);
        w.u16(info.rootKey);
        w.u16(0);
        w.f32(0.0f);
        // The loop length in beats: 2 bars of 4 plus 1 extra beat gives 9.
        w.u32(info.bars * info.beatsPerBar + info.beats);
        // The meter as ACID files store it, denominator first: the order libsndfile reads the
        // meter back in.
        w.u16((uint16_t)info.beatUnit);
        w.u16((uint16_t)info.beatsPerBar);
        w.f32(info.tempo);
        ok = w.isOk() && ok;
    }

    if (writeSamplerChunk)
    {
        ok = chunks->nextChunk("smpl", RiffChunk::plainChunk) && ok;
        OutputStream* out = chunks->dataStream();
        ChunkFieldWriter w(out);
        const PlaybackOptions& play = info.playback;
        w.code("ZOT ");
        w.code("ZEQ ");
        // The length of one frame in nanoseconds, cut to a whole number: 22675 at 44100 Hz.
        w.u32(truncatedUnsigned(1e9f / info.sampleRate));
        w.u32(info.rootKey);
        w.u32((uint32_t)info.fineTune);
        w.u32(0); // SMPTE format
        w.u32(0); // SMPTE offset
        w.u32(play.hasLoop ? 1 : 0);
        w.u32(40); // sampler data
        if (play.hasLoop)
        {
            w.u32(0);
            w.u32(samplerLoopType(play.loop.mode));
            w.u32(play.loop.start);
            w.u32(play.loop.end - 1); // the last frame of the loop
            w.u32(0);
            w.u32(0);
        }
        // out is tested before it is dereferenced, and the private block is skipped once a field
        // above has failed.
        ok = w.isOk() && out != nullptr && writePrivateBlock(*out, info) && ok;
    }

    // The private blocks, in the order the file they came from had them.
    for (const bool slicesNow : {info.zozuDozFirst, !info.zozuDozFirst})
    {
        // The first pass has slicesNow equal to zozuDozFirst, so true puts the loop lab chunk
        // before the Omega chunk and false after it. Empty data writes no chunk.
        if (slicesNow && !info.zozuDozData.empty())
            ok = writeLoopLabChunk(*chunks, info.zozuDozData) && ok;
        else if (!slicesNow && !info.omegaData.empty())
            ok = writeOmegaChunk(*chunks, info.omegaData) && ok;
    }

    ok = chunks->nextChunk("data", RiffChunk::plainChunk) && ok;
    // Taken once the data chunk is open, so it marks where the first sample frame goes.
    dataPosition = stream->getPosition();
    return note(ok);
}

bool WavWriter::close()
{
    if (chunks == nullptr)
        return note(false);
    const bool closed = chunks->close();
    // Asked even when closing failed, because both results are gathered before they are combined.
    const bool flushed = streamHoldsEverything();
    note(closed && flushed);
    return !failed;
}

} // namespace zeq
