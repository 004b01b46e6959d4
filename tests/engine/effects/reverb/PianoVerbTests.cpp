/*
 * Checks PianoVerb from its tables up to its sound: loop delays against the tuning formula, gains
 * against the decay law, and rendered audio for the pedal, the decay and the peak level. Tests of
 * sound put an element from piano() into a bench rig and read the string network from its shared
 * state, where delays and output gains are in place once the rig has prepared it. The controller
 * test builds a whole Engine instead, because the pedal's connection has to find a controller
 * source there.
 */
#include "engine/effects/reverb/PianoVerb.h"

#include "engine/elements/ElementXml.h"
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/processing/Engine.h"
#include "support/effectbench/EffectBench.h"
#include "utils/render/Bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The two settings lie on either side of Pedal 0.5, below which the decays are thirty times
// shorter.
const EffectBenchRow pianoRows[] = {
    {.typeKey = "PianoVerb",
     .displayName = "PianoVerb [Internal]",
     .group = zeq::EffectGroupReverb,
     .displayType = "PianoVerb",
     .aliases = {"Mix", "DecayTime", "Width", "Pedal"},
     .tail = TailRule::endless(),
     .settings = {{"pedal down, longest", {{"Pedal", 1}, {"DecayTime", 120}, {"Mix", 1}}},
                  {"half pedal, short", {{"Pedal", 0.25}, {"DecayTime", 1}, {"Width", 0}}}},
     // Ramps are rendered per sub-block, and sub-blocks restart with every block.
     .blockSplitTolerance = 1e-5f,
     .cloneTakesNoHeap = false, // the lines are heap buffers, copied with their contents
     .extraWidths = {6}},
};

PianoVerb::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<PianoVerb::State&>(*e.getProcessingSharedState());
}

std::unique_ptr<BasicProcessingElement> piano(const BenchValues& values = {})
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("PianoVerb");
    if (e)
        applyValues(*e, values);
    return e;
}

// The loop delay from the equal-tempered period of line k's note, detuned by half a cent per string.
double expectedDelay(int k, double rate)
{
    const double notes[] = {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    const double allpass[] = {-0.974, -0.972, -0.971, -0.969, -0.966, -0.964,
                              -0.961, -0.959, -0.956, -0.953, -0.949, -0.946};
    const double cents = (k / 12 - 1) * 0.5;
    const double frequency = 440.0 * std::pow(2.0, (notes[k % 12] - 69.0) / 12.0 + cents / 1200.0);
    const double t = allpass[k % 12];
    return std::floor(rate / frequency + 0.5 - (1.0 - t) / (1.0 + t));
}


} // namespace

ZEQ_EFFECT_BENCH_ROWS(PianoVerb, pianoRows)

TEST(PianoVerb, MiddleStringDelaysFollowThePeriodOfTheirNotes)
{
    struct Case
    {
        float rate;
        int line;
        float frames;
    } cases[] = {{44100.0f, 12, 1528.0f}, {44100.0f, 23, 813.0f}, {48000.0f, 12, 1670.0f}, {48000.0f, 23, 889.0f}};
    for (const Case& c : cases)
    {
        // The delay is checked three ways: the static function against the typed number, that
        // number against the formula, and the line of a prepared network against it. Delays are
        // whole frames, so floats compare exactly.
        EXPECT_EQ(PianoVerbNetwork::lineDelay(c.line, c.rate), c.frames) << c.rate << " line " << c.line;
        EXPECT_EQ(c.frames, expectedDelay(c.line, c.rate));
        auto e = piano();
        BenchRig rig(*e, c.rate, 2, 256);
        EXPECT_EQ(stateOf(*e).network.line(c.line).delayFrames, c.frames);
    }
    // Every string of every note, at a third rate, against the formula.
    for (int k = 0; k < PianoVerbNetwork::kLines; ++k)
        EXPECT_EQ(PianoVerbNetwork::lineDelay(k, 96000.0f), expectedDelay(k, 96000.0)) << k;
}

