#include "WavetableTestSupport.h"

#include "engine/oscillators/wavetable/MipMap.h"
#include "engine/oscillators/wavetable/WavetableFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zeq;
using namespace wavetabletest;

namespace
{

std::vector<std::uint8_t> vawt(std::uint32_t frameSize, std::uint16_t count, std::size_t dataBytes)
{
    std::vector<std::uint8_t> b(12 + dataBytes, 0);
    std::memcpy(b.data(), "vawt", 4);
    putU32(b, 4, frameSize);
    putU16(b, 8, count);
    for (std::size_t i = 0; i + 4 <= dataBytes; i += 4)
        putF32(b, 12 + i, static_cast<float>((i / 4) % frameSize) / static_cast<float>(frameSize) - 0.5f);
    return b;
}

std::vector<std::uint8_t> int16Wt(int frameSize, int lengthFactor, int count, std::size_t totalBytes)
{
    std::vector<std::uint8_t> b(totalBytes, 0);
    b[0] = 2;
    putU16(b, 12, static_cast<std::uint16_t>(static_cast<std::int16_t>(frameSize)));
    b[16] = static_cast<std::uint8_t>(static_cast<std::int8_t>(lengthFactor));
    b[20] = static_cast<std::uint8_t>(static_cast<std::int8_t>(count));
    for (std::size_t i = 352; i + 2 <= totalBytes; i += 2)
        putU16(b, i, static_cast<std::uint16_t>(static_cast<std::int16_t>(((i - 352) / 2 % 2048) * 16 - 16384)));
    return b;
}

std::vector<std::uint8_t> harmonic(std::size_t bytes, float first)
{
    std::vector<std::uint8_t> b(bytes, 0);
    for (std::size_t frame = 0; frame < 33 && (frame * 64 + 1) * 4 <= bytes; ++frame)
        putF32(b, frame * 64 * 4, first);
    return b;
}

struct SizeCase
{
    const char* name;
    std::vector<std::uint8_t> (*make)(long delta);
    long delta;
    bool loads;
    std::uint32_t frames;
};

std::vector<std::uint8_t> vawtSized(long delta)
{
    auto b = vawt(2048, 4, 2048 * 4 * 4);
    b.resize(static_cast<std::size_t>(static_cast<long>(b.size()) + delta));
    return b;
}
std::vector<std::uint8_t> int16Sized(long delta)
{
    return int16Wt(2048, 1, 4, static_cast<std::size_t>(2048 * 4 * 2 + 352 + delta));
}
std::vector<std::uint8_t> harmonicSized(long delta)
{
    return harmonic(static_cast<std::size_t>(8448 + delta), 1.0f);
}

class WtLayoutSizes : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(WtLayoutSizes, EachLayoutLoadsAtItsSizeOnly)
{
    const SizeCase& c = GetParam();
    Folder folder;
    const std::string path = folder.bytes(std::string(c.name) + ".wt", c.make(c.delta));
    MipMap m;
    EXPECT_EQ(m.load(String(path)), c.loads);
    if (c.loads)
        EXPECT_EQ(m.frameCount(), c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WtLayoutSizes,
    ::testing::Values(SizeCase{"vawtExact", &vawtSized, 0, true, 4}, SizeCase{"vawtLonger", &vawtSized, 1, false, 0},
                      SizeCase{"vawtShorter", &vawtSized, -1, false, 0},
                      SizeCase{"int16Exact", &int16Sized, 0, true, 4}, SizeCase{"int16Longer", &int16Sized, 1, true, 4},
                      SizeCase{"int16Shorter", &int16Sized, -1, false, 0},
                      SizeCase{"harmonicExact", &harmonicSized, 0, true, 33},
                      SizeCase{"harmonicLonger", &harmonicSized, 1, false, 0},
                      SizeCase{"harmonicShorter", &harmonicSized, -1, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavetableFiles, TheKindComesFromTheFirstBytesThenTheLength)
{
    const std::vector<std::uint8_t> v{'v', 'a', 'w', 't', 0, 0, 0, 0};
    const std::vector<std::uint8_t> t{2, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> o{3, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(wavetableFileKind(v, 8448), WavetableFileKind::Vawt);
    EXPECT_EQ(wavetableFileKind(t, 8448), WavetableFileKind::Int16);
    EXPECT_EQ(wavetableFileKind(o, 8448), WavetableFileKind::Harmonic);
    EXPECT_EQ(wavetableFileKind(o, 8449), WavetableFileKind::Other);
    // The vawt size of the usual 256 frames of 2048.
    auto header = vawt(2048, 256, 0);
    header.resize(2097164);
    EXPECT_TRUE(MipMap().parseVawtWt(header));
    header.push_back(0);
    EXPECT_FALSE(MipMap().parseVawtWt(header));
}

TEST(WavetableFiles, VawtHeadersThatCannotMakeFramesAreRefused)
{
    // No frames at all.
    EXPECT_FALSE(MipMap().parseVawtWt(vawt(2048, 0, 0)));
    // Frames of no samples.
    EXPECT_FALSE(MipMap().parseVawtWt(vawt(0, 5, 0)));
    // 2^30 x 1 x 4 wraps to 0 in 32 bits: a bare header must not pass the length check.
    EXPECT_FALSE(MipMap().parseVawtWt(vawt(0x40000000u, 1, 0)));
    EXPECT_FALSE(MipMap().parseVawtWt(vawt(0x40000000u, 4, 0)));
    // Longer than a sample-file frame may be, though the length fits.
    EXPECT_FALSE(MipMap().parseVawtWt(vawt(32769, 1, 32769 * 4)));
    EXPECT_TRUE(MipMap().parseVawtWt(vawt(32768, 1, 32768 * 4)));
    // Too short for its header.
    EXPECT_FALSE(MipMap().parseVawtWt(std::vector<std::uint8_t>{'v', 'a', 'w', 't', 1}));
}

TEST(WavetableFiles, Int16HeadersWithNothingToReadAreRefused)
{
    for (int frameSize : {0, -2048})
        EXPECT_FALSE(MipMap().parseInt16Wt(int16Wt(frameSize, 1, 4, 20000))) << frameSize;
    for (int factor : {0, -1})
        EXPECT_FALSE(MipMap().parseInt16Wt(int16Wt(2048, factor, 4, 20000))) << factor;
    for (int count : {0, -4})
        EXPECT_FALSE(MipMap().parseInt16Wt(int16Wt(2048, 1, count, 20000))) << count;
    // The length factor asks for more than the frames.
    EXPECT_FALSE(MipMap().parseInt16Wt(int16Wt(2048, 2, 4, 2048 * 4 * 2 + 352)));
    EXPECT_TRUE(MipMap().parseInt16Wt(int16Wt(2048, 2, 4, 2048 * 4 * 4 + 352)));
    // Position 352 out of reach.
    EXPECT_FALSE(MipMap().parseInt16Wt(int16Wt(2048, 1, 1, 351)));
}

TEST(WavetableFiles, HarmonicFramesAreScaledToPeakOne)
{
    MipMap m;
    ASSERT_TRUE(m.parseHarmonicWt(harmonic(8448, 3.0f)));
    ASSERT_EQ(m.frameCount(), 33u);
    float phases[2] = {0.25f, 0.75f};
    float out[2];
    for (std::uint32_t f : {0u, 32u})
    {
        m.readLinear(out, phases, 0, f, 2);
        EXPECT_NEAR(out[0], 1.0f, 1e-3f);
        EXPECT_NEAR(out[1], -1.0f, 1e-3f);
    }
    // No positive peak: silence stays silence, with no division by zero.
    MipMap silent;
    ASSERT_TRUE(silent.parseHarmonicWt(harmonic(8448, 0.0f)));
    for (std::uint32_t i = 0; i < silent.levelSize(0, 0); ++i)
        ASSERT_EQ(silent.level(0, 0)[i], 0.0f);
}

// ----- level folders ------------------------------------------------------------------------------------

TEST(WavetableFiles, LevelFolderFilesPlaceThemselvesByLength)
{
    Folder folder;
    const std::string saw = folder.mkdir("Saw");
    folder.wav("Saw/Saw_0.wav", wavetabletest::saw(2048));
    folder.wav("Saw/Saw_1.wav", wavetabletest::saw(1024));
    folder.wav("Saw/Saw_2.wav", wavetabletest::saw(512));
    MipMap m;
    ASSERT_TRUE(m.load(String(saw)));
    ASSERT_EQ(m.levelCount(), 11u);
    const std::uint32_t expected[] = {2048, 1024, 512, 4096, 2048, 1024, 512, 256, 128, 64, 32};
    for (std::uint32_t j = 0; j < 11; ++j)
        EXPECT_EQ(m.levelSize(j, 0), expected[j] + 4) << j;
    // Level 0 is the file's samples; its base increment is the one the formula gives.
    EXPECT_FLOAT_EQ(m.level(0, 0)[1], -1.0f);
    EXPECT_DOUBLE_EQ(m.baseIncrement(), 1.0 / 124.0);
}

TEST(WavetableFiles, LevelFolderStopsAtTheFirstGapAndComputesTheRest)
{
    Folder folder;
    const std::string saw = folder.mkdir("Gap");
    folder.wav("Gap/Gap_0.wav", wavetabletest::saw(2048));
    folder.wav("Gap/Gap_2.wav", wavetabletest::saw(512)); // after the gap: not read
    MipMap m;
    ASSERT_TRUE(m.load(String(saw)));
    ASSERT_EQ(m.levelCount(), 11u);
    EXPECT_EQ(m.levelSize(0, 0), 2048u + 4);
    for (std::uint32_t j = 1; j < 11; ++j)
        EXPECT_EQ(m.levelSize(j, 0), (16u * 2048u >> j) + 4) << j;

    const std::string far = folder.mkdir("Far");
    folder.wav("Far/Far_0.wav", wavetabletest::saw(2048));
    folder.wav("Far/Far_1.wav", wavetabletest::saw(256));
    MipMap f;
    ASSERT_TRUE(f.load(String(far)));
    EXPECT_EQ(f.levelSize(1, 0), 16384u + 4);
    EXPECT_EQ(f.levelSize(2, 0), 8192u + 4);
    EXPECT_EQ(f.levelSize(3, 0), 256u + 4);
    EXPECT_EQ(f.levelSize(4, 0), 2048u + 4);

    EXPECT_FALSE(MipMap().load(String(folder.mkdir("None"))));
}

TEST(WavetableFiles, AStereoLevelFileGivesItsFirstChannel)
{
    Folder folder;
    const std::string dir = folder.mkdir("Two");
    std::vector<float> stereo(2 * 2048);
    for (int i = 0; i < 2048; ++i)
    {
        stereo[2 * i] = 0.25f;
        stereo[2 * i + 1] = -0.75f;
    }
    folder.wav("Two/Two_0.wav", stereo, 2);
    MipMap m;
    ASSERT_TRUE(m.load(String(dir)));
    ASSERT_EQ(m.levelSize(0, 0), 2048u + 4);
    for (std::uint32_t i = 0; i < 2052; ++i)
        ASSERT_FLOAT_EQ(m.level(0, 0)[i], 0.25f);
}

// ----- sample files -------------------------------------------------------------------------------------

struct SampleCase
{
    const char* name;
    std::uint32_t frames;
    int channels;
    bool loads;
    std::uint32_t frameCount;
    std::uint32_t level0; // floats of level 0 before guards
};

class SampleWavetables : public ::testing::TestWithParam<SampleCase>
{
};

TEST_P(SampleWavetables, FrameSizeFromTheNameOrOneFramePerChannel)
{
    const SampleCase& c = GetParam();
    Folder folder;
    const std::string path = folder.wav(c.name, std::vector<float>(std::size_t(c.frames) * c.channels, 0.5f), c.channels);
    MipMap m;
    ASSERT_EQ(m.load(String(path)), c.loads);
    if (!c.loads)
        return;
    EXPECT_EQ(m.frameCount(), c.frameCount);
    EXPECT_EQ(m.levelSize(0, 0), c.level0 + 4);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SampleWavetables,
    ::testing::Values(SampleCase{"Pad_2048.wav", 16384, 1, true, 8, 32768},
                      SampleCase{"Pad.wav", 16384, 1, true, 1, 262144},
                      SampleCase{"Pad_1.wav", 16384, 1, true, 1, 262144},
                      SampleCase{"Pad_123456.wav", 16384, 1, true, 1, 262144},
                      SampleCase{"Pad_0512.wav", 2048, 1, true, 4, 32768},
                      SampleCase{"Two.wav", 600, 2, true, 2, 32768},
                      SampleCase{"Long.wav", 40000, 1, false, 0, 0},
                      SampleCase{"Long_2000.wav", 40000, 1, true, 20, 32768},
                      SampleCase{"Odd_2048.wav", 5000, 1, true, 1, 131072},
                      SampleCase{"Empty.wav", 0, 1, false, 0, 0}),
    [](const auto& info)
    {
        std::string n = info.param.name;
        n = n.substr(0, n.find('.'));
        return n;
    });

TEST(WavetableFiles, TheCommentMarkerNamesTheFrameSize)
{
    Folder folder;
    const std::string marked = std::string("<!>512 ") + wavetableCommentMarker;
    const std::string path = folder.wav("Marked.wav", wavetabletest::saw(512, 4), 1, marked.c_str());
    MipMap m;
    ASSERT_TRUE(m.load(String(path)));
    EXPECT_EQ(m.frameCount(), 4u);
    // The marker is searched case-sensitively; without it the name decides.
    EXPECT_FALSE(wavetableFrameSize(String("<!>512 WAVETABLE (ZEQ.WAVETABLE.LOCAL)"), String("a.wav")).has_value());
    EXPECT_EQ(wavetableFrameSize(String("<!>512 ") + String(wavetableCommentMarker), String("a_64.wav")), 512u);
    EXPECT_EQ(wavetableFrameSize(String("no marker"), String("/x/a_64.wav")), 64u);
    EXPECT_FALSE(wavetableFrameSize(String(""), String("/x/a64.wav")).has_value());
}

TEST(WavetableFiles, SineIsBuiltInButAMissingSineFileIsNot)
{
    Folder folder;
    MipMap builtIn;
    EXPECT_TRUE(builtIn.load(String("sine")));
    EXPECT_EQ(builtIn.frameCount(), 1u);
    EXPECT_FALSE(MipMap().load(String(folder.path("sine.wav"))));
    EXPECT_FALSE(MipMap().load(String("saw")));
}

TEST(WavetableFiles, ImageExtensionsAreCaseSensitive)
{
    Folder folder;
    // Upper-case ".PNG" goes the sample-file way, where no reader takes it.
    const std::string path = folder.bytes("A.PNG", std::vector<std::uint8_t>(64, 7));
    EXPECT_FALSE(MipMap().load(String(path)));
    // ".wt" of no known layout.
    EXPECT_FALSE(MipMap().load(String(folder.bytes("B.WT", std::vector<std::uint8_t>(100, 9)))));
}

// ----- images, from their decoded values ----------------------------------------------------------------

TEST(WavetableFiles, ANamedSampleFileWhoseReaderFindsNoAudioLoadsNoTable)
{
    // The start of a file a fuzz run found: FLAC's mark in a file named as a wavetable WAV, whose
    // reader takes the header and then finds no audio (the load threw out of the table's load).
    const std::vector<std::uint8_t> head{0x66, 0x4c, 0x61, 0x43, 0xe4, 0x3f, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45,
                                         0x66, 0x6d, 0x74, 0x20, 0x10, 0xff, 0xff, 0xff, 0x02, 0x00, 0x00, 0x00,
                                         0x01, 0x00, 0x01, 0x00, 0x44, 0xac, 0x00, 0x00, 0x88, 0x58, 0x01, 0x00,
                                         0x02, 0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0xc0, 0x3f, 0x00, 0x00};
    std::vector<std::uint8_t> bytes = head;
    for (int i = 0; i < 240; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i * 97));
    Folder folder;
    MipMap m;
    bool loaded = true;
    EXPECT_NO_THROW(loaded = m.load(String(folder.bytes("Pad_10.wav", bytes))));
    EXPECT_FALSE(loaded);
}

TEST(WavetableFiles, ImageRowsBecomeFramesBottomFirst)
{
    const std::uint32_t width = 2048;
    for (std::uint32_t rows : {1u, 3u, 100u})
    {
        std::vector<float> values(std::size_t(width) * rows, 0.0f);
        // Row r holds r + 1 bright columns at its start.
        for (std::uint32_t r = 0; r < rows; ++r)
            for (std::uint32_t x = 0; x < width; ++x)
                values[std::size_t(r) * width + x] = x < 1024 ? 255.0f * (r + 1) / rows : 0.0f;
        MipMap m;
        ASSERT_TRUE(m.addImageRows(values, width, rows));
        ASSERT_EQ(m.frameCount(), rows);
        // Frame 0 is the bottom row, the brightest: its peak is 1 after scaling.
        float phase = 0.25f, out = 0.0f;
        m.readLinear(&out, &phase, 0, 0, 1);
        EXPECT_NEAR(out, 1.0f, 0.05f) << rows;
        if (rows > 1)
        {
            float top = 0.0f;
            m.readLinear(&top, &phase, 0, rows - 1, 1);
            EXPECT_LT(top, out) << rows;
        }
    }
}

TEST(WavetableFiles, AUniformImageGivesSilentFramesAndNoRowsGiveNoTable)
{
    MipMap m;
    ASSERT_TRUE(m.addImageRows(std::vector<float>(2048 * 4, 200.0f), 2048, 4));
    ASSERT_EQ(m.frameCount(), 4u);
    for (std::uint32_t i = 0; i < m.levelSize(0, 3); ++i)
        ASSERT_EQ(m.level(0, 3)[i], 0.0f);
    EXPECT_FALSE(MipMap().addImageRows({}, 2048, 0));
    // At most 128 rows.
    MipMap tall;
    ASSERT_TRUE(tall.addImageRows(std::vector<float>(64 * 300, 1.0f), 64, 300));
    EXPECT_EQ(tall.frameCount(), 128u);
}

} // namespace
