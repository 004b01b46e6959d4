#include "engine/effects/pitch/Shifter.h"

#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace zeq;
using namespace zeqtest;

namespace
{

std::unique_ptr<BasicProcessingElement> makeShifter(const BenchValues& values)
{
    ElementRegistry::instance().registerEffects();
    std::unique_ptr<BasicProcessingElement> e = createEffect("Shifter");
    if (e)
        applyValues(*e, values);
    return e;
}

ShifterCore& coreOf(ProcessingElement& e)
{
    return static_cast<Shifter::State&>(*e.getProcessingSharedState()).core;
}

const unsigned blocks256[] = {256};

} // namespace

// The snap rounds halves up, the fine tune comes after it, and the sum stays within an octave.
TEST(Shifter, RatioAndSnapRules)
{
    struct Row
    {
        float detune, fine;
        bool quantize;
        double semitones;
    };
    const Row rows[] = {
        {12.0f, 100.0f, false, 12.0},  {-12.0f, -100.0f, false, -12.0}, {2.4f, 50.0f, true, 2.5},
        {2.5f, 0.0f, true, 3.0},       {-2.5f, 0.0f, true, -2.0},       {3.7f, 0.0f, false, 3.7},
        {3.7f, -20.0f, true, 3.8},     {0.0f, 0.0f, false, 0.0},        {11.6f, 60.0f, true, 12.0},
    };
    for (const Row& r : rows)
    {
        const float expected = static_cast<float>(std::exp2(r.semitones / 12.0));
        EXPECT_NEAR(Shifter::ratioFor(r.detune, r.fine, r.quantize), expected, 2e-6f)
            << r.detune << " " << r.fine << " " << r.quantize;
        // The same through the element, set before it is prepared and applied by the preparation.
        auto e = makeShifter({{"Detune", r.detune}, {"FineTune", r.fine}, {"QuantizeTune", r.quantize ? 1 : 0},
                              {"GrainSize", 30}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 48000.0f, 1, 256);
        EXPECT_NEAR(coreOf(*e).getRatio(), expected, 2e-6f);
        EXPECT_FLOAT_EQ(coreOf(*e).getGrainLength(), 1440.0f);
    }
    EXPECT_EQ(Shifter::ratioFor(0.0f, 0.0f, false), 1.0f);
    EXPECT_EQ(Shifter::ratioFor(12.0f, 100.0f, false), 2.0f);
    EXPECT_EQ(Shifter::ratioFor(-12.0f, -100.0f, false), 0.5f);
}

// Mix 0 is the input itself; 1 the shifted signal alone; 0.5 both at sin(pi / 4). At unison the
// shifted signal is the input a grain length (20 ms) late.
TEST(Shifter, MixIsAnEqualPowerBlend)
{
    struct Row
    {
        float mix;
        float dry, wet;
    };
    const Row rows[] = {{0.0f, 1.0f, 0.0f}, {0.5f, 0.70710677f, 0.70710677f}, {1.0f, 0.0f, 1.0f}};
    const Channels in = benchNoise(2, 8000, 21);
    for (const Row& r : rows)
    {
        auto e = makeShifter({{"Mix", r.mix}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 44100.0f, 2, 256);
        const Channels out = rig.render(in, blocks256);
        const std::size_t lag = 882;
        float worst = 0.0f;
        for (unsigned c = 0; c < 2; ++c)
            for (std::size_t k = 441; k < out[c].size(); ++k)
            {
                const float late = k >= lag ? in[c][k - lag] : 0.0f;
                worst = std::max(worst, std::fabs(out[c][k] - (r.dry * in[c][k] + r.wet * late)));
            }
        EXPECT_LT(worst, 2e-6f) << "mix " << r.mix;
        if (r.mix == 0.0f)
            EXPECT_EQ(out, in);
    }
}

// A transposition by an octave up moves a tone's frequency by an octave.
TEST(Shifter, OctaveUpDoublesTheFrequency)
{
    auto e = makeShifter({{"Detune", 12}});
    ASSERT_TRUE(e);
    const float rate = 48000.0f;
    BenchRig rig(*e, rate, 1, 512);
    Channels in(1, std::vector<float>(48000));
    for (std::size_t k = 0; k < in[0].size(); ++k)
        in[0][k] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 300.0 * k / rate));
    const Channels out = rig.render(in, {});
    // Goertzel power at 300 and 600 Hz over the last half second.
    auto power = [&](double f)
    {
        const double w = 2.0 * M_PI * f / rate;
        double s1 = 0.0, s2 = 0.0;
        for (std::size_t k = 24000; k < 48000; ++k)
        {
            const double s = out[0][k] + 2.0 * std::cos(w) * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        return s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
    };
    EXPECT_GT(power(600.0), 100.0 * power(300.0));
}
