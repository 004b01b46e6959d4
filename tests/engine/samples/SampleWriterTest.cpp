/*
 * Checks WAV and AIFF writing in two ways: by comparing the produced bytes with chunk layouts
 * built by hand, and by reading a written file back and comparing its settings and frames. The
 * layout tests mostly send a sample through writeWith, which returns the finished file as a
 * string, and then through chunksOf, which splits that string and checks sizes and pad bytes on
 * the way. The remaining tests drive the writers step by step, in the order header, frames, close,
 * to cover failures, mixed sample types and start offsets. A file counts as good when close has
 * returned true, not when the frames were accepted.
 */
#include "engine/samples/SampleWriter.h"
#include "MemoryOutput.h"
#include "SampleBuilders.h"
#include "SampleFiles.h"
#include "engine/samples/AiffWriter.h"
#include "engine/samples/RiffChunk.h"
#include "engine/samples/SampleException.h"
#include "engine/samples/WavWriter.h"
#include "utils/xml/Streams.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace zeq;
using namespace samplefiles;

namespace
{
// One chunk as a comparable value. The defaulted equality lets whole vectors of chunks be compared
// in one expectation, so a chunk that is missing, extra or out of order fails together with wrong
// content.
struct ChunkBytes
{
    std::string id;
    // The payload alone: the eight header bytes and a pad byte after an odd size are left out.
    std::string data;
    bool operator==(const ChunkBytes&) const = default;
};

// GoogleTest finds this through the type's namespace and uses it to print chunks when a comparison
// fails. It has to stay in the same namespace as ChunkBytes, or failures fall back to a far less
// readable dump.
std::ostream& operator<<(std::ostream& out, const ChunkBytes& c)
{
    out << c.id << " (" << c.data.size() << " bytes):";
    // At most 120 bytes are printed, so a long audio chunk doesn't flood the log. The cast through
    // uint8_t stops sign extension: a char holding 0xFE would otherwise print as fffffffe.
    for (size_t i = 0; i < std::min<size_t>(c.data.size(), 120); ++i)
        out << ' ' << std::hex << (int)(uint8_t)c.data[i] << std::dec;
    return out;
}

// Assembles four bytes in the given byte order. For the bytes 00 00 00 08 the big-endian result is
// 8 and the little-endian one 0x08000000. There is no range check, so the caller must know that
// four bytes exist from the given position.
uint32_t read32(const std::string& s, size_t at, bool big)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
    {
        // The cast to an unsigned byte comes before widening; a negative char would set the upper
        // bits and spoil the bytes already merged.
        const uint32_t b = (uint8_t)s[at + i];
        v |= big ? b << (24 - 8 * i) : b << (8 * i);
    }
    return v;
}

// The container's form type and its top-level chunks in file order, checking the sizes and
// the pad bytes on the way.
std::pair<std::string, std::vector<ChunkBytes>> chunksOf(const std::string& file)
{
    // The checks here are the non-fatal EXPECT kind because the fatal ASSERT macros can't be used
    // in a function that returns a value.
    std::vector<ChunkBytes> chunks;
    EXPECT_GE(file.size(), 12u);
    // The container id decides the byte order of the size fields: FORM is big-endian, anything
    // else is read as little-endian.
    const bool big = file.compare(0, 4, "FORM") == 0;
    EXPECT_EQ(read32(file, 4, big), file.size() - 8) << "the container size is the file length - 8";
    // Skips the container id, its size and the form type, four bytes apiece, to reach the first
    // chunk header.
    size_t at = 12;
    while (at + 8 <= file.size())
    {
        const std::string id = file.substr(at, 4);
        const uint32_t size = read32(file, at + 4, big);
        EXPECT_LE(at + 8 + size, file.size()) << id;
        chunks.push_back({id, file.substr(at + 8, size)});
        at += 8 + size;
        // The stored size doesn't count the pad byte. An "LLab" chunk holding "abc" stores 3 but
        // takes 8 + 3 + 1 = 12 bytes, so the next header is found only if the pad is stepped over.
        if (size % 2 != 0)
        {
            // If the final pad byte were missing, this index would equal the string's length and
            // still read as '\0'. The position check after the loop catches that case, since the
            // position would then be one past the end.
            EXPECT_EQ(file[at], '\0') << "pad byte after " << id;
            ++at;
        }
    }
    // The loop stops when fewer than eight bytes remain, so stray bytes at the end show up here
    // and not as a chunk.
    EXPECT_EQ(at, file.size());
    return {file.substr(8, 4), chunks};
}

// Runs the whole life of a writer, from factory to close, and returns the bytes afterwards. The
// sample's own format code doesn't choose the container; the format argument does, so one sample
// can be written both ways.
std::string writeWith(int32_t format, const MemorySample& sample)
{
    // Declared before the writer so that it is destroyed after it; the writer holds a pointer to
    // this stream.
    MemoryOutput out;
    std::unique_ptr<SampleWriter> writer(SampleWriter::create(&out, 0, format));
    EXPECT_NE(writer, nullptr);
    EXPECT_TRUE(writer->writeSample(sample));
    EXPECT_TRUE(writer->close());
    return out.bytes;
}

// "trns" holds the time it was written: the comparison leaves it out.
void maskTransientTime(std::vector<ChunkBytes>& chunks)
{
    for (ChunkBytes& c : chunks)
        if (c.id == "trns" && c.data.size() >= 12)
            c.data.replace(8, 4, std::string(4, '\0'));
}

// Builds the 16-byte sub-format id of an extensible WAV header, where just the first four bytes
// vary; the tests pass 1, which is PCM. The tail contains zero bytes, so its length is given
// explicitly.
std::string guid(uint32_t first)
{
    return Bytes().u32(first).u16(0).u16(0x10).raw(std::string("\x80\x00\x00\xAA\x00\x38\x9B\x71", 8)).text;
}

