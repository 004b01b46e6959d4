// Magnitude responses of the equalisers and the tilt filter against their analytic designs,
// the neutral settings of the family, and buses wider than the twelve channels the effects hold.
#include "EqTestSupport.h"

#include "engine/effects/eq/EqBand.h"
#include "engine/effects/eq/ThreeBandEq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

// A given corner has its smallest w0 at 96 kHz, so that is where single-precision designs stray
// furthest and tolerance() allows the most.
constexpr float rates[] = {44100.0f, 48000.0f, 96000.0f};

// An effect's setting, its analytic response and the frequency between DC and Nyquist where the
// response is checked (a corner or a peak).
struct ResponseCase
{
    const char* key;
    BenchValues values;
    // Rate is an argument here and in probes because one case is run at every rate in the table
    // above.
    std::function<std::complex<double>(double hz, double rate)> expected;
    std::function<double(double rate)> probes; // the corner or peak in Hz
    double dcDb;                               // the closed-form gain at DC
    double nyquistDb;                          // and at Nyquist
    double floatCorner = 0.0;                  // lowest corner of a single-precision design, Hz
};

// How far a single-precision cookbook design may lie from the double one: cos(w0) keeps fewer
// significant digits of 1 - cos(w0) the lower the corner, about eps / (w0^2 / 2) of it.
double tolerance(const ResponseCase& c, double rate)
{
    // Cases that leave floatCorner at 0, the first-order shelves and the tilt, get the flat 0.02
    // dB.
    if (c.floatCorner <= 0.0)
        return 0.02;
    // The allowance grows with the inverse square of w0. An 80 Hz corner at 44.1 kHz has w0 =
    // 0.0114 and is allowed about 0.06 dB, while 20 Hz at 96 kHz has w0 = 0.00131 and is allowed
    // about 2.8 dB.
    const double w0 = 2.0 * M_PI * c.floatCorner / rate;
    return 0.02 + 4.8e-6 / (w0 * w0);
}

double read(const BenchValues& v, const char* name, double otherwise)
{
    // A setting missing from the list yields the caller's fallback. The element under test then
    // runs on its own default, so the fallbacks in cases() must equal the effects' defaults or the
    // analytic design describes another filter.
    for (const BenchValue& x : v)
        if (x.name == name)
            return x.value;
    return otherwise;
}

