/*
 * Checks a filter design of seven types (four passes, two shelves and a peak) against closed-form
 * analog magnitudes. A design is a list of biquads plus an optional first-order section, and its
 * response is the product of them all. Test points are chosen on the analog axis relative to the
 * design frequency and mapped to digital frequencies through the bilinear tangent, so both sides
 * are compared at the same place. Other tests cover section counts, pole positions and the
 * identity given for unsupported input, where a new design must replace what the record held.
 */
#include "engine/dsp/filters/DigitalFilterDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

using namespace zeq;

namespace
{

using cd = std::complex<double>;

// The response of the whole design at the normalised frequency f.
cd designResponse(const DigitalFilterDesign& d, double f)
{
    // This is the one-sample delay z^-1. The biquads carry no leading denominator value, which is
    // taken as 1 below.
    const cd z1 = std::polar(1.0, -2.0 * M_PI * f);
    cd h = 1.0;
    for (const BiquadCoeffs& c : d)
        h *= (c.b0 + z1 * (c.b1 + z1 * c.b2)) / (1.0 + z1 * (c.a1 + z1 * c.a2));
    // The single real pole of an odd order is kept outside the list, so looping over the biquads
    // alone would miss it. The casts give the operators of std::complex<double> the double
    // operands they require.
    if (d.hasFirstOrder)
        h *= (double(d.firstOrder.b0) + double(d.firstOrder.b1) * z1) / (1.0 + double(d.firstOrder.a1) * z1);
    return h;
}

// A magnitude of 0 gives minus infinity, which still compares correctly against the limits in the
// tests.
double dbOf(double magnitude)
{
    return 20.0 * std::log10(magnitude);
}

// The analog prototypes at the frequency x relative to the design frequency, for the Butterworth
// spread (Q = 1/sqrt 2): |H|^2 = 1 / (1 + X^2N) for the passes, with X = x for the low pass, 1/x
// for the high pass, (x - 1/x) / W for the band pass and its reciprocal for the notch; the shelves
// and the peak are t (t + X^2N) / (1 + t X^2N) in |H|^2 with t the full linear gain.
double prototype(int type, int order, double x, double gainDb, double bandwidth)
{
    // The bandwidth is in octaves. For 1 octave W is 1.4142 - 0.7071 = 0.7071, which makes X
    // exactly 1 at the upper edge x = sqrt 2 and -1 at the lower.
    const double W = std::pow(2.0, bandwidth / 2.0) - std::pow(2.0, -bandwidth / 2.0);
    double X = x;
    if (type == DigitalFilterDesign::BandPass || type == DigitalFilterDesign::Notch || type == DigitalFilterDesign::Peak)
        X = (x - 1.0 / x) / W;
    // At the centre of a notch X is 0, so the reciprocal is infinite and the magnitude below
    // correctly becomes 0.
    if (type == DigitalFilterDesign::HighPass || type == DigitalFilterDesign::Notch || type == DigitalFilterDesign::HighShelf)
        X = 1.0 / X;
    // The absolute value drops the sign that X has below the centre frequency; the power is even
    // anyway.
    const double o = std::pow(std::fabs(X), 2.0 * order);
    // Relies on the numbering of the types: the four passes come first, the shelves and the peak
    // after Notch.
    if (type <= DigitalFilterDesign::Notch)
        return 1.0 / std::sqrt(1.0 + o);
    // With X at 1 the expression under the root reduces to t, so the magnitude is sqrt t, half the
    // gain in dB. X = 0 gives the full gain and a large X gives 1.
    const double t = std::pow(10.0, gainDb / 20.0);
    return std::sqrt(t * (t + o) / (1.0 + t * o));
}

// The analog frequency (relative to the design frequency) that the bilinear map prewarped to fn
// sends the digital frequency f to.
double warped(double f, double fn)
{
    return std::tan(M_PI * f) / std::tan(M_PI * fn);
}

// The digital frequency at the analog frequency x relative to the design frequency.
double unwarped(double x, double fn)
{
    // The inverse of warped: for a positive x the result stays below 0.5 however large x is.
    return std::atan(x * std::tan(M_PI * fn)) / M_PI;
}

// These orders yield real filters. Those left out, such as 5, 7 and 10, give the identity in a
// later test.
const int allOrders[] = {1, 2, 3, 4, 6, 8, 12, 16};
const int tableOrders[] = {1, 2, 3, 4, 8, 16};

// One row of the prototype comparison, with the gain in dB and the bandwidth in octaves.
struct ResponseCase
{
    int type;
    double gainDb;
    double bandwidth;
};

// The passes ignore the gain and the types without a centre ignore the bandwidth, so those columns
// hold neutral values there.
const ResponseCase responseCases[] = {
    {DigitalFilterDesign::LowPass, 0, 1},     {DigitalFilterDesign::HighPass, 0, 1},
    {DigitalFilterDesign::BandPass, 0, 1},    {DigitalFilterDesign::BandPass, 0, 2.5},
    {DigitalFilterDesign::Notch, 0, 1},       {DigitalFilterDesign::Notch, 0, 0.3},
    {DigitalFilterDesign::LowShelf, 6, 1},    {DigitalFilterDesign::LowShelf, -18, 1},
    {DigitalFilterDesign::HighShelf, 12, 1},  {DigitalFilterDesign::HighShelf, -6, 1},
    {DigitalFilterDesign::Peak, 12, 1},       {DigitalFilterDesign::Peak, -9, 0.5},
    {DigitalFilterDesign::Peak, 24, 3},
};

} // namespace