// 44100 as an 80-bit extended float, big-endian. The exponent is stored with 0x3FFF added: 44100
// lies between 2^15 and 2^16, so it is 0x3FFF + 15 = 0x400E. The mantissa starts with 0xAC44,
// which is 44100 itself. The explicit length keeps the trailing zeros.
const std::string rate44100("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10);

// Gives small integers that differ by channel and frame: frame 0 holds 1 and -2, frame 1 holds 2
// and -4. Swapped channels, shifted frames or a wrong byte order therefore change the expected
// bytes.
std::unique_ptr<MemorySample> stereo16(uint32_t frames)
{
    SampleInfo info(sampleFormatWav, 2, frames, 16, 44100.0f);
    return buildSample<short>(info, [](uint32_t f, uint32_t c)
                              { return (c == 0 ? 1.0f : -2.0f) * (f + 1) / 32768.0f; });
}

} // namespace

// The baseline: defaults, no loop, no meter and no private data, so no chunk for meter or private
// data may appear. The "inst" payload has seven bytes, which also exercises the pad byte in
// chunksOf.
TEST(WavWriter, Plain16BitStereoLayout)
{
    const auto sample = stereo16(2);
    const auto [form, chunks] = chunksOf(writeWith(sampleFileWav, *sample));
    EXPECT_EQ(form, "WAVE");
    // The byte rate is 44100 * 2 channels * 2 bytes = 176400 and the frame size 4. In "smpl" the
    // sample period is in nanoseconds: 1000000000 / 44100 = 22675.7, with the fraction dropped.
    // The samples -2 and -4 appear as 0xFFFE and 0xFFFC.
    const std::vector<ChunkBytes> expected = {
        {"fmt ", Bytes().u16(1).u16(2).u32(44100).u32(176400).u16(4).u16(16).text},
        {"inst", Bytes().u8(60).u8(0).u8(1).u8(0).u8(127).u8(0).u8(127).text},
        {"smpl", Bytes()
                     .code("ZOT ")
                     .code("ZEQ ")
                     .u32(22675)
                     .u32(60)
                     .u32(0)
                     .u32(0)
                     .u32(0)
                     .u32(0)
                     .u32(40)
                     .raw(privateBlock(false, 0, 2, 0, 1, false, 0, 0.0f, 0.0f))
                     .text},
        {"data", Bytes().u16(1).u16(0xFFFE).u16(2).u16(0xFFFC).text},
    };
    EXPECT_EQ(chunks, expected);
}

// Sets nearly every setting to a value of its own, so that two fields written in each other's
// place can't go unnoticed.
TEST(WavWriter, LoopCrossfadeTempoMeterAndPrivateBlocks)
{
    SampleInfo info(sampleFormatWav, 1, 300, 24, 44100.0f);
    info.rootKey = 64;
    info.fineTune = -3;
    info.lowKey = 10;
    info.highKey = 100;
    info.lowVelocity = 5;
    info.highVelocity = 120;
    info.gain = 2.0f;
    info.playback.start = 10;
    info.playback.end = 290;
    info.playback.playDirection = 1;
    info.playback.playRelease = 0;
    info.playback.hasLoop = true;
    // The requested crossfade of 500 frames exceeds the 60 frames in front of the loop start,
    // which forces the writer to shorten it to 60 in the private block.
    info.playback.loop = SampleLoop(SampleLoop::forward, 60, 200, 0.25f, 0.75f, 500);
    info.tempo = 120.0f;
    info.bars = 2;
    info.beats = 1;
    info.beatsPerBar = 3;
    info.beatUnit = 8;
    // Puts "LLab" before "Omga" in the file. With the flag at its default the order is the
    // reverse, as the AIFF loop test shows.
    info.zozuDozFirst = true;
    info.zozuDozData = {'a', 'b', 'c'};
    info.omegaData = {'o', 'm', 'e', 'g', 'a', '!'};
    const auto sample = buildSample<float>(info, [](uint32_t, uint32_t) { return 0.0f; });
    auto [form, chunks] = chunksOf(writeWith(sampleFileWav, *sample));
    // Fatal on purpose: the range built below needs at least one chunk. Seven is the six expected
    // ones plus the audio.
    ASSERT_EQ(chunks.size(), 7u);
    // Several values are derived. The fine tune of -3 is 0xFD as a byte and 0xFFFFFFFD as 32 bits.
    // The beat count in "acid" is 2 bars * 3 + 1 = 7. The loop end of 200 is exclusive in
    // SampleLoop but inclusive in "smpl", so 199 is written.
    const std::vector<ChunkBytes> expected = {
        {"fmt ", Bytes()
                     .u16(0xFFFE)
                     .u16(1)
                     .u32(44100)
                     .u32(132300)
                     .u16(3)
                     .u16(24)
                     .u16(22)
                     .u16(24)
                     .u32(0)
                     .raw(guid(1))
                     .text},
        {"inst", Bytes().u8(64).u8(0xFD).u8(2).u8(10).u8(100).u8(5).u8(120).text},
        // The meter denominator first, as ACID files hold it.
        {"acid", Bytes().u32(3).u16(64).u16(0).f32(0.0f).u32(7).u16(8).u16(3).f32(120.0f).text},
        {"smpl", Bytes()
                     .code("ZOT ")
                     .code("ZEQ ")
                     .u32(22675)
                     .u32(64)
                     .u32(0xFFFFFFFD)
                     .u32(0)
                     .u32(0)
                     .u32(1)
                     .u32(40)
                     .u32(0)
                     .u32(0)
                     .u32(60)
                     .u32(199)
                     .u32(0)
                     .u32(0)
                     // The crossfade is longer than the loop start: the loop start is written.
                     .raw(privateBlock(false, 10, 290, 1, 0, true, 60, 0.25f, 0.75f))
                     .text},
        {"LLab", "abc"},
        {"Omga", "omega!"},
    };
    EXPECT_EQ(std::vector<ChunkBytes>(chunks.begin(), chunks.end() - 1), expected);
    EXPECT_EQ(chunks.back().id, "data");
}

