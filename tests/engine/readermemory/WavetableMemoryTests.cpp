// What a small wavetable file may take: 16 KB that declare about 4,090 frames of one or two
// samples each, in each form the readers take, load with at most 64 MiB of heap growth (every
// frame kept costs a quarter of a megabyte of levels, whatever it held).
#include "engine/oscillators/wavetable/MipMap.h"
#include "engine/oscillators/wavetable/WavetableFiles.h"
#include "support/AllocationCounter.h"
#include "support/FloatWav.h"
#include "support/TempFolder.h"
#include "utils/files/VFSHolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using namespace zeq;

constexpr long long mebibyte = 1024 * 1024;
constexpr long long allowedGrowth = 64 * mebibyte;
constexpr std::size_t fileBytes = 16 * 1024;

// A saw-like ramp of `frames` frames of `length` samples.
std::vector<float> ramps(std::size_t frames, std::size_t length)
{
    std::vector<float> v(frames * length);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>(i % length) / static_cast<float>(length) - 0.5f +
               0.001f * static_cast<float>(i / length % 7);
    return v;
}

// A ".wt" of the vawt layout: header, then frames of one float.
std::string writeVawt(const std::string& path)
{
    const std::uint32_t frames = (fileBytes - 12) / 4;
    std::vector<std::uint8_t> b(12 + frames * 4, 0);
    std::memcpy(b.data(), "vawt", 4);
    b[4] = 1; // frame size 1
    b[8] = static_cast<std::uint8_t>(frames);
    b[9] = static_cast<std::uint8_t>(frames >> 8);
    const std::vector<float> v = ramps(frames, 1);
    std::memcpy(b.data() + 12, v.data(), v.size() * 4);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return path;
}

// A 16-bit mono WAV of 16 KB of samples, in frames of two; the frame size from the name or from
// the comment marker.
std::string writeWav(const std::string& path, const char* comment)
{
    const std::size_t samples = (fileBytes - 128) / 2; // room for the header and the comment
    EXPECT_TRUE(zeqtest::writeSoundFile(path, 1, ramps(samples / 2, 2), 44100,
                                        SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                        [&](SNDFILE* out)
                                        {
                                            if (comment != nullptr)
                                                sf_set_string(out, SF_STR_COMMENT, comment);
                                        }));
    return path;
}

const std::string& markedComment()
{
    static const std::string text = []
    {
        std::string t(wavetableCommentMarker);
        t.insert(0, "<!>2 ");
        return t;
    }();
    return text;
}

struct Form
{
    const char* name;
    std::string (*write)(const std::string& folder);
};

const Form forms[] = {
    {"Vawt",
     [](const std::string& folder)
     {
         return writeVawt(folder + "/Tiny.wt");
     }},
    {"NamedFrameSize",
     [](const std::string& folder)
     {
         return writeWav(folder + "/Tiny_02.wav", nullptr);
     }},
    {"CommentFrameSize",
     [](const std::string& folder)
     {
         return writeWav(folder + "/Tiny.wav", markedComment().c_str());
     }},
};

class SmallWavetableFile : public ::testing::TestWithParam<Form>
{
protected:
    // The files are opened through the host drive.
    static void SetUpTestSuite() { VFSHolder::instance()->mountDrives(); }
};

TEST_P(SmallWavetableFile, ManyTinyFramesTakeMemoryInProportion)
{
    ASSERT_TRUE(zeqtest::AllocationCounter::available()) << "the program links the counting malloc";
    juce::File folder = zeq::test::makeUniqueTempFolder("zeq-wavetable-memory");
    const std::string path = GetParam().write(folder.getFullPathName().toStdString());
    const auto bytes = juce::File(path.c_str()).getSize();
    ASSERT_GT(bytes, 15000);
    ASSERT_LE(bytes, static_cast<juce::int64>(fileBytes));

    long long peak = 0;
    bool loaded = false;
    std::uint32_t frames = 0;
    std::uint32_t levels = 0;
    {
        MipMap table;
        zeqtest::AllocationCounter::BytesWatch watch;
        loaded = table.load(String(path.c_str()));
        frames = table.frameCount();
        levels = table.levelCount();
        peak = watch.peak();
    }
    folder.deleteRecursively();
    std::printf("%s: %lld bytes, %s, %u frames x %u levels, peak heap growth %.1f MiB\n", GetParam().name,
                static_cast<long long>(bytes), loaded ? "loaded" : "refused", frames, levels,
                static_cast<double>(peak) / mebibyte);
    EXPECT_LE(peak, allowedGrowth);
    // Loaded up to the frames its samples pay for: the first ones of the file.
    ASSERT_TRUE(loaded);
    EXPECT_GE(frames, 1u);
    EXPECT_LE(frames, maxWavetableFrames);
    EXPECT_EQ(levels, 11u);
}

INSTANTIATE_TEST_SUITE_P(Forms, SmallWavetableFile, ::testing::ValuesIn(forms),
                         [](const auto& info) { return std::string(info.param.name); });

// The limits over the whole range of frames a file may declare.
TEST(WavetableFramesKept, AtMost256FramesAndLevelsInProportionToTheSamples)
{
    struct Case
    {
        std::uint64_t asked;
        std::uint32_t length;
        std::uint64_t held;
        std::uint32_t kept;
    };
    const Case cases[] = {
        {256, 2048, 256 * 2048, 256},  // the usual full table
        {300, 2048, 300 * 2048, 256},  // beyond the frame limit: the first 256
        {4090, 2, 8180, 64},           // tiny frames: 64 frames of levels at least
        {4090, 1, 4090, 64},           //
        {256, 128, 256 * 128, 256},    // frames of 128 samples always fit
        {256, 64, 256 * 64, 128},      // shorter ones in proportion
        {64, 32768, 64 * 32768, 64},   // 2^21 base samples at most
        {256, 32768, 256 * 32768, 64}, //
        {1, 32768, 32768, 1},          //
        {0, 2048, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wavetableFramesKept(c.asked, c.length, c.held), c.kept) << c.asked << " x " << c.length;
}

} // namespace
