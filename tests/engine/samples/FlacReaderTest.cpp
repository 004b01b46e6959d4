/*
 * Writes FLAC files of chosen depth, block size and metadata, opens their bytes through readerOver
 * and compares the reported info and the decoded samples with what went in. flacValue gives the
 * sample expected at a frame and channel, so a wrong seek or a swapped channel shows as a wrong
 * value. The helpers below build the foreign chunks that application blocks carry. Tests that
 * rewrite a file open a new reader on the new bytes.
 */
#include "SampleFiles.h"
#include "engine/samples/FlacSampleReader.h"
#include "engine/samples/SampleException.h"
#include "engine/samples/SampleReader.h"
#include "engine/samples/ZozuDozData.h"
#include "utils/xml/Streams.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <memory>

using namespace zeq;
using namespace samplefiles;

namespace
{
// A chunk as a "riff" (little-endian size) or "aiff" (big-endian size) application block holds it.
std::string foreignChunk(const char* id, const std::string& data, bool aiff)
{
    // The size counts the data alone, and no pad byte follows odd data such as the 7 bytes of
    // "inst".
    return Bytes(aiff).code(id).u32((uint32_t)data.size()).raw(data).text;
}

// A count, then 12 bytes for each marker: 2 of id, 4 of position and 6 for the padded name. Two
// markers make 26 bytes.
std::string markers(std::vector<std::pair<uint16_t, uint32_t>> list)
{
    Bytes b(true);
    b.u16((uint16_t)list.size());
    for (const auto& [id, position] : list)
        b.u16(id).u32(position).u8(4).raw("mark").u8(0); // length byte and name padded to even
    return b.text;
}

// The 20 bytes of an AIFF "INST" chunk: root key 64, detune -20, keys 12 to 100, velocities 5 to
// 99, gain in decibels, then the sustain loop with the ids of its begin and end markers. The
// release loop is left at zero. The ids are not positions; they mean something only together with
// "MARK".
std::string instrument(uint16_t sustainMode, uint16_t begin, uint16_t end, int16_t gain = 6)
{
    return Bytes(true)
        .u8(64)
        .u8((uint8_t)-20)
        .u8(12)
        .u8(100)
        .u8(5)
        .u8(99)
        .u16((uint16_t)gain)
        .u16(sustainMode)
        .u16(begin)
        .u16(end)
        .u16(0)
        .u16(0)
        .u16(0)
        .text;
}

} // namespace