// Every type and order against its analog prototype through the bilinear map, at several rates.
TEST(DigitalFilterDesign, MagnitudeFollowsThePrototypeThroughTheBilinearMap)
{
    // The ratios apply to the analog axis, so even 8 times the design frequency maps to a point
    // under Nyquist.
    const double ratios[] = {0.1, 0.3, 0.6, 0.85, 1.0, 1.2, 1.7, 3.0, 8.0};
    const double designs[][2] = {{1000, 44100}, {5000, 48000}, {300, 96000}, {12000, 44100}};
    double worst = 0.0;
    for (const ResponseCase& rc : responseCases)
        for (int order : tableOrders)
            for (const auto& fr : designs)
            {
                const double fn = fr[0] / fr[1];
                DigitalFilterDesign d;
                // The arguments after the order are the normalised frequency, the gain in dB, Q
                // and the bandwidth in octaves. This Q gives the Butterworth spread that the
                // prototype assumes.
                DigitalFilterDesign::design(d, rc.type, order, fn, rc.gainDb, 0.70710677, rc.bandwidth);
                for (double x : ratios)
                {
                    const double f = unwarped(x, fn);
                    // Warping f back returns x up to rounding, so the expected value belongs to
                    // the very frequency at which the design is evaluated.
                    const double want = prototype(rc.type, order, warped(f, fn), rc.gainDb, rc.bandwidth);
                    const double got = std::abs(designResponse(d, f));
                    // Far down in the stop band tiny absolute errors become large in dB, so it is
                    // enough that the design is also very low. This branch also takes the notch
                    // centre, where the expected level is minus infinity.
                    if (dbOf(want) < -90.0)
                    {
                        EXPECT_LT(dbOf(got), -85.0) << rc.type << " order " << order << " x " << x;
                        continue;
                    }
                    const double err = std::fabs(dbOf(got) - dbOf(want));
                    // Points in the deep stop band have already been skipped, so they do not enter
                    // the printed maximum.
                    worst = std::max(worst, err);
                    EXPECT_LT(err, 0.01) << "type " << rc.type << " order " << order << " fn " << fn << " x " << x
                                         << " got " << dbOf(got) << " want " << dbOf(want);
                }
            }
    std::printf("largest deviation from the prototypes: %.2e dB\n", worst);
}

// The magnitude of the low and high pass at the design frequency equals Q.
TEST(DigitalFilterDesign, PassesHaveTheMagnitudeQAtTheDesignFrequency)
{
    const double qs[] = {0.5, 0.70710677, 2.0, 5.0, 0.1};
    const int orders[] = {2, 4, 6, 8, 12, 16};
    for (int type : {DigitalFilterDesign::LowPass, DigitalFilterDesign::HighPass})
        for (int order : orders)
            for (double q : qs)
                for (double fn : {1000.0 / 44100.0, 0.3})
                {
                    DigitalFilterDesign d;
                    DigitalFilterDesign::design(d, type, order, fn, 0, q, 1);
                    // The tolerance scales with Q, so 0.1 and 5 are held to the same relative
                    // accuracy.
                    EXPECT_NEAR(std::abs(designResponse(d, fn)), q, 1e-6 * q)
                        << "type " << type << " order " << order << " q " << q;
                }
    // The same property in dB: Q = 0.7071 is -3.01 dB and Q = 2 is 6.02 dB.
    DigitalFilterDesign d;
    DigitalFilterDesign::design(d, DigitalFilterDesign::LowPass, 2, 0.1, 0, 0.70710677, 1);
    EXPECT_NEAR(dbOf(std::abs(designResponse(d, 0.1))), -3.01, 0.005);
    DigitalFilterDesign::design(d, DigitalFilterDesign::HighPass, 8, 0.1, 0, 2.0, 1);
    EXPECT_NEAR(dbOf(std::abs(designResponse(d, 0.1))), 6.02, 0.005);
    // An odd order, which the loops above leave out. It is checked with the Butterworth Q.
    DigitalFilterDesign::design(d, DigitalFilterDesign::LowPass, 3, 0.1, 0, 0.70710677, 1);
    EXPECT_NEAR(dbOf(std::abs(designResponse(d, 0.1))), -3.01, 0.005);
}