std::vector<ResponseCase> cases()
{
    // The lambdas stored here capture by copy, since they are called after this function and its
    // loop variables are gone.
    std::vector<ResponseCase> out;
    const BenchValues twoBand[] = {
        {{"LowFreq", 80}, {"LowGain", 24}, {"HighFreq", 10000}, {"HighGain", -24}},
        {{"LowFreq", 1200}, {"LowGain", -12}, {"HighFreq", 4000}, {"HighGain", 12}},
        {{"LowFreq", 20}, {"LowGain", 6}, {"HighFreq", 20000}, {"HighGain", 6}},
    };
    for (const BenchValues& v : twoBand)
    {
        const double lf = read(v, "LowFreq", 80), lg = read(v, "LowGain", 0);
        const double hf = read(v, "HighFreq", 10000), hg = read(v, "HighGain", 0);
        // Each setting goes in twice with the same design, probed first at the low corner and then
        // at the high one. The low shelf is flat at Nyquist and the high shelf at DC, so lg and hg
        // are the exact gains at the two ends.
        out.push_back({"TwoBandEq", v,
                       [=](double hz, double rate)
                       { return lowShelf(lf, lg, rate).at(hz, rate) * highShelf(hf, hg, rate).at(hz, rate); },
                       [=](double) { return lf; }, lg, hg, lf});
        // The probe is held to 0.45 of the rate to stay clear of Nyquist: a 20 kHz corner at 44.1
        // kHz is checked at 19845 Hz instead.
        out.push_back({"TwoBandEq", v,
                       [=](double hz, double rate)
                       { return lowShelf(lf, lg, rate).at(hz, rate) * highShelf(hf, hg, rate).at(hz, rate); },
                       [=](double rate) { return std::min(hf, 0.45 * rate); }, lg, hg, lf});
    }
    const BenchValues threeBand[] = {
        {{"LowGain", 24}, {"MidGain", 18}, {"MidFreq", 1000}, {"MidQ", 0}, {"HighGain", -24}},
        {{"MidGain", -18}, {"MidFreq", 12000}, {"MidQ", 1}},
        {{"LowGain", -6}, {"MidGain", 9}, {"MidFreq", 120}, {"MidQ", 0.5}, {"HighGain", 3}},
    };
    for (const BenchValues& v : threeBand)
    {
        const double lg = read(v, "LowGain", 0), mf = read(v, "MidFreq", 2500), mg = read(v, "MidGain", 0);
        // MidQ runs from 0 to 1 and gives a Q from 0.5 to 4.5. The shelves around the peak are
        // fixed at 80 Hz and 10 kHz, and the peak adds nothing at DC or Nyquist, so the end gains
        // are those of the shelves.
        const double q = (1.0 + 8.0 * read(v, "MidQ", 0)) / 2.0, hg = read(v, "HighGain", 0);
        out.push_back({"ThreeBandEq", v,
                       [=](double hz, double rate)
                       {
                           return lowShelf(80, lg, rate).at(hz, rate) * peak(mf, mg, q, rate).at(hz, rate) *
                                  highShelf(10000, hg, rate).at(hz, rate);
                       },
                       [=](double) { return mf; }, lg, hg, std::min(80.0, mf)});
    }
    const BenchValues shelves[] = {
        {{"GainLow", 12}},
        {{"GainMid", 6}},
        {{"GainLow", -24}, {"GainMid", 12}, {"GainHigh", 24}, {"FreqLowMid", 20}, {"FreqMidHigh", 20000}},
        {{"GainLow", 3}, {"GainMid", -9}, {"GainHigh", -24}, {"FreqLowMid", 1000}, {"FreqMidHigh", 2000}},
    };
    for (const BenchValues& v : shelves)
    {
        // The mid gain scales the whole band and each shelf carries its difference from it. With
        // GainLow 3 and GainMid -9 the low shelf rises by 12 dB at DC, and -9 + 12 gives the 3 dB
        // expected there. The probe is the geometric mean of the two corners, about 894 Hz for 200
        // and 4000.
        const double gl = read(v, "GainLow", 0), gm = read(v, "GainMid", 0), gh = read(v, "GainHigh", 0);
        const double f1 = read(v, "FreqLowMid", 200), f2 = read(v, "FreqMidHigh", 4000);
        auto g = [](double d) { return std::pow(10.0, d / 20.0); };
        out.push_back({"ThreeBandShelves", v,
                       [=](double hz, double rate)
                       {
                           // The normalised corner is rounded in float step by step and widened
                           // afterwards, so this rounding is part of the design being compared.
                           // Computing it in double would shift the corner slightly.
                           const double x1 = static_cast<float>(1.0f / static_cast<float>(rate) * static_cast<float>(f1));
                           const double x2 = static_cast<float>(1.0f / static_cast<float>(rate) * static_cast<float>(f2));
                           return g(gm) * firstOrderShelf(x1, g(gl) / g(gm), 1.0).at(hz, rate) *
                                  firstOrderShelf(x2, 1.0, g(gh) / g(gm)).at(hz, rate);
                       },
                       [=](double rate) { return std::min(std::sqrt(f1 * f2), 0.45 * rate); }, gl, gh});
    }
    const BenchValues tilts[] = {{{"Tilt", 6}, {"Freq", 1000}}, {{"Tilt", -6}, {"Freq", 200}}, {{"Tilt", 3}, {"Freq", 20000}}};
    for (const BenchValues& v : tilts)
    {
        const double t = read(v, "Tilt", 0), pivot = read(v, "Freq", 1000);
        // The exponent is formed in float and the power taken in double. A tilt of 6 gives g of
        // about 1.995, used as 1 / g at DC and g at Nyquist, hence -6 dB and +6 dB at the ends.
        const double g = std::pow(10.0, static_cast<float>(t) * 0.05f);
        out.push_back({"Tilt", v,
                       [=](double hz, double rate)
                       { return firstOrderShelf(static_cast<double>(static_cast<float>(pivot)) / rate, 1.0 / g, g).at(hz, rate); },
                       [=](double rate) { return std::min(pivot, 0.45 * rate); }, -t, t});
    }
    return out;
}

std::string label(const ResponseCase& c, float rate)
{
    // The rate is cast to int so that it prints as 44100 without decimals.
    std::string s = std::string(c.key) + " at " + std::to_string(static_cast<int>(rate)) + " Hz:";
    for (const BenchValue& v : c.values)
        s += " " + v.name + "=" + std::to_string(v.value);
    return s;
}

} // namespace