TEST(FlacReader, EveryBitDepthWithItsBlocks)
{
    TempFolder folder;
    const std::string omega(32, '\x11');
    for (uint32_t bits : {8u, 16u, 20u, 24u, 32u})
    {
        FlacFile f;
        f.bits = bits;
        f.frames = 10000;
        // Metadata from several chunks meets here: the loop and end from "smpl", the keys from
        // "inst", and a start of 42 from the "xFad" data, which comes last.
        f.applications = {
            {"riff", foreignChunk("RIFF", "WAVE", false)},
            {"riff", foreignChunk("smpl",
                                  samplerChunk("ZOT ", "ZEQ ", {{0, 2000, 7999}},
                                               privateBlock(false, 100, 9000, 0, 1, true, 500, 0.5f, 0.6f)),
                                  false)},
            {"riff",
             foreignChunk("inst", Bytes().u8(50).u8(7).u8(1).u8(20).u8(90).u8(3).u8(126).text, false)},
            {"riff", foreignChunk("LLab", zozuDozBlob(10000, 1, 0), false)},
            {"riff", foreignChunk("Omga", omega, false)},
            {"aiff", foreignChunk("APPL", "Tolx" + Bytes(true).code("xFad").u32(42).zeros(16).text, true)},
        };
        const std::string file =
            folder.file("f" + std::to_string(bits) + ".wav"); // the extension does not matter
        ASSERT_TRUE(writeFlacFile(file, f)) << bits;
        auto reader = readerOver(readFile(file), "loop.flac");
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->kind, flacReaderKind);
        const SampleInfo info = infoOf(*reader);
        EXPECT_EQ(info.formatCode, sampleFormatFlac);
        EXPECT_EQ(info.channels, 2u);
        EXPECT_EQ(info.frames, 10000u);
        EXPECT_EQ(info.wordSize, bits);
        EXPECT_EQ(info.sampleRate, 44100.0f);
        EXPECT_FALSE(info.interleaved);
        EXPECT_EQ(info.path, String("loop.flac"));
        // "smpl" loops are always taken from a "riff" block.
        ASSERT_TRUE(info.playback.hasLoop) << bits;
        EXPECT_EQ(info.playback.loop.start, 2000u);
        // The chunk's end of 7999 names the last frame of the loop; the reported end is the frame
        // after it.
        EXPECT_EQ(info.playback.loop.end, 8000u);
        EXPECT_TRUE(info.playback.loop.crossFade);
        EXPECT_EQ(info.playback.loop.crossFadeLength, 500u);
        EXPECT_EQ(info.playback.start, 42u);
        EXPECT_EQ(info.playback.end, 9000u);
        EXPECT_EQ(info.rootKey, 50);
        EXPECT_EQ(info.fineTune, 7);
        EXPECT_EQ(info.lowKey, 20);
        EXPECT_EQ(info.highKey, 90);
        EXPECT_EQ(info.lowVelocity, 3);
        EXPECT_EQ(info.highVelocity, 126);
        EXPECT_EQ(info.zozuDozData.size(), zozuDozBlob(10000, 1, 0).size());
        EXPECT_TRUE(info.zozuDozFirst);
        EXPECT_EQ(info.omegaData.size(), 32u);
        EXPECT_EQ(info.beatsPerBar, 4u);

        std::unique_ptr<MemorySample> sample(reader->loadToMemory());
        ASSERT_NE(sample, nullptr);
        // Only 16-bit files may load as shorts; the comparison with bits == 16 also fails if
        // another depth does.
        EXPECT_EQ(dynamic_cast<MemorySampleImpl<short>*>(sample.get()) != nullptr, bits == 16);
        // Full scale becomes 1: the factor is 2^(1 - bits), or 1/32768 for 16 bits.
        const double scale = std::ldexp(1.0, -(int)bits + 1);
        // Both ends of the sample and the two sides of frame 4096.
        for (uint32_t frame : {0u, 1u, 4095u, 4096u, 9999u})
            for (uint32_t c = 0; c < 2; ++c)
            {
                float v;
                sample->getSample(frame, c, v);
                ASSERT_FLOAT_EQ(v, (float)(flacValue(frame, c, bits) * scale)) << bits << " " << frame;
            }
    }
}

TEST(FlacReader, AiffMarkersAndInstrumentMakeTheLoop)
{
    TempFolder folder;
    struct Case
    {
        uint16_t mode;
        bool loop;
        // Only compared when a loop is expected.
        uint32_t loopMode;
    };
    for (const Case& c :
         {Case{1, true, SampleLoop::forward}, Case{2, true, SampleLoop::alternating}, Case{0, false, 0}})
    {
        FlacFile f;
        f.channels = 1;
        f.applications = {{"aiff", foreignChunk("MARK", markers({{1, 1500}, {2, 6500}}), true)},
                          {"aiff", foreignChunk("INST", instrument(c.mode, 1, 2), true)}};
        const std::string file = folder.file("aiff.flac");
        ASSERT_TRUE(writeFlacFile(file, f));
        const SampleInfo info = infoOf(*readerOver(readFile(file), "loop.flac"));
        EXPECT_EQ(info.playback.hasLoop, c.loop) << c.mode;
        if (c.loop)
        {
            EXPECT_EQ(info.playback.loop.mode, c.loopMode);
            // Marker positions are taken over as they stand, with no frame added to the end as
            // there is for "smpl".
            EXPECT_EQ(info.playback.loop.start, 1500u);
            EXPECT_EQ(info.playback.loop.end, 6500u);
        }
        // Checked outside the condition: an instrument without a loop still sets keys, tuning and
        // gain. Its 6 dB come to a factor of about 1.995.
        EXPECT_EQ(info.rootKey, 64);
        EXPECT_EQ(info.fineTune, -20);
        EXPECT_EQ(info.lowKey, 12);
        EXPECT_EQ(info.highKey, 100);
        EXPECT_NEAR(info.gain, std::pow(10.0f, 6.0f / 20.0f), 1e-6);
    }
    // Markers that the instrument does not name make no loop; neither do markers cut short.
    FlacFile f;
    f.channels = 1;
    // The loop's end names marker 3, which is not in the list. The chunks also come in the other
    // order here, the instrument ahead of its markers.
    f.applications = {{"aiff", foreignChunk("INST", instrument(1, 1, 3), true)},
                      {"aiff", foreignChunk("MARK", markers({{1, 10}, {2, 20}}), true)}};
    const std::string file = folder.file("unnamed.flac");
    ASSERT_TRUE(writeFlacFile(file, f));
    EXPECT_FALSE(infoOf(*readerOver(readFile(file), "loop.flac")).playback.hasLoop);
    // Both ids exist this time, but 9 bytes hold just the count, the first id and position, and a
    // name length without its name.
    f.applications = {{"aiff", foreignChunk("INST", instrument(1, 1, 2), true)},
                      {"aiff", foreignChunk("MARK", markers({{1, 10}, {2, 20}}).substr(0, 9), true)}};
    ASSERT_TRUE(writeFlacFile(file, f));
    EXPECT_FALSE(infoOf(*readerOver(readFile(file), "loop.flac")).playback.hasLoop);
}

