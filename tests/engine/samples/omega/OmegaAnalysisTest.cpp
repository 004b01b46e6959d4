/*
 * Runs the analysis on synthetic tones, noise, clicks and silence and compares the records with
 * values worked out from the signal. analysisGeometry() is tested by itself first, and its frame
 * lengths and period limits return as expected numbers in the later tests. Most of those go
 * through makeEngine() and analysed(), which put the engine and the record into owning pointers;
 * the tests of engine tables and refused rates build OmegaEngineImpl directly to ask whether it is
 * usable. A refused source shows as a null record.
 */
#include "engine/samples/omega/OmegaAnalysis.h"
#include "engine/samples/omega/OmegaEngineImpl.h"

#include "OmegaTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace zeq::iZOmega;

namespace
{

// An engine from createOmegaEngine has to go back through destroyOmegaEngine, so a plain
// unique_ptr would not do.
struct EngineDeleter
{
    void operator()(OmegaEngine* e) const { destroyOmegaEngine(e); }
};
using EnginePtr = std::unique_ptr<OmegaEngine, EngineDeleter>;

EnginePtr makeEngine(float rate)
{
    OmegaEngine* e = nullptr;
    createOmegaEngine(&e, rate, 256, 0.0f);
    return EnginePtr(e);
}

// Takes over the record the engine hands out. The result is null where the analysis refused the
// source, so tests check it before reading fields.
std::unique_ptr<SampleInfo> analysed(OmegaEngine& engine, const SourceDescription& source,
                                     const AnalysisSettings& settings = {})
{
    SampleInfo* record = nullptr;
    engine.analyse(&record, source, settings);
    return std::unique_ptr<SampleInfo>(record);
}

} // namespace

struct GeometryCase
{
    double rate;
    bool solo;
    float windowMillis;
    std::uint32_t frameLength, hop, minPeriod, maxPeriod, window, fftSize, onsetFft;
};

class OmegaGeometry : public ::testing::TestWithParam<GeometryCase>
{
};

TEST_P(OmegaGeometry, FollowsTheWindowAndTheRate)
{
    const GeometryCase c = GetParam();
    AnalysisSettings s;
    s.solo = c.solo;
    s.windowMillis = c.windowMillis;
    const AnalysisGeometry g = analysisGeometry(c.rate, 500000, s);
    ASSERT_TRUE(g.valid);
    EXPECT_EQ(g.frameLength, c.frameLength);
    EXPECT_EQ(g.hop, c.hop);
    EXPECT_EQ(g.minPeriod, c.minPeriod);
    EXPECT_EQ(g.maxPeriod, c.maxPeriod);
    EXPECT_EQ(g.window, c.window);
    EXPECT_EQ(g.fftSize, c.fftSize);
    EXPECT_EQ(g.onsetFftSize, c.onsetFft);
    // Integer division: the first row gives (500000 - 2426) / 404 = 1231, and a last partial hop
    // is dropped.
    EXPECT_EQ(g.frameCount, (500000 - c.frameLength) / c.hop);
}

// In all rows the hop is a sixth of the frame, the longest period half of it, the window four
// longest periods and the FFT the next power of two. For 1103 frames: 183, 551, 2204 and 4096. The
// shortest period is a quarter of the frame, but a twentieth in solo: 2426 gives 606 or 121.
INSTANTIATE_TEST_SUITE_P(
    Rates, OmegaGeometry,
    ::testing::Values(GeometryCase{44100, false, 37.1f, 2426, 404, 606, 1213, 4852, 8192, 256},
                      GeometryCase{96000, false, 37.1f, 5280, 880, 1320, 2640, 10560, 16384, 512},
                      // The solo rule: exactly 37.1 gives 25 ms frames, 37.0 the regular 55 ms.
                      GeometryCase{44100, true, 37.1f, 1103, 183, 55, 551, 2204, 4096, 256},
                      GeometryCase{44100, true, 37.0f, 2426, 404, 121, 1213, 4852, 8192, 256}));

