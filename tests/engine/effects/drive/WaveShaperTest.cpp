/*
 * Compares WaveShaper with formulas written out in double precision, first curve by curve and then
 * through the whole element. curveAt evaluates a WaveShaperCurveSetup directly, and curveOf
 * supplies the expected value. referencePath chains that same setup with the two filters, the
 * gains and the mix, so the element tests check the routing and the drive of each sample, not the
 * curve formulas again. Further tests cover extreme settings, queued changes, the modulated amount
 * and the parameter descriptions.
 */
#include "engine/effects/drive/WaveShaper.h"
#include "engine/effects/drive/WaveShaperCurves.h"

#include "DriveTestSupport.h"

#include "engine/dsp/filters/FirstOrder.h"
#include "engine/elements/ModulationInterfaces.h"
#include "engine/parameters/ParameterInfo.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zeq;
using namespace zeqtest;

namespace
{

// Pi/2, so that d * x = 1 lands on the crest of the sine.
constexpr double c = 1.5707964;

double sgn(double x)
{
    // Gives 0 at 0, which makes the curves that multiply by it pass through the origin.
    return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
}

double heldAt50(double x)
{
    // With the input held here the exponentials of the two curves that use it stay finite in
    // double precision.
    return std::clamp(x, -50.0, 50.0);
}

// Each curve as written down, in double precision.
double curveOf(int mode, double d, double k, double x)
{
    switch (mode)
    {
    case CurveSine:
        return std::sin(c * d * x);
    case CurveFoldBack:
        // A triangle wave of d * x: identity up to 1, then folding back. With d = 4 and x = 0.3
        // the product 1.2 comes back as 0.8.
        return std::asin(std::sin(c * d * x)) / c;
    case CurveTanh:
        // The divisor is the numerator's value at |x| = 2, so the curve passes through 1 at x = 2
        // and -1 at x = -2 for every drive and knee.
        return sgn(x) * std::pow(std::tanh(std::pow(std::fabs(d * x), k)), 1.0 / k) /
               std::pow(std::tanh(std::pow(2.0 * d, k)), 1.0 / k);
    case CurveAtan:
        return sgn(x) * std::pow(std::atan(std::pow(std::fabs(d * x), k)), 1.0 / k) /
               std::pow(std::atan(std::pow(2.0 * d, k)), 1.0 / k);
    case CurveAsymExp:
    {
        // The extra factor in the second exponent matters on the negative side: at x = 3 the
        // result is about 0.996, but at x = -3 it is about -2.26, so this curve is not held within
        // -1 .. 1.
        const double y = heldAt50(x);
        return (std::exp(y) - std::exp(-y * (1.0 + std::exp(-0.75 * std::sqrt(std::fabs(y)))))) /
               (std::exp(y) + std::exp(-y));
    }
    case CurveHyperSine:
        // The fourth root tames the drive before sinh: 256 becomes 4.
        return std::sin(c * std::sinh(std::pow(d, 0.25) * heldAt50(x)));
    case CurveRectifier:
        return std::fabs(x);
    case CurveHalfWave:
        return std::max(x, 0.0);
    case CurveDampedSat:
    {
        // t exp(1 - t) peaks at 1 where t = 1, that is at |x| = 1 for any knee, and falls off
        // beyond: x = 3 with k = 1 gives about 0.83.
        const double t = std::pow(std::fabs(x), k / 2.0);
        return sgn(x) * t * std::exp(1.0 - t);
    }
    case CurveAsym:
        // Dividing by d keeps the slope at 0 equal to 1, so both halves join smoothly. The
        // positive half levels off at 1/d: d = 4 and x = 0.5 give about 0.241.
        return x > 0.0 ? std::tanh(d * x) / d : x;
    case CurveExp:
    {
        const double e = 0.1 * d, s = std::sinh(k);
        // The input at which the inner fraction reaches 100 e s / (4 e s) = 25. tanh is 1 there to
        // double precision, so holding x at t leaves the output at 4 and keeps the exponential
        // from growing further.
        const double t = std::log(100.0 * e * s + 1.0) / (e * k);
        return 4.0 * std::tanh((std::exp(e * k * std::min(x, t)) - 1.0) / (4.0 * e * s));
    }
    case CurveDiodeRectifier:
        // Even in x and never negative. Since tanh stays within 1, the result stays below 2
        // (cosh(1) - 1), about 1.086.
        return 2.0 * (std::cosh(std::tanh(x)) - 1.0);
    default:
        return x;
    }
}

float curveAt(int mode, float d, float k, float x)
{
    // Takes the drive and knee as the curve uses them, not as parameter values; Amount and Knee
    // are converted elsewhere.
    return WaveShaperCurveSetup(mode, d, k)(x);
}

// The element's path at the base rate, worked out sample by sample: gain, pre low-pass, the curve
// at the drive of each sample, post high-pass, output gain and mix.
std::vector<float> referencePath(const std::vector<float>& input, int mode, float rate, float inputGainDb,
                                 float outputGainDb, float kneeValue, float preFreq, float postFreq, float mix,
                                 const std::vector<float>& drives)
{
    // Both filters carry state from one sample to the next, so they are set up once, outside the
    // loop.
    OnePoleFilter pre, post;
    pre.setCoefficient(static_cast<float>(onePoleCoefficient(static_cast<double>(preFreq) / rate)));
    post.setCoefficient(static_cast<float>(onePoleCoefficient(static_cast<double>(postFreq) / rate)));
    const float gi = std::pow(10.0f, inputGainDb * 0.05f);
    const float go = std::pow(10.0f, outputGainDb * 0.05f);
    // Knee is scaled by a tenth, not a twentieth like the gains: 10 gives k = 10 and -10 gives k =
    // 0.1.
    const float k = std::pow(10.0f, kneeValue * 0.1f);
    std::vector<float> y(input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        float w = input[i] * gi;
        pre.processLowPass(&w, 1);
        // Built anew for each sample because a modulated amount gives each one its own drive.
        w = WaveShaperCurveSetup(mode, drives[i], k)(w);
        post.processHighPass(&w, 1);
        // The dry part is the raw input, without the input gain or the filters. The output gain
        // applies to the wet part only.
        y[i] = input[i] * (1.0f - mix) + w * go * mix;
    }
    return y;
}

} // namespace

