/*
 * Writes a sample's header as a big-endian FORM container, AIFC for 32-bit words and AIFF
 * otherwise, and finishes the file in close. writeHeader puts format, loop markers, instrument and
 * private data first and opens SSND last, so that the sample data can follow at dataPosition. A
 * failed step does not stop the later ones; the results are gathered in one flag and passed to
 * note. writeHeader must come before close, since it creates the chunk writer that close finishes.
 */
#include "engine/samples/AiffWriter.h"

#include "engine/samples/ChunkFieldWriter.h"
#include "utils/xml/Streams.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace zeq
{

namespace
{
// A counted text whose count byte and characters together take an even number of bytes.
void countedText(ChunkFieldWriter& w, const char* text)
{
    const size_t n = std::strlen(text);
    // The count is a single byte, so a text may have at most 255 characters.
    w.u8((uint8_t)n);
    w.bytes(text, n);
    // "not compressed" has 14 characters and with its count byte takes 15, so a zero makes it 16;
    // the count stays 14.
    if (n % 2 == 0)
        w.u8(0);
}

// The sustain loop's play mode of "INST": 1 forward, 2 alternating, 3 a loop not played.
uint16_t sustainPlayMode(uint32_t mode) noexcept
{
    switch (mode)
    {
    case SampleLoop::forward:
        return 1;
    case SampleLoop::alternating:
        return 2;
    case SampleLoop::notPlayed:
        return 3;
    default:
        return 0;
    }
}
} // namespace

AiffWriter::AiffWriter(OutputStream* s, int64_t start) : SampleWriter(aiffWriterType, s, start) {}

AiffWriter::~AiffWriter() = default;

void AiffWriter::extendedRate(double rate, uint8_t out[10]) noexcept
{
    std::memset(out, 0, 10);
    const double r = std::fabs(rate);
    // Written as a negation so that NaN is caught along with zero; these and infinity leave ten
    // zero bytes.
    if (!(r > 0.0) || !std::isfinite(r))
        return;
    // Natural logarithm times 1/ln 2 is the base-2 logarithm. The cast cuts toward zero, so for a
    // rate below 1 the exponent can start one too high: 0.3 gives -1, and the first loop moves it
    // to -2.
    int e = (int)(std::log(r) * 1.4426950408889634);
    // The mantissa's top bit is set: r = high x 2^(e - 31) with 2^31 <= high < 2^32. Where the
    // logarithm rounded across a power of two, the exponent is moved onto it.
    while (e > -16382 && r / std::ldexp(1.0, e - 31) < 2147483648.0)
        --e;
    while (e < 16383 && r / std::ldexp(1.0, e - 31) >= 4294967296.0)
        ++e;
    // For 44100, e is 15 and high is 44100 x 2^16 = 0xAC440000; low is 0 and the biased exponent
    // is 16398, so the bytes start 40 0E AC 44.
    const double highPart = std::trunc(r / std::ldexp(1.0, e - 31));
    const uint32_t high = (uint32_t)highPart;
    // Scales what high left over to the next 32 bits of the 64-bit mantissa.
    const uint32_t low =
        (uint32_t)std::trunc((r - highPart * std::ldexp(1.0, e - 31)) * std::ldexp(1.0, 63 - e));
    const uint16_t exponent = (uint16_t)((e + 16383) | (rate < 0.0 ? 0x8000 : 0));
    const uint16_t words[5] = {exponent, (uint16_t)(high >> 16), (uint16_t)(high & 0xFFFF),
                               (uint16_t)(low >> 16), (uint16_t)(low & 0xFFFF)};
    for (int i = 0; i < 5; ++i)
    {
        out[2 * i] = (uint8_t)(words[i] >> 8);
        out[2 * i + 1] = (uint8_t)words[i];
    }
}

bool AiffWriter::writeHeader(const SampleInfo& info)
{
    failed = false;
    // Stays -1 until the header has been written, also when there is no stream.
    dataPosition = -1;
    wordSize = info.wordSize;
    aifc = wordSize == 32;
    if (stream == nullptr)
        return note(false);
    chunks = std::make_unique<RiffWriter>(stream, startPosition);
    bool ok = chunks->beginContainer("FORM", aifc ? "AIFC" : "AIFF", bigEndianOrder);
    const PlaybackOptions& play = info.playback;

    // The call stands left of ok, so it runs even after an earlier failure.
    ok = chunks->beginChild("COMM", RiffChunk::plainChunk) && ok;
    {
        ChunkFieldWriter w(chunks->dataStream());
        w.u16((uint16_t)info.channels);
        w.u32(info.frames);
        w.u16((uint16_t)wordSize);
        uint8_t rate[10];
        extendedRate(info.sampleRate, rate);
        w.bytes(rate, sizeof rate);
        // The fields so far take 18 bytes; AIFC adds a four-byte code and the 16 bytes of the
        // counted name.
        if (aifc)
        {
            w.code("fl32");
            countedText(w, "not compressed");
        }
        ok = w.isOk() && ok;
    }

    if (play.hasLoop)
    {
        ok = chunks->nextChunk("MARK", RiffChunk::plainChunk) && ok;
        ChunkFieldWriter w(chunks->dataStream());
        // Two markers follow, each with an id, a position and a name. INST refers to them by the
        // ids 1 and 2.
        w.u16(2);
        w.u16(1);
        w.u32(play.loop.start);
        countedText(w, "Sustain loop begin");
        w.u16(2);
        w.u32(play.loop.end); // the exclusive end, as stored
        countedText(w, "Sustain loop end");
        ok = w.isOk() && ok;
    }

    ok = chunks->nextChunk("INST", RiffChunk::plainChunk) && ok;
    {
        ChunkFieldWriter w(chunks->dataStream());
        w.u8(info.rootKey);
        // The cast keeps the low eight bits, so a negative tuning is stored in two's complement:
        // -5 becomes 0xFB.
        w.u8((uint8_t)info.fineTune);
        w.u8(info.lowKey);
        w.u8(info.highKey);
        w.u8(info.lowVelocity);
        w.u8(info.highVelocity);
        w.u16((uint16_t)truncatedGain(info.gain));
        w.u16(play.hasLoop ? sustainPlayMode(play.loop.mode) : 0);
        // Marker ids of the loop's begin and end; 0 where no MARK chunk was written.
        w.u16(play.hasLoop ? 1 : 0);
        w.u16(play.hasLoop ? 2 : 0);
        w.u16(0); // release loop: none
        w.u16(0);
        w.u16(0);
        ok = w.isOk() && ok;
    }

    ok = chunks->nextChunk("APPL", RiffChunk::plainChunk) && ok;
    {
        OutputStream* out = chunks->dataStream();
        ChunkFieldWriter w(out);
        w.code("ZEQ ");
        // The private block is written only after its four-character code went through and the
        // stream is known to exist.
        ok = w.isOk() && out != nullptr && writePrivateBlock(*out, info) && ok;
    }

    // Four bars of four beats plus two beats make 18.
    const uint32_t beatCount = info.bars * info.beatsPerBar + info.beats;
    // Two passes, one for the slice chunks and one for the omega chunk; the flag decides which
    // comes first.
    for (const bool slicesNow : {info.zozuDozFirst, !info.zozuDozFirst})
    {
        if (!slicesNow)
        {
            if (!info.omegaData.empty())
                ok = writeOmegaChunk(*chunks, info.omegaData) && ok;
            continue;
        }
        if (!info.zozuDozData.empty())
            ok = writeLoopLabChunk(*chunks, info.zozuDozData) && ok;
        // Skips just "basc" and "trns"; the omega pass still runs if it is yet to come.
        if (beatCount == 0 || info.slicePositions.empty())
            continue;
        ok = chunks->nextChunk("basc", RiffChunk::plainChunk) && ok;
        {
            ChunkFieldWriter w(chunks->dataStream());
            w.u32(1); // version
            w.u32(beatCount & 0xFFFF);
            w.u16(0); // root note
            w.u16(3); // scale type
            w.u16((uint16_t)info.beatsPerBar);
            w.u16((uint16_t)info.beatUnit);
            w.u16(1); // loop type
            // Fills the chunk to 84 bytes, after 18 bytes of fields.
            w.zeros(66);
            ok = w.isOk() && ok;
        }
        ok = chunks->nextChunk("trns", RiffChunk::plainChunk) && ok;
        {
            ChunkFieldWriter w(chunks->dataStream());
            w.u16(1);
            w.u16(50);
            w.u16(4);
            w.u16(0);
            // The current time makes two writes of the same sample differ in these bytes.
            w.u32((uint32_t)std::time(nullptr)); // seconds since 1970
            w.zeros(60);
            // The count must match the entries below, 24 bytes each; four slices make a chunk of
            // 76 + 96 = 172 bytes.
            w.u32((uint32_t)info.slicePositions.size());
            for (const uint32_t position : info.slicePositions)
            {
                w.u16(1);
                w.u16(0);
                w.u32(position);
                w.zeros(16);
            }
            ok = w.isOk() && ok;
        }
    }

    ok = chunks->nextChunk("SSND", RiffChunk::plainChunk) && ok;
    {
        ChunkFieldWriter w(chunks->dataStream());
        w.u32(0); // offset
        w.u32(0); // block size
        ok = w.isOk() && ok;
    }
    // Taken after the two SSND fields, so it points at the first sample byte. The chunk stays open
    // until close.
    dataPosition = stream->getPosition();
    return note(ok);
}

bool AiffWriter::close()
{
    if (chunks == nullptr)
        return note(false);
    const bool closed = chunks->close();
    // Asked even when closing the chunks failed, because both results are taken before they are
    // combined.
    const bool flushed = streamHoldsEverything();
    note(closed && flushed);
    // Answers from the flag that writeHeader cleared, not from the two results above alone.
    return !failed;
}

} // namespace zeq
