/*
 * Tests a sixteen-band equaliser with a mid/side mode through its parameter registry, its static
 * helpers and its rendered audio. Measured tone responses are compared in dB with closed forms,
 * while noise and sine renders check that a signal comes back unchanged or vanishes. A newly
 * created element and one read from bare XML start with different band settings, so the way a test
 * builds its element matters. The last test follows the per-band dirty flag, which a render clears
 * once it has designed an enabled band.
 */
#include "engine/effects/eq/DigitalEq.h"

#include "EqTestSupport.h"

#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

using State = DigitalEq::State;

// The bilinear map turns a digital frequency into tan(π hz / rate), so the ratio of the two
// tangents replaces hz / fc. The fourth power belongs to a second-order filter; at hz = fc, x is 1
// and the result is -3.01 dB.
double butterworthLowPassDb(double hz, double fc, double rate)
{
    const double x = std::tan(M_PI * hz / rate) / std::tan(M_PI * fc / rate);
    return 20.0 * std::log10(1.0 / std::sqrt(1.0 + std::pow(x, 4)));
}

// Both channels share one phase, so equal gains give a pure mid signal and opposite gains a pure
// side signal.
Channels stereoSine(double hz, double rate, float left, float right, unsigned frames)
{
    Channels c(2, std::vector<float>(frames));
    for (unsigned i = 0; i < frames; ++i)
    {
        const float v = static_cast<float>(std::sin(2.0 * M_PI * hz / rate * i));
        c[0][i] = left * v;
        c[1][i] = right * v;
    }
    return c;
}

// Skipping the first samples keeps the filter's settling out of the level. from must be below
// v.size(), because the sum is divided by their difference.
float rms(const std::vector<float>& v, std::size_t from)
{
    double sum = 0;
    for (std::size_t i = from; i < v.size(); ++i)
        sum += double(v[i]) * v[i];
    return static_cast<float>(std::sqrt(sum / double(v.size() - from)));
}

// The loops take their bounds from a, so b needs at least as many channels and frames. A result of
// 0 means sample-exact equality.
float largestDifference(const Channels& a, const Channels& b)
{
    float d = 0;
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t i = 0; i < a[c].size(); ++i)
            d = std::max(d, std::fabs(a[c][i] - b[c][i]));
    return d;
}

} // namespace

TEST(DigitalEq, HasExactly149ParametersWithTheirNames)
{
    DigitalEq eq;
    EXPECT_EQ(DigitalEq::parameterCount, 149u);
    const auto& ids = DigitalEq::parameterIds();
    // Order matters: names[i] is compared with ids[i] below, first the 5 global parameters, then 9
    // fields for each band in turn, 5 + 16 * 9 = 149.
    std::vector<std::string> names{"StereoMode", "Transpose", "KeyTracking", "OverallGain", "GainScale"};
    const char* const fields[] = {"Enabled", "Visible", "Type", "Slope", "Channels", "Freq", "Q", "Gain", "Bandwidth"};
    for (int band = 1; band <= 16; ++band)
        for (const char* f : fields)
            names.push_back(f + std::to_string(band));
    ASSERT_EQ(names.size(), ids.size());
    std::set<unsigned> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), 149u);
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        EXPECT_EQ(ParameterRegistry::instance().getName(ids[i]), String(names[i].c_str())) << i;
        EXPECT_EQ(eq.getParameterIdByName(names[i].c_str()), ids[i]) << names[i];
    }
    // Index 5 + 9 * 15 + 8 = 148 is the last one: the ninth field of band 16.
    EXPECT_EQ(ParameterRegistry::instance().getDisplayName(ids[5 + 9 * 15 + 8]), String("Bandwidth 16"));
    EXPECT_EQ(ParameterRegistry::instance().getDisplayName(ids[0]), String("Stereo Mode"));
    // There is no band 17, and an unknown name gives id 0.
    EXPECT_EQ(eq.getParameterIdByName("Enabled17"), 0u);
    // The element may carry parameters beyond the equaliser's own 149, hence at least.
    EXPECT_GE(eq.getParameterCount(), 149u);
}

