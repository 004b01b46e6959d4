/*
 * Checks the functions that turn the bytes of metadata chunks into fields of a SampleInfo or into
 * a list of positions. Each test builds a chunk in memory, passes a pointer and a length, and
 * compares the result with the defaults of a fresh SampleInfo. A length shorter than the data
 * plays the part of a chunk cut short: the functions must go by the length and set nothing from a
 * part that is incomplete.
 */
#include "engine/samples/SampleChunks.h"
#include "SampleFiles.h"

#include <gtest/gtest.h>

using namespace zeq;
using namespace samplefiles;

namespace
{
// What a parser leaves alone keeps these defaults: playback from 0 to the frame count, no loop,
// root key 60 and tempo 0.
SampleInfo fresh(uint32_t frames = 10000)
{
    return SampleInfo(sampleFormatWav, 2, frames, 16, 44100.0f);
}

// Only a view of the string, which must outlive the call that reads it; a temporary in the
// argument list does.
const uint8_t* bytesOf(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

std::string basc(uint16_t beats, uint16_t numerator, uint16_t denominator)
{
    // Big-endian; the fields up to the word after the denominator take 18 bytes and the zeros fill
    // the chunk to 84.
    return Bytes(true)
        .u32(1)
        .u16(0)
        .u16(beats)
        .u16(0)
        .u16(3)
        .u16(numerator)
        .u16(denominator)
        .u16(1)
        .zeros(66)
        .text;
}

std::string transients(uint32_t count, size_t records)
{
    // The count sits at offset 72, followed by 24 bytes for each record with its position at
    // offset 4: 100, 200 and so on. count and records are separate so that they can disagree.
    Bytes b(true);
    b.zeros(72).u32(count);
    for (size_t i = 0; i < records; ++i)
        b.u16(1).u16(0).u32((uint32_t)(100 * (i + 1))).zeros(16);
    return b.text;
}
} // namespace

TEST(SampleChunks, AppleBeatsNeedEighteenBytes)
{
    const std::string chunk = basc(7, 3, 8);
    SampleInfo info = fresh();
    sampleChunks::readAppleBeats(bytesOf(chunk), 17, info);
    EXPECT_FALSE(info.hasMeter());
    sampleChunks::readAppleBeats(bytesOf(chunk), 18, info);
    EXPECT_TRUE(info.hasMeter());
    // 7 beats with 3 to the bar are 2 full bars and 1 beat over.
    EXPECT_EQ(info.bars, 2u);
    EXPECT_EQ(info.beats, 1u);
    SampleInfo none = fresh();
    sampleChunks::readAppleBeats(bytesOf(basc(0, 4, 4)), 84, none);
    sampleChunks::readAppleBeats(bytesOf(basc(8, 0, 4)), 84, none);
    EXPECT_FALSE(none.hasMeter()); // a meter needs beats and a numerator
}

TEST(SampleChunks, TransientsMustAddUp)
{
    struct Case
    {
        uint32_t count;
        size_t records;
        size_t cut; // bytes taken off the end
        size_t found;
    };
    // A count that does not fit yields no positions, not the ones that are there. With 0xFFFFFFFF
    // the bytes needed, 76 + 24 * count, would wrap to 52 in 32 bits and seem to fit the 148 bytes
    // present.
    const Case cases[] = {{3, 3, 0, 3}, {3, 2, 0, 0},  {0, 0, 0, 0},          {50001, 1, 0, 0},
                          {2, 2, 1, 0}, {1, 1, 24, 0}, {0xFFFFFFFFu, 3, 0, 0}};
    for (const Case& c : cases)
    {
        const std::string chunk = transients(c.count, c.records);
        const std::vector<uint32_t> positions =
            sampleChunks::readTransients(bytesOf(chunk), chunk.size() - c.cut);
        EXPECT_EQ(positions.size(), c.found) << c.count << " " << c.records << " " << c.cut;
    }
    const std::string three = transients(3, 3);
    EXPECT_EQ(sampleChunks::readTransients(bytesOf(three), three.size()),
              (std::vector<uint32_t>{100, 200, 300}));
}

TEST(SampleChunks, SamplerChunkCutShortSetsNothingItDoesNotHold)
{
    const std::string whole = samplerChunk("ZOT ", "ZEQ ", {{1, 100, 199}},
                                           privateBlock(false, 7, 900, 1, 0, true, 50, 0.5f, 0.6f));
    for (size_t size = 0; size <= whole.size(); ++size)
    {
        SampleInfo info = fresh();
        sampleChunks::readSampler(bytesOf(whole), size, false, info);
        // A loop needs the 36-byte header and its own 24-byte record whole.
        const bool loop = size >= 36 + 24;
        EXPECT_EQ(info.playback.hasLoop, loop) << size;
        // The private data counts only with its last byte present; one byte less and start keeps
        // its default.
        const bool privateData = size == whole.size();
        EXPECT_EQ(info.playback.start, privateData ? 7u : 0u) << size;
        if (loop)
        {
            EXPECT_EQ(info.playback.loop.mode, SampleLoop::alternating);
            // The chunk stores the last frame of the loop, 199, while loop.end is one past it.
            EXPECT_EQ(info.playback.loop.end, 200u);
        }
    }
    // With the instrument already found its loops are left alone, the private data is still read.
    SampleInfo info = fresh();
    sampleChunks::readSampler(bytesOf(whole), whole.size(), true, info);
    EXPECT_FALSE(info.playback.hasLoop);
    EXPECT_EQ(info.playback.start, 7u);
    EXPECT_EQ(info.playback.playDirection, 1u);
}

TEST(SampleChunks, SamplerLoopsBeyondTheSample)
{
    // With 150 frames, a loop end of 500 is cut to 150, and a loop starting at 400 is dropped. The
    // start 0x80000000 is negative as a signed number and is dropped too.
    SampleInfo info = fresh(150);
    const std::string chunk = samplerChunk("abcd", "efgh", {{0, 100, 499}}, "");
    sampleChunks::readSampler(bytesOf(chunk), chunk.size(), false, info);
    ASSERT_TRUE(info.playback.hasLoop);
    EXPECT_EQ(info.playback.loop.end, 150u);
    SampleInfo outside = fresh(150);
    const std::string late = samplerChunk("abcd", "efgh", {{0, 400, 499}}, "");
    sampleChunks::readSampler(bytesOf(late), late.size(), false, outside);
    EXPECT_FALSE(outside.playback.hasLoop);
    SampleInfo negative = fresh();
    const std::string backwards = samplerChunk("abcd", "efgh", {{0, 0x80000000u, 499}}, "");
    sampleChunks::readSampler(bytesOf(backwards), backwards.size(), false, negative);
    EXPECT_FALSE(negative.playback.hasLoop);
}

TEST(SampleChunks, PrivateDataVersionOne)
{
    // Version 1 has no reserved word: 36 bytes.
    const std::string block =
        Bytes().u32(1).u32(3).u32(800).u32(0).u32(1).u32(1).u32(20).f32(0.3f).f32(0.4f).text;
    const std::string chunk = samplerChunk("ZOT ", "ZEQ ", {{0, 100, 199}}, block);
    SampleInfo info = fresh();
    sampleChunks::readSampler(bytesOf(chunk), chunk.size(), false, info);
    EXPECT_EQ(info.playback.start, 3u);
    EXPECT_EQ(info.playback.end, 800u);
    EXPECT_TRUE(info.playback.loop.crossFade);
    EXPECT_EQ(info.playback.loop.crossFadeLength, 20u);
    EXPECT_EQ(info.playback.loop.crossFadeX, 0.3f);
    // The product code must match as stored.
    const std::string other = samplerChunk("ZOT ", "XEQ ", {{0, 100, 199}}, block);
    SampleInfo untouched = fresh();
    sampleChunks::readSampler(bytesOf(other), other.size(), false, untouched);
    EXPECT_EQ(untouched.playback.start, 0u);
}

TEST(SampleChunks, ApplicationBlocksCutShort)
{
    const std::string zeq = "ZEQ " + privateBlock(true, 11, 700, 0, 1, false, 0, 0, 0);
    // Stops one byte short of the whole block, so no length tried here may change anything.
    for (size_t size = 0; size < zeq.size(); ++size)
    {
        SampleInfo info = fresh();
        sampleChunks::ApplicationContext context;
        sampleChunks::readApplication(bytesOf(zeq), size, info, context);
        EXPECT_EQ(info.playback.start, 0u) << size;
        EXPECT_EQ(info.playback.end, 10000u) << size;
    }
    SampleInfo info = fresh();
    sampleChunks::ApplicationContext context;
    sampleChunks::readApplication(bytesOf(zeq), zeq.size(), info, context);
    EXPECT_EQ(info.playback.start, 11u);
    EXPECT_EQ(info.playback.end, 700u);

    // 28 bytes, big-endian: the tag, "xFad", the start 9 and 16 zeros. All must be present,
    // although the start lies within the first 12.
    const std::string tolx = "Tolx" + Bytes(true).code("xFad").u32(9).zeros(16).text;
    SampleInfo cut = fresh();
    sampleChunks::readApplication(bytesOf(tolx), tolx.size() - 1, cut, context);
    EXPECT_EQ(cut.playback.start, 0u);
    sampleChunks::readApplication(bytesOf(tolx), tolx.size(), cut, context);
    EXPECT_EQ(cut.playback.start, 9u);
    // Without the REX library a REX block is left alone.
    sampleChunks::readApplication(bytesOf(std::string("REX 1234")), 8, cut, context);
    EXPECT_FALSE(context.rexHandled);
}

TEST(SampleChunks, AcidAndInstCutShort)
{
    // 24 bytes with the tempo last, so 23 bytes cut into it and the fields before it are not taken
    // either.
    const std::string acid = Bytes().u32(2).u16(70).u16(0).u32(0).u32(8).u16(4).u16(4).f32(100.0f).text;
    SampleInfo info = fresh();
    sampleChunks::readAcid(bytesOf(acid), 23, info);
    EXPECT_EQ(info.tempo, 0.0f);
    EXPECT_FALSE(info.playback.hasLoop);
    sampleChunks::readAcid(bytesOf(acid), 24, info);
    EXPECT_EQ(info.tempo, 100.0f);
    EXPECT_EQ(info.rootKey, 70);
    const std::string badTempo = Bytes().u32(1).u16(70).u16(0).u32(0).u32(0).u16(4).u16(4).f32(-5.0f).text;
    // info still holds 100 from the read before, so the 0 shows that a negative tempo replaces the
    // old value.
    sampleChunks::readAcid(bytesOf(badTempo), 24, info);
    EXPECT_EQ(info.tempo, 0.0f);

    // The keys 200 and 250 lie outside the MIDI range and are held to 127; 0xF0 is read as a
    // signed byte, -16.
    const std::string inst = Bytes().u8(200).u8(0xF0).u8(1).u8(10).u8(250).u8(0).u8(127).text;
    SampleInfo keys = fresh();
    sampleChunks::readWavInstrument(bytesOf(inst), 6, keys);
    EXPECT_EQ(keys.rootKey, 60);
    sampleChunks::readWavInstrument(bytesOf(inst), 7, keys);
    EXPECT_EQ(keys.rootKey, 127); // MIDI keys stay MIDI keys
    EXPECT_EQ(keys.fineTune, -16);
    EXPECT_EQ(keys.highKey, 127);
}