// The word size selects the header form: 8 and 16 bits use tag 1, 32 bits use the float tag 3, and
// 24 bits use the 40-byte extensible form with a speaker mask.
TEST(WavWriter, FormatFieldsForEveryWordSizeAndChannelCount)
{
    // Hand-picked rows, then the whole grid from the layout's own rules.
    struct Row
    {
        uint32_t bits, channels;
        std::string fmt;
    };
    // Row values follow from the layout. For 24 bits and 5 channels a frame is 5 * 3 = 15 bytes
    // and the byte rate 15 * 44100 = 661500.
    const std::vector<Row> rows = {
        {8, 1, Bytes().u16(1).u16(1).u32(44100).u32(44100).u16(1).u16(8).text},
        {16, 2, Bytes().u16(1).u16(2).u32(44100).u32(176400).u16(4).u16(16).text},
        {16, 6, Bytes().u16(1).u16(6).u32(44100).u32(529200).u16(12).u16(16).text},
        {24, 2,
         Bytes()
             .u16(0xFFFE)
             .u16(2)
             .u32(44100)
             .u32(264600)
             .u16(6)
             .u16(24)
             .u16(22)
             .u16(24)
             .u32(0x3)
             .raw(guid(1))
             .text},
        {24, 3,
         Bytes()
             .u16(0xFFFE)
             .u16(3)
             .u32(44100)
             .u32(396900)
             .u16(9)
             .u16(24)
             .u16(22)
             .u16(24)
             .u32(0)
             .raw(guid(1))
             .text},
        {24, 4,
         Bytes()
             .u16(0xFFFE)
             .u16(4)
             .u32(44100)
             .u32(529200)
             .u16(12)
             .u16(24)
             .u16(22)
             .u16(24)
             .u32(0)
             .raw(guid(1))
             .text},
        {24, 5,
         Bytes()
             .u16(0xFFFE)
             .u16(5)
             .u32(44100)
             .u32(661500)
             .u16(15)
             .u16(24)
             .u16(22)
             .u16(24)
             .u32(0x37)
             .raw(guid(1))
             .text},
        {24, 6,
         Bytes()
             .u16(0xFFFE)
             .u16(6)
             .u32(44100)
             .u32(793800)
             .u16(18)
             .u16(24)
             .u16(22)
             .u16(24)
             .u32(0x3F)
             .raw(guid(1))
             .text},
        {24, 7,
         Bytes()
             .u16(0xFFFE)
             .u16(7)
             .u32(44100)
             .u32(926100)
             .u16(21)
             .u16(24)
             .u16(22)
             .u16(24)
             .u32(0x637)
             .raw(guid(1))
             .text},
        {24, 8,
         Bytes()
             .u16(0xFFFE)
             .u16(8)
             .u32(44100)
             .u32(1058400)
             .u16(24)
             .u16(24)
             .u16(22)
             .u16(24)
             .u32(0x63F)
             .raw(guid(1))
             .text},
        {32, 1, Bytes().u16(3).u16(1).u32(44100).u32(176400).u16(4).u16(32).text},
        {32, 8, Bytes().u16(3).u16(8).u32(44100).u32(1411200).u16(32).u16(32).text},
    };
    for (const Row& row : rows)
    {
        SampleInfo info(sampleFormatWav, row.channels, 3, row.bits, 44100.0f);
        // 16-bit samples are held as shorts and the other sizes as floats. The two builds yield
        // different pointer types, so both are converted to the common base for the conditional to
        // compile.
        const auto sample = row.bits == 16
                                ? std::unique_ptr<MemorySample>(
                                      buildSample<short>(info, [](uint32_t, uint32_t) { return 0.0f; }))
                                : std::unique_ptr<MemorySample>(
                                      buildSample<float>(info, [](uint32_t, uint32_t) { return 0.0f; }));
        const auto [form, chunks] = chunksOf(writeWith(sampleFileWav, *sample));
        ASSERT_FALSE(chunks.empty());
        EXPECT_EQ(chunks[0], (ChunkBytes{"fmt ", row.fmt}))
            << row.bits << " bits, " << row.channels << " channels";
        // The data length excludes the pad byte: three 24-bit frames of 5 channels are 3 * 5 * 24
        // / 8 = 45 bytes, although the file uses 46.
        EXPECT_EQ(chunks.back().data.size(), 3u * row.channels * row.bits / 8);
    }
    // Indexed by channel count, with entry 0 unused. A non-zero mask has as many bits set as there
    // are channels, for example 0x37 has five. Counts 1, 3 and 4 get 0, meaning no speaker
    // assignment.
    const uint32_t masks[9] = {0, 0, 0x3, 0, 0, 0x37, 0x3F, 0x637, 0x63F};
    for (uint32_t bits : {8u, 16u, 24u, 32u})
        for (uint32_t channels = 1; channels <= 8; ++channels)
        {
            const SampleInfo info(sampleFormatWav, channels, 1, bits, 48000.0f);
            MemoryOutput out;
            WavWriter writer(&out, 0, true);
            // The header announces one frame but none is written before close. This is accepted,
            // and the sizes must still match the real file length, which chunksOf checks.
            ASSERT_TRUE(writer.writeHeader(info));
            ASSERT_TRUE(writer.close());
            const auto [form, chunks] = chunksOf(out.bytes);
            const std::string& fmt = chunks.at(0).data;
            const bool extensible = bits == 24;
            ASSERT_EQ(fmt.size(), extensible ? 40u : 16u);
            // Offset 8 in "fmt " is the byte rate, after two 16-bit fields and the 32-bit sample
            // rate. Offset 20, read for 24 bits, is the speaker mask.
            EXPECT_EQ(read32(fmt, 8, false), bits / 8 * 48000 * channels);
            if (extensible)
                EXPECT_EQ(read32(fmt, 20, false), masks[channels]) << channels;
        }
}