// Back through the bilinear map, each pole pair of a section is s^2 + B s + A of the prototype.
TEST(DigitalFilterDesign, ButterworthPairsOfOrderTwoAndFour)
{
    const double fn = 0.05;
    // The constant of the bilinear map that places the design frequency at s = j. For 0.05 it is
    // about 6.314.
    const double K = 1.0 / std::tan(M_PI * fn);
    // Solves a section's denominator for its digital poles, maps both to the analog plane and
    // rebuilds the polynomial from them: B is minus their sum and A their product. The imaginary
    // parts of a conjugate pair cancel.
    auto analogPair = [&](const BiquadCoeffs& c)
    {
        // Poles of z^2 + a1 z + a2 mapped by s = K (z - 1) / (z + 1).
        const cd disc = std::sqrt(cd(c.a1 * c.a1 - 4.0 * c.a2, 0.0));
        const cd z1 = (-c.a1 + disc) / 2.0, z2 = (-c.a1 - disc) / 2.0;
        const cd s1 = K * (z1 - 1.0) / (z1 + 1.0), s2 = K * (z2 - 1.0) / (z2 + 1.0);
        return std::pair<double, double>{-(s1 + s2).real(), (s1 * s2).real()};
    };
    DigitalFilterDesign d;
    DigitalFilterDesign::design(d, DigitalFilterDesign::LowPass, 2, fn, 0, 0.70710677, 1);
    ASSERT_EQ(d.size(), 1u);
    // For a single pair B is 1/Q, here sqrt 2.
    EXPECT_NEAR(analogPair(d[0]).first, 1.4142, 1e-4);
    EXPECT_NEAR(analogPair(d[0]).second, 1.0, 1e-9);
    DigitalFilterDesign::design(d, DigitalFilterDesign::LowPass, 4, fn, 0, 0.70710677, 1);
    ASSERT_EQ(d.size(), 2u);
    // The damping values are 2 cos 22.5 and 2 cos 67.5 degrees. The more strongly damped pair
    // comes first, the reverse of the order that BiquadCascade uses.
    EXPECT_NEAR(analogPair(d[0]).first, 1.8478, 1e-4);
    EXPECT_NEAR(analogPair(d[1]).first, 0.7654, 1e-4);
    EXPECT_NEAR(analogPair(d[0]).second, 1.0, 1e-9);
    EXPECT_NEAR(analogPair(d[1]).second, 1.0, 1e-9);
}

TEST(DigitalFilterDesign, ShelvesReachHalfTheGainAtTheDesignFrequencyAndAllOfItFarAway)
{
    const double fn = 2000.0 / 48000.0;
    for (int order : allOrders)
        for (double gain : {6.0, -15.0, 30.0})
        {
            DigitalFilterDesign low, high;
            DigitalFilterDesign::design(low, DigitalFilterDesign::LowShelf, order, fn, gain, 0.70710677, 1);
            DigitalFilterDesign::design(high, DigitalFilterDesign::HighShelf, order, fn, gain, 0.70710677, 1);
            // Half the gain is meant in dB: a shelf of -15 dB sits at -7.5 dB here, whatever the
            // order.
            EXPECT_NEAR(dbOf(std::abs(designResponse(low, fn))), gain / 2, 0.01) << order;
            EXPECT_NEAR(dbOf(std::abs(designResponse(high, fn))), gain / 2, 0.01) << order;
            // So close to f = 0 even the gentle slope of order 1 has reached its final level.
            EXPECT_NEAR(dbOf(std::abs(designResponse(low, 1e-7))), gain, 0.01) << order;
            EXPECT_NEAR(dbOf(std::abs(designResponse(low, 0.5))), 0.0, 0.01) << order;
            // Nyquist corresponds to analog infinity, so the high shelf shows its full gain there
            // and the low shelf shows none.
            EXPECT_NEAR(dbOf(std::abs(designResponse(high, 0.5))), gain, 0.01) << order;
            EXPECT_NEAR(dbOf(std::abs(designResponse(high, 1e-7))), 0.0, 0.01) << order;
        }
}