TEST(EqResponses, ImpulseResponseSpectraMatchTheAnalyticDesigns)
{
    registerEffectTypes();
    for (const ResponseCase& c : cases())
        for (float rate : rates)
        {
            const std::string where = label(c, rate);
            // A new element for each rate starts with empty histories, which an impulse response
            // needs.
            FilterUnderTest t(c.key, c.values, rate, 2);
            // Order 16 renders 65536 samples, giving bins 0.73 Hz apart at 48 kHz. The response
            // has to die away within that length, or cutting it off would show up as an error in
            // the spectrum.
            const ImpulseSpectrum s(t, 16);
            const std::size_t probe = s.binOf(c.probes(rate));
            const double allowed = tolerance(c, rate);
            for (std::size_t bin : {std::size_t(0), probe, s.nyquist()})
            {
                // The design is evaluated at the bin's own frequency, not at the probe's. At 48
                // kHz a probe of 80 Hz falls on bin 109, which is 79.83 Hz.
                const double hz = s.hzOf(bin);
                const double got = db(s.at(bin));
                const double want = db(c.expected(hz, rate));
                EXPECT_NEAR(got, want, allowed) << where << ", bin at " << hz << " Hz";
                // This reports every deviation beyond the flat 0.02 dB, including those the wider
                // tolerance accepts, so a passing run still shows where single precision pulls
                // away.
                if (std::fabs(got - want) > 0.02)
                    std::printf("%s: %.2f Hz measured %.3f dB, designed in double %.3f dB\n", where.c_str(), hz, got,
                                want);
            }
            // The ends in closed form: the shelves reach their gains exactly there.
            EXPECT_NEAR(db(s.at(0)), c.dcDb, allowed) << where << " at DC";
            EXPECT_NEAR(db(s.at(s.nyquist())), c.nyquistDb, allowed) << where << " at Nyquist";
        }
}

TEST(EqResponses, ThePeakSitsAtItsFrequencyAndNarrowsWithMidQ)
{
    registerEffectTypes();
    for (float rate : rates)
    {
        double width[2] = {};
        for (int q = 0; q < 2; ++q)
        {
            FilterUnderTest t("ThreeBandEq", {{"MidGain", 18}, {"MidFreq", 1000}, {"MidQ", q}}, rate, 1);
            const ImpulseSpectrum s(t, 16);
            const std::size_t centre = s.binOf(1000.0);
            // The 0.1 dB leaves room for the nearest bin missing the centre, for example 999.76 Hz
            // at 48 kHz.
            EXPECT_NEAR(db(s.at(centre)), 18.0, 0.1) << rate << " MidQ " << q;
            // Bins above the half-gain (9 dB) level around the centre.
            std::size_t above = 0;
            // The shelves stay at 0 dB, so the bins above 9 dB form one run around the peak and
            // their count, turned into Hz, is its width.
            for (std::size_t k = 1; k < s.nyquist(); ++k)
                above += db(s.at(k)) > 9.0 ? 1 : 0;
            width[q] = s.hzOf(above);
        }
        // Q rises ninefold, from 0.5 to 4.5. Asking for a factor of five leaves a margin for the
        // warping of the frequency axis.
        EXPECT_LT(width[1], width[0] / 5.0) << rate << ": Q 4.5 is not narrower than Q 0.5";
    }
}

TEST(EqResponses, NeutralSettingsPassTheInputExactly)
{
    registerEffectTypes();
    // Gains stay at their neutral defaults while frequencies and Q move away from theirs, so
    // neither may colour the signal. The ZeqFilter cutoff of 0.0005 is not quite zero, so the
    // filter has to be off in a small zone around it.
    const struct
    {
        const char* key;
        BenchValues values;
    } neutral[] = {
        {"TwoBandEq", {{"LowFreq", 300}, {"HighFreq", 7000}}},
        {"ThreeBandShelves", {{"FreqLowMid", 50}, {"FreqMidHigh", 9000}}},
        {"ThreeBandEq", {{"MidFreq", 700}, {"MidQ", 0.7}}},
        {"DoubleDrive", {}},
        {"ZeqFilter", {{"Cutoff", 0.0005}, {"Q", 1}}},
        {"FxFilter", {{"LowQ", 1}, {"HighQ", 1}}},
        {"Tilt", {{"Freq", 333}}},
    };
    for (const auto& n : neutral)
        for (float rate : rates)
            for (unsigned width : {1u, 2u, 12u})
            {
                FilterUnderTest t(n.key, n.values, rate, width);
                const Channels in = benchNoise(width, 4096, 21);
                // The comparison is exact, so the pass-through must hold for single samples and
                // odd block lengths as well as for full blocks.
                const unsigned blocks[] = {1, 7, 32, 512};
                EXPECT_EQ(t.rig.render(in, blocks), in) << n.key << " at " << rate << " on " << width;
            }
}