// Pins scaling, rounding, clipping and the handling of NaN, and that the two containers differ in
// byte order and, for 8 bits, in signedness.
TEST(WavWriter, SampleValuesOfEveryWordSize)
{
    struct Row
    {
        uint32_t bits;
        std::vector<float> values;
        std::string wav, aiff;
    };
    // With 8 bits the scale is 127: 0.5 gives 63.5, rounded to 64, which is 0x40 in signed AIFF
    // and 0xC0 in WAV, where 128 is added. The input 2.0 is clipped to full scale and NaN becomes
    // silence. With 24 bits, -1.0 reaches the lowest value, 0x800000, while 1.0 stops at 0x7FFFFF.
    const std::vector<Row> rows = {
        {8,
         {0.0f, 1.0f, -1.0f, 0.5f, 2.0f, NAN},
         "\x80\xFF\x01\xC0\xFF\x80",
         std::string("\x00\x7F\x81\x40\x7F\x00", 6)},
        {24,
         {1.0f, -1.0f, 0.0f},
         std::string("\xFF\xFF\x7F\x00\x00\x80\x00\x00\x00", 9),
         std::string("\x7F\xFF\xFF\x80\x00\x00\x00\x00\x00", 9)},
        {32, {1.0f, -0.5f}, Bytes().f32(1.0f).f32(-0.5f).text, Bytes(true).f32(1.0f).f32(-0.5f).text},
    };
    for (const Row& row : rows)
    {
        SampleInfo info(sampleFormatWav, 1, (uint32_t)row.values.size(), row.bits, 44100.0f);
        const auto sample = buildSample<float>(info, [&](uint32_t f, uint32_t) { return row.values[f]; });
        EXPECT_EQ(chunksOf(writeWith(sampleFileWav, *sample)).second.back(), (ChunkBytes{"data", row.wav}))
            << row.bits;
        auto aiff = chunksOf(writeWith(sampleFileAiff, *sample)).second;
        // "SSND" starts with two 32-bit fields, offset and block size, both zero here; the audio
        // follows after those eight bytes.
        EXPECT_EQ(aiff.back(), (ChunkBytes{"SSND", std::string(8, '\0') + row.aiff})) << row.bits;
    }
    const auto sample = stereo16(2);
    EXPECT_EQ(chunksOf(writeWith(sampleFileAiff, *sample)).second.back().data,
              std::string(8, '\0') + Bytes(true).u16(1).u16(0xFFFE).u16(2).u16(0xFFFC).text);
}

// Covers the loop as a pair of markers, plus the "basc" and "trns" chunks, which here come from a
// meter together with slice positions.
TEST(AiffWriter, LoopMarkersMeterSlicesAndPrivateBlocks)
{
    SampleInfo info(sampleFormatAiff, 2, 1000, 16, 44100.0f);
    info.playback.hasLoop = true;
    info.playback.loop = SampleLoop(SampleLoop::alternating, 100, 200);
    info.bars = 2;
    info.beatsPerBar = 4;
    info.beatUnit = 4;
    info.slicePositions = {0, 250, 500};
    info.zozuDozData = {'x', 'y'};
    info.omegaData = {'a', 'b', 'c'};
    const auto sample = buildSample<short>(info, [](uint32_t, uint32_t) { return 0.0f; });
    auto [form, chunks] = chunksOf(writeWith(sampleFileAiff, *sample));
    EXPECT_EQ(form, "AIFF");
    // Must run before the comparison, because the time field would make the result differ from run
    // to run.
    maskTransientTime(chunks);
    Bytes transients(true);
    // The 32-bit zero after the four 16-bit fields is at offset 8, the masked time. The final 3 is
    // the number of slices, and a record of 24 bytes follows for each.
    transients.u16(1).u16(50).u16(4).u16(0).u32(0).zeros(60).u32(3);
    for (uint32_t p : {0u, 250u, 500u})
        transients.u16(1).u16(0).u32(p).zeros(16);
    // Marker 2 holds the loop end 200 unchanged, unlike the 199 that "smpl" would hold. Marker
    // names carry a length byte and are padded to an even total: 1 + 18 + 1 = 20. "INST" refers to
    // the loop by the marker ids 1 and 2, not by position. The beat count in "basc" is 2 * 4 = 8.
    const std::vector<ChunkBytes> expected = {
        {"COMM", Bytes(true).u16(2).u32(1000).u16(16).raw(rate44100).text},
        {"MARK", Bytes(true)
                     .u16(2)
                     .u16(1)
                     .u32(100)
                     .u8(18)
                     .raw("Sustain loop begin")
                     .u8(0)
                     .u16(2)
                     .u32(200)
                     .u8(16)
                     .raw("Sustain loop end")
                     .u8(0)
                     .text},
        {"INST", Bytes(true)
                     .u8(60)
                     .u8(0)
                     .u8(0)
                     .u8(127)
                     .u8(0)
                     .u8(127)
                     .u16(1)
                     .u16(2)
                     .u16(1)
                     .u16(2)
                     .u16(0)
                     .u16(0)
                     .u16(0)
                     .text},
        {"APPL", "ZEQ " + privateBlock(true, 0, 1000, 0, 1, false, 0, 0.0f, 0.0f)},
        {"Omga", "abc"},
        {"LLab", "xy"},
        {"basc", Bytes(true).u32(1).u32(8).u16(0).u16(3).u16(4).u16(4).u16(1).zeros(66).text},
        {"trns", transients.text},
    };
    ASSERT_EQ(chunks.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<ChunkBytes>(chunks.begin(), chunks.end() - 1), expected);
    EXPECT_EQ(chunks.back().id, "SSND");
    // Eight bytes of offset and block size, then 1000 frames * 2 channels * 2 bytes.
    EXPECT_EQ(chunks.back().data.size(), 8u + 4000u);
}

