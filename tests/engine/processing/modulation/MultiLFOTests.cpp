// The multi LFO: its five shapes at a table of phases, the peak normalisation, the pulse width,
// the noise from the reseeded twister, inversion, rise, smoothing, sync and the parameter ids.

#include "engine/processing/modulation/MultiLFO.h"

#include "SourceRig.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/processing/ProcessingElement.h"
#include "utils/platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace zeq::test
{
namespace
{

constexpr double pi = 3.141592653589793;

// The shapes as they are defined, for p in [0, 1).
double sine(double p)
{
    return std::sin(2.0 * pi * p);
}
double triangle(double p)
{
    return p < 0.5 ? 1.0 - 4.0 * p : 4.0 * (p - 0.5) - 1.0;
}
double saw(double p)
{
    return p < 0.5 ? 1.0 - 4.0 * p : 1.0 - 4.0 * (p - 0.5);
}
double pulse(double p, double width)
{
    return p < width ? 1.0 : -1.0;
}

MultiLFOState& stateOf(SourceRig<MultiLFO>& rig)
{
    return static_cast<MultiLFOState&>(rig.shared());
}

void restart(SourceRig<MultiLFO>& rig)
{
    stateOf(rig).restartRequest = 1;
}

struct Depths
{
    float sine = 0, triangle = 0, saw = 0, square = 0, noise = 0;
};

void setDepths(MultiLFO& lfo, const Depths& d)
{
    lfo.setFloatParameter(MultiLFO::sineDepthId(), d.sine);
    lfo.setFloatParameter(MultiLFO::triangleDepthId(), d.triangle);
    lfo.setFloatParameter(MultiLFO::sawDepthId(), d.saw);
    lfo.setFloatParameter(MultiLFO::squareDepthId(), d.square);
    lfo.setFloatParameter(MultiLFO::noiseDepthId(), d.noise);
}

// The output of a standing (rate 0) multi LFO at a phase.
float standingValue(const Depths& d, float phase, bool normalize = true, float width = 0.5f)
{
    SourceRig<MultiLFO> rig;
    setDepths(*rig.source, d);
    rig.source->setFloatParameter(MultiLFO::freqId(), 0.0f);
    rig.source->setFloatParameter(MultiLFO::phaseId(), phase);
    rig.source->setFloatParameter(MultiLFO::pulseWidthId(), width);
    rig.source->setBoolParameter(MultiLFO::normalizeId(), normalize);
    restart(rig);
    const std::vector<float> v = rig.block(64);
    EXPECT_FLOAT_EQ(v[0], v[1]);
    return v[0];
}

struct MultiLfo : ::testing::Test
{
    MultiLfo() { modulation::installModulation(); }
};

TEST_F(MultiLfo, EachShapeAtATableOfPhases)
{
    const float phases[] = {0.0f, 0.125f, 0.2f, 0.25f, 0.4f, 0.5f, 0.6f, 0.75f, 0.9f};
    for (float p : phases)
    {
        EXPECT_NEAR(standingValue({1, 0, 0, 0, 0}, p), sine(p), 1e-6) << p;
        EXPECT_NEAR(standingValue({0, 1, 0, 0, 0}, p), triangle(p), 1e-6) << p;
        EXPECT_NEAR(standingValue({0, 0, 1, 0, 0}, p), saw(p), 1e-6) << p;
        EXPECT_NEAR(standingValue({0, 0, 0, 1, 0}, p), pulse(p, 0.5), 1e-6) << p;
        // Negative depths turn a shape over.
        EXPECT_NEAR(standingValue({0, -0.5f, 0, 0, 0}, p), -0.5 * triangle(p), 1e-6) << p;
        // A pulse width of a quarter: high for the first quarter of the cycle only.
        EXPECT_NEAR(standingValue({0, 0, 0, 1, 0}, p, true, 0.25f), pulse(p, 0.25), 1e-6) << p;
    }
}

TEST_F(MultiLfo, TheMixIsNormalisedToItsPeak)
{
    // A sine alone peaks at exactly 1: nothing changes.
    EXPECT_DOUBLE_EQ((MultiLFOMix{1, 0, 0, 0, 0, 0.5}).normalisationGain(), 1.0);
    // Sine and square peak at 2 (p = 0.25): the gain is a half, and without it the output
    // reaches twice the depth.
    EXPECT_DOUBLE_EQ((MultiLFOMix{1, 0, 0, 1, 0, 0.5}).normalisationGain(), 0.5);
    for (float p : {0.1f, 0.25f, 0.6f, 0.75f})
    {
        EXPECT_NEAR(standingValue({1, 0, 0, 1, 0}, p), 0.5 * (sine(p) + pulse(p, 0.5)), 1e-6) << p;
        EXPECT_NEAR(standingValue({1, 0, 0, 1, 0}, p, false), sine(p) + pulse(p, 0.5), 1e-6) << p;
    }
    EXPECT_NEAR(standingValue({1, 0, 0, 1, 0}, 0.25f, false), 2.0, 1e-6);
    // No sine: the slope phases are no numbers and count as 0; the gain is still a number.
    EXPECT_DOUBLE_EQ((MultiLFOMix{0, 1, 1, 0, 0, 0.5}).normalisationGain(), 0.5);
    EXPECT_DOUBLE_EQ((MultiLFOMix{0, 0, 0, 0, 0, 0.5}).normalisationGain(), 1.0);
    // Small mixes are never amplified.
    EXPECT_DOUBLE_EQ((MultiLFOMix{0.3, 0.2, 0, 0, 0, 0.5}).normalisationGain(), 1.0);

    // A peak inside the first half of the cycle (sine, triangle and saw: 1.22 near p = 0.14)
    // is found too.
    MultiLFOMix inside{1, 0.5, 0.5, 0, 0, 0.5};
    double peak = 0.0;
    for (int k = 0; k < 100000; ++k)
        peak = std::max(peak, std::fabs(inside.shapes(k / 100000.0)));
    EXPECT_GT(peak, 1.2);
    EXPECT_NEAR(inside.normalisationGain() * peak, 1.0, 1e-6);

    // Over many mixes, the normalised output stays within -1..1 on a fine sweep of phases, and
    // a mix that peaks above 1 comes back to a peak of 1.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> depth(-1.0, 1.0), width(0.05, 0.95);
    for (int i = 0; i < 300; ++i)
    {
        MultiLFOMix mix{depth(random), depth(random), depth(random),
                        depth(random), depth(random), width(random)};
        mix.noiseA = 1.0;
        mix.noiseB = -1.0;
        mix.gain = mix.normalisationGain();
        double peak = 0.0;
        double raw = 0.0;
        for (int k = 0; k < 20000; ++k)
        {
            const double p = k / 20000.0;
            for (double n : {1.0, -1.0})
            {
                const double smooth = mix.shapes(p);
                raw = std::max(raw, std::fabs(smooth + n * mix.noise));
                peak = std::max(peak, std::fabs((smooth + n * mix.noise) * mix.gain));
            }
        }
        // Around the edges of the pulse and the saw the peak is taken 0.001 of a cycle away.
        ASSERT_LE(peak, 1.01) << i;
        if (raw >= 1.0)
        {
            ASSERT_GE(peak, 0.999) << i;
        }
    }
}

TEST_F(MultiLfo, NoiseHoldsTwoValuesPerCycleFromTheReseededTwister)
{
    zeq::srand(777u);
    Rand15 expected(777u);
    std::mt19937 twister(static_cast<std::uint32_t>(expected.next()));
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);

    SourceRig<MultiLFO> rig(32000.0f);
    setDepths(*rig.source, {0, 0, 0, 0, 1});
    rig.source->setFloatParameter(MultiLFO::freqId(), 15.625f); // 2048 frames, 64 steps a cycle
    restart(rig);
    const std::vector<float> v = rig.series(12, 512); // three cycles
    // Value j stands for the phase j / 64: the first half of a cycle holds A, the second B, and
    // both are drawn anew (A first) when the phase wraps.
    std::vector<float> a, b;
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        a.push_back(static_cast<float>(uniform(twister)));
        b.push_back(static_cast<float>(uniform(twister)));
        EXPECT_NE(a.back(), b.back());
    }
    for (std::size_t j = 0; j < v.size(); ++j)
        ASSERT_FLOAT_EQ(v[j], j % 64 < 32 ? a[j / 64] : b[j / 64]) << j;
    // A second restart draws from the next number of the generator: other noise.
    restart(rig);
    EXPECT_NE(rig.block(64)[0], v[0]);
}