TEST(DigitalFilterDesign, PeakBandPassAndNotchAtTheCentreAndTheBandEdges)
{
    const double fn = 1000.0 / 48000.0;
    // Half an octave either side, on the prewarped analog axis.
    const double below = unwarped(std::pow(2.0, -0.5), fn), above = unwarped(std::pow(2.0, 0.5), fn);
    for (int order : allOrders)
    {
        DigitalFilterDesign peak, band, notch;
        DigitalFilterDesign::design(peak, DigitalFilterDesign::Peak, order, fn, 12, 0.70710677, 1);
        DigitalFilterDesign::design(band, DigitalFilterDesign::BandPass, order, fn, 0, 0.70710677, 1);
        DigitalFilterDesign::design(notch, DigitalFilterDesign::Notch, order, fn, 0, 0.70710677, 1);
        EXPECT_NEAR(dbOf(std::abs(designResponse(peak, fn))), 12.0, 0.01) << order;
        // At the edges X is 1 or -1, and no power changes that magnitude, so the result is half
        // the peak gain for every order.
        EXPECT_NEAR(dbOf(std::abs(designResponse(peak, below))), 6.0, 0.05) << order;
        EXPECT_NEAR(dbOf(std::abs(designResponse(peak, above))), 6.0, 0.05) << order;
        EXPECT_NEAR(dbOf(std::abs(designResponse(band, fn))), 0.0, 0.01) << order;
        // For the same reason the band pass has 1 / (1 + 1) in power at its edges, which is -3.01
        // dB.
        EXPECT_NEAR(dbOf(std::abs(designResponse(band, below))), -3.01, 0.01) << order;
        EXPECT_NEAR(dbOf(std::abs(designResponse(band, above))), -3.01, 0.01) << order;
        // Compared as a plain magnitude, since the level in dB at an exact zero is not finite.
        EXPECT_LT(std::abs(designResponse(notch, fn)), 1e-6) << order;
        EXPECT_NEAR(dbOf(std::abs(designResponse(notch, 1e-6))), 0.0, 0.01) << order;
    }
}

TEST(DigitalFilterDesign, SectionCountsByTypeAndOrder)
{
    // Expected layout of a design, with sections counting the biquads and leaving out the
    // first-order part.
    struct Row
    {
        int type, order;
        std::size_t sections;
        bool firstOrder;
    };
    // The band types double the order of the prototype, so order N takes N biquads and no
    // first-order section. The other types take N / 2 biquads and put an odd pole in the
    // first-order section: order 3 gives one biquad plus that section for a low pass, but three
    // biquads for a peak.
    const Row rows[] = {
        {DigitalFilterDesign::LowPass, 1, 0, true},    {DigitalFilterDesign::HighPass, 1, 0, true},
        {DigitalFilterDesign::LowShelf, 1, 0, true},   {DigitalFilterDesign::HighShelf, 1, 0, true},
        {DigitalFilterDesign::BandPass, 1, 1, false},  {DigitalFilterDesign::Notch, 1, 1, false},
        {DigitalFilterDesign::Peak, 1, 1, false},      {DigitalFilterDesign::LowPass, 3, 1, true},
        {DigitalFilterDesign::Peak, 3, 3, false},      {DigitalFilterDesign::LowPass, 16, 8, false},
        {DigitalFilterDesign::HighShelf, 16, 8, false}, {DigitalFilterDesign::BandPass, 16, 16, false},
        {DigitalFilterDesign::Notch, 16, 16, false},   {DigitalFilterDesign::Peak, 16, 16, false},
        {DigitalFilterDesign::Peak, 12, 12, false},    {DigitalFilterDesign::LowPass, 6, 3, false},
    };
    for (const Row& r : rows)
    {
        DigitalFilterDesign d;
        DigitalFilterDesign::design(d, r.type, r.order, 0.1, 6, 0.70710677, 1);
        EXPECT_EQ(d.size(), r.sections) << r.type << " " << r.order;
        EXPECT_EQ(d.hasFirstOrder, r.firstOrder) << r.type << " " << r.order;
    }
}

