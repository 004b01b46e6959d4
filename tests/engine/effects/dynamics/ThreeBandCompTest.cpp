/*
 * Renders noise and sines through the ThreeBandComp effect and compares the output with a
 * crossover rebuilt from separate biquad sections. A Comp sets the parameters and then builds a
 * bench rig on its element; through() and plus() compute the expected signal, and expectDelayed()
 * compares the two, shifted by the look-ahead. This works because the bands reduce to linear
 * filters while nothing is compressed. The last two tests read the element's state directly, for
 * ids, effective mixes and the moment the crossover sections are designed.
 */
#include "engine/effects/dynamics/MultiBandComp.h"

#include "support/effectbench/EffectBench.h"

#include "engine/dsp/filters/SmoothedBiquad.h"
#include "utils/vector/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The crossover's sections written out again: x through the given chain of cookbook sections,
// each (coefficients, sign) applied in turn.
std::vector<float> through(const std::vector<float>& x, std::initializer_list<std::pair<BiquadCoeffs, float>> chain)
{
    std::vector<float> y = x;
    // Each section gets a fresh filter, so branches that use the same coefficients share no
    // memory. High-pass sections are passed with sign -1, so that summing the branches gives LP -
    // HP.
    for (const auto& [c, sign] : chain)
    {
        SmoothedBiquad f;
        f.setCoefficients(c);
        f.process(y.data(), static_cast<std::uint32_t>(y.size()));
        for (float& v : y)
            v *= sign;
    }
    return y;
}

std::vector<float> plus(std::vector<float> a, const std::vector<float>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

// The factor 0.1 lowers the noise by 20 dB. Expectations built from linear sections hold only
// while the default thresholds cause no gain reduction, even after GainIn 6 roughly doubles the
// level.
std::vector<float> quietNoise(std::size_t n)
{
    std::vector<float> x = benchNoise(1, static_cast<unsigned>(n), 7)[0];
    for (float& v : x)
        v *= 0.1f;
    return x;
}

struct Comp
{
    Comp(float rate, const BenchValues& values, unsigned block = 256)
        : element(createEffect("ThreeBandComp")), rate(rate)
    {
        applyValues(*element, values);
        rig = std::make_unique<BenchRig>(*element, rate, 1, block);
    }
    std::vector<float> run(const std::vector<float>& x) { return rig->render(Channels{x}, {})[0]; }

    // Declared before the rig, which is built on a reference to it: members are destroyed in
    // reverse order, so the rig goes first.
    std::unique_ptr<BasicProcessingElement> element;
    std::unique_ptr<BenchRig> rig;
    float rate;
};

// The output, `delay` frames late, against the expected signal.
void expectDelayed(const std::vector<float>& y, const std::vector<float>& expected, std::size_t delay, double gain,
                   const char* label)
{
    // Two checks feed one worst error: the first delay frames must be near silence, and after them
    // y[i] is held against gain * expected[i - delay]. With delay 47, y[47] pairs with
    // expected[0]. y must hold at least delay samples.
    double worst = 0.0;
    for (std::size_t i = 0; i < delay; ++i)
        worst = std::max(worst, static_cast<double>(std::fabs(y[i])));
    for (std::size_t i = delay; i < y.size(); ++i)
        worst = std::max(worst, std::fabs(y[i] - gain * expected[i - delay]));
    EXPECT_LT(worst, 2e-5) << label;
}

} // namespace

TEST(ThreeBandComp, ThresholdsAtZeroGiveTheInputThroughTwoAllPassesDelayedByTheLookAhead)
{
    for (float rate : {44100.0f, 96000.0f})
    {
        // The two gains leave 6 - 3 = 3 dB, hence the expected factor 10^(3/20), about 1.41.
        Comp c(rate, {{"GainIn", 6}, {"GainOut", -3}});
        const std::vector<float> x = quietNoise(4096);
        const std::vector<float> y = c.run(x);
        const double f0 = 400.0 / rate, f1 = 800.0 / rate;
        // At Q 0.5 the two poles of a section coincide, so LP - HP collapses to a first-order
        // all-pass. The summed bands therefore keep the input's level and change only its phase.
        const auto lp0 = BiquadCoeffs::makeLowPass(f0, 0.5), hp0 = BiquadCoeffs::makeHighPass(f0, 0.5);
        const auto lp1 = BiquadCoeffs::makeLowPass(f1, 0.5), hp1 = BiquadCoeffs::makeHighPass(f1, 0.5);
        // (LP1 - HP1)(LP0 - HP0) x, taken as the element takes its bands.
        const std::vector<float> b0 = through(x, {{lp0, 1.0f}});
        const std::vector<float> b1 = through(x, {{hp0, -1.0f}});
        const std::vector<float> expected =
            plus(plus(plus(through(b0, {{lp1, 1.0f}}), through(b0, {{hp1, -1.0f}})), through(b1, {{lp1, 1.0f}})),
                 through(b1, {{hp1, -1.0f}}));
        // One millisecond in whole frames, less one: 44100 Hz gives lround(44.1) - 1 = 43, 96000
        // Hz gives 95.
        const std::size_t delay = static_cast<std::size_t>(std::lround(rate / 1000.0f)) - 1;
        if (rate == 44100.0f)
        {
            EXPECT_EQ(delay, 43u);
        }
        expectDelayed(y, expected, delay, std::pow(10.0, 3.0 / 20.0), "unity compression");
    }
}