TEST(WaveShaper, TheTwelveCurvesAtChosenInputs)
{
    struct Row
    {
        int mode;
        float d, k, x;
    };
    const Row rows[] = {
        {CurveSine, 1, 1, 0.5f},          {CurveSine, 256, 1, 0.01f},         {CurveSine, 3, 0.1f, -0.2f},
        {CurveFoldBack, 1, 1, 0.6f},      {CurveFoldBack, 4, 1, 0.3f},        {CurveFoldBack, 16, 1, -0.41f},
        {CurveTanh, 1, 1, 0.5f},          {CurveTanh, 3, 2, 0.4f},            {CurveTanh, 40, 0.1f, -0.03f},
        {CurveTanh, 1, 10, 0.9f},         {CurveAtan, 1, 1, -0.7f},           {CurveAtan, 2, 0.5f, -0.7f},
        {CurveAtan, 100, 4, 0.002f},      {CurveAsymExp, 1, 1, 0.5f},         {CurveAsymExp, 1, 1, -0.5f},
        {CurveAsymExp, 1, 1, -3.0f},      {CurveAsymExp, 1, 1, 120.0f},       {CurveHyperSine, 16, 1, 0.3f},
        {CurveHyperSine, 1, 1, -0.8f},    {CurveHyperSine, 256, 1, 0.05f},    {CurveRectifier, 1, 1, -0.4f},
        {CurveRectifier, 1, 1, 0.7f},     {CurveHalfWave, 1, 1, -0.4f},       {CurveHalfWave, 1, 1, 0.7f},
        {CurveDampedSat, 1, 1, 0.25f},    {CurveDampedSat, 1, 4, -0.5f},      {CurveDampedSat, 1, 0.1f, 0.9f},
        {CurveDampedSat, 1, 1, 3.0f},     {CurveAsym, 4, 1, 0.5f},            {CurveAsym, 4, 1, -0.3f},
        {CurveAsym, 256, 1, 0.9f},        {CurveExp, 10, 1, 0.2f},            {CurveExp, 10, 1, -2.0f},
        {CurveExp, 2, 3, 0.1f},           {CurveExp, 200, 0.1f, -0.5f},       {CurveDiodeRectifier, 1, 1, 0.5f},
        {CurveDiodeRectifier, 1, 1, -2.0f},
    };
    for (const Row& r : rows)
    {
        const double expected = curveOf(r.mode, r.d, r.k, r.x);
        // The tolerance has an absolute part for results near zero and a relative part for larger
        // ones.
        EXPECT_NEAR(curveAt(r.mode, r.d, r.k, r.x), expected, 2e-5 + 2e-5 * std::fabs(expected))
            << "mode " << r.mode << " d " << r.d << " k " << r.k << " x " << r.x;
    }
    // Telling values: the fold folds, the rectifiers rectify.
    EXPECT_NEAR(curveAt(CurveFoldBack, 1, 1, 0.6f), 0.6f, 1e-6);
    EXPECT_NEAR(curveAt(CurveFoldBack, 4, 1, 0.3f), 0.8f, 1e-5);
    EXPECT_NEAR(curveAt(CurveDampedSat, 1, 1, 1.0f), 1.0f, 1e-6);
    EXPECT_EQ(curveAt(CurveHalfWave, 1, 1, -0.4f), 0.0f);
    EXPECT_EQ(curveAt(CurveRectifier, 1, 1, -0.4f), 0.4f);
    // Outside the list the sample passes as it is.
    EXPECT_EQ(curveAt(12, 5, 2, 0.3f), 0.3f);
    EXPECT_EQ(curveAt(-1, 5, 2, -0.3f), -0.3f);
}