// Orders outside the design, and types outside 0..6, give the identity, and a design replaces
// whatever the record held.
TEST(DigitalFilterDesign, UnsupportedOrdersAndTypesGiveTheIdentity)
{
    DigitalFilterDesign d;
    for (int order : {0, 5, 7, 9, 10, 11, 13, 14, 15, 17, 32, -1})
    {
        // Fills the record with 16 sections first, so that an empty result proves the refused
        // design cleared it.
        DigitalFilterDesign::design(d, DigitalFilterDesign::Peak, 16, 0.1, 6, 1, 1);
        ASSERT_EQ(d.size(), 16u);
        DigitalFilterDesign::design(d, DigitalFilterDesign::LowPass, order, 0.1, 0, 0.70710677, 1);
        EXPECT_TRUE(d.empty()) << order;
        EXPECT_FALSE(d.hasFirstOrder) << order;
    }
    // An order 3 low pass sets the first-order flag, so the refused type after it has to clear the
    // flag as well as the list.
    DigitalFilterDesign::design(d, DigitalFilterDesign::LowPass, 3, 0.1, 0, 0.70710677, 1);
    EXPECT_TRUE(d.hasFirstOrder);
    DigitalFilterDesign::design(d, 7, 3, 0.1, 0, 0.70710677, 1);
    EXPECT_TRUE(d.empty());
    EXPECT_FALSE(d.hasFirstOrder);
    DigitalFilterDesign::design(d, -1, 2, 0.1, 0, 0.70710677, 1);
    EXPECT_TRUE(d.empty());
}

// Q = 1/2 makes the band pass, notch and peak pairs critically damped: their two conjugate pole
// pairs coincide and must still be split one conjugate pair per section.
TEST(DigitalFilterDesign, CriticallyDampedBandPairsStayStable)
{
    for (int type : {DigitalFilterDesign::BandPass, DigitalFilterDesign::Notch, DigitalFilterDesign::Peak})
        for (int order : {2, 6})
        {
            DigitalFilterDesign d;
            DigitalFilterDesign::design(d, type, order, 0.01, -12, 0.5, 1);
            for (const BiquadCoeffs& c : d)
            {
                // Together the two conditions are the stability triangle for a pair of poles. The
                // second one also keeps a2 above -1, since the left side cannot be negative.
                EXPECT_LT(c.a2, 1.0);
                EXPECT_LT(std::fabs(c.a1), 1.0 + c.a2) << type << " " << order;
            }
            // At the centre the peak has its full gain and the band pass unity, regardless of Q.
            // The notch entry is not compared, because the magnitude there falls towards zero.
            const double want = type == DigitalFilterDesign::Peak ? -12.0 : type == DigitalFilterDesign::BandPass ? 0.0 : -400.0;
            if (type != DigitalFilterDesign::Notch)
            {
                EXPECT_NEAR(dbOf(std::abs(designResponse(d, 0.01))), want, 0.01) << type << " " << order;
            }
        }
}

// Every designed section has its poles inside the unit circle, over the whole parameter space.
TEST(DigitalFilterDesign, EveryPoleLiesInsideTheUnitCircle)
{
    // Counts the combinations tried: 7 types, 8 orders, 7 values of Q, 5 frequencies, 3 gains and
    // 3 bandwidths make 17640.
    int designs = 0;
    for (int type = 0; type <= 6; ++type)
        for (int order : allOrders)
            for (double q : {0.0176777, 0.3, 0.5, 0.70710677, 1.0, 4.0, 28.2843})
                for (double fn : {10.0 / 192000.0, 0.01, 0.25, 0.45, 0.499})
                    for (double gain : {-30.0, 0.0, 30.0})
                        for (double bw : {0.01, 1.0, 10.0})
                        {
                            DigitalFilterDesign d;
                            DigitalFilterDesign::design(d, type, order, fn, gain, q, bw);
                            ++designs;
                            for (const BiquadCoeffs& c : d)
                            {
                                // The square root is taken in complex numbers, so real and
                                // conjugate pole pairs go through the same formula.
                                const cd disc = std::sqrt(cd(c.a1 * c.a1 - 4.0 * c.a2, 0.0));
                                const double r1 = std::abs((-c.a1 + disc) / 2.0), r2 = std::abs((-c.a1 - disc) / 2.0);
                                ASSERT_TRUE(std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2));
                                // A NaN in a1 or a2 makes both radii NaN and fails this
                                // comparison, which is why the finite check above covers just the
                                // numerator.
                                ASSERT_LT(std::max(r1, r2), 1.0) << "type " << type << " order " << order << " q " << q
                                                                 << " fn " << fn << " gain " << gain << " bw " << bw;
                            }
                            // This section has one real pole at -a1, so the size of that
                            // coefficient is the pole radius.
                            if (d.hasFirstOrder)
                            {
                                ASSERT_LT(std::fabs(d.firstOrder.a1), 1.0f);
                            }
                        }
    // A failed assertion leaves the test at once, so this line is printed only when all the
    // designs have passed.
    std::printf("%d designs checked\n", designs);
}
