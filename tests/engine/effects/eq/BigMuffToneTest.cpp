/*
 * Checks a tone-control biquad against the gains of its analogue network, then runs it as an
 * element to see when new coefficients load at once and when they glide. The first two tests call
 * the static design function and evaluate its transfer function. The last two render noise through
 * an element and read its shared state between renders. There firstBlock starts true, is cleared
 * by a render and raised again by startVoice, so the order of voice start, parameter change and
 * render decides the result.
 */
#include "engine/effects/eq/BigMuffTone.h"

#include "EqTestSupport.h"

#include <gtest/gtest.h>

using namespace zeq;
using namespace zeqtest;

namespace
{

// At z = 1 each delay term equals 1, so H reduces to plain sums; the leading 1.0 is the normalised
// a0.
double dcGain(const BiquadCoeffs& c)
{
    return (c.b0 + c.b1 + c.b2) / (1.0 + c.a1 + c.a2);
}

// At z = -1 the single-delay terms change sign, hence the minus before b1 and a1. The bilinear map
// puts the network's infinite-frequency gain here.
double nyquistGain(const BiquadCoeffs& c)
{
    return (c.b0 - c.b1 + c.b2) / (1.0 - c.a1 + c.a2);
}

} // namespace

TEST(BigMuffTone, TheToneExtremesGiveTheNetworkGains)
{
    // With t = tone / 10, dc is the ratio of the constant terms, (100000 * (1 - t) + 22000) /
    // 161000, and nyquist the ratio of the s² terms, which is t. Tone 5 gives 72000 / 161000 and
    // 0.5; 6 dB multiplies both by 10^(6/20) = 10^0.3.
    const struct
    {
        float tone, gainDb;
        double dc, nyquist;
    } rows[] = {
        {10.0f, 0.0f, 22000.0 / 161000.0, 1.0},
        {0.0f, 0.0f, 122000.0 / 161000.0, 0.0},
        {5.0f, 0.0f, 72000.0 / 161000.0, 0.5},
        {10.0f, 6.0f, 22000.0 / 161000.0 * std::pow(10.0, 0.3), std::pow(10.0, 0.3)},
    };
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (const auto& r : rows)
        {
            const BiquadCoeffs c = BigMuffTone::design(r.tone, r.gainDb, rate);
            EXPECT_NEAR(dcGain(c), r.dc, 2e-6 * std::max(1.0, r.dc)) << r.tone << " at " << rate;
            EXPECT_NEAR(nyquistGain(c), r.nyquist, 2e-6) << r.tone << " at " << rate;
        }
    // Gain 0 dB is a factor of exactly 1: the design equals the bare network's.
    const BiquadCoeffs bare = BiquadCoeffs::fromAnalog(0.003432f * 0.5f, 12.232f, 100000.0f * 0.5f + 22000.0f,
                                                       0.003432f, 59.812f, 161000.0, 5397.9189453125 / 44100.0,
                                                       5397.9189453125);
    const BiquadCoeffs c = BigMuffTone::design(5.0f, 0.0f, 44100.0f);
    // The comparison is exact, so the float literals in bare matter: 0.003432f and 0.003432 are
    // different values.
    EXPECT_EQ(c.b0, bare.b0);
    EXPECT_EQ(c.b1, bare.b1);
    EXPECT_EQ(c.a2, bare.a2);
}

TEST(BigMuffTone, TheResponseMatchesThePrewarpedNetwork)
{
    // At the pre-warp frequency the digital response equals the analogue one.
    for (float rate : {44100.0f, 96000.0f})
        for (float tone : {0.0f, 3.0f, 10.0f})
        {
            const double t = 0.1f * tone;
            const std::complex<double> s(0.0, BigMuffTone::prewarp);
            const std::complex<double> analog = (0.003432 * t * s * s + 12.232 * s + (100000.0 * (1 - t) + 22000.0)) /
                                                (0.003432 * s * s + 59.812 * s + 161000.0);
            const BiquadCoeffs c = BigMuffTone::design(tone, 0.0f, rate);
            // response() takes cycles per sample: prewarp is in rad/s, 2π turns it into Hz and the
            // rate into a fraction. Elsewhere the bilinear map shifts frequencies, so other points
            // would not match this closely.
            EXPECT_NEAR(complexAbs(c.response(BigMuffTone::prewarp / (2.0 * M_PI) / rate)), std::abs(analog), 1e-5)
                << tone << " at " << rate;
        }
}

