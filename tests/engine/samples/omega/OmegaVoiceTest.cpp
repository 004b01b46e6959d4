/*
 * Plays analysed samples through voices and measures what comes out: duration, pitch, level,
 * fades, and equality between ways of rendering. Most tests build a rig, which analyses a
 * synthetic signal and opens a voice on the resulting record, then set region, stretch and pitch
 * through the engine before rendering block by block. A voice is tied to its record, and the
 * record to the input samples, so these are released in the order voice, record, samples. Stretch
 * is output length over source length, and remaining frames are counted in output frames.
 */
#include "engine/samples/omega/OmegaEngineImpl.h"
#include "engine/samples/omega/OmegaVoice.h"

#include "OmegaTestSignals.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace zeq::iZOmega;

namespace
{

// Rate of the engine and of the test signals; some tests give the voice a different output rate so
// that it has to resample as well.
constexpr float rate = 44100.0f;

// An engine, one analysed mono sample and a voice over it.
struct Rig
{
    // The samples are moved into the rig because the source description only points at them. If
    // the analysis gives no record, the voice stays null, which the ASSERT_NE after building a rig
    // catches.
    explicit Rig(std::vector<float> frames, AnalysisSettings settings = {}, float outputRate = rate)
        : engine(rate, 256, 0.0f), input(std::move(frames))
    {
        SampleInfo* r = nullptr;
        engine.analyse(&r, omegatest::monoSource(input, rate), settings);
        record.reset(r);
        if (record)
            engine.createVoice(&voice, record.get(), outputRate);
        // A new voice loops the whole sample; these play it once, as the player sets them.
        const auto length = static_cast<std::uint32_t>(input.size());
        // The fields are start, loop start and loop end. A loop start equal to the loop end means
        // no loop.
        engine.setRegion(voice, {0, length, length});
    }
    // The body runs before the members are destroyed, so the voice goes first. The members follow
    // in reverse order of declaration: record, input, engine. Moving input below record would free
    // the samples before the record that refers to them.
    ~Rig() { engine.destroyVoice(voice); }

    // Renders like the player: blocks of 512, cut to the frames left before the region end.
    std::vector<float> renderToEnd(std::uint32_t limit)
    {
        // The limit is tested before each block, so it only stops a voice that never ends, and the
        // result can exceed it by up to 511 frames.
        std::vector<float> out;
        std::vector<float> block(512);
        float* outputs[] = {block.data()};
        while (out.size() < limit)
        {
            // Asked again for each block, since the count depends on the position and on the
            // stretch. At the region end it reaches 0 and the loop stops.
            const std::uint32_t n = std::min<std::uint32_t>(512, engine.getRemainingFrames(voice));
            if (n == 0)
                break;
            engine.render(voice, record.get(), n, outputs, 0);
            out.insert(out.end(), block.begin(), block.begin() + n);
        }
        return out;
    }

    // Renders a fixed number of frames without asking whether the voice has finished, which suits
    // looping regions. Blocks of 300 instead of 512 also vary the block borders; for 25000 frames
    // the last block has 100.
    std::vector<float> renderFrames(std::uint32_t frames)
    {
        std::vector<float> out(frames, 0.0f);
        float* outputs[] = {out.data()};
        for (std::uint32_t done = 0; done < frames; done += 300)
        {
            const std::uint32_t n = std::min<std::uint32_t>(300, frames - done);
            float* at[] = {out.data() + done};
            engine.render(voice, record.get(), n, at, 0);
        }
        (void)outputs;
        return out;
    }

    OmegaEngineImpl engine;
    std::vector<float> input;
    std::unique_ptr<SampleInfo> record;
    OmegaVoice* voice = nullptr;
};

// Distance between two frequencies in hundredths of a semitone. 8 cents above 220 Hz is about 1
// Hz.
double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

} // namespace

TEST(OmegaVoice, SizesAtTheDefaultRate)
{
    Rig rig(omegatest::harmonicTone(220.0, rate, 20000));
    ASSERT_NE(rig.voice, nullptr);
    EXPECT_EQ(rig.voice->getSlotCount(), 44u);
    // 256 x 4 + 2 x 5 + 3
    EXPECT_EQ(rig.voice->getRingLength(), 1037u);
    Region region;
    rig.engine.getRegion(rig.voice, region);
    EXPECT_EQ(region.loopEnd, 20000u);
}

