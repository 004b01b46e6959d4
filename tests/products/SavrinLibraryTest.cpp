// The colour product's synthesised libraries: every file the menus name, in its folder and
// format, loops that close without a click and responses shaped like their devices.

#include "tools/assetgen/SoundLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

using zeq::assets::SoundFile;

// A default-made value, with zero channels and no samples, is what decode returns for a file it
// does not accept. The checks of channels and rate in the tests then fail on it.
struct Decoded
{
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::vector<std::vector<double>> samples; // per channel
};

// Reads a little-endian number of up to four bytes by starting at the last, most significant byte:
// 44 AC gives 0xAC44, which is 44100. The result is unsigned, so samples need their sign restored
// by the caller.
std::uint32_t le(const std::uint8_t* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Accepts only the plain 44-byte header, with "fmt " at byte 12 and "data" at byte 36. A valid WAV
// with another chunk between them comes back empty.
Decoded decode(const juce::MemoryBlock& wav)
{
    Decoded d;
    const auto* p = static_cast<const std::uint8_t*>(wav.getData());
    if (wav.getSize() < 44 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0 ||
        std::memcmp(p + 12, "fmt ", 4) != 0 || std::memcmp(p + 36, "data", 4) != 0)
        return d;
    d.channels = static_cast<int>(le(p + 22, 2));
    d.rate = static_cast<int>(le(p + 24, 4));
    d.bits = static_cast<int>(le(p + 34, 2));
    const std::uint32_t bytes = le(p + 40, 4);
    const int width = d.bits / 8;
    // A 16-bit stereo frame takes 4 bytes, so 400 data bytes are 100 frames.
    const std::size_t frames = bytes / static_cast<std::uint32_t>(width * d.channels);
    d.samples.assign(static_cast<std::size_t>(d.channels), std::vector<double>(frames));
    // Full scale is 2^23 for 24 bits and 2^15 for 16, so the most negative sample becomes exactly
    // -1.0 and the most positive stays just below 1.0.
    const double full = d.bits == 24 ? 8388608.0 : 32768.0;
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < d.channels; ++c)
        {
            // Samples are interleaved by channel. In a 16-bit stereo file the second channel of
            // frame 2 is sample 5 and starts at byte 44 + 5 * 2 = 54.
            const std::uint8_t* s =
                p + 44 + (i * static_cast<std::size_t>(d.channels) + static_cast<std::size_t>(c)) * width;
            // Moves the sample's sign bit up to bit 31, then shifts back as a signed number so the
            // sign fills the upper bits. The 24-bit value 0xFFFFFF becomes 0xFFFFFF00 and then -1;
            // without this it would read as 16777215.
            std::int32_t v = static_cast<std::int32_t>(le(s, width) << (32 - d.bits)) >> (32 - d.bits);
            d.samples[static_cast<std::size_t>(c)][i] = v / full;
        }
    return d;
}

// A set makes the comparison independent of the library's order; a path that occurs twice counts
// once.
std::set<std::string> pathsOf(const std::vector<SoundFile>& files)
{
    std::set<std::string> paths;
    for (const SoundFile& f : files)
        paths.insert(f.path);
    return paths;
}

// The root brings its own trailing slash: "resource/noise/", "Classic" and "Pink" give
// "resource/noise/Classic/Pink.wav".
std::set<std::string> expected(const std::string& root,
                               const std::map<std::string, std::vector<std::string>>& tree)
{
    std::set<std::string> paths;
    for (const auto& [folder, names] : tree)
        for (const std::string& name : names)
            paths.insert(root + folder + "/" + name + ".wav");
    return paths;
}

// Gain of a response at a frequency.
double gainAt(const std::vector<double>& h, double hz, int rate)
{
    // One term of a Fourier transform, summed directly at the wanted frequency. A single sample of
    // 1 gives a gain of 1 everywhere. Nothing is normalised, so the tests compare ratios of gains
    // and not absolute levels.
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < h.size(); ++i)
        sum += h[i] * std::polar(1.0, -2.0 * 3.14159265358979 * hz * static_cast<double>(i) / rate);
    return std::abs(sum);
}

// Both libraries are synthesised once for the whole suite and shared by its tests, which only read
// them. A test that changed an entry would affect those that run after it.
class SavrinLibrary : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        textures = new std::vector<SoundFile>(zeq::assets::textureLibrary());
        responses = new std::vector<SoundFile>(zeq::assets::impulseResponseLibrary());
    }
    // Frees what SetUpTestSuite allocated, after the last test of the suite has run.
    static void TearDownTestSuite()
    {
        delete textures;
        delete responses;
    }
    static std::vector<SoundFile>* textures;
    static std::vector<SoundFile>* responses;
};

std::vector<SoundFile>* SavrinLibrary::textures = nullptr;
std::vector<SoundFile>* SavrinLibrary::responses = nullptr;