// A word size of 32 bits changes the form type to AIFC and adds the compression code and name to
// "COMM"; the other sizes tested stay plain AIFF.
TEST(AiffWriter, FloatDataIsAifcAndPrivateOrderFollowsTheFile)
{
    SampleInfo info(sampleFormatAiff, 2, 2, 32, 44100.0f);
    info.zozuDozFirst = true;
    info.zozuDozData = {1};
    info.omegaData = {2, 3};
    info.playback.hasLoop = true;
    info.playback.loop = SampleLoop(SampleLoop::notPlayed, 0, 2, 0.5f, 0.5f, 8);
    const auto sample = buildSample<float>(info, [](uint32_t f, uint32_t c)
                                           { return f == 0 ? 0.25f : (c == 0 ? 0.0f : -1.0f); });
    const auto [form, chunks] = chunksOf(writeWith(sampleFileAiff, *sample));
    EXPECT_EQ(form, "AIFC");
    ASSERT_EQ(chunks.size(), 7u);
    EXPECT_EQ(chunks[0], (ChunkBytes{"COMM", Bytes(true)
                                                 .u16(2)
                                                 .u32(2)
                                                 .u16(32)
                                                 .raw(rate44100)
                                                 .code("fl32")
                                                 .u8(14)
                                                 .raw("not compressed")
                                                 .u8(0)
                                                 .text}));
    EXPECT_EQ(chunks[1].id, "MARK");
    // A loop that is stored but not played keeps play mode 3; its crossfade has no frames before
    // the loop start to use.
    EXPECT_EQ(chunks[2], (ChunkBytes{"INST", Bytes(true)
                                                 .u8(60)
                                                 .u8(0)
                                                 .u8(0)
                                                 .u8(127)
                                                 .u8(0)
                                                 .u8(127)
                                                 .u16(1)
                                                 .u16(3)
                                                 .u16(1)
                                                 .u16(2)
                                                 .u16(0)
                                                 .u16(0)
                                                 .u16(0)
                                                 .text}));
    // The loop starts at frame 0, so the requested length of 8 shrinks to 0, while the crossfade
    // flag and both curve values are still stored.
    EXPECT_EQ(chunks[3], (ChunkBytes{"APPL", "ZEQ " + privateBlock(true, 0, 2, 0, 1, true, 0, 0.5f, 0.5f)}));
    EXPECT_EQ(chunks[4], (ChunkBytes{"LLab", std::string(1, '\1')}));
    EXPECT_EQ(chunks[5], (ChunkBytes{"Omga", std::string("\2\3", 2)}));
    // Frames are interleaved: both channels of frame 0, then 0 and -1 for frame 1, as big-endian
    // floats.
    EXPECT_EQ(chunks[6],
              (ChunkBytes{"SSND", std::string(8, '\0') +
                                      Bytes(true).f32(0.25f).f32(0.25f).f32(0.0f).f32(-1.0f).text}));
}

// A meter alone isn't enough for "basc" and "trns"; without slice positions both are left out.
// There is no loop either, so "MARK" is absent, while "INST" is still written.
TEST(AiffWriter, MeterWithoutSlicesWritesNoAppleChunks)
{
    SampleInfo info(sampleFormatAiff, 1, 4, 8, 22050.0f);
    info.bars = 1;
    info.beatsPerBar = 4;
    info.beatUnit = 4;
    const auto sample = buildSample<float>(info, [](uint32_t, uint32_t) { return 0.0f; });
    const auto [form, chunks] = chunksOf(writeWith(sampleFileAiff, *sample));
    std::vector<std::string> ids;
    for (const ChunkBytes& c : chunks)
        ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"COMM", "INST", "APPL", "SSND"}));
    // 22050 is half of 44100, so the mantissa is the same and the exponent one lower: 0x400D.
    EXPECT_EQ(chunks[0].data,
              Bytes(true).u16(1).u32(4).u16(8).raw(std::string("\x40\x0D\xAC\x44\0\0\0\0\0\0", 10)).text);
}

