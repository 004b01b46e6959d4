// A sample path "N?loop.wav" names slice N of the slice analysis of "loop.wav" beside it: a sample
// player given one plays, as a 16-bit sample, the frames the loop renderer gives for that slice.
#include "SliceFixtures.h"

#include "engine/oscillators/OscillatorTypes.h"
#include "engine/oscillators/sample/SamplePlayer.h"
#include "engine/oscillators/slices/Loop.h"
#include "engine/oscillators/slices/LoopRenderer.h"
#include "engine/samples/SamplePool.h"
#include "support/TempFolder.h"
#include "support/VoiceHarness.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace zeq;
using namespace zeq::VarizoZedavor;

namespace
{

constexpr float rate = 48000.0f;

// A one-channel file at the test's rate, its frames given by write.
template <typename Write> bool writeMono(const std::string& path, int format, sf_count_t frames, Write write)
{
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    if (out == nullptr)
        return false;
    const bool ok = write(out) == frames;
    sf_close(out);
    return ok;
}

// A bar of four clicks a beat apart, as float words, so the loop reads exactly what was written.
std::string writeLoop(const juce::File& folder)
{
    const std::string path = folder.getChildFile("loop.wav").getFullPathName().toStdString();
    const auto clicks = slicetest::clickTrain({0, 12000, 24000, 36000}, rate);
    std::vector<float> frames(48000);
    for (std::uint32_t f = 0; f < frames.size(); ++f)
        frames[f] = 0.9f * clicks(0, f);
    const auto n = static_cast<sf_count_t>(frames.size());
    const bool ok = writeMono(path, SF_FORMAT_FLOAT, n, [&](SNDFILE* f) { return sf_writef_float(f, frames.data(), n); });
    return ok ? path : std::string();
}

// Slice n of the loop as the loop renderer plays it once at the loop's own tempo, in the 16-bit
// steps a slice sample keeps (v x 32767 truncated, read back as words times 2^-15).
std::vector<float> expectedSlice(const MemorySample& sample, std::uint32_t n)
{
    Loop loop(sample, false);
    EXPECT_GT(loop.slices.size(), n);
    if (loop.slices.size() <= n)
        return {};
    loop.timing.tempo = static_cast<float>(loop.loopTempo());
    loop.tempoChanged();
    const Slice& s = loop.slices[n];
    const std::uint32_t frames = s.gateIn + s.gateBody + s.gateOut;
    std::vector<float> out(frames, 0.0f);
    LoopRenderer renderer(loop);
    renderer.prepare(512, 1);
    renderer.setSource(&loop.getSource());
    renderer.playSlice(s.start);
    for (std::uint32_t at = 0; at < frames; at += 512)
    {
        float* p = out.data() + at;
        renderer.render(std::min(512u, frames - at), &p, 1);
    }
    for (float& v : out)
    {
        const short word = v >= 1.0f ? short(32767) : v <= -1.0f ? short(-32768) : static_cast<short>(v * 32767.0f);
        v = static_cast<float>(word) / 32768.0f;
    }
    return out;
}

// The values (multiples of 2^-15) as a 16-bit file.
bool writeWords(const std::string& path, const std::vector<float>& values)
{
    std::vector<short> words(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        words[i] = static_cast<short>(std::lround(values[i] * 32768.0f));
    const auto n = static_cast<sf_count_t>(words.size());
    return writeMono(path, SF_FORMAT_PCM_16, n, [&](SNDFILE* f) { return sf_writef_short(f, words.data(), n); });
}

} // namespace

TEST(SlicePaths, AProgramOfASlicePathPlaysTheLoopRenderersSlice)
{
    juce::File folder = test::makeUniqueTempFolder("zeq-slice-paths");
    registerOscillatorTypes();
    const std::string loopFile = writeLoop(folder);
    ASSERT_FALSE(loopFile.empty());

    SampleRef* loop = acquireSample(Path(loopFile.c_str()), sampleInMemory);
    ASSERT_NE(loop->getMemorySample(), nullptr);
    const std::vector<float> expected = expectedSlice(*loop->getMemorySample(), 1);
    ASSERT_FALSE(expected.empty());
    std::printf("slice 1: %zu frames\n", expected.size());

    const std::string slicePath = folder.getChildFile("1?loop.wav").getFullPathName().toStdString();
    zeqtest::VoiceScript script;
    script.note = 60; // the sample's own speed
    script.maxFrames = expected.size() + 256;
    zeqtest::VoiceHarness harness(rate);

    // Alone, the player gives the slice frame for frame.
    SamplePlayer alone;
    alone.loadSample(String(slicePath.c_str()));
    ASSERT_TRUE(alone.isReady()) << slicePath;
    ASSERT_NE(alone.getSampleRef(), nullptr);
    ASSERT_NE(alone.getSampleRef()->getMemorySample(), nullptr);
    const SampleInfo& info = alone.getSampleRef()->getMemorySample()->info;
    EXPECT_EQ(info.frames, expected.size());
    EXPECT_EQ(info.wordSize, 16u);
    EXPECT_EQ(info.sampleRate, rate);
    const zeqtest::VoiceRun direct = harness.playDirect(alone, script);
    ASSERT_GE(direct.channels[0].size(), expected.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (std::fabs(direct.channels[0][i] - expected[i]) > 1e-6f)
            ++differing;
    EXPECT_EQ(differing, 0u) << "of " << expected.size() << " frames";
    float peak = 0.0f;
    for (float v : expected)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.3f); // the slice holds its click

    // In a program: what the same program gives for a plain 16-bit file of those frames.
    const std::string plainFile = folder.getChildFile("slice.wav").getFullPathName().toStdString();
    ASSERT_TRUE(writeWords(plainFile, expected));
    auto* ofSlice = new SamplePlayer();
    ofSlice->loadSample(String(slicePath.c_str()));
    ASSERT_TRUE(ofSlice->isReady());
    const zeqtest::VoiceRun played = harness.playInProgram(ofSlice, script);
    auto* ofPlain = new SamplePlayer();
    ofPlain->loadSample(String(plainFile.c_str()));
    ASSERT_TRUE(ofPlain->isReady());
    const zeqtest::VoiceRun reference = harness.playInProgram(ofPlain, script);
    ASSERT_EQ(played.channels.size(), reference.channels.size());
    for (std::size_t c = 0; c < played.channels.size(); ++c)
        EXPECT_EQ(played.channels[c], reference.channels[c]) << "channel " << c;
    EXPECT_GT(played.peak(0), 0.05f);

    releaseSample(loop, sampleInMemory);
    folder.deleteRecursively();
}