TEST(EqResponses, ABusWiderThanTwelveChannelsFiltersTwelveAndPassesTheRest)
{
    registerEffectTypes();
    // Every entry must audibly change its input, or the inequality check below fails. BigMuffTone
    // and ToneStack do so at their defaults and need no values.
    const struct
    {
        const char* key;
        BenchValues values;
    } effects[] = {
        {"TwoBandEq", {{"LowGain", 12}, {"HighGain", -12}}},
        {"ThreeBandShelves", {{"GainLow", 12}}},
        {"ThreeBandEq", {{"MidGain", 12}}},
        {"DoubleDrive", {{"PreDrive", 1}, {"LowFreq", -0.5}, {"HighFreq", 0.5}}},
        {"BigMuffTone", {}},
        {"ToneStack", {}},
        {"ZeqFilter", {{"Cutoff", -0.4}}},
        {"FxFilter", {{"LowFreq", -0.4}, {"HighFreq", 0.3}}},
        {"Tilt", {{"Tilt", 6}}},
    };
    for (const auto& e : effects)
    {
        FilterUnderTest wide(e.key, e.values, 48000.0f, 16);
        FilterUnderTest mono(e.key, e.values, 48000.0f, 1);
        const Channels in = benchNoise(16, 2048, 5);
        const unsigned blocks[] = {7, 512, 32};
        const Channels out = wide.rig.render(in, blocks);
        for (unsigned c = 0; c < 16; ++c)
        {
            // Channels 12 to 15 must come out bit for bit as they went in.
            if (c >= 12)
            {
                EXPECT_EQ(out[c], in[c]) << e.key << ": channel " << c << " was changed";
                continue;
            }
            EXPECT_NE(out[c], in[c]) << e.key << ": channel " << c << " was not filtered";
            // Each filtered channel is compared with a new one-channel element given the same
            // samples and block lengths. Exact equality shows that the channels keep separate
            // histories and that bus width does not alter the arithmetic.
            FilterUnderTest alone(e.key, e.values, 48000.0f, 1);
            EXPECT_EQ(alone.rig.render(Channels{in[c]}, blocks)[0], out[c]) << e.key << ": channel " << c;
        }
        EXPECT_EQ(wide.rig.arenaFailures + wide.rig.allocationFailures, 0) << e.key;
    }
}

TEST(EqResponses, TheShelfAmplitudeAndThePeakQFollowTheirFormulas)
{
    // A = 10^(dB / 40): full gain is 10^0.6.
    EXPECT_NEAR(EqBand::amplitude(24.0f), 3.98107171, 2e-6);
    // A cut is the inverse of the boost. A shelf's end gain is A squared: 3.981 squared is 15.85,
    // which is 24 dB.
    EXPECT_NEAR(EqBand::amplitude(-24.0f), 1.0 / 3.98107171, 2e-7);
    // This must be exactly 1, since any rounding here would keep a band at 0 dB from passing its
    // input unchanged.
    EXPECT_EQ(EqBand::amplitude(0.0f), 1.0f);
    // Q = (1 + 8 MidQ) / 2.
    const struct
    {
        // MidQ 0.25 gives (1 + 2) / 2 = 1.5. All four results are exact in float.
        float midQ, q;
    } rows[] = {{0.0f, 0.5f}, {1.0f, 4.5f}, {0.5f, 2.5f}, {0.25f, 1.5f}};
    for (const auto& r : rows)
    {
        EXPECT_EQ(EqBand::peakQ(r.midQ), r.q) << r.midQ;
        // The band's alpha is sin(w0) / (2 Q).
        EqBand band(1000.0f);
        // The rate, shape and amplitude must be set before makePeak, which computes the
        // coefficients from them.
        band.sampleRate = 48000.0f;
        band.shape = r.midQ;
        band.A = EqBand::amplitude(18.0f);
        band.makePeak();
        const Section2 want = peak(1000.0, 18.0, r.q, 48000.0);
        // These coefficients carry alpha in their numerators, so a wrong Q shows here: at 1 kHz
        // and 48 kHz alpha is 0.1305 for Q 0.5 and 0.0145 for Q 4.5.
        EXPECT_NEAR(band.b0, want.b0, 2e-6) << r.midQ;
        EXPECT_NEAR(band.b2, want.b2, 2e-6) << r.midQ;
        EXPECT_NEAR(band.a2, want.a2, 2e-6) << r.midQ;
    }
    // The peak at 0 dB passes unchanged whatever its frequency and shape: b0 = 1, b1 = a1, b2 = a2.
    for (float shape : {0.0f, 0.3f, 1.0f})
        for (float hz : {120.0f, 2500.0f, 12000.0f})
        {
            EqBand band(hz);
            band.sampleRate = 44100.0f;
            band.shape = shape;
            // A is left as the constructor set it, so that starting value has to stand for 0 dB.
            band.makePeak();
            // With A = 1 the terms alpha A and alpha / A are equal, so numerator and denominator
            // match. The checks are exact because even a last-digit difference would change the
            // signal.
            EXPECT_EQ(band.b0, 1.0f);
            EXPECT_EQ(band.b1, band.a1);
            EXPECT_EQ(band.b2, band.a2);
        }
}