// The comparisons are exact. The allpass and decay columns are held against double literals, so
// storing them as float would fail: -0.974 has no exact binary form.
TEST(PianoVerb, TablesAsTyped)
{
    const auto& rows = PianoVerbNetwork::notes;
    EXPECT_EQ(rows[0].note, 21.0f);
    EXPECT_EQ(rows[11].note, 32.0f);
    EXPECT_EQ(rows[0].allpass, -0.974);
    EXPECT_EQ(rows[2].decayFactor, 38.47176238932174);
    EXPECT_EQ(rows[11].decayFactor, 18.6747764728183);
}

TEST(PianoVerb, PedalUpWithoutTheControllerPassesTheInputBitForBit)
{
    for (unsigned channels : {1u, 2u})
    {
        // Full mix and the longest decay make a leak from the strings as loud as it can get, while
        // Pedal stays at its default.
        auto e = piano({{"Mix", 1}, {"DecayTime", 120}});
        BenchRig rig(*e, 48000.0f, channels, 512);
        const Channels in = benchNoise(channels, 48000, 7);
        const Channels out = rig.render(in, {});
        EXPECT_EQ(out, in) << channels;
    }
}

TEST(PianoVerb, ControllerSixtyFourOpensThePedalThroughItsConnection)
{
    auto* e = new PianoVerb(String(""));
    std::vector<String> connections;
    e->getConnections(PianoVerb::parameterId("Pedal"), connections, 1); // an edition connection
    ASSERT_EQ(connections.size(), 1u);

    constexpr unsigned block = 512;
    std::vector<float> samples(block, 0.0f);
    float* pointers[1] = {samples.data()};
    // The bus works directly on the samples buffer, so run() writes the input there and finds the
    // output in the same place.
    Bus bus(1, block, nullptr);
    bus.setChannelPointers(pointers);
    RenderContext context;
    context.setSampleRate(48000.0f);
    Engine engine(String("Engine"));
    engine.prepareTree(48000.0f, static_cast<int>(block));
    engine.setBus(0, &bus);
    engine.addElement(e);
    e->initialize(); // as after loading: the connection finds the engine's controller source
    engine.prepareTree(48000.0f, static_cast<int>(block));

    auto run = [&](bool pedalDown, float input)
    {
        // The list takes its memory from the context's block arena, so it is built anew for each
        // block, and endBlock comes after the last use.
        EngineEventList list(context.getBlockArena());
        if (pedalDown)
        {
            EngineEvent cc = makeEvent(ControllerEvent, 0);
            cc.data1 = PianoVerb::pedalController;
            cc.data2 = 127;
            list.push_back(cc);
        }
        // The buffer still holds the previous output; without clearing, that would go back in as
        // input.
        std::fill(samples.begin(), samples.end(), 0.0f);
        samples[0] = input;
        bus.setNumFrames(block);
        bus.setChannelPointers(pointers);
        // Events are handed over before rendering, so a controller at frame 0 counts for this
        // block.
        engine.handleEventBlock(context, list, block);
        engine.render(context, block);
        context.endBlock(block);
    };
    // Pedal up: an impulse leaves nothing behind.
    run(false, 1.0f);
    // Eight blocks are 4096 frames, enough for the longest loop of about 1670 frames to come round
    // twice.
    for (int i = 0; i < 8; ++i)
        run(false, 0.0f);
    EXPECT_EQ(e->getFloatParameter(PianoVerb::parameterId("Pedal")), 0.0f);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float v) { return v == 0.0f; }));

    // Controller 64 at full: the pedal follows, and an impulse then rings the strings.
    for (int i = 0; i < 40; ++i)
        run(i == 0, 0.0f);
    // The controller was sent in the first of the 40 blocks alone. The others, about 0.4 s, let
    // the parameter settle, and the tolerance allows for a last remainder.
    EXPECT_NEAR(e->getFloatParameter(PianoVerb::parameterId("Pedal")), 1.0f, 1e-3);
    run(false, 1.0f);
    // The block with the impulse is left out of the sum, since its dry input would count as energy
    // even with silent strings.
    double energy = 0.0;
    for (int i = 0; i < 8; ++i)
    {
        run(false, 0.0f);
        for (float v : samples)
            energy += static_cast<double>(v) * v;
    }
    EXPECT_GT(energy, 1e-6);
}

