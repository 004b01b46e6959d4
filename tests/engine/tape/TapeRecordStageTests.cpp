/*
 * Runs the record stage sample by sample and checks its magnetisation solver, hiss, noise gate and
 * switches, along with the integer generator's step. Output depends on magnetisation carried from
 * one sample to the next, so the signal tests choose their settings, call prepare and then let the
 * stage settle before measuring. Tests of the magnetic part turn the hiss gain to zero to make
 * results repeatable. Exact comparisons mark what must hold bit for bit, such as bypass, silence
 * and replay after a second prepare.
 */
#include "engine/tape/TapeRecordStage.h"
#include "engine/tape/XorAddRandom.h"
#include "utils/simd/SimdMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

using namespace zeq;

namespace
{

constexpr double pi = 3.141592653589793;

// Measures the peak of a 1 kHz tone over the second half of 48000 samples, leaving the first half
// for settling. At 48000 Hz a cycle has 48 samples, so the crest falls on a sample. The rate must
// match the one given to prepare, and hiss must be off or it adds to the peak.
double sinePeak(TapeRecordStage& stage, double amplitude, double rate = 48000.0)
{
    double peak = 0.0;
    for (int n = 0; n < 48000; ++n)
    {
        const double y = stage.process(amplitude * std::sin(2.0 * pi * 1000.0 * n / rate));
        if (n >= 24000)
            peak = std::fmax(peak, std::fabs(y));
    }
    return peak;
}

} // namespace

TEST(XorAddRandom, StepsAndReturnsPreviousSecondWord)
{
    std::int32_t a = 16807;
    std::int32_t b = 0x10d63af1;
    EXPECT_EQ(xorAddDraw(a, b), 0x10d63af1);
    // One step is a ^= b, then b += a, returning the old b. Here a becomes 0x10d67b56 and b
    // 0x21acb647. The expectation uses unsigned arithmetic because signed overflow is undefined.
    const std::uint32_t na = 16807u ^ 0x10d63af1u;
    EXPECT_EQ(static_cast<std::uint32_t>(a), na);
    EXPECT_EQ(static_cast<std::uint32_t>(b), na + 0x10d63af1u);
    const std::int32_t expectedNext = b;
    EXPECT_EQ(xorAddDraw(a, b), expectedNext);

    // Wrap-around addition, and a negative word reads as a negative draw.
    std::int32_t c = 0;
    std::int32_t d = static_cast<std::int32_t>(0x80000000u);
    // The draw is -2^31 and reads as -0.5, a scale of 2^-32. Both words are then 0x80000000 before
    // the addition, which wraps to 0.
    EXPECT_FLOAT_EQ(xorAddDrawUnit(c, d), -0.5f);
    EXPECT_EQ(static_cast<std::uint32_t>(d), 0u);
}

TEST(TapeRecordStage, DisabledPassesInputBitForBit)
{
    TapeRecordStage stage;
    stage.prepare(48000.0);
    for (int n = 0; n < 10; ++n)
        stage.process(0.3 * n);
    stage.setEnabled(false);
    const float sumBefore = stage.getNoiseRunningSum();
    // 1e-300 would become 0 in single precision and 0.1234567890123 would lose digits, so a detour
    // through float would show here.
    for (double x : {0.1234567890123, -7.0, 1e-300, 3.0e10})
        EXPECT_EQ(stage.process(x), x);
    EXPECT_EQ(stage.getNoiseRunningSum(), sumBefore);
    // Switching off has cleared the magnetisation left by the ten samples above.
    EXPECT_EQ(stage.getMagnetisation(), 0.0);

    // The hiss generator did not move either: enabled again, it continues like an untouched copy.
    TapeRecordStage untouched = stage;
    for (int n = 0; n < 10; ++n)
        stage.process(0.5);
    stage.setEnabled(true);
    untouched.setEnabled(true);
    for (int n = 0; n < 32; ++n)
        ASSERT_EQ(stage.process(0.01), untouched.process(0.01));
}

TEST(TapeRecordStage, SilenceWithoutHissStaysExactlyZero)
{
    TapeRecordStage stage;
    stage.setNoiseGain(0.0);
    stage.prepare(44100.0);
    // With no input and no hiss the solver must find exactly no change; even a tiny offset fails.
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ(stage.process(0.0), 0.0);
}