TEST(OmegaVoice, UnitStretchAndPitchReproduceTheInput)
{
    // The tone has a clear period and the noise has none, so both kinds of material have to come
    // through unchanged.
    for (const bool tone : {true, false})
    {
        Rig rig(tone ? omegatest::harmonicTone(187.0, rate, 30000) : omegatest::noise(30000));
        ASSERT_NE(rig.voice, nullptr);
        // 25000 of 30000 frames, so the fade at the region end stays out of the comparison.
        const auto out = rig.renderFrames(25000);
        double worst = 0.0;
        // From the end of the first grain on (its start also matches: it plays without fade-in).
        for (std::size_t i = 2500; i < out.size(); ++i)
            worst = std::max(worst, static_cast<double>(std::fabs(out[i] - rig.input[i])));
        std::printf("unit stretch, %s: largest difference %.2e\n", tone ? "tone" : "noise", worst);
        // Odd window lengths leave the two crossfade halves a little short of summing to 1.
        EXPECT_LT(worst, 1e-3) << (tone ? "tone" : "noise");
        // Exactly zero, not just small: at stretch 1 the output must not move against the source
        // even by rounding.
        EXPECT_EQ(rig.voice->getDrift(), 0.0);
    }
}

// One setting and the result expected of it. The two ratios are independent: pitch must not change
// the duration, nor stretch the pitch.
struct StretchCase
{
    float stretch;
    float semitones;
    double durationRatio; // output over source
    double pitchRatio;
};

class OmegaVoiceStretch : public ::testing::TestWithParam<StretchCase>
{
};

TEST_P(OmegaVoiceStretch, DurationAndPitchFollowStretchAndPitch)
{
    const StretchCase c = GetParam();
    const double f0 = 220.0;
    const std::uint32_t frames = 44100;
    Rig rig(omegatest::harmonicTone(f0, rate, frames));
    ASSERT_NE(rig.voice, nullptr);
    rig.engine.setStretch(rig.voice, c.stretch);
    rig.engine.setPitch(rig.voice, c.semitones);
    // The limit of 220500 frames is well above the longest expected output, 88200 at stretch 2, so
    // it does not cut a correct result.
    const auto out = rig.renderToEnd(frames * 5);
    const double ratio = static_cast<double>(out.size()) / frames;
    // Measures the middle three fifths, away from the start and from the fade at the end.
    const std::size_t from = out.size() / 5, to = out.size() * 4 / 5;
    // The search covers lags from 0.8 to 1.25 of the expected period, so an octave error cannot
    // pass as a match. For 440 Hz the period is about 100.2 frames and the lags run from 80 to
    // 126.
    const double measured = omegatest::autocorrelationFrequency(out, from, to, rate, f0 * c.pitchRatio);
    std::printf("S %.2f, %.1f semitones: duration x %.4f (expected %.2f), pitch %.2f Hz, %.2f cents off\n",
                c.stretch, c.semitones, ratio, c.durationRatio, measured, cents(measured, f0 * c.pitchRatio));
    // 2 percent of the expected ratio: at stretch 2 that is 88200 frames, give or take 1764.
    EXPECT_NEAR(ratio, c.durationRatio, 0.02 * c.durationRatio);
    // Repeated and skipped periods carry the analysis's period estimate, which the finite
    // autocorrelation window pulls a few frames short: some cents of drift, growing with |R - 1|.
    EXPECT_LT(std::fabs(cents(measured, f0 * c.pitchRatio)), 8.0);
    EXPECT_TRUE(rig.engine.isFinished(rig.voice));
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
    double energy = 0.0;
    for (std::size_t i = from; i < to; ++i)
        energy += out[i] * out[i];
    // The level stays that of the tone within a few decibels.
    const double level = std::sqrt(energy / (to - from));
    // Root mean square of four harmonics with amplitudes 0.3 / k: 0.3 x sqrt(1.4236 / 2), about
    // 0.253. The tolerance of 30 percent allows about 0.177 to 0.329.
    const double toneLevel = 0.3 * std::sqrt((1.0 + 0.25 + 1.0 / 9 + 1.0 / 16) / 2.0);
    EXPECT_NEAR(level, toneLevel, 0.3 * toneLevel);
}