TEST_F(MultiLfo, InversionAndPolarity)
{
    SourceRig<MultiLFO> rig;
    setDepths(*rig.source, {1, 0, 0, 0, 0});
    rig.source->setFloatParameter(MultiLFO::freqId(), 0.0f);
    rig.source->setBoolParameter(MultiLFO::invertId(), true);
    rig.source->setBoolParameter(MultiLFO::bipolarId(), false);
    rig.source->setFloatParameter(MultiLFO::depthId(), 0.5f);
    for (float p : {0.0f, 0.25f, 0.75f})
    {
        rig.source->setFloatParameter(MultiLFO::phaseId(), p);
        restart(rig);
        // (1 - v) / 2, times the depth.
        EXPECT_NEAR(rig.block(32)[0], 0.5 * (1.0 - sine(p)) / 2.0, 1e-6) << p;
    }
    EXPECT_FALSE(rig.source->isBipolar());
}

TEST_F(MultiLfo, TheRiseIsAStraightLineThatStartsAtZero)
{
    SourceRig<MultiLFO> rig(44100.0f);
    setDepths(*rig.source, {0, 0, 0, 1, 0});
    rig.source->setFloatParameter(MultiLFO::freqId(), 0.0f);
    rig.source->setFloatParameter(MultiLFO::riseTimeId(), 1.0f);
    restart(rig);
    const std::vector<float> v = rig.series(200, 256);
    EXPECT_EQ(v[0], 0.0f);
    for (std::size_t k = 0; k < v.size(); ++k)
        ASSERT_NEAR(v[k], std::min(1.0, 32.0 * static_cast<double>(k) / 44100.0), 1e-6) << k;
    EXPECT_FLOAT_EQ(v.back(), 1.0f); // 44100 frames on: the full depth
}

