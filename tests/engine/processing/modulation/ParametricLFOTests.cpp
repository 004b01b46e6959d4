// The parametric LFO: its waveform at the shape, pulse-width, symmetry and swing edges against
// the waveform's definition, the phase, the render at the control rate, polarity and depth,
// sync conversions without a clamp, the song lock and the parameter ids.

#include "engine/processing/modulation/ParametricLFO.h"

#include "SourceRig.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/parameters/TempoSync.h"
#include "engine/processing/ProcessingElement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zeq::test
{
namespace
{

// The waveform as it is defined, worked in double precision.
double definedWave(double x, double P, double S, double Y, double W, double G)
{
    const double s = G / 3.0;
    // W = 0.5 gives o = 0 and an even wave. Towards 0 or 1 the tangent grows huge, so g falls to 0
    // and h runs to 0 or 1. Within 0.0001 of zero the straight-line form is used, because h
    // divides by o and the curves divide by a difference that vanishes with it.
    const double o = 2.4 * std::tan((W - 0.5) * 3.141592653589793);
    double g = 0.0, h = 0.5;
    if (o < -0.0001)
    {
        g = std::exp(o);
        // h is the level of u at which the wave crosses zero: there A equals (g + 1) / 2, the
        // power's base is 1, and the result is 0 whatever the exponent.
        h = std::log((g + 1.0) / 2.0) / o;
    }
    else if (o > 0.0001)
    {
        g = std::exp(-o);
        h = 1.0 + std::log((g + 1.0) / 2.0) / o;
    }
    // Maps a pair of cycles, x from 0 to 2, onto r from -1 to 1. Swing then moves the border
    // between the two cycles from r = 0 to r = s; G = 1 gives s = 1/3, which is x = 4/3.
    double r = std::fmod(2.0 * x, 4.0) / 2.0 - 1.0;
    if (s != 0.0)
        r = r > s ? (r - s) / (1.0 - s) : (r - s) / (1.0 + s);
    // The 4 keeps the argument of fmod from going negative with P at 1 and r at -1. With the
    // defaults x = 0 gives 2.5, so q = -0.5, and x = 0.25 gives q = 0, the peak.
    double q = std::fmod((1.0 - h) * (Y + 1.0) - 2.0 * P + 2.0 * r + 4.0, 2.0) - 1.0;
    if (Y != 0.0)
    {
        // At the two ends one of the divisors 1 - Y and 1 + Y would be 0, so each end has its own
        // form that uses a single slope for the whole cycle.
        if (Y < -0.999999)
            q = (q + 1.0) / 2.0;
        else if (Y > 0.999999)
            q = (q - 1.0) / 2.0;
        else
            q = q >= Y ? (q - Y) / (1.0 - Y) : (q - Y) / (1.0 + Y);
    }
    // The scale and the offset hold u between 0.005 and 0.995, so the defaults peak at 0.99 and
    // not at 1.
    const double v = 0.99 * std::fabs(q);
    const double u = v + 0.005;
    // S = 0 gives the exponent 1 and leaves the curve alone. S = -1 gives 0, so each power is 1
    // and the wave is 0. S = 0.9 gives about 63, which drives powers of bases below 1 to nearly 0
    // and the output to nearly 1 or -1.
    const double l = std::pow((1.0 + S) / (1.0 - S), 1.41);
    if (o < -0.0001)
    {
        const double A = std::exp(u * o);
        return u > h ? std::pow(2.0 * (A - g) / (1.0 - g), l) - 1.0
                     : 1.0 - std::pow(2.0 * (A - 1.0) / (g - 1.0), l);
    }
    if (o > 0.0001)
    {
        // The exponent is (u - 1) * o, which is never positive here, so a huge o at W = 1 cannot
        // overflow the exponential.
        const double A = std::exp((v - 0.995) * o);
        return u > h ? std::pow(2.0 * (A - 1.0) / (g - 1.0), l) - 1.0
                     : 1.0 - std::pow(2.0 * (A - g) / (1.0 - g), l);
    }
    return v > 0.495 ? std::pow(2.0 * (0.995 - v), l) - 1.0 : 1.0 - std::pow(2.0 * u, l);
}

// The arguments come in the same order as in definedWave, so the two can be called side by side.
// The defaults leave shape, symmetry, width and swing neutral.
float wave(float x, float P = 0.0f, float S = 0.0f, float Y = 0.0f, float W = 0.5f, float G = 0.0f)
{
    return ParametricShape{P, S, Y, W, G}.at(x);
}

// Returns a reference into the rig's state, so a test can write restartRequest or the accumulator
// before a block and read them after it. The cast is unchecked and relies on the rig holding a
// ParametricLFO.
ParametricLFOState& stateOf(SourceRig<ParametricLFO>& rig)
{
    return static_cast<ParametricLFOState&>(rig.shared());
}

struct ParametricLfo : ::testing::Test
{
    // gtest builds a new fixture for each test, so the installation is called repeatedly within
    // one process.
    ParametricLfo() { modulation::installModulation(); }
};

TEST_F(ParametricLfo, DefaultsGiveATriangleThroughZero)
{
    EXPECT_NEAR(wave(0.0f), 0.0f, 1e-6);
    EXPECT_NEAR(wave(0.25f), 0.99f, 1e-6);
    EXPECT_NEAR(wave(0.5f), 0.0f, 1e-6);
    EXPECT_NEAR(wave(0.75f), -0.99f, 1e-6);
    EXPECT_NEAR(wave(1.25f), 0.99f, 1e-6); // one cycle per unit of x
}

TEST_F(ParametricLfo, TheWaveformFollowsItsDefinitionAtTheEdges)
{
    // The rows move one parameter at a time to its edges, and the last row moves all five
    // together. S stops at 0.999 because the reference has no value at 1.
    struct Case
    {
        float P, S, Y, W, G;
    } cases[] = {
        {0, 0, 0, 0.5f, 0},      {0.25f, 0, 0, 0.5f, 0},
        {-1, 0, 0, 0.5f, 0},     {1, 0, 0, 0.5f, 0},
        {0, 0.9f, 0, 0.5f, 0},   {0, -0.9f, 0, 0.5f, 0},
        {0, 0.999f, 0, 0.5f, 0}, {0, -1, 0, 0.5f, 0},
        {0, 0, 1, 0.5f, 0},      {0, 0, -1, 0.5f, 0},
        {0, 0, 0.5f, 0.5f, 0},   {0, 0, -0.7f, 0.5f, 0},
        {0, 0, 0, 0.75f, 0},     {0, 0, 0, 0.2f, 0},
        {0, 0, 0, 0.0f, 0},      {0, 0, 0, 1.0f, 0},
        {0, 0, 0, 0.5f, 1},      {0, 0, 0, 0.5f, 2},
        {0, 0, 0, 0.5f, 0.5f},   {0.3f, 0.5f, -0.4f, 0.6f, 1.5f},
    };
    // The points run past 1 so that both cycles of a pair are covered, which matters once swing
    // makes them differ.
    const float xs[] = {0.03f, 0.11f, 0.2f, 0.33f, 0.41f, 0.58f, 0.66f, 0.79f, 0.93f, 1.07f, 1.31f, 1.72f};
    for (const Case& c : cases)
        for (float x : xs)
        {
            const double expected = definedWave(x, c.P, c.S, c.Y, c.W, c.G);
            const float got = wave(x, c.P, c.S, c.Y, c.W, c.G);
            ASSERT_TRUE(std::isfinite(got));
            EXPECT_NEAR(got, expected, 2e-3)
                << "P " << c.P << " S " << c.S << " Y " << c.Y << " W " << c.W << " G " << c.G << " x " << x;
        }
}

TEST_F(ParametricLfo, ShapeSymmetrySwingAndWidthDoWhatTheyAreFor)
{
    // The phase shifts the pattern by its cycles; -1 and 1 are 0 again.
    for (float x : {0.1f, 0.3f, 0.6f})
    {
        // A phase of 0.25 takes 0.5 from the argument of fmod and 0.75 of a cycle adds 1.5; modulo
        // 2 these are the same.
        EXPECT_NEAR(wave(x, 0.25f), wave(x + 0.75f), 1e-5) << x;
        EXPECT_NEAR(wave(x, -1.0f), wave(x), 1e-5) << x;
        EXPECT_NEAR(wave(x, 1.0f), wave(x), 1e-5) << x;
    }
    // Shape towards 1 squares the triangle; -1 flattens it to 0.
    for (float x : {0.1f, 0.2f, 0.3f, 0.4f})
    {
        EXPECT_GT(wave(x, 0, 0.9f), 0.97f) << x;
        EXPECT_LT(wave(x + 0.5f, 0, 0.9f), -0.97f) << x;
        // The comparison is exact because the exponent is 0 and both branches reduce to 1 - 1.
        EXPECT_EQ(wave(x, 0, -1.0f), 0.0f) << x;
    }
    // Symmetry 1: a ramp rising from about -0.99 to 0.99 each cycle (from x = 0.5 to 1.5);
    // -1 a ramp falling from about 0.99 to -0.99 (from x = 0 to 1).
    float rising = -2.0f;
    float falling = 2.0f;
    for (int i = 1; i < 20; ++i)
    {
        const float up = wave(0.5f + static_cast<float>(i) / 20.0f, 0, 0, 1.0f);
        const float down = wave(static_cast<float>(i) / 20.0f, 0, 0, -1.0f);
        EXPECT_GT(up, rising) << i;
        EXPECT_LT(down, falling) << i;
        rising = up;
        falling = down;
    }
    EXPECT_NEAR(wave(0.5005f, 0, 0, 1.0f), -0.99f, 0.01f);
    EXPECT_NEAR(wave(1.4995f, 0, 0, 1.0f), 0.99f, 0.01f);
    EXPECT_NEAR(wave(0.0005f, 0, 0, -1.0f), 0.99f, 0.01f);
    EXPECT_NEAR(wave(0.9995f, 0, 0, -1.0f), -0.99f, 0.01f);
    // Pulse width 0.75: the positive part of the cycle is longer than the negative one.
    int positive = 0;
    for (int i = 0; i < 1000; ++i)
        positive += wave(static_cast<float>(i) / 1000.0f, 0, 0, 0, 0.75f) > 0.0f ? 1 : 0;
    // The reference puts the crossing at h = 0.747 for this width, so about 750 of the 1000
    // samples should be positive.
    EXPECT_GT(positive, 600);
    // Swing 1: of each pair of cycles the first lasts 4/3 of a period, the second 2/3.
    const auto crossings = [](float swing)
    {
        std::vector<float> at;
        float last = wave(0.0005f, 0, 0, 0, 0.5f, swing);
        for (int i = 1; i < 6000; ++i)
        {
            const float x = static_cast<float>(i) / 2000.0f;
            const float y = wave(x, 0, 0, 0, 0.5f, swing);
            if (last < 0.0f && y >= 0.0f)
                at.push_back(x);
            last = y;
        }
        return at;
    };
    const std::vector<float> swung = crossings(1.0f);
    ASSERT_GE(swung.size(), 2u);
    EXPECT_NEAR(swung[0], 4.0f / 3.0f, 0.01f);
    EXPECT_NEAR(swung[1] - swung[0], 2.0f / 3.0f, 0.01f);
    const std::vector<float> straight = crossings(0.0f);
    ASSERT_GE(straight.size(), 1u);
    EXPECT_NEAR(straight[0], 1.0f, 0.01f);
}

TEST_F(ParametricLfo, RendersTheWaveAtTheControlRate)
{
    SourceRig<ParametricLFO> rig(44100.0f);
    rig.source->setFloatParameter(ParametricLFO::freqId(), 1.0f);
    stateOf(rig).restartRequest = 1;
    const std::vector<float> v = rig.series(20, 512);
    // One value stands for 32 frames, and at 1 Hz frame n lies at x = n / 44100.
    for (std::size_t k = 0; k < v.size(); ++k)
        ASSERT_NEAR(v[k], wave(32.0f * static_cast<float>(k) / 44100.0f), 1e-3) << k;
    // The accumulator runs over a pair of cycles.
    EXPECT_NEAR(stateOf(rig).accumulator, std::fmod(20.0 * 512.0 / 44100.0, 2.0), 1e-4);
    // Polarity and depth.
    const struct
    {
        bool bipolar;
        float depth;
    } cases[] = {{true, 0.5f}, {false, 1.0f}, {false, 0.5f}};
    for (const auto& c : cases)
    {
        SourceRig<ParametricLFO> r(44100.0f);
        r.source->setFloatParameter(ParametricLFO::freqId(), 1.0f);
        r.source->setFloatParameter(ParametricLFO::depthId(), c.depth);
        r.source->setBoolParameter(ParametricLFO::bipolarId(), c.bipolar);
        stateOf(r).restartRequest = 1;
        const std::vector<float> w = r.series(4, 512);
        for (std::size_t k = 0; k < w.size(); ++k)
        {
            const float y = wave(32.0f * static_cast<float>(k) / 44100.0f);
            // A unipolar wave is moved into 0 to 1 before the depth scales it: the peak 0.99 at
            // depth 0.5 gives 0.4975, while a bipolar one gives 0.495.
            ASSERT_NEAR(w[k], (c.bipolar ? y : (y + 1.0f) * 0.5f) * c.depth, 1e-3) << k;
        }
    }
}

TEST_F(ParametricLfo, SyncConversionsAreNotClampedAndRatesStayFinite)
{
    SourceRig<ParametricLFO> rig(44100.0f);
    rig.context.transport.tempo = 120.0f;
    rig.block(32);
    rig.source->setBoolParameter(ProcessingElement::syncToHostId(), true);
    // While synced "Freq" is a length in beats. At 120 bpm two beats pass each second, so 1/24
    // beat a cycle comes back as 48 Hz. It is set after sync goes on, because switching converts
    // the value held before.
    rig.source->setFloatParameter(ParametricLFO::freqId(), 1.0f / 24.0f);
    rig.source->setBoolParameter(ProcessingElement::syncToHostId(), false);
    EXPECT_FLOAT_EQ(rig.source->getFloatParameter(ParametricLFO::freqId()), 48.0f);
    rig.context.transport.tempo = 240.0f;
    rig.block(32);
    rig.source->setBoolParameter(ProcessingElement::syncToHostId(), true);
    rig.source->setFloatParameter(ParametricLFO::freqId(), 1.0f / 24.0f);
    rig.source->setBoolParameter(ProcessingElement::syncToHostId(), false);
    EXPECT_FLOAT_EQ(rig.source->getFloatParameter(ParametricLFO::freqId()), 96.0f); // above 50: kept
    // "Freq" 0 while synced converts to the fastest rate, not to infinity.
    rig.source->setBoolParameter(ProcessingElement::syncToHostId(), true);
    rig.source->setFloatParameter(ParametricLFO::freqId(), 0.0f);
    rig.source->setBoolParameter(ProcessingElement::syncToHostId(), false);
    EXPECT_FLOAT_EQ(rig.source->getFloatParameter(ParametricLFO::freqId()), 50.0f);
    // Rendering synced at "Freq" 0 or at tempo 0 gives numbers.
    for (float tempo : {0.0f, 120.0f})
        for (int mode : {Retrigger, Song})
        {
            SourceRig<ParametricLFO> r(44100.0f);
            r.source->setIntParameter(ParametricLFO::triggerModeId(), mode);
            r.source->setBoolParameter(ProcessingElement::syncToHostId(), true);
            r.source->setFloatParameter(ParametricLFO::freqId(), 0.0f);
            r.context.transport.tempo = tempo;
            r.context.transport.songPosition = 3.0;
            r.context.transport.positionChanged = 1;
            stateOf(r).restartRequest = 1;
            EXPECT_TRUE(allFinite(r.series(10, 100))) << tempo << " " << mode;
            EXPECT_TRUE(std::isfinite(stateOf(r).accumulator));
        }
}

TEST_F(ParametricLfo, SongModeLocksTheAccumulator)
{
    SourceRig<ParametricLFO> rig(44100.0f);
    rig.source->setIntParameter(ParametricLFO::triggerModeId(), Song);
    rig.source->setFloatParameter(ParametricLFO::freqId(), 1.0f);
    rig.context.transport.tempo = 120.0f;
    rig.context.transport.songPosition = 3.0;
    const std::vector<float> v = rig.block(32);
    // Three beats make 1.5 cycles, and the accumulator is expected to keep the fraction 0.5 and
    // then advance by one segment.
    EXPECT_NEAR(v[0], wave(0.5f), 1e-6); // 3 beats at 2 beats a cycle
    EXPECT_NEAR(stateOf(rig).accumulator, 0.5 + 32.0 / 44100.0, 1e-6);
    // Before the song start the accumulator wraps into the pair of cycles.
    rig.context.transport.songPosition = -0.5;
    rig.context.transport.positionChanged = 1;
    const std::vector<float> before = rig.block(32);
    // Half a beat before the start is -0.25 cycles, which is the same point of the wave as 0.75.
    EXPECT_NEAR(before[0], wave(0.75f), 1e-6);
    EXPECT_GE(stateOf(rig).accumulator, 0.0f);
    EXPECT_LT(stateOf(rig).accumulator, 2.0f);
    // In the other modes a restart starts the accumulator at 0; "Phase" is applied by the wave.
    SourceRig<ParametricLFO> other(44100.0f);
    other.source->setFloatParameter(ParametricLFO::phaseId(), 0.25f);
    // A start value other than 0 shows that the restart clears it. Were the phase added to the
    // accumulator as well, the pattern would be shifted twice.
    stateOf(other).accumulator = 1.3f;
    stateOf(other).restartRequest = 1;
    EXPECT_NEAR(other.block(32)[0], wave(0.0f, 0.25f), 1e-6);
}

TEST_F(ParametricLfo, GenericParameterIdsMapToItsParameters)
{
    ParametricLFO lfo;
    // The order is what is tested: the generic id k must map to entry k. An index past the last
    // entry comes back unchanged.
    const unsigned expected[] = {ParametricLFO::freqId(),     ParametricLFO::phaseId(),
                                 ParametricLFO::shapeId(),    ParametricLFO::pulseWidthId(),
                                 ParametricLFO::symmetryId(), ParametricLFO::swingId(),
                                 ParametricLFO::depthId(),    ParametricLFO::bipolarId()};
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_EQ(lfo.toParameterId(Element::genericParameterId(k)), expected[k]) << k;
    EXPECT_EQ(lfo.toParameterId(Element::genericParameterId(8)), Element::genericParameterId(8));
    EXPECT_EQ(lfo.getDisplayType(), String("Parametric LFO"));
    EXPECT_EQ(ElementRegistry::instance().getTypeInfo(String("ParametricLFO")).displayName,
              String("Parametric LFO"));
}

} // namespace
} // namespace zeq::test
