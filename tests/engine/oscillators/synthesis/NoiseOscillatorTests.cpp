// The noise oscillator: type names, sample-and-hold lengths, the Rossler and Lorenz frequency
// limits, mono and stereo, the impulse types at their ends and a Static II draw of exactly 0.
#include "../OscillatorTestSupport.h"

#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/oscillators/synthesis/NoiseGenerator.h"
#include "engine/oscillators/synthesis/NoiseOscillator.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "utils/platform/Random.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace
{

using namespace zeq;

// The frame count is fixed by the caller, as the tests measure run lengths and levels over a known
// number of samples.
zeqtest::VoiceRun play(NoiseOscillator& noise, float rate, int note = 60, std::uint64_t frames = 8192)
{
    zeqtest::VoiceHarness harness(rate);
    zeqtest::VoiceScript script;
    script.note = note;
    script.maxFrames = frames;
    script.stopWhenFinished = false;
    return harness.playDirect(noise, script);
}

// Sets up a bare generator without an element or voice. The seeds are fixed, so every run of a
// test sees the same stream.
NoiseGenerator generator(int type, float value, float rate = 44100.0f, float frequency = 440.0f)
{
    NoiseGenerator g;
    g.setSampleRate(rate);
    g.type = type;
    g.setValue(value);
    g.updateBandwidth();
    g.band.design();
    g.updateRates();
    // 0.3, 0.5 and 0.7 become the x, y and z from which the chaotic types start. The Euler test
    // repeats these numbers, so change both together.
    g.reset(12345, 6789, 0.3f, 0.5f, 0.7f, 4242);
    g.setFrequency(frequency);
    // The band was designed before the note frequency was known, so it is worked out again for the
    // frequency just set.
    g.updateBandwidth();
    g.band.design();
    return g;
}

// Advances the generator it is given, so a second call continues the stream instead of repeating
// it.
std::vector<float> render(NoiseGenerator& g, std::size_t frames)
{
    std::vector<float> out(frames);
    g.render(out.data(), static_cast<std::uint32_t>(frames));
    return out;
}

// begin leaves out the first frames and must be smaller than x.size(), or the divisor becomes zero
// or wraps.
double rms(const std::vector<float>& x, std::size_t begin = 0)
{
    double sum = 0.0;
    for (std::size_t i = begin; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(x.size() - begin));
}

TEST(NoiseOscillator, NamesItsTypesInValueOrder)
{
    const char* names[] = {"Band",    "SampleAndHold", "Static I", "Static II", "Violet",
                           "Blue",    "White",         "Pink",     "Brown",     "Lorenz",
                           "Rossler", "Crackle",       "Logistic", "Dust",      "Velvet"};
    const auto& d = ParameterRegistry::instance().findInt(NoiseOscillator::noiseTypeId());
    // The position in the list is the stored type number, so reordering the types would change
    // what a saved value selects.
    for (int t = 0; t < 15; ++t)
    {
        EXPECT_EQ(NoiseOscillator::noiseTypeName(t), names[t]);
        EXPECT_EQ(d.valueToText(nullptr, t), names[t]);
    }
    EXPECT_EQ(d.valueToText(nullptr, 15), "");
    EXPECT_EQ(d.displayName, "Noise Type");
    EXPECT_EQ(d.minimum, 0);
    EXPECT_EQ(d.maximum, 14);
    NoiseOscillator noise;
    EXPECT_EQ(noise.getDisplayType(), "Noise");
    // Generic parameters 0 to 2 map to type, value and stereo, in that order. The next id has no
    // parameter behind it and comes back unchanged.
    const unsigned p = Element::genericParameterId(0);
    EXPECT_EQ(noise.toParameterId(p), NoiseOscillator::noiseTypeId());
    EXPECT_EQ(noise.toParameterId(p + 1), NoiseOscillator::valueId());
    EXPECT_EQ(noise.toParameterId(p + 2), NoiseOscillator::stereoId());
    EXPECT_EQ(noise.toParameterId(p + 3), p + 3);
    // Stereo changes the channel count and stops playing voices, as a later test shows, so it is
    // kept out of modulation.
    EXPECT_FALSE(ParameterRegistry::instance().findBool(NoiseOscillator::stereoId()).isModulable());
}

// One sample rate and value setting, with the number of frames each random value is expected to
// last.
struct HoldCase
{
    float rate;
    float value;
    std::size_t length;
};

class NoiseSampleAndHold : public ::testing::TestWithParam<HoldCase>
{
};

TEST_P(NoiseSampleAndHold, HoldsEachValueForItsPeriod)
{
    const HoldCase c = GetParam();
    NoiseOscillator noise;
    noise.setIntParameter(NoiseOscillator::noiseTypeId(), NoiseGenerator::SampleAndHold);
    noise.setFloatParameter(NoiseOscillator::valueId(), c.value);
    // Leaves room for about 20 holds whatever their length: 44200 frames for a hold of 2205, 140
    // for a hold of 2.
    const zeqtest::VoiceRun run = play(noise, c.rate, 60, 20 * c.length + 100);
    const std::vector<float>& x = run.channels[0];
    // The runs of equal values between the changes, skipping the first.
    std::vector<std::size_t> runs;
    std::size_t start = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (x[i] != x[i - 1])
        {
            // start stays 0 until the first change, so the opening run is dropped. The last run is
            // left out as well, since no change ends it. Changes at 2205 and 4410 record one run
            // of 2205.
            if (start != 0)
                runs.push_back(i - start);
            start = i;
        }
    // Without enough runs the loop below would pass having checked little or nothing.
    ASSERT_GT(runs.size(), 10u);
    for (std::size_t length : runs)
        EXPECT_EQ(length, c.length);
}

// Value 0 holds for 50 ms: 2205 frames at 44.1 kHz, 2400 at 48 kHz. The lengths at value 1 fit 50
// microseconds rounded to whole frames: 2.2 gives 2, 2.4 gives 2 and 4.8 gives 5.
INSTANTIATE_TEST_SUITE_P(Ends, NoiseSampleAndHold,
                         ::testing::Values(HoldCase{44100.0f, 0.0f, 2205}, HoldCase{44100.0f, 1.0f, 2},
                                           HoldCase{48000.0f, 0.0f, 2400}, HoldCase{48000.0f, 1.0f, 2},
                                           HoldCase{96000.0f, 1.0f, 5}));

TEST(NoiseGenerator, RosslerFrequencyIsHeldBelowAFifthOfTheRate)
{
    NoiseGenerator g = generator(NoiseGenerator::Rossler, 0.0f, 44100.0f, 20000.0f);
    // The limit is 0.184375 of the rate: 8130.94 Hz at 44.1 kHz and 17700 Hz at 96 kHz. Below it
    // the frequency passes unchanged, as 1000 Hz does.
    EXPECT_NEAR(g.rosslerFreq, 8130.94f, 0.01f);
    // The step follows the limited frequency, not the requested one. It is the frequency times
    // 2.91, divided by 16 steps for each sample.
    EXPECT_NEAR(g.rosslerStep, 8130.94f * 2.91f / (16.0f * 44100.0f), 1e-6f);
    g.setFrequency(1000.0f);
    EXPECT_FLOAT_EQ(g.rosslerFreq, 1000.0f);
    EXPECT_NEAR(g.rosslerStep, 1000.0f * 2.91f / (16.0f * 44100.0f), 1e-7f);
    g.setSampleRate(96000.0f);
    // The frequency is given again after the rate change, so that the limit is taken from the new
    // rate.
    g.setFrequency(20000.0f);
    EXPECT_NEAR(g.rosslerFreq, 17700.0f, 0.01f);
}

TEST(NoiseGenerator, LorenzStepsStayWhereTheSystemIsBounded)
{
    NoiseGenerator g = generator(NoiseGenerator::Lorenz, 0.0f, 44100.0f, 12543.85f); // note 127
    // The highest MIDI note stays under the limit of 0.3 * 44100 = 13230 Hz, so no note is altered
    // at this rate.
    EXPECT_FLOAT_EQ(g.lorenzFreq, 12543.85f);
    // Far above the limit, to force the largest step the generator may use: 0.3 / 16 = 0.01875.
    // The long render then shows whether the system stays bounded with it.
    g.setFrequency(3.0e6f);
    EXPECT_FLOAT_EQ(g.lorenzFreq, 0.3f * 44100.0f);
    const std::vector<float> out = render(g, 200000);
    float peak = 0.0f;
    for (float v : out)
    {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::fabs(v));
    }
    // The attractor spans about +-20 in x: +-1 at the output's scale.
    EXPECT_GT(peak, 0.3f);
    EXPECT_LT(peak, 2.0f);
}