TEST_F(MultiLfo, TheSmootherMovesByItsShareOfTheDistanceEachStep)
{
    SourceRig<MultiLFO> rig(44100.0f);
    setDepths(*rig.source, {0, 0, 0, 1, 0});
    rig.source->setFloatParameter(MultiLFO::freqId(), 0.0f);
    rig.source->setFloatParameter(MultiLFO::smoothId(), 0.1f);
    restart(rig);
    const std::vector<float> v = rig.series(10, 256);
    double smoothed = 0.0;
    for (std::size_t k = 0; k < v.size(); ++k)
    {
        ASSERT_NEAR(v[k], smoothed, 1e-6) << k;
        smoothed += 32.0 / 4410.0 * (1.0 - smoothed);
    }
}

TEST_F(MultiLfo, TheLastValueRunsOnAlongTheLastStep)
{
    SourceRig<MultiLFO> rig(44100.0f);
    setDepths(*rig.source, {0, 1, 0, 0, 0});
    rig.source->setFloatParameter(MultiLFO::freqId(), 5.0f);
    restart(rig);
    const std::vector<float> v = rig.block(40); // a step of 32 frames, then one of 8
    ASSERT_EQ(v.size(), 3u);
    const double increment = 5.0 / 44100.0;
    const auto expected1 = static_cast<float>(triangle(32 * increment));
    const auto last = static_cast<float>(triangle(40 * increment));
    EXPECT_NEAR(v[1], expected1, 1e-6);
    EXPECT_NEAR(v[2], expected1 + (last - expected1) * 4.0f, 1e-5);
}

