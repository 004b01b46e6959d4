/*
 * Renders short signals through the harmonic resonators and then reads the bank in the shared
 * state, so that parameter values can be checked as loop periods, feedback, gains and filter
 * coefficients. The expected periods come from a note formula, with note 48 at 44100 Hz (337.12
 * samples) as the usual reference. Voice events change the note at once, but the bank follows only
 * while audio is rendered, so tests render before they look. Other tests cover the seeded drift,
 * the limit set by the delay lines and the reported tail.
 */
#include "engine/effects/filters/HarmonicResonators.h"

#include "FilterTestSupport.h"
#include "utils/platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The cast is unchecked: pass only a HarmonicResonators element, and keep it alive while the
// reference is in use.
HarmonicResonators::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<HarmonicResonators::State&>(*e.getProcessingSharedState());
}

EngineEvent noteEvent(int type, int note)
{
    EngineEvent e{};
    e.type = type;
    e.data1 = note;
    e.data2 = 100;
    return e;
}

// The period in samples of a (fractional) MIDI note.
double periodOf(double note, double rate)
{
    // Note 48 is 130.81 Hz, so at 44100 Hz its period is 337.12 samples. Twelve notes up halves it
    // to 168.56.
    return rate / (440.0 * std::pow(2.0, (note - 69.0) / 12.0));
}

// Takes the first list by value and appends to it, so the caller's list is untouched. Repeated
// names are not merged; both entries stay, in order.
BenchValues with(BenchValues v, const BenchValues& more)
{
    v.insert(v.end(), more.begin(), more.end());
    return v;
}

} // namespace

TEST(HarmonicResonators, TuningAndDecayMapOntoTheBank)
{
    // The loop gain is 10^(-3 * period / 4410), a fall of 60 dB in 4410 samples: 337.12 gives
    // 0.58975. Without decay scaling a shifted band keeps that gain; with full scaling it uses its
    // own period, so 168.56 gives 0.76795. Coarse -7 and fine 30 mean note 48 - 7 + 0.3 = 41.3.
    const struct
    {
        int coarse;
        float fine, scaling;
        double period, loopGain;
    } rows[] = {
        {0, 0.0f, 0.0f, 337.12, 0.58975},
        {12, 0.0f, 0.0f, 168.56, 0.58975},
        {12, 0.0f, 1.0f, 168.56, 0.76795},
        {-7, 30.0f, 0.0f, periodOf(41.3, 44100.0), 0.58975},
        {-7, 30.0f, 1.0f, periodOf(41.3, 44100.0), std::pow(10.0, -3.0 * periodOf(41.3, 44100.0) / 4410.0)},
    };
    for (const auto& row : rows)
    {
        FilterUnderTest t("HarmonicResonators",
                          {{"BandCoarse3", row.coarse}, {"BandFine3", row.fine}, {"DecayScaling", row.scaling}},
                          44100.0f, 2);
        t.rig.render(benchNoise(2, 64, 1), {});
        for (unsigned c = 0; c < 2; ++c)
        {
            const HarmonicResonatorBank& bank = stateOf(*t.element).banks[c];
            // Parameter names count bands from 1 and the arrays from 0, so BandCoarse3 lands at
            // index 2.
            EXPECT_NEAR(bank.modulation[2].period, row.period, 1e-3 * row.period) << row.coarse << " " << row.fine;
            EXPECT_NEAR(bank.feedback[2], row.loopGain, 2e-5) << row.coarse << " " << row.scaling;
            // The input is scaled against the loop gain: 0.58975 gives a scale of about 0.808.
            EXPECT_NEAR(bank.inputScale[2], std::sqrt(1.0 - row.loopGain * row.loopGain), 2e-5);
            EXPECT_NEAR(bank.modulation[0].period, 337.12, 0.01);
        }
    }
}

