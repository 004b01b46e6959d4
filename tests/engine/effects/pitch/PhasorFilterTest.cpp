/*
 * Builds filter elements, renders test signals through them on a bench rig, and checks the output
 * in one of two ways. Sines are measured against the analytic response of the all-pass chain,
 * while noise is compared with the input itself or with a second element whose Freq is set to the
 * expected frequency. Static formulas are checked next to the renders, so a wrong formula and a
 * wrong use of it fail separately.
 */
#include "engine/effects/pitch/PhasorFilter.h"

#include "PhasorResponse.h"
#include "support/effectbench/EffectBench.h"
#include "utils/render/EngineEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace zeq;
using namespace zeqtest;

namespace
{

std::unique_ptr<BasicProcessingElement> makeFilter(const BenchValues& values)
{
    // Runs on every call, since any test may be the first or only one to run, and must precede the
    // creation by name.
    ElementRegistry::instance().registerEffects();
    std::unique_ptr<BasicProcessingElement> e = createEffect("PhasorFilter");
    // A null result goes back to the caller, so tests assert on it before building a rig.
    if (e)
        applyValues(*e, values);
    return e;
}

PhasorFilter::State& stateOf(ProcessingElement& e)
{
    // The cast is unchecked: pass only elements that came from makeFilter.
    return static_cast<PhasorFilter::State&>(*e.getProcessingSharedState());
}

// The same event serves for start and release; only the voice method called tells them apart.
EngineEvent noteEvent(int note)
{
    EngineEvent e;
    e.type = 144;
    e.data1 = note;
    e.data2 = 100;
    return e;
}

const unsigned blocks256[] = {256};

} // namespace

// The break-frequency parameter: rate / (Order x f) by default, rate / (pi f) whatever the
// Order when symmetric; and the rendered response is that of the chain of that parameter.
TEST(PhasorFilter, BreakFrequencyConstantInBothModes)
{
    struct Row
    {
        float rate, freq;
        int order, mode;
        double t;
    };
    // 48000 / (3 x 1000) = 16 and 44100 / (1 x 441) = 100; symmetric rows give 48 / pi, about
    // 15.28, at orders 1, 3 and 12. Mode 2 must give exactly 0, because the tolerance scales with
    // t.
    const Row rows[] = {{48000.0f, 1000.0f, 3, 0, 16.0},          {48000.0f, 1000.0f, 3, 1, 48.0 / M_PI},
                        {48000.0f, 1000.0f, 12, 1, 48.0 / M_PI},   {48000.0f, 1000.0f, 1, 1, 48.0 / M_PI},
                        {44100.0f, 441.0f, 1, 0, 100.0},          {48000.0f, 1000.0f, 3, 2, 0.0}};
    for (const Row& r : rows)
    {
        EXPECT_NEAR(PhasorFilter::chainParameter(r.rate, r.freq, r.order, r.mode), r.t, 1e-4 * r.t)
            << r.order << " " << r.mode;
        if (r.mode > 1)
            continue;
        for (double hz : {300.0, 2000.0, 7000.0})
        {
            // Feedback is 0 because chainMagnitude models none; Depth keeps its default, which has
            // to match the 1.0 passed below.
            auto e = makeFilter({{"Freq", r.freq}, {"Order", r.order}, {"CutoffMode", r.mode}, {"Feedback", 0}});
            ASSERT_TRUE(e);
            BenchRig rig(*e, r.rate, 1, 256);
            const Channels out = rig.render(Channels{phasortest::sine(hz, r.rate, 20000)}, blocks256);
            // Measuring from frame 10000 leaves out the start-up transient.
            EXPECT_NEAR(phasortest::amplitudeAt(out[0], hz, r.rate, 10000),
                        phasortest::chainMagnitude(r.t, r.order, 1.0, hz, r.rate), 0.01)
                << "order " << r.order << " mode " << r.mode << " at " << hz;
        }
    }
}