// Checks the rate conversion alone, including inputs that a normal sample wouldn't have:
// fractions, a negative value, zero and NaN.
TEST(AiffWriter, ExtendedRates)
{
    // The mantissa is shifted until its top bit is set. 8000 is 0x1F40, which becomes 0xFA00 with
    // exponent 12, stored as 0x400B. 0.75 is 1.5 * 2^-1, hence 0x3FFE and 0xC000. A negative rate
    // just sets the sign bit, turning 0x40 into 0xC0. Zero and NaN both give ten zero bytes.
    const std::vector<std::pair<double, std::string>> rows = {
        {44100.0, rate44100},
        {48000.0, std::string("\x40\x0E\xBB\x80\0\0\0\0\0\0", 10)},
        {8000.0, std::string("\x40\x0B\xFA\x00\0\0\0\0\0\0", 10)},
        {65536.0, std::string("\x40\x0F\x80\x00\0\0\0\0\0\0", 10)},
        {1.0, std::string("\x3F\xFF\x80\x00\0\0\0\0\0\0", 10)},
        {0.75, std::string("\x3F\xFE\xC0\x00\0\0\0\0\0\0", 10)},
        {22050.5, std::string("\x40\x0D\xAC\x45\0\0\0\0\0\0", 10)},
        {-44100.0, std::string("\xC0\x0E\xAC\x44\0\0\0\0\0\0", 10)},
        {0.0, std::string(10, '\0')},
        {NAN, std::string(10, '\0')},
    };
    for (const auto& [rate, bytes] : rows)
    {
        uint8_t out[10];
        AiffWriter::extendedRate(rate, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 10), bytes) << rate;
    }
}

// Format 0 gives a WAV writer and 1 an AIFF writer. Other formats and a null stream give a null
// pointer and no exception, so callers have to check the result.
TEST(SampleWriter, FactoryAndEmptyPrivateBlocks)
{
    MemoryOutput out;
    std::unique_ptr<SampleWriter> wav(SampleWriter::create(&out, 0, 0));
    std::unique_ptr<SampleWriter> aiff(SampleWriter::create(&out, 0, 1));
    // Fatal, because the static_cast that follows relies on the writer really being a WavWriter.
    ASSERT_NE(dynamic_cast<WavWriter*>(wav.get()), nullptr);
    EXPECT_TRUE(static_cast<WavWriter*>(wav.get())->writeSamplerChunk);
    EXPECT_EQ(wav->writerType, SampleWriter::wavWriterType);
    ASSERT_NE(dynamic_cast<AiffWriter*>(aiff.get()), nullptr);
    EXPECT_EQ(aiff->writerType, SampleWriter::aiffWriterType);
    // -1 marks that no audio position is known yet; no header has been written at this point.
    EXPECT_EQ(wav->dataPosition, -1);
    for (int32_t format : {-1, 2, 3, 8})
        EXPECT_EQ(SampleWriter::create(&out, 0, format), nullptr) << format;
    EXPECT_EQ(SampleWriter::create(nullptr, 0, 0), nullptr);

    // A container with an open child is set up first, so the two calls run on a chunk writer in
    // use. The exact messages then tie the exceptions to the empty blocks. In normal writing empty
    // blocks cause no error; their chunks are simply omitted.
    RiffWriter chunks(&out, 0);
    chunks.beginContainer("RIFF", "WAVE", littleEndianOrder);
    chunks.beginChild("fmt ", RiffChunk::plainChunk);
    try
    {
        SampleWriter::writeOmegaChunk(chunks, {});
        ADD_FAILURE() << "an empty omega block was written";
    }
    catch (const SampleException& e)
    {
        EXPECT_EQ(e.getMessage(), "Can't write empty omega chunk");
    }
    try
    {
        SampleWriter::writeLoopLabChunk(chunks, {});
        ADD_FAILURE() << "an empty loop lab block was written";
    }
    catch (const SampleException& e)
    {
        EXPECT_EQ(e.getMessage(), "Can't write empty loop lab chunk");
    }
}

// These failures are reported by return value, not by exception.
TEST(SampleWriter, AWriterWithoutAHeaderOrAWordSizeWithoutLayoutFails)
{
    MemoryOutput out;
    WavWriter writer(&out, 0, true);
    const short values[2] = {1, 2};
    EXPECT_FALSE(writer.writeFrames(values, 2, 0));
    // The refused frames have left the writer failed, so close reports false as well.
    EXPECT_FALSE(writer.close());

    // The header accepts 12 bits; the missing layout shows only when frames arrive. Code that
    // checks writeHeader alone would miss it, but close still returns false.
    SampleInfo info(sampleFormatWav, 1, 2, 12, 44100.0f);
    AiffWriter odd(&out, 0);
    EXPECT_TRUE(odd.writeHeader(info));
    EXPECT_FALSE(odd.writeFrames(values, 2, 0));
    EXPECT_FALSE(odd.close());
}

TEST(SampleWriter, AFailedWriteOrSeekIsReported)
{
    // 20000 stereo frames make 80000 bytes of audio, so the cut at half the file falls well inside
    // the frames.
    const auto sample = stereo16(20000);
    for (int32_t format : {sampleFileWav, sampleFileAiff})
    {
        MemoryOutput whole;
        // A complete run first, which proves that the writer succeeds on a sound stream and gives
        // the file length for the later cuts.
        std::unique_ptr<SampleWriter> writer(SampleWriter::create(&whole, 0, format));
        ASSERT_TRUE(writer->writeSample(*sample));
        ASSERT_TRUE(writer->close());
        // Every cut, inside the header, inside the frames and in the final sizes, is seen.
        for (size_t limit :
             {size_t{0}, size_t{10}, size_t{60}, whole.bytes.size() / 2, whole.bytes.size() - 1})
        {
            MemoryOutput out;
            out.failAfterBytes = limit;
            writer.reset(SampleWriter::create(&out, 0, format));
            const bool wrote = writer->writeSample(*sample);
            const bool closed = writer->close();
            EXPECT_FALSE(wrote && closed) << format << " " << limit;
            // The result of writeSample isn't pinned on its own, since a late cut may show only at
            // the end. close and hasFailed must report the failure at each of the cuts, so callers
            // have to look at close.
            EXPECT_FALSE(closed) << format << " " << limit;
            EXPECT_TRUE(writer->hasFailed());
        }
        MemoryOutput unseekable;
        // Without a usable position the write itself must already fail, not just close.
        unseekable.failPositioning = true;
        writer.reset(SampleWriter::create(&unseekable, 0, format));
        EXPECT_FALSE(writer->writeSample(*sample));
        EXPECT_FALSE(writer->close());
    }
}

