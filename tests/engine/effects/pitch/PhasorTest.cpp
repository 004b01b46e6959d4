#include "engine/effects/pitch/Phasor.h"

#include "PhasorResponse.h"
#include "engine/effects/modulation/ModulationLfo.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

std::unique_ptr<BasicProcessingElement> makePhasor(const BenchValues& values)
{
    ElementRegistry::instance().registerEffects();
    std::unique_ptr<BasicProcessingElement> e = createEffect("Phasor");
    if (e)
        applyValues(*e, values);
    return e;
}

Phasor::State& stateOf(ProcessingElement& e)
{
    return static_cast<Phasor::State&>(*e.getProcessingSharedState());
}

const unsigned blocks256[] = {256};

} // namespace

TEST(Phasor, DepthZeroIsTheInput)
{
    for (int shape = 0; shape < 4; ++shape)
    {
        auto e = makePhasor({{"Depth", 0}, {"LFOSHape", shape}, {"Feedback", 0.9}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 48000.0f, 2, 256);
        const Channels in = benchNoise(2, 4000, 3);
        EXPECT_EQ(rig.render(in, blocks256), in) << "shape " << shape;
    }
}

TEST(Phasor, TailFollowsTheFeedback)
{
    struct Row
    {
        float feedback;
        std::int32_t tail;
    };
    const Row rows[] = {{0.5f, 4800}, {0.95f, -1}, {-0.95f, -1}, {0.89f, 4800}, {-0.9f, -1}};
    for (const Row& r : rows)
    {
        auto e = makePhasor({{"Feedback", r.feedback}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 48000.0f, 1, 256);
        EXPECT_EQ(e->getTailLength(), r.tail) << r.feedback;
    }
}

// With the sweep held still (equal limits) the chain is 2 x Order first-order all-passes of
// the parameter sr / (Order x f): measured on sines against the analytic response.
TEST(Phasor, ChainHasTwoSectionsPerNotch)
{
    const double rate = 48000.0;
    for (int order : {1, 12})
        for (double hz : {150.0, 700.0, 2500.0, 9000.0})
        {
            auto e = makePhasor({{"Order", order}, {"Feedback", 0}, {"MinFreq", 1000}, {"MaxFreq", 1000}});
            ASSERT_TRUE(e);
            BenchRig rig(*e, static_cast<float>(rate), 1, 256);
            const Channels out = rig.render(Channels{phasortest::sine(hz, rate, 24000)}, blocks256);
            const double t = rate / (order * 1000.0);
            const double expected = phasortest::chainMagnitude(t, order, 1.0, hz, rate);
            EXPECT_NEAR(phasortest::amplitudeAt(out[0], hz, rate, 12000), expected, 0.01)
                << "order " << order << " at " << hz << " Hz";
        }
}

// Channel k's LFO runs k / C x Spread x 2^31 phase steps ahead (a quarter cycle for channel 1 of
// two at Spread 1); a mono bus has no offset. Shapes 2 and 3 shift channel 0's position instead; with no spread the channels
// render alike.
TEST(Phasor, SpreadOffsetsTheChannels)
{
    struct Row
    {
        unsigned channels;
        float spread;
        std::vector<std::uint32_t> offsets;
    };
    const Row rows[] = {{1, 1.0f, {0}},
                        {2, 1.0f, {0, 1u << 30}},
                        {2, 0.5f, {0, 1u << 29}},
                        {4, 1.0f, {0, 1u << 29, 1u << 30, 3u << 29}}};
    for (const Row& r : rows)
    {
        auto e = makePhasor({{"Spread", r.spread}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 48000.0f, r.channels, 256);
        ASSERT_EQ(stateOf(*e).channels.size(), r.channels);
        for (unsigned k = 0; k < r.channels; ++k)
            EXPECT_EQ(stateOf(*e).channels[k].lfo.phaseOffset, r.offsets[k]) << r.channels << " " << k;
    }
    for (int shape = 0; shape < 4; ++shape)
        for (float spread : {0.0f, 1.0f})
        {
            auto e = makePhasor({{"Spread", spread}, {"LFOSHape", shape}, {"Speed", 2}});
            ASSERT_TRUE(e);
            BenchRig rig(*e, 48000.0f, 2, 256);
            const Channels mono = benchNoise(1, 8000, 5);
            const Channels out = rig.render(Channels{mono[0], mono[0]}, blocks256);
            if (spread == 0.0f)
                EXPECT_EQ(out[0], out[1]) << "shape " << shape;
            else
                EXPECT_NE(out[0], out[1]) << "shape " << shape;
        }
}

// Synced, Speed counts beats per cycle: tempo / 60 / Speed Hz, at most 10 Hz for the LFO.
TEST(Phasor, SyncedRateFollowsTheTempo)
{
    struct Row
    {
        float tempo, beats, hz;
    };
    const Row rows[] = {{120.0f, 4.0f, 0.5f}, {90.0f, 4.0f, 0.375f}, {120.0f, 1.0f, 2.0f}, {120.0f, 0.0625f, 10.0f}};
    for (const Row& r : rows)
    {
        auto e = makePhasor({});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 48000.0f, 1, 256);
        rig.context.transport.tempo = r.tempo;
        rig.render(benchNoise(1, 256, 1), blocks256);
        applyValues(*e, {{"SyncToHost", 1}, {"Speed", r.beats}});
        rig.render(benchNoise(1, 256, 2), blocks256);
        const LFOHelper& lfo = stateOf(*e).channels[0].lfo;
        EXPECT_FLOAT_EQ(lfo.frequency, r.hz) << r.tempo << " " << r.beats;
        EXPECT_EQ(lfo.increment, phaseIncrementScaled(r.hz, 48000.0f));
    }
    // Switching converts the held rate: 0.3 Hz at 120 BPM is 6.67 beats, snapped down to 6.
    auto e = makePhasor({});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 48000.0f, 1, 256);
    rig.render(benchNoise(1, 256, 1), blocks256);
    applyValues(*e, {{"SyncToHost", 1}});
    EXPECT_FLOAT_EQ(static_cast<float>(*readValue(*e, "Speed")), 6.0f);
    EXPECT_FLOAT_EQ(stateOf(*e).speed, 6.0f);
    applyValues(*e, {{"SyncToHost", 0}});
    EXPECT_NEAR(*readValue(*e, "Speed"), 120.0 / 60.0 / 6.0, 1e-6);
}

// The random shapes draw a new target on the first frame and at every new cycle, from the
// generator seed x 1664525 + 1013904223.
TEST(Phasor, RandomShapesDrawFromTheGenerator)
{
    for (int shape : {2, 3})
    {
        auto e = makePhasor({{"LFOSHape", shape}, {"Speed", 10}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 48000.0f, 1, 64);
        Phasor::State& s = stateOf(*e);
        s.randomSeed = 12345u;
        s.randomValue = 0.0f;
        const std::uint32_t next = 12345u * 1664525u + 1013904223u;
        const float target = static_cast<float>(next) * 2.3283064e-10f * 2.0f - 1.0f;
        rig.render(benchNoise(1, 1, 3), blocks256);
        EXPECT_EQ(s.randomSeed, next);
        EXPECT_EQ(s.randomTarget, target);
        if (shape == 2)
            EXPECT_FLOAT_EQ(s.randomValue, target * s.smoothing);
        // Ten cycles a second at 48 kHz: a new target about every 4800 frames, three more here.
        rig.render(benchNoise(1, 4800 * 3 + 100, 4), {});
        const std::uint32_t fourth = ((next * 1664525u + 1013904223u) * 1664525u + 1013904223u) * 1664525u + 1013904223u;
        EXPECT_EQ(s.randomSeed, fourth) << "shape " << shape;
    }
}

TEST(Phasor, FrequencyTextBothWays)
{
    struct Written
    {
        float hz;
        const char* text;
    };
    const Written written[] = {{999.0f, "999.0 Hz (B4)"},  {1000.0f, "1.00 kHz (B4)"}, {440.0f, "440.0 Hz (A3)"},
                               {13000.0f, "13.00 kHz (G#8)"}, {13300.0f, "13.30 kHz"},  {15000.0f, "15.00 kHz"}};
    for (const Written& w : written)
        EXPECT_EQ(Phasor::frequencyText(w.hz).toStdString(), w.text) << w.hz;

    struct Read
    {
        const char* text;
        bool accepted;
        float hz;
    };
    const Read read[] = {{"1.5 kHz", true, 1500.0f},    {"1.5kHz", true, 1500.0f},   {"440 Hz", true, 440.0f},
                         {"440", true, 440.0f},         {"A3", true, 440.0f},        {"C3", true, 261.62558f},
                         {"1.00 kHz (B4)", true, 1000.0f}, {"440.0 Hz (A3)", true, 440.0f},
                         {"1.5 khz", false, 0.0f},      {"440 hz", false, 0.0f},     {"2k", false, 0.0f},
                         {"abc", false, 0.0f},          {"", false, 0.0f}};
    for (const Read& r : read)
    {
        float hz = -1.0f;
        EXPECT_EQ(Phasor::parseFrequencyText(String(r.text), hz), r.accepted) << '"' << r.text << '"';
        if (r.accepted)
            EXPECT_NEAR(hz, r.hz, 1e-3f) << r.text;
    }
}

// The random shapes with the seed set alike: the same output whatever the block split, finite at
// every rate and width, the sweep on channels past the first shifted from channel 0's.
TEST(Phasor, RandomShapesRenderAlikeWhateverTheSplit)
{
    const unsigned whole[] = {512};
    const unsigned uneven[] = {1, 7, 32, 300, 77};
    for (int shape : {2, 3})
        for (float rate : {44100.0f, 48000.0f, 96000.0f})
            for (unsigned width : {1u, 2u, 6u})
            {
                const BenchValues values{{"LFOSHape", shape}, {"Speed", 7}, {"Spread", 0.6}, {"Feedback", 0.8}};
                auto a = makePhasor(values);
                auto b = makePhasor(values);
                ASSERT_TRUE(a && b);
                BenchRig x(*a, rate, width, 512), y(*b, rate, width, 512);
                for (Phasor::State* s : {&stateOf(*a), &stateOf(*b)})
                {
                    s->randomSeed = 777u;
                    s->randomValue = s->randomTarget = 0.25f;
                    s->randomRamp.reset(0.25f);
                }
                const Channels in = benchNoise(width, 9000, 4);
                const Channels p = x.render(in, whole), q = y.render(in, uneven);
                EXPECT_EQ(p, q) << "shape " << shape << " at " << rate << " on " << width;
                float peak = 0.0f;
                EXPECT_TRUE(allFinite(p, peak));
                EXPECT_LT(peak, 100.0f);
            }
}
