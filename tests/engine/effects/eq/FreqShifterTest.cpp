/*
 * Measures the FreqShifter effect with pure sines: each one is rendered through a new element, and
 * the level of chosen frequencies in the output shows which components were moved, kept or
 * removed. The helper shifted makes the render, and levelDb reads one frequency from it relative
 * to the sine's amplitude of 0.5. Other cases look at the shared state instead, to follow the
 * oscillator phase and its increment from block to block. Those depend on the order of their
 * renders, since each block continues from the state the last one left.
 */
#include "engine/effects/eq/FreqShifter.h"

#include "EqTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace zeq;
using namespace zeqtest;

namespace
{

using State = FreqShifter::State;

std::vector<float> sine(double hz, double rate, unsigned frames, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    for (unsigned i = 0; i < frames; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz / rate * i));
    return v;
}

// The amplitude of the component at hz in the signal from `from` on, through a Hann window.
double amplitudeAt(const std::vector<float>& x, double hz, double rate, std::size_t from)
{
    // The window's weights are summed along with the signal so that dividing by them cancels the
    // window's gain. The factor 2 is needed because a real sine splits its amplitude evenly
    // between the positive and the negative frequency.
    const std::size_t n = x.size() - from;
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / n);
        sum += w * double(x[from + i]) * std::polar(1.0, -2.0 * M_PI * hz / rate * double(from + i));
        weights += w;
    }
    return 2.0 * std::abs(sum) / weights;
}

// Skips the first 8192 samples so that the filters' start-up does not count. The floor of 1e-12
// keeps the logarithm finite when nothing is found at hz.
double levelDb(const std::vector<float>& x, double hz, double rate, double reference)
{
    return 20.0 * std::log10(std::max(amplitudeAt(x, hz, rate, 8192), 1e-12) / reference);
}

// Of the 40960 frames rendered, levelDb skips 8192 and measures 32768. Each channel gets the same
// sine, so differences between channels come from the effect alone.
std::vector<float> shifted(const BenchValues& values, double hz, float rate = 48000.0f, unsigned width = 1,
                           unsigned channel = 0)
{
    FilterUnderTest t("FreqShifter", values, rate, width);
    const Channels out = t.rig.render(Channels(width, sine(hz, rate, 40960)), {});
    return out[channel];
}

struct SineCase
{
    double input;
    float shift;
    bool mirror;
    std::vector<double> present;
    std::vector<double> absent;
};

} // namespace

// What comes out of a sine at 48 kHz: the components that appear at the input's level, and the
// ones that must vanish by at least 60 dB.
TEST(FreqShifter, SineTablesForBothDirectionsWithAndWithoutMirror)
{
    // 3000 + 4800 gives 7800, while 3000 - 4800 gives -1800, which is heard at 1800 only with
    // Mirror on. 21000 + 4800 = 25800 lies above half the sample rate and folds to 48000 - 25800 =
    // 22200; Mirror removes that image.
    const SineCase cases[] = {
        {3000, 4800, false, {7800}, {1800, 3000}},
        {3000, 4800, true, {7800, 1800}, {3000}},
        {3000, -4800, false, {}, {1800, 3000, 7800}},
        {3000, -4800, true, {1800}, {3000, 7800}},
        {21000, 4800, false, {22200}, {21000, 16200}},
        {21000, 4800, true, {}, {21000, 22200}},
        {6000, 1000, false, {7000}, {5000, 6000}},
        {6000, -1000, true, {5000}, {6000, 7000}},
    };
    for (const SineCase& c : cases)
    {
        const std::vector<float> out = shifted({{"CoarseFreq", c.shift}, {"Mirror", c.mirror}}, c.input);
        for (double hz : c.present)
            EXPECT_NEAR(levelDb(out, hz, 48000, 0.5), 0.0, 0.1) << c.input << " " << c.shift << " " << c.mirror << " at " << hz;
        for (double hz : c.absent)
        {
            const double level = levelDb(out, hz, 48000, 0.5);
            EXPECT_LT(level, -60.0) << c.input << " " << c.shift << " " << c.mirror << " at " << hz;
            std::printf("%5.0f Hz shifted %+5.0f Hz, mirror %d: %6.1f dB at %5.0f Hz\n", c.input, c.shift, c.mirror,
                        level, hz);
        }
    }
}