TEST(OmegaAnalysis, EngineTablesAtTheDefaultRate)
{
    OmegaEngineImpl engine(44100.0f, 256, 0.0f);
    ASSERT_TRUE(engine.isUsable());
    // A tenth of a second is 4410 frames; 4408 is the multiple of 8 below it.
    EXPECT_EQ(engine.getMaxGrainLength(), 4408u);
    EXPECT_EQ(engine.getWindowLengths().front(), 44u);
    EXPECT_EQ(engine.getWindowLengths().back(), 4408u);
    EXPECT_EQ(engine.getBlockSize(), 256u);
    // A block of 3 is raised to 32, while the requested value stays readable as it was given.
    OmegaEngineImpl small(44100.0f, 3, 0.0f);
    EXPECT_EQ(small.getBlockSize(), 32u);
    EXPECT_EQ(small.getRequestedBlockSize(), 3u);
    // Fuller windows for lower shapes: the middle of a shape-0 window rises faster.
    const auto& w0 = engine.getShapedWindow(0, 10);
    // Both windows are taken at the same length index and compared an eighth of the way in, on the
    // rising side.
    const auto& hann = engine.getHannWindow(10);
    EXPECT_GT(w0[w0.size() / 8], hann[hann.size() / 8]);
}

TEST(OmegaAnalysis, SoloSettingsOutOfRangeFallBackToTheDefaults)
{
    auto engine = makeEngine(44100.0f);
    const auto tone = omegatest::harmonicTone(220.0, 44100.0, 20000);
    AnalysisSettings s;
    s.solo = true;
    // With solo on, this length is refused and the whole solo choice goes with it: the record
    // reports solo off, transient mode on and the 55 ms frame of 2426.
    s.windowMillis = 9.9f;
    auto record = analysed(*engine, omegatest::monoSource(tone, 44100.0f), s);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->settings.solo);
    EXPECT_TRUE(record->transientMode);
    EXPECT_FLOAT_EQ(record->settings.windowMillis, 37.1f);
    EXPECT_EQ(record->frameLength, 2426u);
}

TEST(OmegaAnalysis, AVeryShortSampleStillHasTwoFrames)
{
    auto engine = makeEngine(44100.0f);
    const auto tone = omegatest::harmonicTone(440.0, 44100.0, 400);
    auto record = analysed(*engine, omegatest::monoSource(tone, 44100.0f));
    ASSERT_NE(record, nullptr);
    // The tone is shorter than a single 2426-frame analysis frame, yet there must be two frames,
    // each with a period above zero.
    EXPECT_EQ(record->analysisFrameCount, 2u);
    ASSERT_EQ(record->periods.size(), 2u);
    EXPECT_GT(record->periods[0], 0u);
    EXPECT_GT(record->periods[1], 0u);
    // Too short for four onset frames of 128: zeros and the final 100.
    EXPECT_EQ(record->onsets.strengths, (std::vector<float>{0.0f, 0.0f, 0.0f, 100.0f}));
}

TEST(OmegaAnalysis, ASilentSampleIsUnvoicedAtTheShortestPeriod)
{
    auto engine = makeEngine(44100.0f);
    const std::vector<float> silence(30000, 0.0f);
    auto record = analysed(*engine, omegatest::monoSource(silence, 44100.0f));
    ASSERT_NE(record, nullptr);
    for (std::uint32_t i = 0; i < record->analysisFrameCount; ++i)
    {
        EXPECT_EQ(record->voicingClasses[i], 0u) << i;
        // 606 is the shortest period the geometry allows at 44100 Hz without solo.
        EXPECT_EQ(record->periods[i], 606u) << i;
        EXPECT_EQ(record->rms[i], 0.0f) << i;
    }
    EXPECT_EQ(record->onsets.strengths.back(), 100.0f);
}