// Stretch alone up and down, pitch alone up and down, and both together. The pitch ratio is 2 to
// the power of semitones / 12: 4 gives 1.259921 and -7 gives 0.667420.
INSTANTIATE_TEST_SUITE_P(Cases, OmegaVoiceStretch,
                         ::testing::Values(StretchCase{2.0f, 0.0f, 2.0, 1.0}, StretchCase{0.5f, 0.0f, 0.5, 1.0},
                                           StretchCase{1.0f, 12.0f, 1.0, 2.0}, StretchCase{1.5f, 4.0f, 1.5, 1.259921},
                                           StretchCase{1.0f, -7.0f, 1.0, 0.667420}));

TEST(OmegaVoice, StretchAndPitchLimits)
{
    Rig rig(omegatest::harmonicTone(220.0, rate, 20000));
    ASSERT_NE(rig.voice, nullptr);
    rig.engine.setStretch(rig.voice, 10.0f);
    EXPECT_EQ(rig.engine.getStretch(rig.voice), 4.0f);
    rig.engine.setStretch(rig.voice, 0.1f);
    EXPECT_EQ(rig.engine.getStretch(rig.voice), 0.25f);
    // A NaN does not get through: the stretch still reads 0.25 as before.
    rig.engine.setStretch(rig.voice, std::nanf(""));
    EXPECT_EQ(rig.engine.getStretch(rig.voice), 0.25f);
    rig.engine.setPitch(rig.voice, 36.0f);
    // 36 semitones would be a ratio of 8; the ratio stops at 4 while getPitch still returns the
    // value as set. At -36 the ratio stops at 0.25 instead of 1/8.
    EXPECT_EQ(rig.voice->getPitchRatio(), 4.0f);
    EXPECT_EQ(rig.engine.getPitch(rig.voice), 36.0f);
    rig.engine.setPitch(rig.voice, -36.0f);
    EXPECT_EQ(rig.voice->getPitchRatio(), 0.25f);
    EXPECT_EQ(rig.engine.getStretch(nullptr), 0.0f);
    EXPECT_EQ(rig.engine.getRemainingFrames(nullptr), 0u);
    // A voice never plays a record other than its own.
    Rig other(omegatest::harmonicTone(220.0, rate, 20000));
    std::vector<float> out(64, 5.0f);
    float* outputs[] = {out.data()};
    rig.engine.render(rig.voice, other.record.get(), 64, outputs, 0);
    // The buffer keeps its 5.0, so the refused call has not even written silence.
    EXPECT_EQ(out[0], 5.0f);
}

TEST(OmegaVoice, RestartAtTheLoopEndStartsAtTheLoopStart)
{
    Rig rig(omegatest::harmonicTone(220.0, rate, 20000));
    ASSERT_NE(rig.voice, nullptr);
    rig.engine.setRegion(rig.voice, {0, 4000, 12000});
    rig.engine.restart(rig.voice, 12000, true);
    // The loop end belongs to the loop start, so a restart at 12000 lands on 4000.
    EXPECT_EQ(rig.engine.getPosition(rig.voice), 4000);
    rig.engine.restart(rig.voice, 7000, true);
    EXPECT_EQ(rig.engine.getPosition(rig.voice), 7000);
    rig.engine.restart(rig.voice, 12001, true);
    // 12001 lies past the loop end, though inside the sample; the restart is ignored and the
    // position stays at 7000.
    EXPECT_EQ(rig.engine.getPosition(rig.voice), 7000);
    // A region outside the sample becomes the whole sample.
    rig.engine.setRegion(rig.voice, {0, 0, 20001});
    Region region;
    rig.engine.getRegion(rig.voice, region);
    EXPECT_EQ(region.loopEnd, 20000u);
    EXPECT_EQ(region.loopStart, 0u);
    // A loop start above the loop end is lowered to it, which leaves a region without a loop.
    rig.engine.setRegion(rig.voice, {100, 9000, 5000});
    rig.engine.getRegion(rig.voice, region);
    EXPECT_EQ(region.loopStart, 5000u);
    EXPECT_EQ(region.loopEnd, 5000u);
}