TEST(PianoVerb, DecaysFollowTheDecayTimeAndThePedal)
{
    struct Case
    {
        float pedal;
        float decayTime;
    } cases[] = {{1.0f, 3.0f}, {0.25f, 30.0f}};
    for (const Case& c : cases)
    {
        // The law per line: 60 dB in DecayTime / 30 x the note's factor, thirty times shorter with the pedal half up.
        const float fs = 48000.0f;
        auto e = piano({{"Pedal", c.pedal}, {"DecayTime", c.decayTime}, {"Mix", 1}});
        BenchRig rig(*e, fs, 1, 512);
        // The silent blocks run the network with the set values before its gains are read and
        // before the impulse is sent.
        rig.render(benchSilence(1, 4096), {});
        const PianoVerbNetwork& n = stateOf(*e).network;
        double shortest = 1e9;
        double longest = 0.0;
        for (int k = 0; k < PianoVerbNetwork::kLines; ++k)
        {
            const double factor = PianoVerbNetwork::notes[static_cast<std::size_t>(k % 12)].decayFactor;
            // With the pedal down and DecayTime 3, the factor 38.47 gives 3 / 30 x 38.47 = 3.85 s.
            // With the pedal at 0.25 and DecayTime 30 the same line gets 38.47 / 30 = 1.28 s.
            const double law = c.decayTime / 30.0 * factor * (c.pedal < 0.5f ? 1.0 / 30.0 : 1.0);
            const double note = PianoVerbNetwork::notes[static_cast<std::size_t>(k % 12)].note;
            const double period = 1.0 / (440.0 * std::pow(2.0, (note - 69.0) / 12.0));
            const double g = n.line(k).decayGain.getTarget();
            // The gain applies once per period, so -3 / log10(g) passes bring the level down by 60
            // dB. The period leaves out the detuning: half a cent is 0.03 percent, more than the
            // 0.01 percent allowed, so the strings of a note must share one gain.
            const double t60 = -3.0 * period / std::log10(g);
            EXPECT_NEAR(t60, law, law * 1e-4) << "line " << k << " pedal " << c.pedal;
            shortest = std::min(shortest, law);
            longest = std::max(longest, law);
        }
        // And as heard: the impulse response decays at a rate within the lines' range.
        Channels in = benchImpulse(1, static_cast<unsigned>(fs * longest * 1.5));
        const Channels out = rig.render(in, {});
        std::vector<float> wet = out[0];
        // The dry impulse has to go, or it would dominate the energy at frame 0 and the curve
        // would seem to drop at once.
        wet[0] -= in[0][0];
        const double measured = [&]
        {
            std::vector<double> energy(wet.size());
            double sum = 0.0;
            // Summing from the end backwards leaves in energy[i] what is still to come from frame
            // i on, a smooth curve even for a rough response. The index is unsigned, hence the
            // test before the decrement.
            for (std::size_t i = wet.size(); i-- > 0;)
                energy[i] = sum += static_cast<double>(wet[i]) * wet[i];
            std::size_t a = 0;
            while (a < wet.size() && 10.0 * std::log10(energy[a] / energy[0]) > -5.0)
                ++a;
            std::size_t b = a;
            while (b < wet.size() && 10.0 * std::log10(energy[b] / energy[0]) > -25.0)
                ++b;
            // The time from -5 to -25 dB covers 20 dB and is tripled for 60. A response that never
            // falls that far gives -1, which fails the lower limit below.
            return b < wet.size() ? 60.0 / 20.0 * static_cast<double>(b - a) / fs : -1.0;
        }();
        std::printf("pedal %.2f decay %.0f: heard T60 %.3f s, lines %.3f to %.3f s\n", c.pedal, c.decayTime, measured,
                    shortest, longest);
        EXPECT_GT(measured, shortest * 0.7) << c.pedal;
        EXPECT_LT(measured, longest * 1.2) << c.pedal;
    }
}