TEST(HarmonicResonators, GainsMixAndToneMapOntoTheBank)
{
    // The tone control runs evenly in pitch from 440 to 20000 Hz, so its middle is the geometric
    // mean, sqrt(440 * 20000) = 2966.5.
    const struct
    {
        float tone;
        double hz;
    } tones[] = {{1.0f, 20000.0}, {0.5f, 2966.5}, {0.0f, 440.0}};
    for (const auto& row : tones)
    {
        FilterUnderTest t("HarmonicResonators",
                          {{"Tone", row.tone}, {"Gain", 6}, {"Mix", 0.25}, {"BandGain2", 0.5}, {"CouplingMode", 2},
                           {"BandCoupling2", 0.4}, {"BandEnable4", 0}},
                          48000.0f, 1);
        t.rig.render(benchNoise(1, 64, 1), {});
        const HarmonicResonatorBank& bank = stateOf(*t.element).banks[0];
        const OnePoleCoeffs want = OnePoleSection::makeLowPass(row.hz / 48000.0);
        EXPECT_NEAR(bank.tone[0].coeffs.a1, want.a1, 1e-4) << row.tone;
        EXPECT_NEAR(bank.tone[0].coeffs.b0, want.b0, 1e-4) << row.tone;
        EXPECT_FLOAT_EQ(bank.dryGain, 0.75f);
        // 6 dB is a factor of 1.995, and a quarter mix makes it 0.499. Band 2 halves that again
        // through its own gain.
        EXPECT_NEAR(bank.wetGain[0], std::pow(10.0, 6.0 / 20.0) * 0.25, 1e-5);
        EXPECT_NEAR(bank.wetGain[1], std::pow(10.0, 6.0 / 20.0) * 0.25 * 0.5, 1e-5);
        EXPECT_EQ(bank.couplingMode, 2);
        EXPECT_FLOAT_EQ(bank.coupling[1], 0.4f);
        EXPECT_FLOAT_EQ(bank.coupling[0], 0.0f);
        EXPECT_EQ(bank.enable[3], 0);
        EXPECT_EQ(bank.enable[4], 1);
    }
    // No mix: the input passes as it came.
    FilterUnderTest dry("HarmonicResonators", {{"Mix", 0}}, 44100.0f, 2);
    const Channels in = benchNoise(2, 3000, 2);
    EXPECT_EQ(dry.rig.render(in, {}), in);
}

TEST(HarmonicResonators, TheDriftWalksWithinItsDepthAndRepeatsWithTheSeed)
{
    // About 0.01155, so the loop may stray roughly 3.9 samples either way from 337.12.
    const double depth = 20.0 * 0.00057762265046662107;
    const std::vector<unsigned> blocks{64};
    auto run = [&](unsigned seed, float modDepth, std::vector<float>* periods)
    {
        // The seed must be set before the element is built and rendered, or two runs would not
        // draw the same random numbers.
        zeq::srand(seed);
        FilterUnderTest t("HarmonicResonators", {{"ModDepth", modDepth}}, 44100.0f, 1);
        // The drift depth is still zero here although the parameter is set; it reaches the bank
        // with the first render, as the check after the loop shows.
        EXPECT_NEAR(stateOf(*t.element).banks[0].modulation[0].jitterDepth, 0.0, 1e-12);
        Channels out{{}};
        for (int k = 0; k < 200; ++k)
        {
            // The noise seed depends only on k, so all runs hear the same input and differ only by
            // drift seed and depth.
            const Channels o = t.rig.render(Channels{benchNoise(1, 64, 100 + static_cast<unsigned>(k))[0]}, blocks);
            out[0].insert(out[0].end(), o[0].begin(), o[0].end());
            if (periods != nullptr)
                periods->push_back(stateOf(*t.element).banks[0].modulation[0].period);
        }
        if (modDepth > 0.0f)
            EXPECT_NEAR(stateOf(*t.element).banks[0].modulation[0].jitterDepth, depth, 1e-7);
        return out;
    };
    std::vector<float> periods;
    const Channels a = run(7, 20.0f, &periods);
    EXPECT_EQ(run(7, 20.0f, nullptr), a);
    EXPECT_NE(run(8, 20.0f, nullptr), a);
    float lowest = periods[0], highest = periods[0];
    for (float p : periods)
    {
        EXPECT_LE(std::fabs(p / 337.12 - 1.0), depth * 1.0001) << p;
        lowest = std::min(lowest, p);
        highest = std::max(highest, p);
    }
    EXPECT_GT(highest - lowest, 0.5f); // it does move
    std::printf("drift: loop length %.3f .. %.3f samples around 337.12\n", lowest, highest);
    std::vector<float> still;
    run(7, 0.0f, &still);
    for (float p : still)
        EXPECT_FLOAT_EQ(p, still[0]);
}