TEST(FlacReader, AcidOneShotAppleBeatsAndSlices)
{
    TempFolder folder;
    FlacFile f;
    f.channels = 1;
    // 72 bytes to skip, a count of 2, then entries of 24 bytes each with the position at their
    // fifth byte.
    const std::string trns =
        Bytes(true).zeros(72).u32(2).u16(1).u16(0).u32(111).zeros(16).u16(1).u16(0).u32(222).zeros(16).text;
    // The flags value 2 gives a root note and no one-shot. 8 beats at 4 to the bar make the 2 bars
    // expected below.
    f.applications = {{"riff", foreignChunk("acid", acidChunk(2, 70, 8, 4, 4, 133.0f), false)},
                      {"aiff", foreignChunk("trns", trns, true)}};
    const std::string file = folder.file("acid.flac");
    ASSERT_TRUE(writeFlacFile(file, f));
    SampleInfo info = infoOf(*readerOver(readFile(file), "loop.flac"));
    EXPECT_EQ(info.bars, 2u);
    EXPECT_EQ(info.beatsPerBar, 4u);
    EXPECT_FLOAT_EQ(info.tempo, 133.0f); // the chunk's tempo after the meter's
    EXPECT_EQ(info.rootKey, 70);
    ASSERT_TRUE(info.playback.hasLoop); // not a one-shot: the whole sample loops
    EXPECT_EQ(info.playback.loop.end, f.frames);
    EXPECT_EQ(info.slicePositions, (std::vector<uint32_t>{111, 222}));

    // With the flags at 1 the sample is a one-shot and the 70 must be ignored. "basc" brings a
    // second meter, 6 beats at 3 to the bar. That makes 2 bars again, so beatsPerBar is what tells
    // which chunk won.
    f.applications = {
        {"riff", foreignChunk("acid", acidChunk(1, 70, 8, 4, 4, 133.0f), false)},
        {"aiff",
         foreignChunk("basc",
                      Bytes(true).u32(1).u16(0).u16(6).u16(0).u16(3).u16(3).u16(4).u16(1).zeros(66).text,
                      true)}};
    ASSERT_TRUE(writeFlacFile(file, f));
    info = infoOf(*readerOver(readFile(file), "loop.flac"));
    EXPECT_FALSE(info.playback.hasLoop);
    EXPECT_EQ(info.rootKey, 60);     // the root-note flag is clear
    EXPECT_EQ(info.beatsPerBar, 3u); // from "basc", after "acid"
    EXPECT_EQ(info.bars, 2u);
}

TEST(FlacReader, AStreamWithoutItsLengthIsCounted)
{
    TempFolder folder;
    FlacFile f;
    f.frames = 12345;
    // The header then gives no total, and the reader has to find the 12345 from the audio itself.
    f.statesLength = false;
    const std::string file = folder.file("nolength.flac");
    ASSERT_TRUE(writeFlacFile(file, f));
    auto reader = readerOver(readFile(file), "loop.flac");
    const SampleInfo info = infoOf(*reader);
    EXPECT_EQ(info.frames, 12345u);
    EXPECT_EQ(info.playback.end, 12345u);
    std::unique_ptr<MemorySample> sample(reader->loadToMemory());
    float v;
    // The last frame, which a count that is one too high would not match.
    sample->getSample(12344, 1, v);
    EXPECT_FLOAT_EQ(v, flacValue(12344, 1, 16) / 32768.0f);
}