TEST(ThreeBandComp, SoloCases)
{
    const float rate = 48000.0f;
    const std::vector<float> x = quietNoise(4096);
    const double f0 = 400.0 / rate, f1 = 800.0 / rate;
    const auto lp0 = BiquadCoeffs::makeLowPass(f0, 0.5), hp0 = BiquadCoeffs::makeHighPass(f0, 0.5);
    const auto lp1 = BiquadCoeffs::makeLowPass(f1, 0.5), hp1 = BiquadCoeffs::makeHighPass(f1, 0.5);
    const std::vector<float> b0 = through(x, {{lp0, 1.0f}});
    const std::vector<float> b1 = through(x, {{hp0, -1.0f}});
    // Band 0 leaves the first split and still passes LP1 - HP1, which matches its phase to the
    // bands that went through the second split. Its solo is therefore not the bare LP0 output.
    const std::vector<float> low = plus(through(b0, {{lp1, 1.0f}}), through(b0, {{hp1, -1.0f}}));
    const std::vector<float> mid = through(b1, {{lp1, 1.0f}});
    const std::vector<float> high = through(b1, {{hp1, -1.0f}});
    const std::vector<float> all = plus(plus(low, mid), high);
    std::vector<float> none(x.size(), 0.0f);
    const struct
    {
        const char* label;
        BenchValues values;
        const std::vector<float>* expected;
    } rows[] = {
        {"no solo", {}, &all},
        {"band 1 alone", {{"Solo1", 1}}, &mid},
        {"band 0 alone, all-passed", {{"Solo0", 1}}, &low},
        {"band 2 alone", {{"Solo2", 1}}, &high},
        {"all three is none", {{"Solo0", 1}, {"Solo1", 1}, {"Solo2", 1}}, &all},
    };
    const std::size_t delay = 47;
    for (const auto& r : rows)
    {
        Comp c(rate, r.values);
        expectDelayed(c.run(x), *r.expected, delay, 1.0, r.label);
    }
    // Bands 1 and 2 together: the sum of both.
    Comp c(rate, {{"Solo1", 1}, {"Solo2", 1}});
    expectDelayed(c.run(x), plus(mid, high), delay, 1.0, "bands 1 and 2");
}

TEST(ThreeBandComp, CrossoverCornersFollowTheCurrentRate)
{
    // Band 0 alone is the split-0 low-pass (the all-pass keeps its level): half the level at the
    // split frequency, at every rate.
    for (float rate : {48000.0f, 96000.0f})
        for (double split : {400.0, 2000.0})
        {
            Comp c(rate, {{"Solo0", 1}, {"LowMidFreq", split}, {"MidHighFreq", 8000}}, 512);
            // Half a second of signal, of which the second half is measured, once the filters have
            // settled. That quarter second holds whole cycles, 100 at 400 Hz and 500 at 2000 Hz,
            // so delay and phase don't affect the energy.
            const std::size_t n = static_cast<std::size_t>(rate / 2);
            std::vector<float> x(n);
            for (std::size_t i = 0; i < n; ++i)
                x[i] = static_cast<float>(0.1 * std::sin(2.0 * M_PI * split * static_cast<double>(i) / rate));
            const std::vector<float> y = c.run(x);
            double energyIn = 0.0, energyOut = 0.0;
            for (std::size_t i = n / 2; i < n; ++i)
            {
                energyIn += static_cast<double>(x[i]) * x[i];
                energyOut += static_cast<double>(y[i]) * y[i];
            }
            const double gain = std::sqrt(energyOut / energyIn);
            std::printf("split %.0f Hz at %.0f Hz: band 0 level %.4f\n", split, rate, gain);
            // A cookbook low-pass has a gain equal to its Q at its corner, here 0.5. Coefficients
            // designed for 48000 Hz but run at 96000 Hz would move a 400 Hz corner to 800 Hz and
            // give about 1 / (1 + 0.25) = 0.8.
            EXPECT_NEAR(gain, 0.5, 0.005) << split << " at " << rate;
        }
}