// A new element passes the signal; read from XML without band attributes every band is an
// enabled second-order low pass at 1 kHz, sixteen in series.
TEST(DigitalEq, ANewElementIsFlatAndXmlWithoutBandsGivesSixteenLowPasses)
{
    FilterUnderTest fresh("DigitalEq", {}, 44100.0f, 2);
    const Channels in = benchNoise(2, 2048, 9);
    EXPECT_EQ(largestDifference(fresh.rig.render(in, {}), in), 0.0f);

    std::unique_ptr<BasicProcessingElement> read = readDocument("DigitalEq", "<ZEQ4><DigitalEq/></ZEQ4>");
    ASSERT_NE(read, nullptr);
    for (int band = 1; band <= 16; ++band)
    {
        EXPECT_EQ(readValue(*read, "Enabled" + std::to_string(band)), 1.0);
        EXPECT_EQ(readValue(*read, "Type" + std::to_string(band)), 0.0);
        EXPECT_EQ(readValue(*read, "Slope" + std::to_string(band)), 1.0);
    }
    BenchRig rig(*read, 44100.0f, 1, 512);
    for (double hz : {300.0, 1000.0})
    {
        // Clears what still rings from the previous tone before the next measurement.
        read->reset();
        const std::complex<double> h = toneResponse(
            [&](float* b, std::size_t n)
            {
                // The rig works on whole channel sets, so the mono buffer is wrapped for the
                // render and the output copied back in place.
                const Channels out = rig.render(Channels{std::vector<float>(b, b + n)}, {});
                std::copy(out[0].begin(), out[0].end(), b);
            },
            hz / 44100.0, 32768, 8192);
        // Gains of filters in series add in dB: at 1 kHz sixteen times -3.01 is about -48.2 dB.
        EXPECT_NEAR(db(h), 16.0 * butterworthLowPassDb(hz, 1000, 44100), 0.05) << hz;
    }
}

