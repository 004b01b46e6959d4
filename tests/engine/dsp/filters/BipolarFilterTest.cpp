/*
 * Checks filters steered by one bipolar control, whose sign chooses between a low-pass (negative,
 * in the default mapping) and a high-pass. A shared lookup table turns the control into a fraction
 * of 22050 Hz. ZeqFilterHelper clears the states of the side it enters, while ZeqFilterHelper2
 * fades from the old filter to the dry signal and then to the new filter. ZeqFilterHelper2 leaves
 * the audio alone until prepare() has given it a non-zero rate.
 */
#include "engine/dsp/filters/BipolarFilter.h"

#include <gtest/gtest.h>

#include "tests/support/TestSignals.h"
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace zeq
{
namespace
{

TEST(BipolarCutoffTable, Entries)
{
    const float* t = bipolarCutoffTable();
    // Entry 400 is the centre of the control. The sampled entries below it fit 0.005 + 0.995 * (i
    // / 400)^2, those from it upward 0.3 * ((i - 400) / 400)^4, so the table jumps from almost 1
    // at entry 399 to 0 at entry 400.
    EXPECT_FLOAT_EQ(t[0], 0.005f);
    EXPECT_FLOAT_EQ(t[200], static_cast<float>(0.005 + 0.995 * 0.25));
    EXPECT_EQ(t[400], 0.0f);
    EXPECT_FLOAT_EQ(t[800], 0.3f);
    EXPECT_FLOAT_EQ(t[600], static_cast<float>(0.3 * 0.0625));
    EXPECT_FLOAT_EQ(bipolarCutoffAt(-1.0f), 0.005f);
    EXPECT_NEAR(bipolarCutoffAt(-0.0001f), 0.0f, 1e-9f); // trunc(-0.04) = 0: entry 400
    // trunc(-0.003 * 400) = trunc(-1.2) = -1, which selects entry 399, about 0.995.
    EXPECT_NEAR(bipolarCutoffAt(-0.003f), 0.005 + 0.995 * (399 / 400.0) * (399 / 400.0), 1e-6);
    EXPECT_FLOAT_EQ(bipolarCutoffAt(5.0f), 0.3f);
}

// Here z stands for one sample of delay, exp(-jw), and a0 is taken as 1 because the section stores
// no such value.
template <int Kind> std::complex<double> sectionResponse(const BiQuadHelper<Kind>& s, double hz)
{
    const std::complex<double> z = std::polar(1.0, -2 * M_PI * hz / s.sampleRate);
    return (double(s.b0) + double(s.b1) * z + double(s.b2) * z * z) /
           (1.0 + double(s.a1) * z + double(s.a2) * z * z);
}

TEST(ZeqFilterHelper, CutoffsFromTheControl)
{
    ZeqFilterHelper f(12);
    f.setSampleRate(44100.0f);
    f.setCutoff(-1.0f);
    // Table entry 0 times 22050 Hz: 0.005 * 22050 = 110.25.
    EXPECT_FLOAT_EQ(f.lowPass.cutoff, 110.25f);
    // Resonance 0 makes alpha = sin w, a Q of 0.5: half gain at the cutoff.
    EXPECT_NEAR(std::abs(sectionResponse(f.lowPass, 110.25)), 0.5, 1e-3);
    EXPECT_NEAR(std::abs(sectionResponse(f.lowPass, 0.0)), 1.0, 1e-3);
    f.setCutoff(1.0f);
    EXPECT_FLOAT_EQ(f.highPass.cutoff, 6615.0f);
    f.setCutoff(0.001f);
    // 0.001 * 400 truncates to the centre entry, whose value is 0, yet the cutoff ends at 22.05
    // Hz, 0.001 of 22050, and not at 0.
    EXPECT_FLOAT_EQ(f.highPass.cutoff, 22.05f);
    EXPECT_NEAR(std::abs(sectionResponse(f.highPass, 22049.0)), 1.0, 1e-3);
    EXPECT_EQ(f.getControl(), 0.001f);
}

TEST(ZeqFilterHelper, SideChangesClearOnlyTheNewSide)
{
    ZeqFilterHelper f(2);
    f.setSampleRate(48000.0f);
    f.setCutoff(-0.5f);
    f.lowPass.processSample(0, 1.0f);
    // The high-pass has not run yet, so a marker is planted by hand to show that entering its side
    // clears it.
    f.highPass.states[0][0] = 3.0f;
    f.setCutoff(0.5f);
    EXPECT_EQ(f.highPass.states[0][0], 0.0f);
    EXPECT_NE(f.lowPass.states[0][0], 0.0f);
    f.highPass.states[1][2] = 2.0f;
    f.setCutoff(0.6f); // same side: states kept
    EXPECT_EQ(f.highPass.states[1][2], 2.0f);
    const float b0 = f.highPass.b0;
    f.setResonance(1.0f);
    // The control is at 0.6, so the resonance reaches the high-pass alone and its coefficients
    // change without another setCutoff().
    EXPECT_EQ(f.highPass.resonance, 1.0f);
    EXPECT_EQ(f.lowPass.resonance, 0.0f);
    EXPECT_NE(f.highPass.b0, b0);
    f.reset();
    EXPECT_EQ(f.lowPass.states[0][0], 0.0f);
}

TEST(ZeqFilterHelper, StableBelowFortyFourKilohertz)
{
    // 0.999 x 22050 Hz is above Nyquist at 22050 Hz and 32000 Hz.
    for (float rate : {22050.0f, 32000.0f, 44100.0f})
    {
        ZeqFilterHelper f(1);
        f.setSampleRate(rate);
        f.setCutoff(-0.999f);
        // Poles inside the unit circle: a2 < 1 and |a1| < 1 + a2.
        EXPECT_LT(f.lowPass.a2, 1.0f) << rate;
        EXPECT_LT(std::fabs(f.lowPass.a1), 1.0f + f.lowPass.a2) << rate;
        float y = 0;
        // Alternating signs are a tone at the Nyquist frequency; 20000 samples give an unstable
        // filter time to grow past the bound.
        for (int i = 0; i < 20000; ++i)
            y = f.lowPass.processSample(0, (i % 2) ? 1.0f : -1.0f);
        EXPECT_TRUE(std::isfinite(y));
        EXPECT_LT(std::fabs(y), 100.0f);
    }
}

using zeqtest::noise;

TEST(ZeqFilterHelper2, MappingModes)
{
    ZeqFilterHelper2 f;
    double hz = 0, q = 0;
    f.setCutoff(0.002f);
    f.mapControl(hz, q);
    // 1102.5 is 22050 / 20, so this exponential curve spans 20 Hz to 22050 Hz.
    EXPECT_NEAR(hz, 20.0 * std::pow(1102.5, 0.002), 1e-6);
    EXPECT_NEAR(hz, 20.28, 0.01);
    f.setResonance(1.0f);
    f.setCutoff(-1.0f);
    f.mapControl(hz, q);
    EXPECT_NEAR(hz, 20.0, 1e-9);
    EXPECT_NEAR(q, 12.0, 1e-6);
    f.setMappingMode(1);
    f.setCutoff(0.5f);
    f.mapControl(hz, q);
    // Mode 1 reads the table with the sign turned round: control 0.5 gets the value of entry 200,
    // about 5595 Hz, and -0.5 that of entry 600, about 413 Hz.
    EXPECT_NEAR(hz, (0.995 * 0.25 + 0.005) * 22050, 1e-3);
    EXPECT_NEAR(q, 25.0, 1e-6);
    f.setCutoff(-0.5f);
    f.mapControl(hz, q);
    EXPECT_NEAR(hz, 0.3 * 0.0625 * 22050, 1e-3);
    f.setMappingMode(2);
    f.setCutoff(-1.0f);
    f.mapControl(hz, q);
    EXPECT_NEAR(hz, 110.25, 1e-3);
    f.setCutoff(-0.0001f);
    f.mapControl(hz, q);
    // The centre entry is 0, which would close a low-pass completely; just left of the centre the
    // cutoff is about 22028 Hz instead, almost fully open.
    EXPECT_NEAR(hz, 0.999 * 22050, 1e-2);
}

TEST(ZeqFilterHelper2, BypassZoneIsExact)
{
    ZeqFilterHelper2 f;
    f.setCutoff(0.0005f);
    f.prepare(2, 44100.0f);
    std::vector<float> a = noise(300, 1), b = noise(300, 2), a0 = a, b0 = b;
    float* ptrs[2] = {a.data(), b.data()};
    f.process(ptrs, 300);
    EXPECT_EQ(a, a0);
    EXPECT_EQ(b, b0);
    EXPECT_EQ(f.section(0).getCoefficients().b0, 1.0);
}

TEST(ZeqFilterHelper2, MoveWithinSideRecomputesAtOnce)
{
    ZeqFilterHelper2 f;
    f.setCutoff(-0.5f);
    f.prepare(1, 44100.0f);
    std::vector<float> a = noise(64, 3);
    float* ptrs[1] = {a.data()};
    f.process(ptrs, 64);
    f.setCutoff(-0.4f);
    f.process(ptrs, 64);
    EXPECT_EQ(f.getFadeState(), 0);
    double hz = 0, q = 0;
    f.mapControl(hz, q);
    // The cutoff is passed as a fraction of the sample rate. Exact equality shows that no
    // smoothing is still under way after one block.
    const BiquadCoeffs expect = BiquadCoeffs::makeLowPass(hz / 44100.0, q);
    EXPECT_EQ(f.section(0).getCoefficients().b0, expect.b0);
}

TEST(ZeqFilterHelper2, SideChangeFadesOutThenIn)
{
    // Reference: run the old filter, then the new one, on copies and mix them by hand.
    const int n = 400;
    const std::vector<float> x = noise(n, 4);
    ZeqFilterHelper2 f;
    f.setCutoff(-0.5f);
    f.prepare(1, 44100.0f);
    std::vector<float> warm = noise(50, 5);
    float* wp[1] = {warm.data()};
    f.process(wp, 50);
    // The copy is taken after the warm-up and before the side change, so it carries the same
    // history into the reference as the filter being faded out.
    SmoothedBiquad oldFilter = f.section(0);
    f.setCutoff(0.5f);
    // Blocks of uneven length, so the fades straddle block ends.
    std::vector<float> y = x;
    int done = 0;
    // The running totals are 40, 140, 147, 347 and 400, so the fade boundaries at 128 and 256 fall
    // inside the second and fourth blocks.
    for (int len : {40, 100, 7, 200, 53})
    {
        float* p[1] = {y.data() + done};
        f.process(p, static_cast<std::uint32_t>(len));
        done += len;
        if (done == 40)
        {
            EXPECT_EQ(f.getFadeState(), 1);
        }
    }
    EXPECT_EQ(f.getFadeState(), 0);
    double hz = 0, q = 0;
    f.mapControl(hz, q);
    SmoothedBiquad newFilter;
    newFilter.setCoefficients(BiquadCoeffs::makeHighPass(hz / 44100.0, q));
    // The new filter starts with empty states at sample 128, where its fade begins, and never sees
    // the input before that.
    std::vector<float> outOld(x.begin(), x.begin() + 128), outNew(x.begin() + 128, x.end());
    oldFilter.process(outOld.data(), 128);
    newFilter.process(outNew.data(), static_cast<std::uint32_t>(outNew.size()));
    for (int j = 0; j < n; ++j)
    {
        float expect;
        if (j < 128)
        {
            // At j = 64 the mix is half old filter and half dry input; at j = 128 it is fully dry,
            // so the two fades join without a step.
            const float e = static_cast<float>(j) / 128;
            expect = (1 - e) * outOld[j] + e * x[j];
        }
        else if (j < 256)
        {
            const float e = static_cast<float>(j - 128) / 128;
            expect = (1 - e) * x[j] + e * outNew[j - 128];
        }
        else
        {
            expect = outNew[j - 128];
        }
        ASSERT_NEAR(y[j], expect, 1e-5) << j;
    }
}

TEST(ZeqFilterHelper2, UnpreparedOrZeroRateDoesNothing)
{
    ZeqFilterHelper2 f;
    f.setCutoff(-0.7f);
    std::vector<float> a = noise(32, 6), a0 = a;
    float* p[1] = {a.data()};
    f.process(p, 32);
    EXPECT_EQ(a, a0);
    f.prepare(1, 0.0f);
    f.process(p, 32);
    EXPECT_EQ(a, a0);
    // The control change stays marked as pending, since no coefficients can be derived from a zero
    // rate.
    EXPECT_TRUE(f.isDirty());
}

TEST(ZeqFilterHelper2, StableAtLowRates)
{
    for (int mode : {0, 1, 2})
    {
        ZeqFilterHelper2 f;
        f.setMappingMode(mode);
        // In mode 2 this control lands on the centre entry, as trunc(-0.6) = 0, and so maps near
        // 22028 Hz, twice the Nyquist frequency of 11025 Hz at this rate.
        f.setCutoff(-0.0015f);
        f.setResonance(0.5f);
        f.prepare(1, 22050.0f);
        std::vector<float> a(4096);
        for (int i = 0; i < 4096; ++i)
            a[i] = (i % 2) ? 1.0f : -1.0f;
        float* p[1] = {a.data()};
        f.process(p, 4096);
        for (float v : a)
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1000.0f) << mode;
    }
}

} // namespace
} // namespace zeq