TEST(BigMuffTone, TheFirstBlockTakesTheCoefficientsAtOnceAndLaterChangesGlide)
{
    registerEffectTypes();
    FilterUnderTest t("BigMuffTone", {{"Tone", 2}}, 48000.0f, 2);
    BigMuffTone::State& s = sharedStateOf<BigMuffTone::State>(*t.element);
    EXPECT_TRUE(s.firstBlock);
    t.rig.render(benchNoise(2, 32, 1), {});
    EXPECT_FALSE(s.firstBlock);
    // Tone alone was set, so the 6 dB here also pins the element's default gain.
    const BiquadCoeffs first = BigMuffTone::design(2.0f, 6.0f, 48000.0f);
    EXPECT_EQ(s.sections[0].getCoefficients().b0, first.b0);
    EXPECT_FALSE(s.sections[0].isGliding());

    // A change glides by 10 / rate of the distance per sample.
    applyValues(*t.element, {{"Tone", 9}});
    // One frame is rendered so that the coefficients show a single glide step.
    t.rig.render(benchNoise(2, 1, 2), {});
    const BiquadCoeffs target = BigMuffTone::design(9.0f, 6.0f, 48000.0f);
    EXPECT_TRUE(s.sections[1].isGliding());
    const float rate = 10.0f / 48000.0f;
    const float b0 = static_cast<float>(first.b0);
    EXPECT_FLOAT_EQ(static_cast<float>(s.sections[1].getCoefficients().b0),
                    b0 + (static_cast<float>(target.b0) - b0) * rate);
    // Two seconds later it has arrived.
    t.rig.render(benchNoise(2, 96000, 3), {});
    EXPECT_FALSE(s.sections[1].isGliding());
    // Exact equality: a glide that merely came close to its target would fail.
    EXPECT_EQ(s.sections[1].getCoefficients().b0, target.b0);

    // A voice start makes the next block exact again.
    applyValues(*t.element, {{"Tone", 0}});
    EngineEvent on{};
    on.type = 144;
    on.data1 = 60;
    t.element->startVoice(t.rig.context, on);
    // Without the raised flag the jump from tone 9 to 0 would glide like the change before it.
    EXPECT_TRUE(s.firstBlock);
    t.rig.render(benchNoise(2, 8, 4), {});
    EXPECT_EQ(s.sections[0].getCoefficients().b0, BigMuffTone::design(0.0f, 6.0f, 48000.0f).b0);
    EXPECT_FALSE(s.sections[0].isGliding());
}

TEST(BigMuffTone, ResetClearsTheSectionsAndKeepsTheFlag)
{
    registerEffectTypes();
    FilterUnderTest t("BigMuffTone", {}, 44100.0f, 3);
    t.rig.render(benchNoise(3, 100, 1), {});
    BigMuffTone::State& s = sharedStateOf<BigMuffTone::State>(*t.element);
    t.element->reset();
    // Reset keeps the three sections but returns them to the pass-through values b0 = 1 and a1 =
    // 0. The flag stays false, so it is startVoice, not reset, that asks for an exact load.
    EXPECT_EQ(s.sections.size(), 3u);
    EXPECT_FALSE(s.firstBlock);
    EXPECT_EQ(s.sections[2].getCoefficients().b0, 1.0);
    EXPECT_EQ(s.sections[2].getCoefficients().a1, 0.0);
}