TEST(TapeRecordStage, NoiseGateFollowsProgrammeEnvelope)
{
    auto hissEnergy = [](bool gate)
    {
        TapeRecordStage stage;
        stage.setNoiseGain(0.1);
        stage.setHardness(5.0); // relaxes quickly, so what remains in silence is hiss
        stage.setNoiseGate(gate);
        stage.prepare(48000.0);
        // A 10 ms burst raises the envelope. Energy is then summed over the last half of a second
        // of silence, when a working gate has closed.
        for (int n = 0; n < 480; ++n)
            stage.process(0.5);
        double energy = 0.0;
        for (int n = 0; n < 48000; ++n)
        {
            const double y = stage.process(0.0);
            if (n >= 24000)
                energy += y * y;
        }
        return energy;
    };
    EXPECT_LT(hissEnergy(true), 1e-20);
    EXPECT_GT(hissEnergy(false), 1e-8);
}

// The gate skips its tanh from its open level on, multiplying the hiss by 1: that must be what
// the tanh, rounded to single precision, gives at every level the gate can hold from there.
TEST(TapeRecordStage, GateTanhRoundsToOneFromTheOpenLevel)
{
    float level = static_cast<float>(TapeRecordStage::gateOpen);
    // The cast may round below the open level; one step up then gives the first float at or above
    // it.
    if (static_cast<double>(level) < TapeRecordStage::gateOpen)
        level = std::nextafter(level, 100.0f);
    const float below = std::nextafter(level, 0.0f);
    // Every level up to 10, where the tanh is nearest to rounding below 1, then a spread of them
    // up to where its argument is held (20).
    for (; level <= 10.0f; level = std::nextafter(level, 100.0f))
        ASSERT_EQ(static_cast<float>(simd::tanh(static_cast<double>(level))), 1.0f) << level;
    // Floats near 21 are about 1.9e-6 apart, so adding 0.0001 still moves the level on and the
    // loop ends.
    for (; level <= 21.0f; level += 0.0001f)
        ASSERT_EQ(static_cast<float>(simd::tanh(static_cast<double>(level))), 1.0f) << level;
    for (float far : {64.0f, 1e20f, std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity()})
        EXPECT_EQ(static_cast<float>(simd::tanh(static_cast<double>(far))), 1.0f) << far;
    // Just below it the tanh may still round below 1; the bound is not far from where it must be.
    EXPECT_LT(static_cast<double>(below), TapeRecordStage::gateOpen);
    // tanh(8.9) falls short of 1 by about 3.7e-8, more than half the float spacing below 1
    // (2.98e-8), so it rounds down. The crossing lies at 13 ln 2, about 9.01.
    EXPECT_LT(static_cast<float>(simd::tanh(8.9)), 1.0f);
}

TEST(TapeRecordStage, PinkRowsStayBoundedAndSumTracksRows)
{
    TapeRecordStage stage;
    stage.setNoiseGate(false);
    stage.prepare(48000.0);
    for (int n = 0; n < 200000; ++n)
    {
        stage.process(0.0);
        // Checked after each of 200000 samples, about 4.2 s, so that slow drift of the running sum
        // has time to show.
        ASSERT_LE(std::fabs(stage.getNoiseRunningSum()), 2.5f);
    }
}

TEST(TapeRecordStage, ConstantInputGivesDecayingOutput)
{
    TapeRecordStage stage;
    stage.setNoiseGain(0.0);
    stage.setResistance(1000.0);
    stage.prepare(48000.0);
    double first = stage.process(0.5);
    double last = first;
    for (int n = 0; n < 48000; ++n)
        last = stage.process(0.5);
    EXPECT_GT(first, 0.0);
    // Output is proportional to the change in magnetisation, so it dies away once a constant field
    // has settled.
    EXPECT_LT(std::fabs(last), 1e-6 * first);
}