TEST(WaveShaper, CurvesThatSaturateWhateverTheDriveAndKnee)
{
    for (float d : {1.0f, 2.0f, 16.0f, 256.0f})
        for (float k : {0.1f, 0.5f, 1.0f, 3.0f, 10.0f})
        {
            for (int mode : {int(CurveTanh), int(CurveAtan)})
            {
                // At |x| = 2 numerator and divisor agree, so the result is 1 in size even where
                // both are tiny or saturated.
                EXPECT_NEAR(curveAt(mode, d, k, 2.0f), 1.0f, 1e-5) << mode << " d " << d << " k " << k;
                EXPECT_NEAR(curveAt(mode, d, k, -2.0f), -1.0f, 1e-5) << mode << " d " << d << " k " << k;
            }
            // "Exp" holds its input at T: at and above it the output is 4.
            const double e = 0.1 * d, s = std::sinh(static_cast<double>(k));
            // The same hold point as in curveOf. With d = 10 and k = 1, e is 1, s about 1.175 and
            // t about 4.78.
            const double t = std::log(100.0 * e * s + 1.0) / (e * k);
            // The first input lies a hair above t, so that rounding to float does not put it
            // below. The last, 1e6, would overflow the exponential if the input were not held.
            for (double x : {t * 1.0001, t + 1.0, 50.0, 1e6})
                EXPECT_NEAR(curveAt(CurveExp, d, k, static_cast<float>(x)), 4.0f, 1e-4) << "d " << d << " k " << k;
            // Far below, it approaches 4 tanh(-1 / (4 e s)).
            EXPECT_NEAR(curveAt(CurveExp, d, k, -1e4f), 4.0 * std::tanh(-1.0 / (4.0 * e * s)), 1e-4)
                << "d " << d << " k " << k;
            // The fold and the sine never leave -1 .. 1.
            for (float x : {-1.0f, -0.37f, 0.11f, 0.93f})
            {
                // The fold gets a little slack because dividing asin by the rounded constant can
                // land just above 1; the sine needs none.
                EXPECT_LE(std::fabs(curveAt(CurveFoldBack, d, k, x)), 1.0f + 1e-6f);
                EXPECT_LE(std::fabs(curveAt(CurveSine, d, k, x)), 1.0f);
            }
        }
}