TEST(PianoVerb, OutputGainsOnOneTwoAndSixChannels)
{
    // Bit 1 of the line number flips the left channel and bit 0 the right, so four neighbouring
    // lines run through all sign pairs.
    const float signs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (unsigned channels : {1u, 2u, 6u})
    {
        auto e = piano();
        BenchRig rig(*e, 44100.0f, channels, 256);
        const PianoVerbNetwork& n = stateOf(*e).network;
        // The spread counts all channels, even those that get no strings: on six channels the
        // first two have a gain of 0.41, not 0.71.
        const float spread = 1.0f / std::sqrt(static_cast<float>(channels));
        for (int k = 0; k < PianoVerbNetwork::kLines; ++k)
        {
            const auto& g = n.line(k).outputGains;
            ASSERT_EQ(g.size(), channels);
            for (unsigned ch = 0; ch < channels; ++ch)
                EXPECT_EQ(g[ch], ch < 2 ? signs[k & 3][ch] * spread : 0.0f) << channels << " line " << k << " ch " << ch;
        }
    }
    // Six channels with the pedal down: the first two carry the strings, the rest stay dry.
    auto e = piano({{"Pedal", 1}, {"Mix", 1}});
    BenchRig rig(*e, 44100.0f, 6, 256);
    const Channels in = benchNoise(6, 22050, 3);
    const Channels out = rig.render(in, {});
    for (unsigned ch = 0; ch < 6; ++ch)
    {
        if (ch < 2)
            EXPECT_NE(out[ch], in[ch]) << ch;
        else
            EXPECT_EQ(out[ch], in[ch]) << ch;
    }
}

// Width must survive being set, yet both extremes have to render identical samples.
TEST(PianoVerb, WidthIsKeptButChangesNothing)
{
    auto wide = piano({{"Pedal", 1}, {"Width", 1}});
    auto narrow = piano({{"Pedal", 1}, {"Width", 0}});
    EXPECT_EQ(*readValue(*narrow, "Width"), 0.0);
    BenchRig a(*wide, 48000.0f, 2, 256);
    BenchRig b(*narrow, 48000.0f, 2, 256);
    const Channels in = benchNoise(2, 24000, 11);
    EXPECT_EQ(a.render(in, {}), b.render(in, {}));
}

TEST(PianoVerb, XmlRoundTripKeepsValuesAwayFromTheDefaults)
{
    auto e = piano({{"Mix", 0.6}, {"DecayTime", 77}, {"Width", 0.3}, {"Pedal", 0.8}});
    std::vector<char> xml;
    XmlSaveContext save;
    e->toXmlText(xml, save);
    auto fresh = piano();
    XmlLoadContext load;
    // Loading goes into an element at its defaults, so a value missing from the XML would show up
    // as a default.
    ASSERT_TRUE(Element::loadFromXmlText(*fresh, xml, load));
    for (const char* name : {"Mix", "DecayTime", "Width", "Pedal"})
        EXPECT_NEAR(*readValue(*fresh, name), *readValue(*e, name), 1e-5) << name;
    std::vector<String> connections;
    fresh->getConnections(PianoVerb::parameterId("Pedal"), connections, 1); // an edition connection
    EXPECT_EQ(connections.size(), 1u); // the controller connection is not doubled by loading
}

TEST(PianoVerb, SixtySecondsOfFullScaleNoiseAtTheLongestDecayStayBounded)
{
    for (float fs : {44100.0f, 48000.0f, 96000.0f})
    {
        auto e = piano({{"Pedal", 1}, {"DecayTime", 120}, {"Mix", 1}});
        BenchRig rig(*e, fs, 2, 512);
        float peak = 0.0f;
        const unsigned second = static_cast<unsigned>(fs);
        for (int s = 0; s < 60; ++s)
        {
            // A seed per second keeps the noise from repeating while each run stays reproducible.
            // Taking the sign afterwards puts all samples at full scale, far more energy than the
            // noise itself. The rig lives on across the seconds, so the strings go on building up.
            Channels in = benchNoise(2, second, 100 + static_cast<unsigned>(s));
            for (auto& c : in)
                for (float& v : c)
                    v = v > 0.0f ? 1.0f : -1.0f;
            float p = 0.0f;
            const Channels out = rig.render(in, {});
            ASSERT_TRUE(allFinite(out, p)) << fs << " second " << s;
            peak = std::max(peak, p);
        }
        std::printf("%.0f Hz: peak %.3f over 60 s of full-scale noise\n", fs, peak);
        EXPECT_LT(peak, 20.0f) << fs;
        // The output could look tame while a line grows inside, so the stored state is held to the
        // same limit.
        EXPECT_TRUE(stateOf(*e).network.stateBounded(20.0f)) << fs;
    }
}