TEST(NoiseGenerator, ChaoticTypesIntegrateSixteenEulerStepsPerValue)
{
    NoiseGenerator g = generator(NoiseGenerator::Lorenz, 0.0f, 44100.0f, 441.0f);
    float x = 0.3f, y = 0.5f, z = 0.7f;
    // 441 Hz at 44.1 kHz is a hundredth of the rate, so each of the 16 steps covers 0.01 / 16 =
    // 0.000625.
    const float dt = 441.0f / (16.0f * 44100.0f);
    for (int k = 0; k < 16; ++k)
    {
        // All three slopes are taken from the old state before any variable moves. Using the new x
        // for dy would follow a different path and miss the expected value.
        const float dx = 10.0f * (y - x), dy = x * (28.0f - z) - y, dz = x * y - 2.666f * z;
        x += dt * dx;
        y += dt * dy;
        z += dt * dz;
    }
    // The first output already lies 16 steps after the start state, scaled by the Lorenz output
    // factor.
    EXPECT_FLOAT_EQ(render(g, 1)[0], x * 0.05107f);

    NoiseGenerator r = generator(NoiseGenerator::Rossler, 0.0f, 44100.0f, 441.0f);
    // Back to the start state that generator() sets, as the Lorenz loop has moved these variables.
    x = 0.3f, y = 0.5f, z = 0.7f;
    const float rdt = 441.0f * 2.91f / (16.0f * 44100.0f);
    for (int k = 0; k < 16; ++k)
    {
        const float dx = -(y + z), dy = x + 0.15f * y, dz = 0.2f + z * (x - 10.0f);
        x += rdt * dx;
        y += rdt * dy;
        z += rdt * dz;
    }
    // Rossler has an output factor of its own, as its x covers a different range.
    EXPECT_FLOAT_EQ(render(r, 1)[0], x * 0.05757f);
}