TEST(OmegaVoice, ALoopingRegionPlaysOnInsideTheLoop)
{
    Rig rig(omegatest::harmonicTone(220.0, rate, 20000));
    ASSERT_NE(rig.voice, nullptr);
    rig.engine.setRegion(rig.voice, {0, 4000, 12000});
    rig.engine.setStretch(rig.voice, 1.3f);
    // At stretch 1.3 the loop end is reached after about 15600 output frames, and one pass of the
    // 8000-frame loop takes 10400. 60000 frames thus go round more than four times.
    const auto out = rig.renderFrames(60000);
    const std::int32_t p = rig.engine.getPosition(rig.voice);
    EXPECT_GE(p, 4000);
    EXPECT_LE(p, 12000);
    double energy = 0.0;
    for (std::size_t i = 50000; i < out.size(); ++i)
        energy += out[i] * out[i];
    // Mean square over the last 10000 frames. The full tone has about 0.064, so 0.01 tells playing
    // from silence without demanding an exact level.
    EXPECT_GT(energy / 10000, 0.01);
}

TEST(OmegaVoice, TheRegionEndIsFadedAndTheRemainingFramesReachZero)
{
    Rig rig(omegatest::harmonicTone(220.0, rate, 30000));
    ASSERT_NE(rig.voice, nullptr);
    // No loop: loop start above the end is lowered to it.
    rig.engine.setRegion(rig.voice, {0, 20001, 20000});
    rig.engine.restart(rig.voice, 0, true);
    EXPECT_EQ(rig.engine.getRemainingFrames(rig.voice), 20000u);
    rig.engine.setStretch(rig.voice, 1.5f);
    // Counted in output frames: 20000 source frames x 1.5.
    EXPECT_EQ(rig.engine.getRemainingFrames(rig.voice), 30000u);
    const auto out = rig.renderToEnd(100000);
    EXPECT_EQ(rig.engine.getRemainingFrames(rig.voice), 0u);
    EXPECT_TRUE(rig.engine.isFinished(rig.voice));
    // The voice moves on in grains, so the length is held to 2 percent rather than to the exact
    // count.
    EXPECT_NEAR(static_cast<double>(out.size()), 30000.0, 600.0);
    // The loops below index back 200 frames from the end, which would wrap around on a shorter
    // output.
    ASSERT_GT(out.size(), 200u);
    // The last frames fall to silence along the raised cosine; well before, the tone is full.
    EXPECT_LT(std::fabs(out.back()), 0.02f);
    // Peak of a stretch that ends 40 frames before the end, ahead of the 32-frame fade, against
    // the peak of the last three frames.
    float before = 0.0f, last = 0.0f;
    for (std::size_t i = out.size() - 200; i < out.size() - 40; ++i)
        before = std::max(before, std::fabs(out[i]));
    for (std::size_t i = out.size() - 3; i < out.size(); ++i)
        last = std::max(last, std::fabs(out[i]));
    EXPECT_GT(before, 0.2f);
    // The raised cosine over the last 32 frames is below 0.025 in its last three.
    EXPECT_LT(last, 0.03f * before);
}

TEST(OmegaVoice, OutputStaysFiniteUnderChangingSettings)
{
    // Blocks of 5000 frames alternate between noise and tone. A noise block opens with 300 loud
    // frames and then drops to a tenth, so the voice meets sudden attacks, weak noise and periodic
    // sound in turn.
    std::vector<float> mix = omegatest::noise(40000, 11, 0.5f);
    const auto tone = omegatest::harmonicTone(97.0, rate, 40000);
    for (std::size_t i = 0; i < mix.size(); ++i)
        mix[i] = (i / 5000) % 2 ? tone[i] : mix[i] * ((i % 5000) < 300 ? 1.0f : 0.1f);
    for (const bool solo : {false, true})
    {
        AnalysisSettings settings;
        settings.solo = solo;
        // 48000 Hz output from 44100 Hz material, so resampling is at work even at pitch 0.
        Rig rig(mix, settings, 48000.0f);
        ASSERT_NE(rig.voice, nullptr);
        std::vector<float> out(700);
        float* outputs[] = {out.data()};
        const float stretches[] = {0.25f, 4.0f, 1.0f, 0.7f, 2.6f, 1.1f};
        const float pitches[] = {0.0f, 24.0f, -24.0f, 5.0f, -3.0f, 0.0f};
        for (int b = 0; b < 300; ++b)
        {
            // The stretch changes with each block and the pitch after six, so 36 blocks cover all
            // pairs and 300 blocks go through them more than eight times. The jumps include both
            // ends of each range.
            rig.engine.setStretch(rig.voice, stretches[b % 6]);
            rig.engine.setPitch(rig.voice, pitches[(b / 6) % 6]);
            rig.engine.render(rig.voice, rig.record.get(), 700, outputs, 0);
            for (float v : out)
                ASSERT_TRUE(std::isfinite(v)) << "block " << b;
            // The input stays below 1, so 8 leaves room for overlapping grains but catches a level
            // that runs away.
            for (float v : out)
                ASSERT_LT(std::fabs(v), 8.0f) << "block " << b;
            // Short stretches reach the region end early; starting again keeps the later blocks
            // from testing a finished voice.
            if (rig.engine.isFinished(rig.voice))
                rig.engine.restart(rig.voice, 0, true);
        }
    }
}