TEST(DigitalEq, MidSideWithEveryBandDisabledGivesTheInputBack)
{
    FilterUnderTest t("DigitalEq", {{"StereoMode", 1}}, 48000.0f, 2);
    const Channels in = benchNoise(2, 4096, 4);
    // A small tolerance, since encoding and decoding both round even when no band filters in
    // between.
    EXPECT_LT(largestDifference(t.rig.render(in, {}), in), 1e-6f);
    // Twice the transform is the identity; once it is M and S.
    std::vector<float> l{1.0f, 0.5f}, r{1.0f, -0.5f};
    // The transform is (l + r) / √2 and (l - r) / √2, which makes it its own inverse. The pair 1,
    // 1 becomes √2 and 0; the pair 0.5, -0.5 becomes 0 and √2 / 2.
    DigitalEq::encodeMidSide(l.data(), r.data(), 2);
    EXPECT_NEAR(l[0], std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(r[0], 0.0f, 1e-6f);
    EXPECT_NEAR(l[1], 0.0f, 1e-6f);
    EXPECT_NEAR(r[1], std::sqrt(2.0f) / 2.0f, 1e-6f);
    // On three channels the mode does nothing.
    FilterUnderTest three("DigitalEq", {{"StereoMode", 1}}, 48000.0f, 3);
    const Channels in3 = benchNoise(3, 1024, 5);
    EXPECT_EQ(largestDifference(three.rig.render(in3, {}), in3), 0.0f);
}

TEST(DigitalEq, ABandOnTheSideFiltersOnlyTheSide)
{
    // Channels 2 means the side in mid/side mode and the right channel otherwise. The 1 kHz test
    // tone lies a decade above the 100 Hz cutoff, so whatever the band filters nearly disappears.
    const BenchValues values{{"StereoMode", 1}, {"Enabled1", 1}, {"Channels1", 2}, {"Freq1", 100}, {"Slope1", 7}};
    FilterUnderTest mid("DigitalEq", values, 48000.0f, 2);
    const Channels same = stereoSine(1000, 48000, 0.5f, 0.5f, 8192);
    EXPECT_LT(largestDifference(mid.rig.render(same, {}), same), 1e-5f);
    FilterUnderTest side("DigitalEq", values, 48000.0f, 2);
    const Channels opposite = stereoSine(1000, 48000, 0.5f, -0.5f, 8192);
    const Channels out = side.rig.render(opposite, {});
    EXPECT_LT(rms(out[0], 4096), 1e-4f);
    EXPECT_LT(rms(out[1], 4096), 1e-4f);
    // Left / right: Channels 2 filters the right channel only.
    FilterUnderTest right("DigitalEq", {{"Enabled1", 1}, {"Channels1", 2}, {"Freq1", 100}, {"Slope1", 7}}, 48000.0f, 2);
    const Channels lr = right.rig.render(same, {});
    // A sine of amplitude 0.5 has an RMS of 0.5 / √2, about 0.354: the left channel is untouched.
    EXPECT_NEAR(rms(lr[0], 4096), 0.5f / std::sqrt(2.0f), 1e-3f);
    EXPECT_LT(rms(lr[1], 4096), 1e-4f);
}

TEST(DigitalEq, GainScaleTurnsBoostsIntoCutsAndZeroMakesItFlat)
{
    const BenchValues peak{{"Enabled1", 1}, {"Type1", 6}, {"Gain1", 12}, {"OverallGain", 6}};
    for (double scale : {1.0, -1.0, 0.0, 0.5})
    {
        BenchValues v = peak;
        v.push_back({"GainScale", scale});
        FilterUnderTest t("DigitalEq", v, 44100.0f, 1);
        // The scale multiplies band gain and overall gain alike: (12 + 6) * -1 gives -18 dB at the
        // peak. At 20 Hz the peak has no effect and 6 * scale remains.
        EXPECT_NEAR(db(t.response(1000)), 18.0 * scale, 0.02) << scale;
        EXPECT_NEAR(db(t.response(20)), 6.0 * scale, 0.02) << scale;
    }
    FilterUnderTest flat("DigitalEq", {{"Enabled1", 1}, {"Type1", 4}, {"Gain1", 12}, {"Enabled2", 1}, {"Type2", 6},
                                       {"Gain2", -20}, {"OverallGain", 9}, {"GainScale", 0}},
                         44100.0f, 1);
    const Channels in = benchNoise(1, 4096, 8);
    EXPECT_LT(largestDifference(flat.rig.render(in, {}), in), 1e-5f);
}

TEST(DigitalEq, TransposeMovesEveryBandAndIsCappedBelowHalfTheRate)
{
    DigitalEq eq;
    State s(&eq);
    DigitalEq::Band b;
    b.freq = 20000.0f;
    s.transpose = 1.0f;
    // bandFrequency returns a fraction of the rate. One octave up from 20 kHz is 40 kHz, or 0.907,
    // which is capped at 0.499.
    EXPECT_DOUBLE_EQ(DigitalEq::bandFrequency(s, b, 44100.0f), 0.499);
    b.freq = 1000.0f;
    EXPECT_NEAR(DigitalEq::bandFrequency(s, b, 44100.0f), 2000.0 / 44100.0, 1e-7);
    b.freq = 10.0f;
    s.transpose = -10.0f;
    // Ten octaves down divide by 1024; there is no lower limit at 10 Hz here.
    EXPECT_NEAR(DigitalEq::bandFrequency(s, b, 44100.0f) * 44100.0, 10.0 / 1024.0, 1e-6);
    s.transpose = 0.0f;
    s.keyTracking = 1.0f;
    s.note = 72.0f;
    b.freq = 1000.0f;
    // Note 72 at full tracking doubles the frequency, so tracking counts from note 60.
    EXPECT_NEAR(DigitalEq::bandFrequency(s, b, 44100.0f), 2000.0 / 44100.0, 1e-7);

    FilterUnderTest t("DigitalEq", {{"Enabled1", 1}, {"Freq1", 500}, {"Transpose", 1}}, 44100.0f, 1);
    EXPECT_NEAR(db(t.response(1000)), -3.01, 0.01);
    FilterUnderTest high("DigitalEq", {{"Enabled1", 1}, {"Freq1", 20000}, {"Transpose", 1}, {"Slope1", 7}}, 44100.0f, 1);
    // The cap leaves the cutoff near 22 kHz, so 1 kHz passes unchanged.
    EXPECT_NEAR(db(high.response(1000)), 0.0, 0.02);
}

TEST(DigitalEq, ChannelsTextsFollowTheStereoModeAndTheBus)
{
    FilterUnderTest t("DigitalEq", {}, 44100.0f, 2);
    const unsigned id = t.element->getParameterIdByName("Channels3");
    const auto& d = ParameterRegistry::instance().findInt(id);
    EXPECT_EQ(d.valueToText(t.element.get(), 0), String("All"));
    EXPECT_EQ(d.valueToText(t.element.get(), 1), String("Left"));
    EXPECT_EQ(d.valueToText(t.element.get(), 2), String("Right"));
    // The descriptor receives the element and words the same values by its current StereoMode; no
    // render is needed in between.
    applyValues(*t.element, {{"StereoMode", 1}});
    EXPECT_EQ(d.valueToText(t.element.get(), 1), String("Middle"));
    EXPECT_EQ(d.valueToText(t.element.get(), 2), String("Side"));
}

TEST(DigitalEq, VisibleNeverRedesignsABandAndDisabledBandsKeepTheirFlag)
{
    FilterUnderTest t("DigitalEq", {{"Enabled1", 1}}, 44100.0f, 1);
    t.rig.render(benchNoise(1, 64, 1), {});
    State& s = sharedStateOf<State>(*t.element);
    EXPECT_FALSE(s.bands[0].dirty);
    // Band 2 is disabled, so its design stays pending until it is needed.
    EXPECT_TRUE(s.bands[1].dirty);
    applyValues(*t.element, {{"Visible1", 1}, {"OverallGain", 3}, {"StereoMode", 1}});
    t.rig.render(benchNoise(1, 64, 2), {});
    EXPECT_FALSE(s.bands[0].dirty);
    applyValues(*t.element, {{"Gain1", 3}});
    // Read before the next render, which would design the band and clear the flag.
    EXPECT_TRUE(s.bands[0].dirty);
}