TEST(PhasorFilter, DepthZeroIsTheInput)
{
    // High feedback makes any leak of the wet path break the exact equality.
    auto e = makeFilter({{"Depth", 0}, {"Feedback", 0.95}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 48000.0f, 2, 256);
    const Channels in = benchNoise(2, 3000, 2);
    EXPECT_EQ(rig.render(in, blocks256), in);
}

// Key tracking from key 60: at full tracking key 72 is an octave up, 48 an octave down; the
// frequency follows the last voice started or released, and is Freq before any voice.
TEST(PhasorFilter, KeyTrackingFollowsTheVoice)
{
    struct Row
    {
        int key;
        float tracking, freq;
    };
    // Half tracking of 12 semitones is 6, so 1000 x 2^(6/12) = 1414.2136.
    const Row rows[] = {{48, 1.0f, 500.0f}, {60, 1.0f, 1000.0f}, {72, 1.0f, 2000.0f}, {72, 0.0f, 1000.0f},
                        {72, 0.5f, 1414.2136f}};
    for (const Row& r : rows)
    {
        EXPECT_NEAR(PhasorFilter::channelFrequency(1000.0f, float(r.key), r.tracking, 0.0f, 0, 1), r.freq, 0.05f);
        auto tracked = makeFilter({{"KeyTracking", r.tracking}});
        auto plain = makeFilter({{"Freq", r.freq}});
        ASSERT_TRUE(tracked && plain);
        EXPECT_EQ(stateOf(*tracked).key, 60.0f);
        BenchRig a(*tracked, 48000.0f, 1, 256), b(*plain, 48000.0f, 1, 256);
        // Starts on a different key, so the release alone must bring the state to the row's key.
        tracked->startVoice(a.context, noteEvent(r.key == 60 ? 30 : 60));
        tracked->releaseVoice(a.context, noteEvent(r.key));
        EXPECT_EQ(stateOf(*tracked).key, float(r.key));
        const Channels in = benchNoise(1, 4000, 7);
        const Channels x = a.render(in, blocks256), y = b.render(in, blocks256);
        float worst = 0.0f;
        for (std::size_t k = 0; k < x[0].size(); ++k)
            worst = std::max(worst, std::fabs(x[0][k] - y[0][k]));
        EXPECT_LT(worst, 1e-3f) << "key " << r.key << " tracking " << r.tracking;
    }
}

// Spread in semitones over the channels: on two, channel 1 sits Spread / 2 semitones from
// channel 0.
TEST(PhasorFilter, SpreadDetunesTheChannels)
{
    for (float spread : {12.0f, -12.0f})
    {
        // Half of 12 semitones is 6, or 24ths of an octave ratio: 2^(12/24) gives 1414.2 Hz, and
        // -12 gives 707.1 Hz.
        const float up = 1000.0f * std::exp2(spread / 24.0f);
        EXPECT_NEAR(PhasorFilter::channelFrequency(1000.0f, 60.0f, 0.0f, spread, 1, 2), up, 0.05f);
        EXPECT_NEAR(PhasorFilter::channelFrequency(1000.0f, 60.0f, 0.0f, spread, 0, 2), 1000.0f, 0.01f);
        auto spreadOut = makeFilter({{"Spread", spread}});
        auto moved = makeFilter({{"Freq", up}});
        ASSERT_TRUE(spreadOut && moved);
        BenchRig a(*spreadOut, 48000.0f, 2, 256), b(*moved, 48000.0f, 2, 256);
        const Channels mono = benchNoise(1, 4000, 8);
        const Channels in{mono[0], mono[0]};
        const Channels x = a.render(in, blocks256), y = b.render(in, blocks256);
        float worst = 0.0f;
        // Only channel 1 is compared, as channel 0 stays at 1000 Hz in one element and is moved in
        // the other.
        for (std::size_t k = 0; k < x[1].size(); ++k)
            worst = std::max(worst, std::fabs(x[1][k] - y[1][k]));
        EXPECT_LT(worst, 1e-3f) << spread;
        EXPECT_NE(x[0], x[1]);
    }
}