TEST(OmegaAnalysis, PeriodsAreWholeMultiplesOfTheToneAndVoicingFollowsPeriodicity)
{
    auto engine = makeEngine(44100.0f);
    const double f0 = 210.0; // a period of exactly 210 frames
    const auto tone = omegatest::harmonicTone(f0, 44100.0, 44100);
    auto record = analysed(*engine, omegatest::monoSource(tone, 44100.0f));
    ASSERT_NE(record, nullptr);
    const double period = 44100.0 / f0;
    // The first and last ten frames are left out, where the window reaches past the tone's ends.
    // Adding 10 on the left keeps the unsigned count from wrapping below zero.
    for (std::uint32_t i = 10; i + 10 < record->analysisFrameCount; ++i)
    {
        const double multiple = record->periods[i] / period;
        EXPECT_NEAR(multiple, std::round(multiple), 0.02) << "frame " << i << " period " << record->periods[i];
        // The tone's own period of 210 lies below this range, so the analysis has to settle on a
        // multiple: 630, 840 or 1050.
        EXPECT_GE(record->periods[i], 606u);
        EXPECT_LE(record->periods[i], 1213u);
        EXPECT_EQ(record->voicingClasses[i], 3u) << i;
        // The tone's four partials have amplitudes 0.3 / k, and a sine's mean square is half its
        // squared amplitude, which gives an RMS of about 0.253.
        EXPECT_NEAR(record->rms[i], 0.3 * std::sqrt((1.0 + 0.25 + 1.0 / 9 + 1.0 / 16) / 2.0), 0.02) << i;
    }
    const auto hiss = omegatest::noise(44100);
    auto noisy = analysed(*engine, omegatest::monoSource(hiss, 44100.0f));
    ASSERT_NE(noisy, nullptr);
    for (std::uint32_t i = 10; i + 10 < noisy->analysisFrameCount; ++i)
        EXPECT_LE(noisy->voicingClasses[i], 1u) << i;
}

TEST(OmegaAnalysis, SoloFindsTheTonePeriodItself)
{
    auto engine = makeEngine(44100.0f);
    const auto tone = omegatest::harmonicTone(210.0, 44100.0, 44100);
    AnalysisSettings s;
    s.solo = true;
    auto record = analysed(*engine, omegatest::monoSource(tone, 44100.0f), s);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->transientMode);
    for (std::uint32_t i = 10; i + 10 < record->analysisFrameCount; ++i)
    {
        const double multiple = record->periods[i] / 210.0;
        EXPECT_NEAR(multiple, std::round(multiple), 0.02) << i;
        // In solo the range is 55 to 551, so 210 itself fits; the check also takes 420.
        EXPECT_LE(record->periods[i], 551u);
    }
}

TEST(OmegaAnalysis, OnsetsMarkAnAttackAndEndWithTheLastStrength)
{
    auto engine = makeEngine(44100.0f);
    std::vector<float> clicks(44100, 0.0f);
    const auto burst = omegatest::noise(2000, 3, 0.8f);
    const std::uint32_t at = 20000;
    for (std::uint32_t i = 0; i < burst.size(); ++i)
        clicks[at + i] = burst[i];
    auto record = analysed(*engine, omegatest::monoSource(clicks, 44100.0f));
    ASSERT_NE(record, nullptr);
    const auto& s = record->onsets.strengths;
    ASSERT_EQ(record->onsets.hop, 128);
    // 44100 / 128 leaves 344 whole hops, one strength for each.
    ASSERT_EQ(s.size(), 44100u / 128);
    EXPECT_EQ(s.back(), 100.0f);
    ASSERT_EQ(record->onsets.flux.size(), s.size());
    EXPECT_EQ(record->onsets.flux.front(), 0.0f);
    EXPECT_EQ(record->onsets.flux.back(), 0.0f);
    std::size_t strongest = 0;
    // The last strength is a fixed 100 and not a measurement; included, it would win over the
    // burst.
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] > s[strongest])
            strongest = i;
    EXPECT_GT(s[strongest], 0.0f);
    // Onset frame k covers frames k * 128 .. k * 128 + 255: the burst begins inside it.
    EXPECT_NEAR(static_cast<double>(strongest * 128 + 128), at, 256.0);
    // A lower sensitivity raises the threshold above every peak.
    AnalysisSettings dull;
    // The same clicks are analysed again, and no strength may exceed the one found at the default
    // sensitivity. The final 100 is left out here too.
    dull.transientSensitivity = 0.1f;
    auto quiet = analysed(*engine, omegatest::monoSource(clicks, 44100.0f), dull);
    ASSERT_NE(quiet, nullptr);
    for (std::size_t i = 0; i + 1 < quiet->onsets.strengths.size(); ++i)
        EXPECT_LE(quiet->onsets.strengths[i], s[i]);
}