TEST(HarmonicResonators, KeyTrackingTakesTheNoteOfTheLastStartOrRelease)
{
    FilterUnderTest t("HarmonicResonators", {{"KeyTracking", 1}, {"Note", 48}}, 44100.0f, 1);
    HarmonicResonators::State& s = stateOf(*t.element);
    t.rig.render(benchNoise(1, 64, 1), {});
    EXPECT_NEAR(s.banks[0].modulation[0].period, periodOf(48, 44100.0), 0.01); // no voice yet: "Note"
    t.element->startVoice(t.rig.context, noteEvent(144, 60));
    t.element->startVoice(t.rig.context, noteEvent(144, 64));
    EXPECT_EQ(s.voiceNote, 64);
    t.element->releaseVoice(t.rig.context, noteEvent(128, 60));
    // The release changes the note immediately and marks the state dirty; the bank takes it up in
    // the render below.
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.voiceNote, 60);
    EXPECT_EQ(t.element->getIntParameter(HarmonicResonators::noteId()), 48); // "Note" stays
    // The loop glides to the new note over 10000 samples.
    t.rig.render(Channels{std::vector<float>(12000, 0.0f)}, std::vector<unsigned>{500});
    EXPECT_NEAR(s.banks[0].modulation[0].period, periodOf(60, 44100.0), 0.01);
    // Without key tracking the voice note is kept but not used.
    t.element->setBoolParameter(HarmonicResonators::keyTrackingId(), false);
    t.rig.render(Channels{std::vector<float>(12000, 0.0f)}, std::vector<unsigned>{500});
    EXPECT_NEAR(s.banks[0].modulation[0].period, periodOf(48, 44100.0), 0.01);
}

TEST(HarmonicResonators, LoopLengthsStayWithinTheDelayCapacity)
{
    // The lowest voice note with coarse -24, the finest tuning down and full drift ask for more
    // than one period of note -24; every loop is held to its line.
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
    {
        BenchValues v{{"KeyTracking", 1}, {"ModDepth", 20}, {"Note", 12}};
        // Band 1 is tuned down by 50 and band 6 by 0, so the bands reach the limit by different
        // amounts.
        for (int b = 1; b <= 6; ++b)
            v = with(v, {{"BandCoarse" + std::to_string(b), -24}, {"BandFine" + std::to_string(b), -50 + 10 * (b - 1)},
                         {"BandEnable" + std::to_string(b), 1}});
        zeq::srand(3);
        FilterUnderTest t("HarmonicResonators", v, rate, 2);
        HarmonicResonators::State& s = stateOf(*t.element);
        t.element->startVoice(t.rig.context, noteEvent(144, 0));
        // Read once before rendering and compared at the end with the period band 1 would want.
        const std::uint32_t capacity = s.banks[0].lines[0].getDelayCapacity();
        EXPECT_GE(capacity, HarmonicResonators::maxLoopLength(rate));
        for (int k = 0; k < 60; ++k)
        {
            const Channels out = t.rig.render(benchNoise(2, 512, static_cast<unsigned>(k)), {});
            for (const auto& ch : out)
                for (float x : ch)
                    ASSERT_TRUE(std::isfinite(x));
            for (unsigned c = 0; c < 2; ++c)
                for (int b = 0; b < 6; ++b)
                    ASSERT_LE(s.banks[c].modulation[b].period, static_cast<float>(s.banks[c].lines[b].getDelayCapacity()))
                        << "band " << b << " at " << rate;
        }
        // Unheld, band 1 would have asked for more than the line holds.
        EXPECT_GT(periodOf(-24.5, rate), static_cast<double>(capacity));
    }
    // One period of note -24 (2.044 Hz) is about 21575.9 samples at 44100 Hz and 23483.9 at 48000
    // Hz, rounded up to whole samples.
    EXPECT_EQ(HarmonicResonators::maxLoopLength(44100.0f), 21576u);
    EXPECT_EQ(HarmonicResonators::maxLoopLength(48000.0f), 23484u);
    // The period is held below the capacity by the drift's share: 21576 / 1.01 is about 21362, so
    // a drift of 1 percent upwards still fits. A period of 300 is far from the limit and passes
    // unchanged.
    EXPECT_FLOAT_EQ(HarmonicResonators::State::heldPeriod(30000.0f, 0.01f, 21576), 21576.0f / 1.01f);
    EXPECT_FLOAT_EQ(HarmonicResonators::State::heldPeriod(300.0f, 0.01f, 21576), 300.0f);
}

TEST(HarmonicResonators, TheTailIsTwiceTheDecayAndFollowsIt)
{
    FilterUnderTest t("HarmonicResonators", {}, 44100.0f, 1);
    // The tail is in samples: 8820 is 0.2 s, twice a default decay of 100 ms. With 2000 ms it is 4
    // s, or 176400 samples here and 192000 at 48000 Hz. The new length must show without a render
    // in between.
    EXPECT_EQ(t.element->getTailLength(), 8820);
    t.element->setFloatParameter(HarmonicResonators::decayId(), 2000.0f);
    EXPECT_EQ(t.element->getTailLength(), 176400);
    FilterUnderTest high("HarmonicResonators", {{"Decay", 2000}}, 48000.0f, 1);
    EXPECT_EQ(high.element->getTailLength(), 192000);
}