TEST_F(MultiLfo, SyncedRatesAreHeldToTheRange)
{
    SourceRig<MultiLFO> rig(44100.0f);
    rig.context.transport.tempo = 240.0f;
    rig.block(32);
    rig.source->setBoolParameter(ProcessingElement::syncToHostId(), true);
    rig.source->setFloatParameter(MultiLFO::freqId(), 1.0f / 24.0f); // 96 Hz
    rig.block(32);
    EXPECT_DOUBLE_EQ(stateOf(rig).increment, 20.0 / 44100.0);
    rig.source->setFloatParameter(MultiLFO::freqId(), 0.0f); // an endless rate
    rig.block(32);
    EXPECT_DOUBLE_EQ(stateOf(rig).increment, 20.0 / 44100.0);
    rig.context.transport.tempo = 0.0f;
    rig.source->setFloatParameter(MultiLFO::freqId(), 2.0f);
    rig.block(32);
    EXPECT_DOUBLE_EQ(stateOf(rig).increment, 0.0);
    // Switching off converts and clamps: 1/24 beat at 240 BPM is 96 Hz, held at 20.
    rig.context.transport.tempo = 240.0f;
    rig.block(32);
    rig.source->setFloatParameter(MultiLFO::freqId(), 1.0f / 24.0f);
    rig.source->setBoolParameter(ProcessingElement::syncToHostId(), false);
    EXPECT_FLOAT_EQ(rig.source->getFloatParameter(MultiLFO::freqId()), 20.0f);
}

TEST_F(MultiLfo, SongModeRestartsButDoesNotFollowTheTransport)
{
    SourceRig<MultiLFO> rig(44100.0f);
    setDepths(*rig.source, {1, 0, 0, 0, 0});
    rig.source->setFloatParameter(MultiLFO::freqId(), 1.0f);
    rig.source->setIntParameter(MultiLFO::triggerModeId(), Song);
    rig.block(256);
    const double phase = stateOf(rig).generatorPhase;
    EXPECT_NEAR(phase, 256.0 / 44100.0, 1e-9);
    rig.context.transport.songPosition = 7.0;
    rig.context.transport.positionChanged = 1;
    rig.block(256);
    EXPECT_NEAR(stateOf(rig).generatorPhase, phase + 256.0 / 44100.0, 1e-9);
    // Changing "Phase" restarts it there.
    rig.source->setFloatParameter(MultiLFO::phaseId(), 0.5f);
    rig.block(256);
    EXPECT_NEAR(stateOf(rig).generatorPhase, 0.5 + 256.0 / 44100.0, 1e-9);
}

TEST_F(MultiLfo, GenericParameterIdsMapToItsParameters)
{
    MultiLFO lfo;
    const unsigned expected[] = {
        MultiLFO::freqId(),          MultiLFO::phaseId(),       MultiLFO::depthId(),
        MultiLFO::riseTimeId(),      MultiLFO::smoothId(),      MultiLFO::sineDepthId(),
        MultiLFO::triangleDepthId(), MultiLFO::squareDepthId(), MultiLFO::sawDepthId(),
        MultiLFO::noiseDepthId(),    MultiLFO::bipolarId(),     MultiLFO::triggerModeId(),
        MultiLFO::pulseWidthId(),    MultiLFO::normalizeId(),   MultiLFO::invertId()};
    for (unsigned k = 0; k < 15; ++k)
        EXPECT_EQ(lfo.toParameterId(Element::genericParameterId(k)), expected[k]) << k;
    EXPECT_EQ(lfo.toParameterId(Element::genericParameterId(15)), Element::genericParameterId(15));
    EXPECT_EQ(lfo.getDisplayType(), String("Multi LFO"));
    const ElementTypeInfo info = ElementRegistry::instance().getTypeInfo(String("MultiLFO"));
    EXPECT_EQ(info.displayName, String("Multi LFO"));
    EXPECT_EQ(info.category, CategoryModulation);
}

} // namespace
} // namespace zeq::test