TEST(FreqShifter, NoShiftLeavesASineInTheBandAtItsLevel)
{
    EXPECT_TRUE(FreqShifter::shiftsAfterFilters(1.0f, false));
    EXPECT_FALSE(FreqShifter::shiftsAfterFilters(0.0f, false));
    // NaN falls on the same side as a shift that is not positive: false without Mirror, true with
    // it.
    EXPECT_FALSE(FreqShifter::shiftsAfterFilters(std::nanf(""), false));
    EXPECT_TRUE(FreqShifter::shiftsAfterFilters(std::nanf(""), true));
    EXPECT_TRUE(FreqShifter::shiftsAfterFilters(-3.0f, true));
    EXPECT_FALSE(FreqShifter::shiftsAfterFilters(3.0f, true));
    const std::vector<float> out = shifted({}, 6000);
    EXPECT_NEAR(levelDb(out, 6000, 48000, 0.5), 0.0, 0.02);
    EXPECT_NEAR(levelDb(shifted({}, 1000), 1000, 48000, 0.5), 0.0, 0.02);
}

TEST(FreqShifter, StereoSpreadShiftsTheChannelsApart)
{
    // The spread is the whole distance between the first and the last channel, centred on the
    // coarse shift. Two channels at 1000 with a spread of 200 therefore shift by 900 and 1100,
    // which moves 3000 to 3900 and 4100.
    const BenchValues v{{"CoarseFreq", 1000}, {"ChannelSpread", 200}};
    EXPECT_NEAR(levelDb(shifted(v, 3000, 48000, 2, 0), 3900, 48000, 0.5), 0.0, 0.1);
    EXPECT_NEAR(levelDb(shifted(v, 3000, 48000, 2, 1), 4100, 48000, 0.5), 0.0, 0.1);
    EXPECT_LT(levelDb(shifted(v, 3000, 48000, 2, 1), 3900, 48000, 0.5), -60.0);
    // A mono bus ignores the spread.
    EXPECT_NEAR(levelDb(shifted(v, 3000, 48000, 1, 0), 4000, 48000, 0.5), 0.0, 0.1);
    State s(nullptr);
    s.coarse = 100.0f;
    s.spread = 60.0f;
    // With three channels the offsets are -30, 0 and +30, so the middle channel keeps the coarse
    // shift.
    EXPECT_EQ(FreqShifter::channelShift(s, 0, 3), 70.0f);
    EXPECT_EQ(FreqShifter::channelShift(s, 1, 3), 100.0f);
    EXPECT_EQ(FreqShifter::channelShift(s, 2, 3), 130.0f);
}

TEST(FreqShifter, MixZeroIsTheDrySignalAndMixOneHasNone)
{
    FilterUnderTest dry("FreqShifter", {{"CoarseFreq", 700}, {"Mix", 0}}, 48000.0f, 2);
    const Channels in = benchNoise(2, 4096, 6);
    const Channels out = dry.rig.render(in, {});
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < in[c].size(); ++i)
            ASSERT_EQ(out[c][i], in[c][i]);
    const std::vector<float> wet = shifted({{"CoarseFreq", 700}, {"Mix", 1}}, 3000);
    EXPECT_LT(levelDb(wet, 3000, 48000, 0.5), -60.0);
    // Equal power: half mixed, each path at 1/sqrt 2.
    const std::vector<float> half = shifted({{"CoarseFreq", 700}, {"Mix", 0.5}}, 3000);
    EXPECT_NEAR(levelDb(half, 3000, 48000, 0.5), -3.01, 0.05);
    EXPECT_NEAR(levelDb(half, 3700, 48000, 0.5), -3.01, 0.1);
    // The crossover keeps the low band of the dry signal.
    const std::vector<float> crossed = shifted({{"CoarseFreq", 700}, {"CrossoverEnabled", 1}, {"CrossoverFreq", 8000}}, 300);
    // The 300 Hz tone lies below the 8000 Hz crossover, so it stays at 300 instead of moving up by
    // 700.
    EXPECT_GT(levelDb(crossed, 300, 48000, 0.5), -0.5);
}