TEST(NoiseOscillator, StereoGivesTwoDecorrelatedChannelsAtHalfLevel)
{
    NoiseOscillator mono;
    mono.setIntParameter(NoiseOscillator::noiseTypeId(), NoiseGenerator::White);
    EXPECT_EQ(mono.getNumChannels(), 1u);
    const zeqtest::VoiceRun one = play(mono, 44100.0f, 60, 44100);
    ASSERT_EQ(one.channels.size(), 1u);

    NoiseOscillator stereo;
    stereo.setIntParameter(NoiseOscillator::noiseTypeId(), NoiseGenerator::White);
    stereo.setBoolParameter(NoiseOscillator::stereoId(), true);
    EXPECT_EQ(stereo.getNumChannels(), 2u);
    const zeqtest::VoiceRun two = play(stereo, 44100.0f, 60, 44100);
    ASSERT_EQ(two.channels.size(), 2u);

    const double full = rms(one.channels[0], 100);
    std::printf("white noise rms: mono %.4f, stereo %.4f and %.4f\n", full, rms(two.channels[0], 100),
                rms(two.channels[1], 100));
    // Uniform noise over a width of 1 centred on 0 has an rms of 1 / sqrt(12), about 0.289. Each
    // stereo channel then comes to about 0.144.
    EXPECT_NEAR(full, 1.0 / std::sqrt(12.0), 0.01);
    EXPECT_NEAR(rms(two.channels[0], 100) / full, 0.5, 0.02);
    EXPECT_NEAR(rms(two.channels[1], 100) / full, 0.5, 0.02);
    double cross = 0.0;
    for (std::size_t i = 100; i < two.channels[0].size(); ++i)
        cross += static_cast<double>(two.channels[0][i]) * two.channels[1][i];
    // The mean product divided by both rms values gives a correlation from -1 to 1. Independent
    // noise over 44000 frames stays near 0.005, so 0.05 leaves ample room, while a copied channel
    // would give 1.
    const double correlation = cross / static_cast<double>(two.channels[0].size() - 100) /
                               (rms(two.channels[0], 100) * rms(two.channels[1], 100));
    EXPECT_LT(std::fabs(correlation), 0.05);
}