// Two voices on one record get the same settings, one rendering to separate channels and one to
// interleaved frames. Samples are compared for equality, so both paths must do the same
// arithmetic.
TEST(OmegaVoice, InterleavedRenderingMatchesChannelRendering)
{
    const auto left = omegatest::harmonicTone(220.0, rate, 20000);
    const auto right = omegatest::noise(20000);
    std::vector<float> interleaved(40000);
    for (std::size_t i = 0; i < 20000; ++i)
    {
        // Frame i occupies places 2i and 2i + 1. Tone on the left and noise on the right make
        // swapped channels show up.
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    OmegaEngineImpl engine(rate, 256, 0.0f);
    SourceDescription source;
    source.channelCount = 2;
    source.frameCount = 20000;
    source.floatFrames = interleaved.data();
    SampleInfo* record = nullptr;
    engine.analyse(&record, source, {});
    ASSERT_NE(record, nullptr);
    OmegaVoice* a = nullptr;
    OmegaVoice* b = nullptr;
    engine.createVoice(&a, record, 48000.0f);
    engine.createVoice(&b, record, 48000.0f);
    for (OmegaVoice* v : {a, b})
    {
        engine.setStretch(v, 1.5f);
        engine.setPitch(v, 4.0f);
    }
    std::vector<float> l(1000), r(1000), mixed(2000);
    float* outputs[] = {l.data(), r.data()};
    engine.render(a, record, 1000, outputs, 0);
    engine.renderInterleaved(b, record, 1000, mixed.data(), 0);
    for (std::size_t i = 0; i < 1000; ++i)
    {
        EXPECT_EQ(mixed[2 * i], l[i]) << i;
        EXPECT_EQ(mixed[2 * i + 1], r[i]) << i;
    }
    // Both voices go before the record they play.
    engine.destroyVoice(a);
    engine.destroyVoice(b);
    engine.destroySampleInfo(record);
}

TEST(OmegaVoice, RenderingAllocatesNothing)
{
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "allocations are counted under the sanitizers";
    Rig rig(omegatest::harmonicTone(220.0, rate, 40000), {}, 48000.0f);
    ASSERT_NE(rig.voice, nullptr);
    std::vector<float> out(1000);
    float* outputs[] = {out.data()};
    // The rig and the output buffer are built before this point, so what they allocate is not
    // counted.
    zeqtest::AllocationCounter::clear();
    {
        zeqtest::AllocationCounter::Scope counting;
        for (int b = 0; b < 40; ++b)
        {
            // Stretch runs from 0.5 to 2.4 and pitch from -3 to 3, with 40 different pairs in 40
            // blocks. The setters and the restart lie inside the counted scope too, so they must
            // not allocate either.
            rig.engine.setStretch(rig.voice, 0.5f + 0.1f * (b % 20));
            rig.engine.setPitch(rig.voice, static_cast<float>(b % 7) - 3.0f);
            rig.engine.render(rig.voice, rig.record.get(), 1000, outputs, 0);
            if (b == 20)
                rig.engine.restart(rig.voice, 1000, true);
        }
    }
    EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
}

// A pool lends its voices note after note: a voice renewed after a note plays the next one as a
// voice made for it does, whatever the note before left scheduled.
TEST(OmegaVoice, ARenewedVoicePlaysAsANewOne)
{
    std::vector<float> mix = omegatest::noise(30000, 5, 0.5f);
    const auto tone = omegatest::harmonicTone(131.0, rate, 30000);
    for (std::size_t i = 0; i < mix.size(); ++i)
        mix[i] = (i / 4000) % 2 ? tone[i] : mix[i] * ((i % 4000) < 200 ? 1.0f : 0.1f);
    // One note: its settings, region, first source frame and the number of output frames rendered.
    struct Play
    {
        float stretch;
        float semitones;
        Region region;
        std::uint32_t start;
        std::uint32_t frames;
    };
    // The notes stop before their region ends, so the voice is given up with work still pending.
    // In the second, 40000 frames at stretch 2.3 cover at most about 17400 source frames from
    // 2500, short of 21000.
    const Play before[] = {{1.0f, 0.0f, {0, 30000, 30000}, 0, 9000},
                           {2.3f, 7.0f, {0, 3000, 21000}, 2500, 40000},
                           {0.4f, -5.0f, {0, 30000, 30000}, 12000, 3000}};
    const Play next[] = {{1.0f, 0.0f, {0, 30000, 30000}, 0, 12000}, {1.7f, -3.0f, {0, 5000, 15000}, 1000, 20000}};
    for (const bool solo : {false, true})
    {
        AnalysisSettings settings;
        settings.solo = solo;
        Rig rig(mix, settings, 48000.0f);
        ASSERT_NE(rig.voice, nullptr);
        const auto play = [&](OmegaVoice* voice, const Play& p)
        {
            // As the player starts a note.
            rig.engine.setRegion(voice, {0, 0, 30000});
            rig.engine.restart(voice, 0, true);
            rig.engine.setStretch(voice, 1.0f);
            rig.engine.setPitch(voice, 0.0f);
            rig.engine.restart(voice, p.start, true);
            // The region comes after the restart: a restart past the loop end is ignored, and the
            // whole-sample region set first accepts these starts. The region's own start is
            // replaced by the note's.
            rig.engine.setRegion(voice, {p.start, p.region.loopStart, p.region.loopEnd});
            rig.engine.setStretch(voice, p.stretch);
            rig.engine.setPitch(voice, p.semitones);
            std::vector<float> out(p.frames, 0.0f);
            for (std::uint32_t done = 0; done < p.frames; done += 512)
            {
                float* at[] = {out.data() + done};
                rig.engine.render(voice, rig.record.get(), std::min<std::uint32_t>(512, p.frames - done), at, 0);
            }
            return out;
        };
        for (const Play& first : before)
            for (const Play& second : next)
            {
                // The output is dropped; this note only leaves the voice in a used state.
                play(rig.voice, first);
                // The one step under test: without it, positions or grains of the first note could
                // carry over into the second.
                rig.engine.renewVoice(rig.voice);
                const auto lent = play(rig.voice, second);
                // The reference is a new voice on the same record, played through the same steps,
                // so the voice's past is the only difference.
                OmegaVoice* made = nullptr;
                rig.engine.createVoice(&made, rig.record.get(), 48000.0f);
                ASSERT_NE(made, nullptr);
                const auto fresh = play(made, second);
                rig.engine.destroyVoice(made);
                // Starting at the size, which is no valid index, at means no difference until one
                // is found; the minimum then keeps the first.
                std::size_t differing = 0, at = lent.size();
                double energy = 0.0;
                for (std::size_t i = 0; i < lent.size(); ++i)
                {
                    energy += static_cast<double>(fresh[i]) * fresh[i];
                    // Compares bits rather than values, so that 0.0 and -0.0 count as different.
                    if (std::memcmp(&lent[i], &fresh[i], sizeof(float)) != 0)
                    {
                        at = std::min(at, i);
                        ++differing;
                    }
                }
                // Two silent outputs would also be equal, so the reference has to carry sound.
                EXPECT_GT(energy / static_cast<double>(fresh.size()), 1e-3);
                EXPECT_EQ(differing, 0u) << "after S " << first.stretch << ", solo " << solo << ": first at "
                                         << at << " of " << lent.size();
            }
    }
}