// A one-frame block takes the new increment at once and keeps the stored one, so the next longer
// block still ramps from the old increment.
TEST(FreqShifter, TheIncrementRampsOverBlocksOfTwoOrMoreFrames)
{
    FilterUnderTest t("FreqShifter", {{"CoarseFreq", 1000}}, 48000.0f, 1);
    t.rig.render(Channels{sine(1000, 48000, 64)}, {});
    State& s = sharedStateOf<State>(*t.element);
    const float first = s.channels[0].increment;
    // The increment is the negative phase step per sample in radians: 1000 Hz at 48000 gives about
    // -0.1309.
    EXPECT_FLOAT_EQ(first, 1000.0f * -6.2831855f / 48000.0f);
    applyValues(*t.element, {{"CoarseFreq", 2000}});
    const float before = s.channels[0].phi;
    t.rig.render(Channels{sine(1000, 48000, 1)}, {});
    EXPECT_EQ(s.channels[0].increment, first);
    const float expected = 2000.0f * -6.2831855f / 48000.0f;
    // The phase is kept wrapped, so the plain difference may be off by a full turn. Bringing it
    // back within half a turn recovers the real step of about -0.2618.
    float moved = s.channels[0].phi - before;
    if (moved > 3.1415927f)
        moved -= 6.2831855f;
    if (moved < -3.1415927f)
        moved += 6.2831855f;
    EXPECT_NEAR(moved, expected, 1e-5f);
    t.rig.render(Channels{sine(1000, 48000, 16)}, {});
    EXPECT_EQ(s.channels[0].increment, expected);
}

// After the tail only the shift phases return to 0; the filters and carriers keep their state.
TEST(FreqShifter, SilenceAfterTheTailResetsTheShiftPhasesOnly)
{
    FilterUnderTest t("FreqShifter", {{"CoarseFreq", 333}}, 48000.0f, 1);
    // 1001 frames at 333 Hz are about 6.94 turns, so the phase does not happen to end on 0.
    t.rig.render(Channels{sine(1000, 48000, 1001)}, {});
    State& s = sharedStateOf<State>(*t.element);
    EXPECT_NE(s.channels[0].phi, 0.0f);
    // These 32256 silent frames are not yet enough for the reset; the 4096 that follow bring it
    // about.
    t.rig.render(benchSilence(1, 32768 - 512), {}, true);
    EXPECT_NE(s.channels[0].phi, 0.0f);
    t.rig.render(benchSilence(1, 4096), {}, true);
    EXPECT_EQ(s.channels[0].phi, 0.0f);
    // alpha belongs to the part that is not reset, so it must still hold a value.
    EXPECT_NE(s.channels[0].alpha, 0.0f);
    // A changed pre-high-pass that is switched off redesigns without changing the output.
    FilterUnderTest a("FreqShifter", {{"CoarseFreq", 500}}, 48000.0f, 1);
    FilterUnderTest b("FreqShifter", {{"CoarseFreq", 500}, {"PreHighPassFreq", 5000}}, 48000.0f, 1);
    const Channels in = benchNoise(1, 2048, 2);
    const Channels oa = a.rig.render(in, {}), ob = b.rig.render(in, {});
    EXPECT_EQ(oa[0], ob[0]);
    // The state records the frequency of the last design, which shows that the redesign took place
    // although the audio is the same.
    EXPECT_EQ(sharedStateOf<State>(*b.element).designedPreHighPass, 5000.0f);
}