TEST(WaveShaper, OnlyTheCurvesThatNameTheDriveAndKneeHearThem)
{
    for (int mode = 0; mode < WaveShaperCurveCount; ++mode)
    {
        // One input that reacts is enough, so the flags are gathered with |= over all five.
        bool driveMatters = false, kneeMatters = false;
        // Both signs are needed: CurveAsym, for one, hears the drive only above 0.
        for (float x : {-0.9f, -0.3f, 0.05f, 0.4f, 0.8f})
        {
            driveMatters |= std::fabs(curveAt(mode, 1.5f, 1.0f, x) - curveAt(mode, 200.0f, 1.0f, x)) > 1e-4f;
            kneeMatters |= std::fabs(curveAt(mode, 1.5f, 1.0f, x) - curveAt(mode, 1.5f, 3.0f, x)) > 1e-4f;
        }
        EXPECT_EQ(driveMatters, curveUsesDrive(mode)) << mode;
        EXPECT_EQ(kneeMatters, curveUsesKnee(mode)) << mode;
    }
    // These lists pin the answer by name, so a curve and its curveUses function cannot change
    // together unnoticed.
    const int withoutDrive[] = {CurveAsymExp, CurveRectifier, CurveHalfWave, CurveDampedSat, CurveDiodeRectifier};
    for (int mode : withoutDrive)
        EXPECT_FALSE(curveUsesDrive(mode)) << mode;
    const int withKnee[] = {CurveTanh, CurveAtan, CurveDampedSat, CurveExp};
    for (int mode : withKnee)
        EXPECT_TRUE(curveUsesKnee(mode)) << mode;
}

TEST(WaveShaper, HyperSineStaysFiniteAndHeldPastTheLimitOfSinh)
{
    // d^0.25 is 4 at the largest drive: the argument reaches the limit at x = 22 and would pass
    // sinh's range near 22.4.
    const float limitInput = hyperSineArgumentLimit / 4.0f;
    const float atLimit = curveAt(CurveHyperSine, 256.0f, 1.0f, limitInput);
    ASSERT_TRUE(std::isfinite(atLimit));
    for (float x = limitInput; x < 60.0f; x += 0.25f)
    {
        // Exact equality is meant: past the limit every input is held to the same argument, so the
        // same float must come out, with its sign flipped on the negative side.
        EXPECT_EQ(curveAt(CurveHyperSine, 256.0f, 1.0f, x), atLimit) << x;
        EXPECT_EQ(curveAt(CurveHyperSine, 256.0f, 1.0f, -x), -atLimit) << x;
    }
    for (float x = 0.0f; x < limitInput; x += 0.01f)
        ASSERT_TRUE(std::isfinite(curveAt(CurveHyperSine, 256.0f, 1.0f, x))) << x;
    // Multiplying this input by 4 would already overflow to infinity, so it must be held before or
    // despite that product.
    EXPECT_TRUE(std::isfinite(curveAt(CurveHyperSine, 256.0f, 1.0f, std::numeric_limits<float>::max())));
    // Below the limit the curve is the formula.
    EXPECT_NEAR(curveAt(CurveHyperSine, 256.0f, 1.0f, 0.1f), curveOf(CurveHyperSine, 256.0, 1.0, 0.1), 1e-5);
}

TEST(WaveShaper, ExtremeAmountAndKneeWithFullScaleNoiseStayFinite)
{
    struct Row
    {
        const char* label;
        BenchValues values;
    };
    // Amount 1 is a drive of 256, Knee 10 and -10 are k = 10 and 0.1, and a gain of 40 dB is a
    // factor of 100.
    const Row rows[] = {
        {"HyperSine", {{"Mode", 5}, {"Amount", 1}, {"Knee", 10}, {"InputGain", 40}}},
        {"HyperSine at 16x", {{"Mode", 5}, {"Amount", 1}, {"Knee", -10}, {"InputGain", 40}, {"Oversampling", 4}}},
        {"Exp with the hardest knee", {{"Mode", 10}, {"Amount", 1}, {"Knee", 10}, {"InputGain", 40}}},
        {"Exp with the softest knee", {{"Mode", 10}, {"Amount", 1}, {"Knee", -10}, {"InputGain", 40}}},
        {"Exp at rest with the hardest knee", {{"Mode", 10}, {"Amount", 0}, {"Knee", 10}, {"OutputGain", 40}}},
        {"Exp at 8x", {{"Mode", 10}, {"Amount", 1}, {"Knee", 10}, {"InputGain", 40}, {"Oversampling", 3}}},
    };
    for (const Row& r : rows)
    {
        DriveUnderTest t("WaveShaper", r.values, 48000.0f, 2, 256);
        std::vector<float> x = zeqtest::noise(8192, 21);
        const Channels out = t.rig.render({x, x}, {});
        float peak = 0.0f;
        EXPECT_TRUE(allFinite(out, peak)) << r.label;
        // Without this, an element that put out plain silence would count as finite and pass.
        EXPECT_GT(peak, 0.0f) << r.label;
    }
}