TEST(OmegaAnalysis, BadSourcesGiveNoRecord)
{
    auto engine = makeEngine(44100.0f);
    const std::vector<float> frames(4000, 0.1f);
    const std::vector<std::int16_t> words(4000, 100);
    const float* channels[] = {frames.data()};

    // A source must name exactly one of float frames, 16-bit frames and separate channels. Two at
    // once, all three and none are refused, as are zero channels or zero frames.
    SourceDescription both = omegatest::monoSource(frames, 44100.0f);
    both.int16Frames = words.data();
    SourceDescription none = omegatest::monoSource(frames, 44100.0f);
    none.floatFrames = nullptr;
    SourceDescription noChannels = omegatest::monoSource(frames, 44100.0f);
    noChannels.channelCount = 0;
    SourceDescription noFrames = omegatest::monoSource(frames, 44100.0f);
    noFrames.frameCount = 0;
    SourceDescription three = none;
    three.channelFrames = channels;
    three.int16Frames = words.data();
    three.floatFrames = frames.data();
    for (const SourceDescription& s : {both, none, noChannels, noFrames, three})
        EXPECT_EQ(analysed(*engine, s), nullptr);

    // The accepted counterparts: starting from the source without frames, each sets one pointer
    // and nothing else.
    SourceDescription words16 = none;
    words16.int16Frames = words.data();
    EXPECT_NE(analysed(*engine, words16), nullptr);
    SourceDescription split = none;
    split.channelFrames = channels;
    EXPECT_NE(analysed(*engine, split), nullptr);

    // A made-up pointer that is not null and is not followed. It shows that a refusal writes null
    // into the caller's pointer and does not leave the old value there.
    SampleInfo* untouched = reinterpret_cast<SampleInfo*>(&engine);
    engine->analyse(&untouched, both, {});
    EXPECT_EQ(untouched, nullptr);
    EXPECT_EQ(engine->readChunkWithoutSource(0, nullptr, nullptr), nullptr);
    const std::uint8_t bytes[64] = {};
    EXPECT_EQ(engine->readChunkWithoutSource(64, bytes, nullptr), nullptr);
}

TEST(OmegaAnalysis, ADegenerateRateIsRefused)
{
    // 900 Hz: the longest grain would be 88 frames, the shortest 0.
    OmegaEngineImpl engine(900.0f, 256, 0.0f);
    EXPECT_FALSE(engine.isUsable());
    const std::vector<float> frames(4000, 0.1f);
    SampleInfo* record = nullptr;
    engine.analyse(&record, omegatest::monoSource(frames, 900.0f), {});
    EXPECT_EQ(record, nullptr);
    // A damaged header's rate of about 2.1 GHz would size every window by it.
    for (float rate : {0.0f, -44100.0f, std::nanf(""), 2.1e9f, OmegaEngineImpl::maxSampleRate * 1.001f})
    {
        // The last rate in the list is just above the maximum; the maximum itself is accepted
        // further down.
        OmegaEngineImpl broken(rate, 256, 0.0f);
        EXPECT_FALSE(broken.isUsable());
    }
    // A rate too low for one whole hop.
    EXPECT_FALSE(analysisGeometry(50.0, 4000, {}).valid);
    // At 55 ms, 50 Hz gives about 3 frames, and a sixth of that is no whole frame. 1040 Hz gives
    // 57 frames and a hop of 9.
    EXPECT_TRUE(analysisGeometry(1040.0, 4000, {}).valid);
    EXPECT_TRUE(OmegaEngineImpl(OmegaEngineImpl::maxSampleRate, 256, 0.0f).isUsable());
    OmegaEngineImpl lowest(1040.0f, 256, 0.0f);
    ASSERT_TRUE(lowest.isUsable());
    // A tenth of a second again: 104 is already a multiple of 8, so nothing is rounded off.
    EXPECT_EQ(lowest.getMaxGrainLength(), 104u);
    lowest.analyse(&record, omegatest::monoSource(frames, 1040.0f), {});
    ASSERT_NE(record, nullptr);
    // Even at the lowest usable rate tested no period may be rounded down to zero.
    for (std::uint32_t p : record->periods)
        EXPECT_GT(p, 0u);
    // The record is held by a raw pointer here and goes back to the engine that made it, while
    // that engine still exists.
    lowest.destroySampleInfo(record);
}