// The sets must be equal, so an extra file fails the test just as a missing one does. A new
// texture or response has to be listed here too.
TEST_F(SavrinLibrary, HoldsEveryFileTheMenusName)
{
    EXPECT_EQ(
        pathsOf(*textures),
        expected("resource/noise/",
                 {{"Classic",
                   {"Analog Stereo", "Analog", "Blue", "Brown", "Crackle", "Dust", "Pink", "Porta White",
                    "Velvet", "White"}},
                  {"Creative",
                   {"Breathing", "Cymbalic", "Fuel Pump", "Metal Strength", "Nilreb Click", "Paper", "Plasma",
                    "Sand Board", "Sandfall", "Spectral Voice", "Spray", "Tambourish", "Velcro San"}},
                  {"Machines",
                   {"Compact", "Phonograph", "Radio", "Synth 1", "Synth 2", "Tape 1", "Tape 2", "Tape 3",
                    "Ultra VHS", "VHS", "Vinyl 1", "Vinyl 2", "Vinyl 3", "Vinyl 4", "Walkman"}}}));
    EXPECT_EQ(pathsOf(*responses),
              expected("resource/fir/", {{"Devices",
                                          {"Dictaphone", "Radio", "Talkie", "Tape Cartridge", "Television",
                                           "Toy", "Tube Radio", "VHS", "Vintage Phone", "Vinyl", "Walkman"}},
                                         {"Microphones",
                                          {"German 201", "Japanese 37", "Low Dynamic", "Melody V", "Old Mic",
                                           "Studio Mic", "Technical 8", "US 70s"}},
                                         {"Speakers",
                                          {"Car AM", "Champion Amp", "Home HiFi", "Speaker L", "Speaker M",
                                           "Speaker S", "Speaker XS", "SuperBass Amp", "Western Amp"}}}));
    std::size_t bytes = 0;
    for (const auto* library : {textures, responses})
        for (const SoundFile& f : *library)
            bytes += f.wav.getSize();
    EXPECT_LT(bytes, std::size_t(40) << 20); // the module stays well under 64 MB
}

TEST_F(SavrinLibrary, TexturesLoopWithoutAClick)
{
    for (const SoundFile& f : *textures)
    {
        const Decoded d = decode(f.wav);
        ASSERT_EQ(d.rate, 44100) << f.path;
        ASSERT_EQ(d.bits, 16) << f.path;
        ASSERT_GE(d.channels, 1) << f.path;
        for (const auto& x : d.samples)
        {
            // Longer than one second, which also guarantees that the front, back and step list
            // used below are not empty.
            ASSERT_GT(x.size(), 44100u) << f.path;
            // The step from the last frame to the first is no larger than the steps inside.
            std::vector<double> steps;
            double peak = 0.0;
            for (std::size_t i = 1; i < x.size(); ++i)
            {
                steps.push_back(std::fabs(x[i] - x[i - 1]));
                peak = std::max(peak, std::fabs(x[i]));
            }
            std::sort(steps.begin(), steps.end());
            // The 99.9th percentile of the steps. With 100000 steps it is the one at index 99900,
            // so the hundred or so largest are left out and a few sharp crackles inside a texture
            // cannot excuse a jump at the loop point.
            const double typical = steps[steps.size() * 999 / 1000];
            // The extra 1e-4 is about three steps of a 16-bit sample (1 / 32768 is about 0.00003),
            // which leaves room for rounding in very smooth textures.
            EXPECT_LE(std::fabs(x.front() - x.back()), typical + 1e-4) << f.path;
            EXPECT_GT(peak, 0.3) << f.path;
            EXPECT_LT(peak, 1.0) << f.path;
        }
    }
}

TEST_F(SavrinLibrary, ResponsesAreShortMonoBandLimitedDevices)
{
    for (const SoundFile& f : *responses)
    {
        const Decoded d = decode(f.wav);
        ASSERT_EQ(d.channels, 1) << f.path;
        ASSERT_EQ(d.rate, 44100) << f.path;
        ASSERT_EQ(d.bits, 24) << f.path;
        const auto& h = d.samples[0];
        EXPECT_LT(h.size(), 44100u) << f.path; // well under a second
        // Below a thousandth of full scale, or -60 dB, so the response has died away by its end
        // and is not cut off with a step.
        EXPECT_LT(std::fabs(h.back()), 1e-3) << f.path;
    }
    // A telephone-like device passes the voice band and little below or above it; a hi-fi
    // speaker passes the low end.
    const auto find = [&](const std::string& path)
    {
        // Looks the path up exactly and decodes only that file. An unknown path gives an empty
        // response, whose gain is 0 at every frequency.
        for (const SoundFile& f : *responses)
            if (f.path == path)
                return decode(f.wav).samples[0];
        return std::vector<double>{};
    };
    const auto phone = find("resource/fir/Devices/Vintage Phone.wav");
    ASSERT_FALSE(phone.empty());
    // A factor of 20 is about 26 dB, asked of 1200 Hz against both 80 Hz and 12 kHz.
    EXPECT_GT(gainAt(phone, 1200, 44100), 20.0 * gainAt(phone, 80, 44100));
    EXPECT_GT(gainAt(phone, 1200, 44100), 20.0 * gainAt(phone, 12000, 44100));
    const auto hifi = find("resource/fir/Speakers/Home HiFi.wav");
    // At most about 6 dB below the level at 1 kHz. The comparison is strict, so an empty response
    // fails as well, with 0 against 0.
    EXPECT_GT(gainAt(hifi, 80, 44100), 0.5 * gainAt(hifi, 1000, 44100));
}

} // namespace