TEST(ThreeBandComp, MixesAndCrossedSplits)
{
    const float rate = 48000.0f;
    const std::vector<float> x = quietNoise(4096);
    // GlobalMix 0: compression and GainOut have no effect, GainIn is divided out again.
    Comp plain(rate, {});
    Comp unmixed(rate, {{"GlobalMix", 0}, {"GainIn", 12}, {"GainOut", -20}, {"Threshold0", -60},
                        {"Threshold1", -60}, {"Threshold2", -60}});
    const std::vector<float> a = plain.run(x);
    const std::vector<float> b = unmixed.run(x);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(a[i], b[i], 2e-5) << i;
    // Mix 0 on the compressed band removes only its gain change.
    Comp squeezed(rate, {{"Threshold1", -60}, {"Ratio1", 30}, {"Attack1", 0}});
    Comp spared(rate, {{"Threshold1", -60}, {"Ratio1", 30}, {"Attack1", 0}, {"Mix1", 0}});
    const std::vector<float> s = squeezed.run(x);
    const std::vector<float> t = spared.run(x);
    double differs = 0.0, fromPlain = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        differs = std::max(differs, static_cast<double>(std::fabs(s[i] - a[i])));
        fromPlain = std::max(fromPlain, static_cast<double>(std::fabs(t[i] - a[i])));
    }
    // Shows that these settings really do compress the noise; otherwise the next check could pass
    // with an idle compressor.
    EXPECT_GT(differs, 1e-3);
    EXPECT_LT(fromPlain, 2e-5);
    // Splits out of order are used as given: still two all-passes, and finite.
    Comp crossed(rate, {{"LowMidFreq", 5000}, {"MidHighFreq", 300}});
    const std::vector<float> y = crossed.run(x);
    const auto lp0 = BiquadCoeffs::makeLowPass(5000.0 / rate, 0.5), hp0 = BiquadCoeffs::makeHighPass(5000.0 / rate, 0.5);
    const auto lp1 = BiquadCoeffs::makeLowPass(300.0 / rate, 0.5), hp1 = BiquadCoeffs::makeHighPass(300.0 / rate, 0.5);
    const std::vector<float> b0 = through(x, {{lp0, 1.0f}});
    const std::vector<float> b1 = through(x, {{hp0, -1.0f}});
    // The same four branches as with ordered splits. Their sum is the product of two all-passes
    // whichever corner is the lower one.
    const std::vector<float> expected =
        plus(plus(plus(through(b0, {{lp1, 1.0f}}), through(b0, {{hp1, -1.0f}})), through(b1, {{lp1, 1.0f}})),
             through(b1, {{hp1, -1.0f}}));
    expectDelayed(y, expected, 47, 1.0, "crossed splits");
}

TEST(ThreeBandComp, TheTwentyNineIdsAreConsecutiveAndInTheirOrder)
{
    const std::array<unsigned, 29>& ids = MultiBandComp::ids();
    for (std::size_t k = 0; k < ids.size(); ++k)
        EXPECT_EQ(ids[k], ids[0] + k) << k;
    EXPECT_EQ(MultiBandComp::bandParameterId(2, MultiBandComp::AutoMakeup), ids[28]);
    EXPECT_EQ(MultiBandComp::bandParameterId(1, MultiBandComp::Solo), ids[13]);
    std::unique_ptr<BasicProcessingElement> e = createEffect("ThreeBandComp");
    ASSERT_NE(e, nullptr);
    // Setting the global mix sets every core's mix to it times the band's own.
    applyValues(*e, {{"Mix1", 0.5}, {"GlobalMix", 0.4}});
    const auto& s = static_cast<const MultiBandComp::State&>(*e->getProcessingSharedState());
    // Band 0 keeps its own mix of 1, giving 0.4; band 1 gives 0.5 * 0.4 = 0.2. Mix2 is set after
    // the global mix and must still be multiplied by it: 0.25 * 0.4 = 0.1.
    EXPECT_FLOAT_EQ(s.cores[0].getMix(), 0.4f);
    EXPECT_FLOAT_EQ(s.cores[1].getMix(), 0.2f);
    applyValues(*e, {{"Mix2", 0.25}});
    EXPECT_FLOAT_EQ(s.cores[2].getMix(), 0.1f);
}

// The sections are the audio thread's: a split set beside the render (from an editor) leaves them
// as they are, and the next block designs them from the new frequency.
TEST(ThreeBandComp, ASplitSetBesideTheRenderIsDesignedAtTheNextBlock)
{
    Comp comp(48000.0f, {});
    comp.run(quietNoise(256));
    auto& s = static_cast<MultiBandComp::State&>(*comp.element->getSharedState());
    // The sections are looked up only after a first render; an empty list ends the test here,
    // before element 0 is taken.
    ASSERT_FALSE(s.crossovers.empty());
    const auto& section = s.crossovers[0].sections[MultiBandComp::ChannelCrossover::LowPass0];
    // A copy, whereas section refers to the live filter, so the two can be compared after the
    // setter has run.
    const BiquadCoeffs before = section.getCoefficients();
    applyValues(*comp.element, {{"LowMidFreq", 1000}});
    EXPECT_EQ(static_cast<float>(s.splits[0]), 1000.0f);
    EXPECT_EQ(section.getCoefficients().b0, before.b0) << "the setter designed the sections";
    EXPECT_EQ(section.getCoefficients().a1, before.a1) << "the setter designed the sections";
    // 64 frames are less than the rig's block of 256, so even a short render must bring in the new
    // design.
    comp.run(quietNoise(64));
    const BiquadCoeffs want = BiquadCoeffs::makeLowPass(1000.0 / 48000.0, 0.5);
    EXPECT_DOUBLE_EQ(section.getCoefficients().b0, want.b0);
    EXPECT_DOUBLE_EQ(section.getCoefficients().a1, want.a1);
}
