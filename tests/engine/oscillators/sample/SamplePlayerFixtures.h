#pragma once

// What the sample player tests share: small WAV files whose every frame tells its own index,
// players loaded with them under given options, and the frame indexes a run played.

#include "engine/oscillators/OscillatorTypes.h"
#include "engine/oscillators/sample/SamplePlayer.h"
#include "engine/oscillators/SoundFileLoop.h"
#include "engine/samples/SamplePool.h"
#include "support/FloatWav.h"
#include "support/TempFolder.h"
#include "support/VoiceHarness.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sampleplayertest
{

// Frame f of channel c holds (f + 1) x step, negated on the second channel; the step is a whole
// number of 16-bit steps so that both word sizes hold it exactly. 16-bit files count again from
// frame 8000 on (their words end there); float files count on.
struct Fixture
{
    const char* name;
    int channels;
    bool floatWords;
    int frames = 400;
    // The file's own loop (SF_LOOP_FORWARD or SF_LOOP_ALTERNATING) from loopStart to the last
    // frame; none by default.
    int loopMode = SF_LOOP_NONE;
    int loopStart = 0;
    bool flac = false; // 16-bit FLAC (its reader gives planar blocks) under the same name
};

inline constexpr float frameStep = 4.0f / 32768.0f;

inline float frameValue(std::uint32_t frame, int channel)
{
    const float v = static_cast<float>(frame + 1) * frameStep;
    return channel == 0 ? v : -v;
}

// The frame index a played value stands for (-1 for silence).
inline long indexOf(float value)
{
    return std::lround(std::fabs(value) / frameStep) - 1;
}

inline bool writeFixture(const std::string& path, const Fixture& f, int rate = 48000)
{
    const auto data = zeqtest::framesOf(f.channels, f.frames, [&](int c, int i)
                                        { return frameValue(static_cast<std::uint32_t>(f.floatWords ? i : i % 8000), c); });
    return zeqtest::writeSoundFile(path, f.channels, data, rate,
                                   f.flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16
                                          : SF_FORMAT_WAV | (f.floatWords ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16),
                                   [&](SNDFILE* out)
                                   {
                                       if (f.loopMode != SF_LOOP_NONE)
                                           writeFileLoop(out, f.loopMode, static_cast<unsigned>(f.loopStart),
                                                         static_cast<unsigned>(f.frames));
                                   });
}

inline zeq::SamplePlaybackOptions range(std::uint32_t start, std::int32_t stop)
{
    zeq::SamplePlaybackOptions o;
    o.start = start;
    o.end = static_cast<std::uint32_t>(stop);
    return o;
}

inline zeq::SamplePlaybackOptions looped(std::uint32_t mode, std::uint32_t s, std::uint32_t e,
                                         std::int32_t stop = 0)
{
    zeq::SamplePlaybackOptions o = range(0, stop);
    o.hasLoop = true;
    o.loop = zeq::SampleLoop(mode, s, e);
    return o;
}

// A folder of fixture files for one test.
class FixtureFolder
{
public:
    FixtureFolder() : folder(zeq::test::makeUniqueTempFolder("zeq-sample-player"))
    {
        zeq::registerOscillatorTypes();
    }
    ~FixtureFolder() { folder.deleteRecursively(); }

    std::string file(const Fixture& f, int rate = 48000)
    {
        const std::string path = folder.getFullPathName().toStdString() + "/" + f.name + "-" +
                                 std::to_string(f.frames) + "-" + std::to_string(rate) + ".wav";
        EXPECT_TRUE(writeFixture(path, f, rate));
        return path;
    }
    std::string path(const std::string& name) const
    {
        return folder.getFullPathName().toStdString() + "/" + name;
    }

private:
    juce::File folder;
};

// A player that plays the file under the options given (they no longer follow the sample's).
inline std::unique_ptr<zeq::SamplePlayer> playerOf(const std::string& file,
                                                   const zeq::SamplePlaybackOptions& options,
                                                   int interpolation = 1, bool streaming = false)
{
    auto player = std::make_unique<zeq::SamplePlayer>();
    player->setInterpolationMode(interpolation);
    player->followsSample = false;
    player->playbackOptions = options;
    player->setStandaloneStreaming(streaming);
    player->loadSample(zeq::String(file.c_str()));
    return player;
}

// The frame indexes channel c of a run played.
inline std::vector<long> indexesOf(const zeqtest::VoiceRun& run, std::size_t channel = 0)
{
    std::vector<long> out;
    if (channel >= run.channels.size())
        return out;
    for (float v : run.channels[channel])
        out.push_back(indexOf(v));
    return out;
}

// The indexes a run should play: the listed frames in order.
inline std::vector<long> sequence(long from, long to) // inclusive, either direction
{
    std::vector<long> out;
    if (from <= to)
        for (long i = from; i <= to; ++i)
            out.push_back(i);
    else
        for (long i = from; i >= to; --i)
            out.push_back(i);
    return out;
}

inline void append(std::vector<long>& to, const std::vector<long>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// Equal sequences, or where the first difference lies and what stands around it.
inline ::testing::AssertionResult sameFrames(const std::vector<long>& played,
                                             const std::vector<long>& expected)
{
    const std::size_t n = std::min(played.size(), expected.size());
    std::size_t i = 0;
    while (i < n && played[i] == expected[i])
        ++i;
    if (i == n && played.size() == expected.size())
        return ::testing::AssertionSuccess();
    auto around = [i](const std::vector<long>& v)
    {
        std::string text;
        for (std::size_t k = i >= 3 ? i - 3 : 0; k < std::min(v.size(), i + 5); ++k)
            text += std::to_string(v[k]) + " ";
        return text;
    };
    return ::testing::AssertionFailure()
           << "first difference at output frame " << i << " of " << played.size() << " played, "
           << expected.size() << " expected; played: " << around(played) << "expected: " << around(expected);
}

inline zeqtest::VoiceScript unitSpeed(std::uint64_t frames, unsigned span = 64)
{
    zeqtest::VoiceScript script;
    script.note = 60; // BaseNote: the sample's own speed
    script.span = span;
    script.maxFrames = frames;
    return script;
}

} // namespace sampleplayertest