TEST(NoiseOscillator, SwitchingStereoInAPlayingKeygroupStopsItsVoicesAndResizesItsBus)
{
    constexpr unsigned block = 64;
    Program program;
    // Layer, keygroup and oscillator are handed to their parents and not deleted here. The raw
    // pointers are kept only to inspect the tree.
    auto* layer = new Layer(String(""));
    program.addLayer(layer);
    auto* keygroup = new Keygroup(String(""));
    layer->addKeygroup(keygroup);
    auto* noise = new NoiseOscillator();
    noise->setIntParameter(NoiseOscillator::noiseTypeId(), NoiseGenerator::White);
    keygroup->setOscillator(noise);
    program.initialize();
    std::vector<float> left(block), right(block);
    float* pointers[2] = {left.data(), right.data()};
    Bus out(Bus::mainOut, 2, block, pointers);
    program.setBus(0, &out);
    program.prepareTree(48000.0f, static_cast<int>(block));
    RenderContext context;
    context.setSampleRate(48000.0f);
    // Runs one block in the order the engine needs: events first, then a prepared output bus, then
    // the render, and last endBlock. left and right afterwards hold this block alone.
    const auto render = [&](bool noteOn)
    {
        EngineEventList events(context.getBlockArena());
        if (noteOn)
            events.push_back(fromMidi(0, NoteOnEvent, -1, -1, 60, 100));
        program.handleEventBlock(context, events, block);
        out.setChannelPointers(pointers);
        out.prepare(nullptr, block);
        program.render(context, block);
        context.endBlock(block);
    };
    // The first block starts the note. The comparison uses the second, which lies wholly within
    // the sounding voice.
    render(true);
    render(false);
    ASSERT_EQ(layer->getActiveVoiceCount(), 1u);
    ASSERT_EQ(noise->getBus(0)->getChannelCount(), 1u);
    // A mono voice, centred: both sides alike.
    EXPECT_EQ(left, right);

    // No block is rendered between the switch and the checks, so the voices must stop and the bus
    // must grow within this call.
    noise->setBoolParameter(NoiseOscillator::stereoId(), true);
    EXPECT_EQ(layer->getActiveVoiceCount(), 0u);
    EXPECT_EQ(noise->getBus(0)->getChannelCount(), 2u);
    // The old voice is gone, so a new note is needed to hear the two channels.
    render(true);
    render(false);
    EXPECT_EQ(layer->getActiveVoiceCount(), 1u);
    EXPECT_NE(left, right);
    // out is declared after program and so destroyed before it. Detaching it keeps program from
    // holding a pointer to a dead bus while it is torn down.
    program.setBus(0, nullptr);
}

TEST(NoiseGenerator, DustAtValueZeroFiresOnceInTenThousandSamples)
{
    NoiseGenerator g = generator(NoiseGenerator::Dust, 0.0f);
    const std::vector<float> out = render(g, 2000000);
    std::size_t impulses = 0;
    for (float v : out)
        if (v != 0.0f)
        {
            ++impulses;
            EXPECT_GE(v, -1.0f);
            EXPECT_LT(v, 1.0f);
        }
    std::printf("dust at 0: %zu impulses in 2000000 samples\n", impulses);
    // 200 impulses are expected. Random counts of this size scatter by about 14, so the bounds lie
    // some four deviations to either side.
    EXPECT_GT(impulses, 140u);
    EXPECT_LT(impulses, 260u);
}

TEST(NoiseGenerator, VelvetIsSilentAtZeroAndSignedPulsesAbove)
{
    NoiseGenerator silent = generator(NoiseGenerator::Velvet, 0.0f);
    for (float v : render(silent, 100000))
        ASSERT_EQ(v, 0.0f);
    NoiseGenerator dense = generator(NoiseGenerator::Velvet, 0.5f);
    std::size_t up = 0, down = 0;
    for (float v : render(dense, 100000))
    {
        EXPECT_TRUE(v == 0.0f || v == 1.0f || v == -1.0f);
        // The comparison adds 1 or 0, so the two counters split the pulses by sign.
        up += v == 1.0f;
        down += v == -1.0f;
    }
    // A value of 0.5 fills a quarter of the samples, about 25000 pulses here, shared evenly
    // between the signs.
    EXPECT_NEAR(static_cast<double>(up + down) / 100000.0, 0.25, 0.01);
    EXPECT_NEAR(static_cast<double>(up) / static_cast<double>(up + down), 0.5, 0.03);
}

// A seed whose stream starts with two zero values: a nextFloat of exactly 0.
std::optional<std::uint32_t> seedOfAZeroDraw()
{
    constexpr std::uint32_t a = 214013u, c = 2531011u;
    // The inverse of a modulo 2^32, by Newton's iteration.
    std::uint32_t inverse = a;
    // a is odd, so it has an inverse, and a itself is already right in the lowest three bits. Each
    // pass doubles the number of right bits: 6, 12, 24, 48, which covers all 32.
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - a * inverse;
    // Counts through the 17 state bits that do not reach the result: the low 16 and bit 31. For
    // low = 0x10005 the state is 0x80000005.
    for (std::uint32_t low = 0; low < (1u << 17); ++low)
    {
        // States whose bits 16..30 are zero give a result of 0.
        const std::uint32_t first = (low & 0xffffu) | ((low >> 16) << 31);
        const std::uint32_t second = first * a + c;
        // About one state in 32768 gives a second zero, so some four are likely among the 131072
        // tried. Undoing one step of the recurrence then turns the first state into the seed that
        // leads to it.
        if (((second >> 16) & 0x7fffu) == 0)
            return (first - c) * inverse;
    }
    return std::nullopt;
}