TEST(TapeRecordStage, SinePeaksAtLowAndHighResistance)
{
    struct Case
    {
        double resistance;
        double amplitude;
        double peak;
        double tolerance;
    };
    // At resistance 100 the peak follows the amplitude almost one for one. At 100000 it saturates:
    // raising the amplitude from 1 to 10 lifts the peak from 0.224 to just 0.267.
    const Case cases[] = {
        {100.0, 0.1, 0.1, 0.002},      {100.0, 1.0, 1.0, 0.01},       {100.0, 10.0, 10.0, 0.1},
        {100000.0, 0.1, 0.038, 0.001}, {100000.0, 1.0, 0.224, 0.001}, {100000.0, 10.0, 0.267, 0.001},
    };
    for (const Case& c : cases)
    {
        TapeRecordStage stage;
        stage.setNoiseGain(0.0);
        stage.setHardness(1.0);
        stage.setResistance(c.resistance);
        stage.prepare(48000.0);
        EXPECT_NEAR(sinePeak(stage, c.amplitude), c.peak, c.tolerance) << c.resistance << " " << c.amplitude;
    }
}

TEST(TapeRecordStage, SolvesTheMagnetisationEquation)
{
    // Each step y must satisfy h = mean slope of P over the step + (fs / R) y.
    const double fs = 48000.0;
    const double R = 5000.0;
    const double m = 3.0;
    TapeRecordStage stage;
    stage.setNoiseGain(0.0);
    stage.setHardness(m);
    stage.setResistance(R);
    stage.prepare(fs);
    auto P = [&](double z)
    {
        // With m = 3 the quadratic coefficient is 1.072139.
        return 0.0224778046 * std::pow(z, 4) + (m / 2 - 0.427861251) * z * z;
    };
    for (int n = 0; n < 2000; ++n)
    {
        const double h = 2.0 * std::sin(2.0 * pi * 300.0 * n / fs);
        const double M0 = stage.getMagnetisation();
        const double out = stage.process(h);
        const double M1 = stage.getMagnetisation();
        const double y = M1 - M0;
        // The secant of P over the step replaces its derivative. The 1e-16 avoids 0 / 0 when the
        // magnetisation does not move, as at n = 0 where the field is zero. The last factor, fs /
        // R, is 9.6 here.
        const double residual = h - (P(M1) - P(M0)) / (y + 1e-16) - fs / R * y;
        ASSERT_LT(std::fabs(residual), 1e-6) << n;
        const double q = 1.0 + 0.5 * M1 * M1 + 0.05 * std::pow(M1, 4);
        // The output is the scaled step divided by q squared; at M1 = 1, q is 1.55 and the divisor
        // 2.4025. The tolerance is absolute for small outputs and relative for large ones.
        ASSERT_NEAR(out, fs * y / (R * q * q), 1e-12 * (1.0 + std::fabs(out)));
    }
}

TEST(TapeRecordStage, SecondPrepareNewHissSameMagnetisation)
{
    TapeRecordStage a;
    // With silent input a closed gate would suppress the hiss being compared.
    a.setNoiseGate(false);
    a.prepare(48000.0);
    double first[64];
    for (double& v : first)
        v = a.process(0.0);
    a.prepare(48000.0);
    bool differs = false;
    // prepare must not rewind the generator, so at least one of 64 samples has to differ.
    for (double v : first)
        differs = differs || a.process(0.0) != v;
    EXPECT_TRUE(differs);

    TapeRecordStage b;
    b.setNoiseGain(0.0);
    b.prepare(48000.0);
    double ref[64];
    for (int n = 0; n < 64; ++n)
        ref[n] = b.process(std::sin(n * 0.1));
    b.prepare(48000.0);
    // With hiss off the replay is exact, which requires prepare to clear the magnetisation.
    for (int n = 0; n < 64; ++n)
        EXPECT_EQ(b.process(std::sin(n * 0.1)), ref[n]);
}

TEST(TapeRecordStage, SwitchesClearRunningStateOnly)
{
    TapeRecordStage stage;
    stage.prepare(48000.0);
    for (int n = 0; n < 100; ++n)
        stage.process(1.0);
    EXPECT_NE(stage.getMagnetisation(), 0.0);
    stage.setNoiseGate(false);
    EXPECT_EQ(stage.getMagnetisation(), 0.0);
    EXPECT_FALSE(stage.getNoiseGate());
    stage.process(1.0);
    // The stage is already enabled, yet setting the same value again still clears the
    // magnetisation.
    stage.setEnabled(true);
    EXPECT_EQ(stage.getMagnetisation(), 0.0);
}