TEST(WaveShaper, TheElementFollowsItsPathSampleBySample)
{
    struct Row
    {
        const char* label;
        int mode;
        float inputGain, outputGain, amount, knee, preFreq, postFreq, mix;
    };
    // The rows vary the mode together with the settings, so that a swapped filter, a gain applied
    // to the dry signal or a wrong mix shows up in at least one of them.
    const Row rows[] = {
        {"the defaults", CurveSine, 0, 0, 0, 0, 20000, 20, 1},
        {"driven tanh half wet", CurveTanh, 6, -3, 0.4f, 5, 8000, 100, 0.5f},
        {"dark fold", CurveFoldBack, 0, 0, 0.25f, 0, 500, 2, 1},
        {"rectified", CurveRectifier, 0, 0, 0, 0, 20000, 20, 1},
        {"diode with its DC", CurveDiodeRectifier, 10, 0, 0, 0, 20000, 40, 0.8f},
        {"soft Exp", CurveExp, 0, -6, 0.6f, -7, 12000, 20, 1},
        {"damped", CurveDampedSat, -6, 6, 0.9f, 3, 20000, 20, 0.3f},
    };
    const float rate = 44100.0f;
    const std::vector<float> input = zeqtest::noise(3000, 5);
    for (const Row& r : rows)
    {
        DriveUnderTest t("WaveShaper",
                         {{"Mode", static_cast<double>(r.mode)},
                          {"InputGain", r.inputGain},
                          {"OutputGain", r.outputGain},
                          {"Amount", r.amount},
                          {"Knee", r.knee},
                          {"PreFreq", r.preFreq},
                          {"PostFreq", r.postFreq},
                          {"Mix", r.mix}},
                         rate, 1, 256);
        const std::vector<float> y = t.run(input);
        // Amount is not modulated here, so each sample gets the same drive.
        const std::vector<float> expected =
            referencePath(input, r.mode, rate, r.inputGain, r.outputGain, r.knee, r.preFreq, r.postFreq, r.mix,
                          std::vector<float>(input.size(), WaveShaper::driveOf(r.amount)));
        ASSERT_EQ(y.size(), expected.size());
        // The two filters carry errors forward, so the first sample out of tolerance stops the
        // test and names its index.
        for (std::size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(y[i], expected[i], 1e-4f * (1.0f + std::fabs(expected[i]))) << r.label << " at " << i;
    }
}

TEST(WaveShaper, BlocksAfterAQueuedChangeKeepTheDrive)
{
    // A queued change has every value's envelope computed for one block; the blocks after it
    // compute none, and the drive must still be the amount's, not what the envelope's buffer of
    // that block left in the render arena.
    const std::vector<float> input = zeqtest::noise(64 * 12, 4);
    const BenchValues values{{"Mode", static_cast<double>(CurveTanh)}, {"Amount", 0.5}};
    // Two identical elements, of which only one gets a queued change. The other is the reference
    // for what should come out.
    DriveUnderTest direct("WaveShaper", values, 44100.0f, 1, 64);
    DriveUnderTest queued("WaveShaper", values, 44100.0f, 1, 64);
    const unsigned mix = queued.element->getParameterIdByName("Mix");
    const std::vector<float> head(input.begin(), input.begin() + 64);
    const std::vector<float> tail(input.begin() + 64, input.end());
    // Shows that both agree before the change, so a difference in the tail can only come from the
    // queued change.
    EXPECT_EQ(direct.run(head), queued.run(head));
    // The value it has already: the sound does not change.
    queued.element->changeFloatParameter(mix, queued.element->getFloatParameter(mix), true);
    // The tail is eleven blocks of 64. The first takes in the change; the later ones are where a
    // stale drive would be heard.
    EXPECT_EQ(direct.run(tail), queued.run(tail));
}

TEST(WaveShaper, MixZeroWithoutOversamplingGivesTheInputBack)
{
    const std::vector<float> input = zeqtest::noise(2048, 8);
    for (int mode = 0; mode < WaveShaperCurveCount; ++mode)
    {
        DriveUnderTest t("WaveShaper", {{"Mode", static_cast<double>(mode)}, {"Mix", 0}, {"Amount", 0.7}, {"InputGain", 20}}, 48000.0f, 1,
                         256);
        // Exact equality holds because the dry part is multiplied by 1 and the wet part by 0. It
        // also needs a finite wet value, since infinity times 0 is not a number.
        EXPECT_EQ(t.run(input), input) << mode;
    }
    // With oversampling the dry signal still goes up and down again: a low tone comes back
    // nearly as it was, but not bit for bit.
    DriveUnderTest t("WaveShaper", {{"Mix", 0}, {"Oversampling", 2}}, 48000.0f, 1, 256);
    const std::vector<float> tone = sine(4800, 1000.0 / 48000.0, 0.5);
    const std::vector<float> y = t.run(tone);
    EXPECT_NE(y, tone);
    // Measured from sample 800 on, past the start-up of the filters.
    EXPECT_NEAR(amplitudeAt(y, 1000.0 / 48000.0, 800), 0.5, 0.01);
}

TEST(WaveShaper, RectifiersLoseTheirDcThroughThePostHighPass)
{
    for (int mode : {int(CurveRectifier), int(CurveDiodeRectifier)})
    {
        DriveUnderTest t("WaveShaper", {{"Mode", static_cast<double>(mode)}, {"PostFreq", 50}}, 48000.0f, 1, 512);
        const std::vector<float> y = t.run(sine(48000, 440.0 / 48000.0, 0.8));
        double mean = 0.0;
        // The last 24000 samples are half a second, or 220 whole cycles of 440 Hz. The tone thus
        // averages out and only DC remains, after the high-pass has settled.
        for (std::size_t i = 24000; i < y.size(); ++i)
            mean += y[i];
        mean /= 24000.0;
        // Unfiltered the rectified tone averages 2/pi 0.8 (and the diode about a quarter of that).
        EXPECT_LT(std::fabs(mean), 0.002) << mode;
        // Rectifying doubles the frequency, so 880 Hz must still be there. This tells a signal
        // without DC from no signal at all.
        EXPECT_GT(amplitudeAt(y, 880.0 / 48000.0, 24000), 0.02) << mode;
    }
}

TEST(WaveShaper, AModulatedAmountGlidesFromTheSpansFirstFrameTowardsItsLast)
{
    const unsigned frames = 64;
    const std::vector<float> input = zeqtest::noise(frames, 13);
    for (bool constant : {false, true})
    {
        // PreFreq, Mix and the gains keep their defaults, which is why the reference below is
        // given 20000, 1 and 0 dB.
        DriveUnderTest t("WaveShaper", {{"Mode", static_cast<int>(CurveTanh)}, {"Knee", 3}, {"PostFreq", 2}, {"Amount", 0.1}}, 44100.0f,
                         1, frames);
        ElementParamEnvelope* envelope = t.element->getFloatParameterInfo(WaveShaper::amountId())->getEnvelope();
        ASSERT_NE(envelope, nullptr);
        ASSERT_TRUE(envelope->isPerFrame());
        // Per-frame values of the envelope for this span: 0.2 rising to 0.8.
        std::vector<float> values(frames);
        for (unsigned i = 0; i < frames; ++i)
            values[i] = 0.2f + 0.6f * static_cast<float>(i) / static_cast<float>(frames - 1);
        ElementParamEnvelopeState& es = envelope->stateIn(t.rig.context);
        // The envelope state lives in the rig and will point at the local vector, which is
        // destroyed before the rig. The old pointer therefore has to be put back once process
        // returns.
        float* const savedBuffer = es.buffer;
        const std::uint8_t savedConstant = es.constant;
        es.buffer = values.data();
        es.constant = constant ? 1 : 0;

        std::vector<float> x = input;
        float* channels[1] = {x.data()};
        bool silent = false;
        auto& state = t.state<WaveShaper::State>();
        state.renderOffset = 0;
        // A value constant over the block reaches the state through the modulation step.
        if (constant)
            state.amount = values.front();
        t.element->process(t.rig.context, state, frames, channels, silent);
        es.buffer = savedBuffer;
        es.constant = savedConstant;

        std::vector<float> drives(frames);
        // Only the first and last envelope values count: amounts 0.2 and 0.8 are drives of about
        // 3.03 and 84.4.
        const float j = WaveShaper::driveOf(values.front()), f = WaveShaper::driveOf(values.back());
        // The line runs straight in drive, not in amount. At frame 32 the drive is about 43.7,
        // whereas the envelope's own value there, about 0.505, would give 16.4. Dividing by frames
        // and not frames - 1 ends the span at about 83.2, one step short of the last drive, so
        // that the next span can start on it.
        for (unsigned i = 0; i < frames; ++i)
            drives[i] = constant ? j : j + static_cast<float>(i) / static_cast<float>(frames) * (f - j);
        const std::vector<float> expected = referencePath(input, CurveTanh, 44100.0f, 0, 0, 3, 20000, 2, 1, drives);
        for (unsigned i = 0; i < frames; ++i)
            ASSERT_NEAR(x[i], expected[i], 1e-4f) << (constant ? "constant" : "gliding") << " at " << i;
        // The glide never reaches the last frame's drive inside the span.
        if (!constant)
            EXPECT_LT(drives.back(), f);
    }
}

TEST(WaveShaper, TheDriveOfAnAmountIsTwoToTheEightAmount)
{
    // Whole powers of two are exact in float, so these are compared for equality; 0.3 gives 2^2.4,
    // about 5.28, and needs a tolerance.
    EXPECT_EQ(WaveShaper::driveOf(0.0f), 1.0f);
    EXPECT_EQ(WaveShaper::driveOf(1.0f), 256.0f);
    EXPECT_EQ(WaveShaper::driveOf(0.5f), 16.0f);
    EXPECT_NEAR(WaveShaper::driveOf(0.3f), std::pow(2.0, 2.4), 1e-5);
}

TEST(WaveShaper, ItsParametersBelongWhereTheyShould)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("WaveShaper");
    ASSERT_NE(e, nullptr);
    const auto& mode = e->getIntParameterInfo(WaveShaper::modeId())->getDescription();
    EXPECT_TRUE(mode.isElementLevel());
    EXPECT_FALSE(mode.isModulable());
    // Twelve curves counted from 0. The texts below must keep the order of the mode numbers, as 5
    // is also the HyperSine row of the extreme settings test.
    EXPECT_EQ(mode.maximum, 11);
    EXPECT_EQ(mode.valueToText(e.get(), 0), "sine");
    EXPECT_EQ(mode.valueToText(e.get(), 5), "HyperSine");
    EXPECT_EQ(mode.valueToText(e.get(), 11), "Diode Rectifier");
    const auto& oversampling = e->getIntParameterInfo(WaveShaper::oversamplingId())->getDescription();
    EXPECT_TRUE(oversampling.isElementLevel());
    EXPECT_FALSE(oversampling.isModulable());
    EXPECT_EQ(oversampling.valueToText(e.get(), 0), "None");
    EXPECT_EQ(oversampling.valueToText(e.get(), 4), "16x");
    for (unsigned id : {WaveShaper::inputGainId(), WaveShaper::outputGainId(), WaveShaper::amountId(),
                        WaveShaper::kneeId(), WaveShaper::mixId(), WaveShaper::preFreqId(), WaveShaper::postFreqId()})
    {
        const auto* info = e->getFloatParameterInfo(id);
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(info->getDescription().isModulable());
        EXPECT_NE(info->getEnvelope(), nullptr);
        // Only the amount has a value for each frame, which the glide needs to find the first and
        // last of its span.
        EXPECT_EQ(info->getEnvelope()->isPerFrame(), id == WaveShaper::amountId());
    }
    // The same values as the "the defaults" row of the path test; the two have to change together.
    EXPECT_EQ(e->getFloatParameter(WaveShaper::preFreqId()), 20000.0f);
    EXPECT_EQ(e->getFloatParameter(WaveShaper::postFreqId()), 20.0f);
    EXPECT_EQ(e->getFloatParameter(WaveShaper::mixId()), 1.0f);
}