// Covers frames stored as shorts under a header that needs floats, and the reverse. The values run
// from -0.2 to 0.2 with the second channel inverted, so nothing clips and swapped channels show.
TEST(SampleWriter, FramesHeldInTheOtherTypeAreConverted)
{
    SampleInfo info(sampleFormatWav, 2, 5, 16, 44100.0f);
    const auto shorts = buildSample<short>(info, [](uint32_t f, uint32_t c)
                                           { return (f * 0.1f - 0.2f) * (c ? -1.0f : 1.0f); });
    info.wordSize = 32;
    const auto floats = buildSample<float>(info, [](uint32_t f, uint32_t c)
                                           { return (f * 0.1f - 0.2f) * (c ? -1.0f : 1.0f); });
    // A header asking for floats over 16-bit frames, and one asking for 16 bits over floats.
    for (const auto& [sample, headerBits] : std::vector<std::pair<const MemorySample*, uint32_t>>{
             {shorts.get(), 24}, {floats.get(), 16}, {floats.get(), 8}})
    {
        MemoryOutput out;
        std::unique_ptr<SampleWriter> writer(SampleWriter::create(&out, 0, sampleFileWav));
        // The header is a changed copy. Writing header and frames in separate calls lets the
        // file's word size differ from the one the sample is held in.
        SampleInfo header = sample->info;
        header.wordSize = headerBits;
        ASSERT_TRUE(writer->writeHeader(header));
        ASSERT_TRUE(writer->writeSampleFrames(*sample));
        ASSERT_TRUE(writer->close());
        auto reader = readerOver(out.bytes, "converted.wav");
        ASSERT_NE(reader, nullptr);
        std::unique_ptr<MemorySample> back(reader->loadToMemory());
        // Keeps the indexing below from running past a file that came back shorter.
        ASSERT_EQ(back->info.frames, 5u);
        const std::vector<float> expected = framesOf(*sample);
        const std::vector<float> got = framesOf(*back);
        // The allowed error is about one step of the target: 1/127 for 8 bits, 1/32768 otherwise.
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(got[i], expected[i], headerBits == 8 ? 1.0f / 127 : 1.0f / 32768)
                << headerBits << " " << i;
    }
}

namespace
{
// One row of the round-trip table: the container and word size to write, and the optional parts to
// include.
struct RoundTrip
{
    // Serves both as the label in failure messages and as the name given to the temporary file.
    const char* name;
    int32_t format;
    uint32_t bits;
    uint32_t channels;
    // A SampleLoop mode, or 99 for no loop at all.
    uint32_t loopMode;
    bool crossFade;
    // Copied to zozuDozFirst, which decides the order of the two private blocks; the reader has to
    // recover it from the file.
    bool slicesFirst;
};

// Fills the settings with values that differ from the defaults, so a setting that was dropped and
// came back as a default is noticed.
SampleInfo roundTripInfo(const RoundTrip& c)
{
    SampleInfo info(c.format == sampleFileWav ? sampleFormatWav : sampleFormatAiff, c.channels, 4000, c.bits,
                    48000.0f);
    info.rootKey = 62;
    info.lowKey = 20;
    info.highKey = 90;
    info.lowVelocity = 3;
    info.highVelocity = 110;
    info.fineTune = 7;
    info.playback.start = 5;
    info.playback.end = 3990;
    info.playback.playDirection = 1;
    info.playback.playRelease = 0;
    if (c.loopMode != 99)
    {
        info.playback.hasLoop = true;
        // The crossfade of 700 fits in the 1000 frames before the loop, so it must return
        // unshortened, unlike in the WAV block test.
        info.playback.loop = c.crossFade ? SampleLoop(c.loopMode, 1000, 3000, 0.3f, 0.6f, 700)
                                         : SampleLoop(c.loopMode, 1000, 3000);
    }
    // The meter, with the tempo it gives.
    info.setMeter(3, 2, 4, 8);
    info.slicePositions = {0, 1200, 2400, 3600};
    info.zozuDozFirst = c.slicesFirst;
    info.zozuDozData = {'n', 'o', 't', ' ', 's', 'l', 'i', 'c', 'e', 's'};
    // Five bytes, an odd size, so reading on past this chunk depends on the pad byte.
    info.omegaData = {9, 8, 7, 6, 5};
    return info;
}
} // namespace