TEST(FlacReader, ALengthBeyondWhatTheBytesCanHoldIsCounted)
{
    TempFolder folder;
    FlacFile f;
    f.frames = 512;
    f.blockSize = 64;
    const std::string file = folder.file("claims.flac");
    ASSERT_TRUE(writeFlacFile(file, f));
    std::string bytes = readFile(file);
    // The stream information's 36-bit total: the low nibble of byte 13 of the block, then four bytes.
    ASSERT_EQ(bytes.substr(0, 4), "fLaC");
    // The offset in the file: 4 bytes of signature, 4 of block header, then byte 13 of the block.
    const std::size_t total = 4 + 4 + 13;
    // These checks pin the offset down before it is patched: 512 is 0x200, so the last two bytes
    // must be 0x02 and 0x00.
    ASSERT_EQ((uint8_t)bytes[total] & 0x0F, 0);
    ASSERT_EQ((uint8_t)bytes[total + 3], 0x02);
    ASSERT_EQ((uint8_t)bytes[total + 4], 0x00);
    // The first claim fits in the lower four bytes; the second also fills the low half of the
    // first byte.
    for (uint64_t claim : {uint64_t{1} << 31, (uint64_t{1} << 36) - 1})
    {
        // The upper half belongs to the bit depth and must survive, or the file would be damaged
        // in a second way.
        bytes[total] = (char)(((uint8_t)bytes[total] & 0xF0) | (uint8_t)(claim >> 32));
        for (int i = 0; i < 4; ++i)
            bytes[total + 1 + i] = (char)(uint8_t)(claim >> (24 - 8 * i));
        auto reader = readerOver(bytes, "claims.flac");
        ASSERT_NE(reader, nullptr);
        const SampleInfo info = infoOf(*reader);
        EXPECT_EQ(info.frames, 512u) << claim;
        EXPECT_EQ(info.playback.end, 512u) << claim;
        std::unique_ptr<MemorySample> sample(reader->loadToMemory());
        ASSERT_EQ(sample->info.frames, 512u);
        float v;
        sample->getSample(511, 1, v);
        EXPECT_FLOAT_EQ(v, flacValue(511, 1, 16) / 32768.0f);
    }
    // A length the bytes may hold is taken as stated (a file cut short reads what it holds).
    auto reader = readerOver(readFile(file), "claims.flac");
    EXPECT_EQ(infoOf(*reader).frames, 512u);
}

TEST(FlacReader, RandomAccessAcrossFramesAndBackwards)
{
    TempFolder folder;
    FlacFile f;
    f.frames = 20000;
    // Boundaries fall at 1152, 2304, 3456 and so on, so the 3000 frames of the first read span
    // three blocks and the next read starts inside one.
    f.blockSize = 1152;
    const std::string file = folder.file("seek.flac");
    ASSERT_TRUE(writeFlacFile(file, f));
    auto reader = readerOver(readFile(file), "loop.flac");
    std::vector<int16_t> frames(3000 * 2);
    // The checks in it return from the lambda only, so the reads after a mismatch still run. It
    // looks at the start of frames and must follow the read it belongs to.
    auto expectRun = [&](uint32_t from, uint32_t count)
    {
        for (uint32_t k = 0; k < count; ++k)
            for (uint32_t c = 0; c < 2; ++c)
                ASSERT_EQ(frames[k * 2 + c], flacValue(from + k, c, 16)) << from + k;
    };
    reader->seek(0);
    ASSERT_EQ(reader->readFrames(frames.data(), 3000, nullptr), 3000u); // crosses two frame boundaries
    expectRun(0, 3000);
    ASSERT_EQ(reader->readFrames(frames.data(), 1000, nullptr), 1000u); // goes on where it was
    expectRun(3000, 1000);
    reader->seek(500); // backwards
    ASSERT_EQ(reader->readFrames(frames.data(), 100, nullptr), 100u);
    expectRun(500, 100);
    reader->seek(15000); // forwards, far
    ASSERT_EQ(reader->readFrames(frames.data(), 3000, nullptr), 3000u);
    expectRun(15000, 3000);
    reader->seek(19900); // the end stops the read
    // 20000 - 19900 leaves 100 frames, and the return value is all that tells the caller so.
    EXPECT_EQ(reader->readFrames(frames.data(), 3000, nullptr), 100u);
    // Seeking past the end is allowed; the read after it just delivers nothing.
    reader->seek(25000);
    EXPECT_EQ(reader->readFrames(frames.data(), 10, nullptr), 0u);

    std::vector<int16_t> left(700), right(700);
    void* channels[2] = {left.data(), right.data()};
    // The run to 1699 crosses the boundary at 1152, so each channel has to continue at the right
    // place in its own buffer.
    reader->seek(1000);
    ASSERT_EQ(reader->readChannels(channels, 700, nullptr), 700u);
    for (uint32_t k = 0; k < 700; ++k)
    {
        ASSERT_EQ(left[k], flacValue(1000 + k, 0, 16));
        ASSERT_EQ(right[k], flacValue(1000 + k, 1, 16));
    }
}