TEST(NoiseGenerator, StaticTwoSurvivesADrawOfExactlyZero)
{
    const std::optional<std::uint32_t> seed = seedOfAZeroDraw();
    ASSERT_TRUE(seed.has_value());
    // Confirms with the real Rand15 that the computed seed gives two zeros in a row. If its
    // recurrence ever changes, the test stops here instead of passing without the case it is meant
    // for.
    Rand15 check(*seed);
    ASSERT_EQ(check.next(), 0);
    ASSERT_EQ(check.next(), 0);

    NoiseGenerator g = generator(NoiseGenerator::StaticII, 1.0f);
    // Seeded after generator(), whose reset would replace the seed, so the zero draw is the first
    // that render meets.
    g.random.seed(*seed);
    const std::vector<float> out = render(g, 20000);
    std::size_t impulses = 0;
    for (float v : out)
    {
        ASSERT_TRUE(std::isfinite(v));
        impulses += v != 0.0f;
    }
    // Checked apart from the output, since a countdown stuck at infinity would leave only finite
    // silence behind.
    EXPECT_TRUE(std::isfinite(g.countdown));
    // The zero draw waits about 21.5 / rate samples; the impulses go on after it.
    EXPECT_GT(impulses, 100u);
}

TEST(NoiseGenerator, BandAtValueOneIsAOneSixtyFourthOctaveBand)
{
    NoiseGenerator g = generator(NoiseGenerator::Band, 1.0f, 48000.0f, 1000.0f);
    // The bandwidth in octaves sets q: 1/64 octave gives about 92.3, and the full octave at value
    // 0 gives about 1.414.
    EXPECT_NEAR(g.band.q, 0.5 / std::sinh(0.015625 * std::log(2.0) / 2.0), 1e-9);
    NoiseGenerator wide = generator(NoiseGenerator::Band, 0.0f, 48000.0f, 1000.0f);
    EXPECT_NEAR(wide.band.q, 0.5 / std::sinh(std::log(2.0) / 2.0), 1e-9);
    // Above half the rate the band sits at half the rate.
    NoiseGenerator high = generator(NoiseGenerator::Band, 0.5f, 48000.0f, 30000.0f);
    const std::vector<float> out = render(high, 4096);
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
    // The power of a narrow band lies at its centre: 11 one-hertz bins about 1000 Hz hold many
    // times those 30 Hz to either side.
    const std::vector<float> ring = render(g, 48000);
    // One second of signal puts the bins 1 Hz apart. Summing eleven of them, 995 to 1005 Hz for
    // the centre, evens out the scatter that a single bin of noise would show.
    const auto power = [&ring](double centre)
    {
        double sum = 0.0;
        for (int k = -5; k <= 5; ++k)
        {
            std::complex<double> x = 0.0;
            for (std::size_t n = 0; n < ring.size(); ++n)
                x += static_cast<double>(ring[n]) * std::polar(1.0, -2.0 * M_PI * (centre + k) * n / 48000.0);
            sum += std::norm(x);
        }
        return sum;
    };
    const double centre = power(1000.0);
    std::printf("band noise: %.3g at 1000 Hz, %.3g at 970 Hz, %.3g at 1030 Hz\n", centre, power(970.0),
                power(1030.0));
    // With q near 92 the band is about 11 Hz wide, so 30 Hz to either side lies well outside it.
    EXPECT_GT(centre, 5.0 * power(970.0));
    EXPECT_GT(centre, 5.0 * power(1030.0));
}

TEST(NoiseGenerator, LogisticStepsOncePerPeriodOfTheNote)
{
    NoiseGenerator g = generator(NoiseGenerator::Logistic, 0.8f, 48000.0f, 480.0f);
    const std::vector<float> out = render(g, 1000);
    std::size_t changes = 0;
    for (std::size_t i = 1; i < out.size(); ++i)
        changes += out[i] != out[i - 1];
    // At 480 Hz a value lasts 48000 / 480 = 100 frames, so 1000 frames hold about 10 changes. One
    // more or less allows for where the first period begins.
    EXPECT_NEAR(static_cast<double>(changes), 1000.0 / 100.0, 1.0);
    for (float v : out)
    {
        // The bounds are strict because 0 is a fixed point of the logistic map and 1 leads
        // straight to it, after which the sequence would stand still.
        EXPECT_GT(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }
}

} // namespace