// Complements the byte tables: writer and reader must agree on the meaning of the fields, with a
// real file in between.
TEST(SampleWriter, RoundTripsThroughTheReader)
{
    const RoundTrip cases[] = {
        {"wav16", sampleFileWav, 16, 2, SampleLoop::forward, true, false},
        {"wav24", sampleFileWav, 24, 1, SampleLoop::alternating, false, true},
        {"wav32", sampleFileWav, 32, 3, 99, false, false},
        {"wav8", sampleFileWav, 8, 2, SampleLoop::forward, false, true},
        {"aiff16", sampleFileAiff, 16, 1, SampleLoop::forward, true, true},
        // libsndfile hands an AIFF sustain loop out as forward whatever its play mode (the
        // alternating mode 2 is in the byte tables above), so AIFF loops come back forward here.
        {"aiff24", sampleFileAiff, 24, 2, SampleLoop::forward, true, false},
        {"aifc32", sampleFileAiff, 32, 2, SampleLoop::forward, false, false},
        {"aiff8", sampleFileAiff, 8, 1, 99, false, true},
    };
    TempFolder folder;
    for (const RoundTrip& c : cases)
    {
        SCOPED_TRACE(c.name);
        const SampleInfo info = roundTripInfo(c);
        // The peak of 0.9 stays clear of clipping, and the second and third channels run at two
        // and three times the first one's frequency, so mixed-up channels don't match.
        auto value = [](uint32_t f, uint32_t ch)
        {
            return std::sin(0.01f * (float)(f + 1) * (float)(ch + 1)) * 0.9f;
        };
        std::unique_ptr<MemorySample> sample;
        if (c.bits == 16)
            sample = buildSample<short>(info, value);
        else
            sample = buildSample<float>(info, value);

        const std::string file = folder.file(c.name);
        {
            // The inner block ends the writer and the stream before the file is opened for
            // reading. The stream is declared first so that it outlives the writer.
            DefaultOutputStream out(new juce::FileOutputStream(juce::File(file)), true);
            std::unique_ptr<SampleWriter> writer(SampleWriter::create(&out, 0, c.format));
            ASSERT_TRUE(writer->writeSample(*sample));
            ASSERT_TRUE(writer->close());
        }
        auto reader = readerOfFile(file);
        ASSERT_NE(reader, nullptr);
        const SampleInfo back = infoOf(*reader);
        EXPECT_EQ(back.formatCode, info.formatCode);
        EXPECT_EQ(back.channels, c.channels);
        EXPECT_EQ(back.frames, 4000u);
        EXPECT_EQ(back.wordSize, c.bits);
        EXPECT_EQ(back.sampleRate, 48000.0f);
        EXPECT_EQ(back.rootKey, 62);
        EXPECT_EQ(back.lowKey, 20);
        EXPECT_EQ(back.highKey, 90);
        EXPECT_EQ(back.lowVelocity, 3);
        EXPECT_EQ(back.highVelocity, 110);
        EXPECT_EQ(back.playback.start, 5u);
        EXPECT_EQ(back.playback.end, 3990u);
        EXPECT_EQ(back.playback.playDirection, 1u);
        EXPECT_EQ(back.playback.playRelease, 0u);
        // Fatal, so that a loop missing from the file stops the case here.
        ASSERT_EQ(back.playback.hasLoop, c.loopMode != 99);
        if (back.playback.hasLoop)
        {
            EXPECT_EQ(back.playback.loop.mode, c.loopMode);
            EXPECT_EQ(back.playback.loop.start, 1000u);
            EXPECT_EQ(back.playback.loop.end, 3000u);
            EXPECT_EQ(back.playback.loop.crossFade, c.crossFade);
            if (c.crossFade)
            {
                EXPECT_EQ(back.playback.loop.crossFadeLength, 700u);
                EXPECT_EQ(back.playback.loop.crossFadeX, 0.3f);
                EXPECT_EQ(back.playback.loop.crossFadeY, 0.6f);
            }
        }
        EXPECT_EQ(back.bars, 3u);
        EXPECT_EQ(back.beats, 2u);
        EXPECT_EQ(back.beatsPerBar, 4u);
        EXPECT_EQ(back.beatUnit, 8u);
        // The positions are compared for AIFF only, where "trns" carries them.
        if (c.format == sampleFileAiff)
            EXPECT_EQ(back.slicePositions, info.slicePositions);
        EXPECT_EQ(back.zozuDozData, info.zozuDozData);
        EXPECT_EQ(back.omegaData, info.omegaData);
        EXPECT_EQ(back.zozuDozFirst, c.slicesFirst);

        std::unique_ptr<MemorySample> frames(reader->loadToMemory());
        const std::vector<float> expected = framesOf(*sample);
        const std::vector<float> got = framesOf(*frames);
        ASSERT_EQ(got.size(), expected.size());
        // 8-bit files read back as value / 128.
        const float tolerance = c.bits == 8 ? 2.0f / 127 : (c.bits == 24 ? 1.0f / 8388607 : 0.0f);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], expected[i], tolerance) << i;
    }
}

// Writes a file that starts in the middle of a stream, as when it is embedded in something larger,
// and delivers its audio in two parts.
TEST(SampleWriter, WritingAtAStartOffsetAndInSeveralRuns)
{
    const auto sample = stereo16(10);
    MemoryOutput out;
    out.bytes = "prefix!!";
    ASSERT_TRUE(out.setPosition(8));
    // The start offset has to equal the stream's position, because the container begins there and
    // not at zero.
    std::unique_ptr<SampleWriter> writer(SampleWriter::create(&out, 8, sampleFileWav));
    ASSERT_TRUE(writer->writeHeader(sample->info));
    // Valid because stereo16 builds its frames as shorts; the cast itself isn't checked.
    const auto* data = static_cast<const MemorySampleImpl<short>*>(sample.get())->frameData();
    // The runs may come in any order as long as the last one ends the audio.
    ASSERT_TRUE(writer->writeFrames(data, 8, 0));
    // Counts and positions are in single samples, not frames: 8 + 12 = 20 samples are the 10
    // stereo frames, and this run starts at sample 8.
    ASSERT_TRUE(writer->writeFrames(data + 8, 12, 8));
    ASSERT_TRUE(writer->close());
    // Filling in the sizes must seek relative to the offset; seeking from zero would overwrite
    // this prefix.
    EXPECT_EQ(out.bytes.substr(0, 8), "prefix!!");
    // With the prefix cut off, the container size must again be the remaining length minus 8, so
    // it may not count the bytes before the start offset.
    const auto [form, chunks] = chunksOf(out.bytes.substr(8));
    // Comparing with raw memory works on a little-endian machine, where shorts have the same byte
    // order as WAV data.
    EXPECT_EQ(chunks.back().data, std::string(reinterpret_cast<const char*>(data), 40));
}