TEST(FlacReader, PlanarFloatsAtTwentyFourBits)
{
    TempFolder folder;
    FlacFile f;
    f.bits = 24;
    f.frames = 5000;
    const std::string file = folder.file("planar.flac");
    ASSERT_TRUE(writeFlacFile(file, f));
    auto reader = readerOver(readFile(file), "loop.flac");
    std::vector<float> left(5000), right(5000);
    void* channels[2] = {left.data(), right.data()};
    reader->seek(0);
    ASSERT_EQ(reader->readChannels(channels, 5000, nullptr), 5000u);
    // The factor is 2^-23, full scale for 24 bits. Depths other than 16 arrive as floats, which is
    // why the buffers differ from those of the 16-bit test.
    EXPECT_FLOAT_EQ(left[4999], flacValue(4999, 0, 24) * 1.1920929e-7f);
    EXPECT_FLOAT_EQ(right[17], flacValue(17, 1, 24) * 1.1920929e-7f);
}

TEST(FlacReader, BrokenStreamsDescribeNoAudio)
{
    TempFolder folder;
    FlacFile f;
    f.frames = 30000;
    const std::string file = folder.file("cut.flac");
    ASSERT_TRUE(writeFlacFile(file, f));
    const std::string bytes = readFile(file);

    // Cut short: the frames that decode load, the others are not made up.
    {
        auto reader = readerOver(bytes.substr(0, bytes.size() / 2), "loop.flac");
        ASSERT_NE(reader, nullptr);
        // The header is whole and still states the full length, so the loss shows only on loading.
        EXPECT_EQ(infoOf(*reader).frames, 30000u);
        std::unique_ptr<MemorySample> sample(reader->loadToMemory());
        EXPECT_GT(sample->info.frames, 0u);
        EXPECT_LT(sample->info.frames, 30000u);
        // The last frame loaded must be a decoded one; silence filled in up to the stated length
        // would fail here.
        const uint32_t last = sample->info.frames - 1;
        float v;
        sample->getSample(last, 0, v);
        EXPECT_FLOAT_EQ(v, flacValue(last, 0, 16) / 32768.0f);
    }
    // "fLaC" and nothing that decodes: still the FLAC reader, but no audio to load.
    for (const std::string& broken :
         {std::string("fLaC"), std::string("fLaC") + std::string(200, '\x42'), bytes.substr(0, 20)})
    {
        // The signature alone decides on the reader, whatever the name says.
        auto reader = readerOver(broken, "x.wav");
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->kind, flacReaderKind);
        // The pointer takes over a sample that is returned against expectation, so a failure here
        // does not leak it.
        EXPECT_THROW(std::unique_ptr<MemorySample>(reader->loadToMemory()), SampleException);
        std::vector<int16_t> frames(20);
        EXPECT_EQ(reader->readFrames(frames.data(), 10, nullptr), 0u);
    }
    // An application block whose chunk claims more than the block holds.
    FlacFile claims;
    // The "LLab" chunk claims 2^31-1 bytes in a block that holds 40, and "smpl" claims 60 with 4
    // present.
    claims.applications = {
        {"riff", Bytes().code("LLab").u32(0x7FFFFFFF).raw(zozuDozBlob(10000, 1, 0).substr(0, 40)).text},
        {"riff", Bytes().code("smpl").u32(60).raw("ZOT ").text}};
    ASSERT_TRUE(writeFlacFile(file, claims));
    const SampleInfo info = infoOf(*readerOver(readFile(file), "loop.flac"));
    // The data is cut to what the block holds, not dropped; the "smpl" remainder is too short to
    // describe a loop.
    EXPECT_EQ(info.zozuDozData.size(), 40u);
    EXPECT_FALSE(info.playback.hasLoop);
}
