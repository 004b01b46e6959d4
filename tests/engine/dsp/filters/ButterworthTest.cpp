/*
 * Compares two Butterworth designs with analog prototypes: a cascade of biquads and a fixed
 * recursion of two or four poles. Coefficients are turned into complex responses at a frequency
 * given as a fraction of the sample rate, so 0.5 is Nyquist, and checked against the prototype at
 * the matching warped frequency. The cascade is also run on samples, where the tests set the order
 * first, then the coefficients, and reset the state between tones. The recursion design is left
 * unscaled, so its gain correction is checked separately from its shape.
 */
#include "engine/dsp/filters/Butterworth.h"

#include <gtest/gtest.h>

#include "tests/support/FilterResponses.h"
#include "tests/support/TestSignals.h"
#include "tests/support/ToneResponse.h"

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace zeq
{
namespace
{

using cd = std::complex<double>;
using zeqtest::analogDesign;
using zeqtest::designResponse;

// Converts the engine's complex type to std::complex, so that abs, arg, norm and division work on
// the result.
cd response(const BiquadCoeffs& c, double f)
{
    const Complex h = c.response(f);
    return {h.re, h.im};
}

// Sections in series multiply, so the product starts at 1 and an empty list reads as unity gain.
cd cascadeResponse(const std::vector<BiquadCoeffs>& list, double f)
{
    cd h = 1.0;
    for (const BiquadCoeffs& c : list)
        h *= response(c, f);
    return h;
}

// The analog Butterworth filter of the order at the bilinear-warped frequency of f.
cd analogButterworth(int order, int type, double x, double f)
{
    // The ratio of tangents puts the cutoff at s = j: with f equal to x both tangents cancel.
    // Close to f = 0.5 the tangent grows without bound, so callers must stay below Nyquist.
    cd s(0.0, std::tan(M_PI * f) / std::tan(M_PI * x));
    // Type 1 is the high pass, made from the low pass by swapping s for 1/s. This needs f above 0,
    // since s is 0 there.
    if (type == 1)
        s = 1.0 / s;
    cd h = 1.0;
    for (int k = 1; k <= order; ++k)
    {
        // The poles sit evenly on the left half of the unit circle. For order 2 the angles are 135
        // and 225 degrees, a conjugate pair.
        const cd pole = std::polar(1.0, M_PI / 2.0 + (2.0 * k - 1.0) * M_PI / (2.0 * order));
        h /= (s - pole);
    }
    return h;
}

TEST(BiquadCascade, OrdersGiveTheirSectionCounts)
{
    BiquadCascade cascade;
    // One cascade takes all the orders in turn, so the section count has to shrink as well as
    // grow. An odd order needs one more section for its single pole: 5 gives 3.
    for (auto [order, sections] : std::vector<std::pair<int, std::size_t>>{{4, 2}, {16, 8}, {8, 4}, {5, 3}, {1, 1}})
    {
        cascade.setOrder(order);
        EXPECT_EQ(cascade.getSectionCount(), sections) << order;
    }
}

TEST(BiquadCascade, FourthOrderSectionsComeLowestDampingFirst)
{
    const double x = 1000.0 / 48000.0;
    for (int type : {0, 1})
    {
        std::vector<BiquadCoeffs> list;
        BiquadCascade::design(x, 4, type, list, true);
        ASSERT_EQ(list.size(), 2u);
        // B selects the numerator: s^2 for the high pass, the constant 1 for the low pass.
        const double B = type == 1 ? 1.0 : 0.0;
        for (int i = 0; i < 2; ++i)
        {
            // Gives 0.7654 for i = 0 and 1.8478 for i = 1, so the sharper, more resonant section
            // is expected first.
            const double damping = 2.0 * std::sin((2 * i + 1) * M_PI / 8.0);
            const BiquadCoeffs want = BiquadCoeffs::fromAnalog(B, 0, 1 - B, 1, damping, 1, 2 * M_PI * x, 1);
            EXPECT_NEAR(list[static_cast<std::size_t>(i)].a1, want.a1, 1e-12);
            EXPECT_NEAR(list[static_cast<std::size_t>(i)].a2, want.a2, 1e-12);
            EXPECT_NEAR(list[static_cast<std::size_t>(i)].b0, want.b0, 1e-12);
        }
        // The bilinear map sends analog zero to f = 0 and analog infinity to f = 0.5, so each type
        // must be exactly open at one end and closed at the other.
        const cd dc = cascadeResponse(list, 0.0), nyquist = cascadeResponse(list, 0.5);
        EXPECT_NEAR(std::abs(dc), type == 1 ? 0.0 : 1.0, 1e-12);
        EXPECT_NEAR(std::abs(nyquist), type == 1 ? 1.0 : 0.0, 1e-12);
    }
}

TEST(BiquadCascade, MagnitudeAndPhaseMatchTheAnalogFilterAcrossRates)
{
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (double cutoff : {80.0, 1000.0, 9000.0})
            for (int order : {2, 3, 4, 5, 8, 16})
                for (int type : {0, 1})
                {
                    const double x = cutoff / rate;
                    std::vector<BiquadCoeffs> list;
                    BiquadCascade::design(x, order, type, list, true);
                    // Integer division rounds the section count up for odd orders: 2 gives 1, 3
                    // gives 2, 5 gives 3.
                    ASSERT_EQ(list.size(), static_cast<std::size_t>((order - 1) / 2 + 1));
                    for (double ratio : {0.1, 0.5, 0.9, 1.0, 1.2, 2.0, 5.0})
                    {
                        const double f = x * ratio;
                        // A high cutoff at a low rate pushes the larger ratios past Nyquist: 9000
                        // / 22050 is 0.408, and twice that is out of range.
                        if (f >= 0.49)
                            continue;
                        const cd got = cascadeResponse(list, f);
                        const cd want = analogButterworth(order, type, x, f);
                        EXPECT_NEAR(std::abs(got), std::abs(want), 1e-9 + 1e-7 * std::abs(want))
                            << rate << " " << cutoff << " " << order << " " << type << " " << ratio;
                        // Deep in the stop band the phase is mostly rounding noise, so it is
                        // compared only where there is enough magnitude. Taking the angle of the
                        // quotient avoids false differences of a full turn.
                        if (std::abs(want) > 1e-6)
                        {
                            EXPECT_NEAR(std::arg(got / want), 0.0, 1e-6)
                                << rate << " " << cutoff << " " << order << " " << type << " " << ratio;
                        }
                    }
                    EXPECT_NEAR(std::abs(cascadeResponse(list, 0.0)), type == 1 ? 0.0 : 1.0, 1e-9);
                    EXPECT_NEAR(std::abs(cascadeResponse(list, 0.5)), type == 1 ? 1.0 : 0.0, 1e-9);
                    // At the cutoff every Butterworth filter is 3 dB down.
                    EXPECT_NEAR(std::norm(cascadeResponse(list, x)), 0.5, 1e-9);
                }
}

TEST(BiquadCascade, ProcessingRunsEverySectionInSeries)
{
    BiquadCascade cascade;
    cascade.setOrder(8);
    std::vector<BiquadCoeffs> list;
    BiquadCascade::design(2000.0 / 48000.0, 8, 0, list, true);
    cascade.setCoefficients(list);
    for (double f : {0.01, 2000.0 / 48000.0, 0.08})
    {
        // Clears what the previous tone left in the delays, which would otherwise leak into this
        // measurement.
        cascade.reset();
        const cd got = zeqtest::toneResponse(
            [&](float* b, std::size_t n) { cascade.process(b, static_cast<std::uint32_t>(n)); }, f);
        const cd want = cascadeResponse(list, f);
        // The tolerance is far wider than for the computed responses because the tone runs through
        // float samples.
        EXPECT_NEAR(std::abs(got), std::abs(want), 1e-3) << f;
        EXPECT_NEAR(std::arg(got / want), 0.0, 2e-3) << f;
    }
}

TEST(BiquadCascade, DesignAppendsUnlessCleared)
{
    std::vector<BiquadCoeffs> list;
    BiquadCascade::design(0.1, 4, 0, list, true);
    // With false as the last argument the two high-pass sections land at indices 2 and 3, behind
    // the low-pass pair.
    BiquadCascade::design(0.2, 4, 1, list, false);
    ASSERT_EQ(list.size(), 4u);
    std::vector<BiquadCoeffs> high;
    BiquadCascade::design(0.2, 4, 1, high, true);
    // Exact equality is intended: appending must not alter the arithmetic of the design.
    EXPECT_EQ(list[2].a1, high[0].a1);
    EXPECT_EQ(list[3].b0, high[1].b0);
    // Clearing drops all four earlier sections, leaving the two of this design.
    BiquadCascade::design(0.1, 4, 0, list, true);
    EXPECT_EQ(list.size(), 2u);
}

TEST(BiquadCascade, CutoffsAtOrBeyondTheBandEdgesStayStable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Nyquist, two values above it, zero, a negative value and NaN: none of them is a usable
    // cutoff.
    for (double x : {0.5, 0.6, 1.0, 0.0, -0.1, nan})
        for (int type : {0, 1})
        {
            std::vector<BiquadCoeffs> list;
            BiquadCascade::design(x, 16, type, list, true);
            // A new cascade per case keeps a bad state from one cutoff out of the next. Order 16
            // gives the eight sections that the list fills.
            BiquadCascade cascade;
            cascade.setOrder(16);
            cascade.setCoefficients(list);
            std::vector<float> buffer = zeqtest::noise(20000, 3);
            cascade.process(buffer.data(), 20000);
            // The bound of 10 also catches a recursion that grows slowly and is still finite after
            // 20000 samples. The assertion ends the test at the first bad sample.
            for (float v : buffer)
                ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 10.0f) << x << " " << type;
        }
}

TEST(ButterworthDesign, LowPassHasItsNumeratorAndDcCorrection)
{
    for (double f : {0.001, 0.01, 0.1, 0.3})
    {
        const ButterworthDesign d = designButterworth(ButterworthLowPass, f, 0.45);
        EXPECT_EQ(d.poleCount, 2);
        EXPECT_EQ(d.zeroCount, 2);
        // The numerator is (1 + z^-1)^2, a double zero at Nyquist.
        EXPECT_NEAR(d.b[0], 1.0, 1e-12);
        EXPECT_NEAR(d.b[1], 2.0, 1e-12);
        EXPECT_NEAR(d.b[2], 1.0, 1e-12);
        // At f = 0 the numerator sums to 4. The entries of a are added in the feedback, so the
        // denominator is 1 minus their sum. The correction is the inverse of the squared gain,
        // which suits a filter applied twice.
        const double dc = 4.0 / (1.0 - d.a[1] - d.a[0]);
        EXPECT_NEAR(d.gainCorrection / (1.0 / (dc * dc)), 1.0, 1e-9);
    }
}

TEST(ButterworthDesign, BandPassHasFourPolesAndFourZeros)
{
    const ButterworthDesign d = designButterworth(ButterworthBandPass, 0.01, 0.1);
    EXPECT_EQ(d.poleCount, 4);
    EXPECT_EQ(d.zeroCount, 4);
    // This is (1 - z^-2)^2, which places double zeros at both f = 0 and Nyquist.
    const double want[5] = {1.0, 0.0, -2.0, 0.0, 1.0};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(d.b[static_cast<std::size_t>(i)], want[i], 1e-12) << i;
    // The gain correction of the band pass refers to the arithmetic mean of the edges, here 0.055,
    // and not to the peak of the response.
    const cd centre = designResponse(d, 0.5 * (0.01 + 0.1));
    EXPECT_NEAR(d.gainCorrection, 1.0 / std::norm(centre), 1e-9);
}

TEST(ButterworthDesign, ResponsesMatchTheTransformedPrototype)
{
    // The recursion is left unnormalised (its users apply the gain correction): compared with the
    // prototype after scaling both to unity where the prototype has it.
    for (double rate : {22050.0, 48000.0, 192000.0})
        for (auto [lo, hi] : std::vector<std::pair<double, double>>{{250.0, 2000.0}, {60.0, 9000.0}})
            for (int type : {ButterworthLowPass, ButterworthBandPass, ButterworthHighPass})
            {
                const double f1 = lo / rate, f2 = hi / rate;
                const ButterworthDesign d = designButterworth(type, f1, f2);
                // The prototype band pass peaks at the geometric mean of the warped edges, mapped
                // back with atan. For 250 and 2000 Hz at 48 kHz that is about 709 Hz, while the
                // arithmetic mean is 1125 Hz.
                const double unity = type == ButterworthLowPass    ? 0.0
                                     : type == ButterworthHighPass ? 0.5
                                                                   : std::atan(std::sqrt(std::tan(M_PI * f1) *
                                                                                         std::tan(M_PI * f2))) /
                                                                         M_PI;
                // The scale is complex, so it removes any constant phase along with the gain.
                const cd scale = 1.0 / designResponse(d, unity);
                // Confirms that the prototype really is 1 at the chosen point. The high pass is
                // evaluated just under Nyquist, where the tangent is still manageable.
                EXPECT_NEAR(std::abs(analogDesign(type, f1, f2, unity == 0.5 ? 0.4999999 : unity)), 1.0, 1e-6);
                for (double hz : {30.0, 120.0, 250.0, 700.0, 2000.0, 5000.0, 10000.0})
                {
                    const double f = hz / rate;
                    const cd got = designResponse(d, f) * scale;
                    const cd want = analogDesign(type, f1, f2, f);
                    EXPECT_NEAR(std::abs(got), std::abs(want), 1e-9 + 1e-6 * std::abs(want))
                        << rate << " " << type << " " << hz;
                    if (std::abs(want) > 1e-5)
                    {
                        EXPECT_NEAR(std::arg(got / want), 0.0, 1e-6) << rate << " " << type << " " << hz;
                    }
                }
                // This reference differs from the unity point above for the band pass: the
                // correction makes the squared magnitude 1 at the arithmetic mean.
                const double reference = type == ButterworthLowPass    ? 0.0
                                         : type == ButterworthHighPass ? 0.5
                                                                       : 0.5 * (f1 + f2);
                EXPECT_NEAR(d.gainCorrection * std::norm(designResponse(d, reference)), 1.0, 1e-9);
            }
}

TEST(ButterworthDesign, TapsReadTheRecursionBackwards)
{
    const ButterworthDesign low = designButterworth(ButterworthLowPass, 0.05, 0.05);
    const BiquadTaps t = butterworthSectionTaps(low);
    // The design stores its numerator oldest sample first and the taps hold the newest first, so
    // the indices run in reverse.
    EXPECT_EQ(t.b0, low.b[2]);
    EXPECT_EQ(t.b2, low.b[0]);
    EXPECT_EQ(t.a0, 1.0);
    // The design adds its feedback terms while the taps hold a denominator with a leading 1, so
    // the signs flip.
    EXPECT_EQ(t.a1, -low.a[1]);
    EXPECT_EQ(t.a2, -low.a[0]);
    const ButterworthDesign band = designButterworth(ButterworthBandPass, 0.02, 0.2);
    const std::array<double, 10> r = butterworthOrder4Taps(band);
    // Five numerator taps come first, then five denominator taps starting with the leading 1 at
    // index 5.
    EXPECT_EQ(r[0], band.b[4]);
    EXPECT_EQ(r[4], band.b[0]);
    EXPECT_EQ(r[5], 1.0);
    EXPECT_EQ(r[6], -band.a[3]);
    EXPECT_EQ(r[9], -band.a[0]);
}

TEST(ButterworthDesign, EdgesOutsideTheBandGiveStableOrSilentDesigns)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double f : {0.5, 0.7, 0.0, -0.3, nan})
        for (int type : {ButterworthLowPass, ButterworthHighPass})
        {
            const ButterworthDesign d = designButterworth(type, f, f);
            EXPECT_TRUE(std::isfinite(d.gainCorrection)) << f;
            // Both poles inside the unit circle: a2 = -a[0] is their product, and the Schur test.
            const double a1 = -d.a[1], a2 = -d.a[0];
            // A NaN coefficient fails these comparisons too, so no separate check is needed.
            EXPECT_LT(std::fabs(a2), 1.0) << f;
            EXPECT_LT(std::fabs(a1), 1.0 + a2) << f;
        }
    // No band between equal (or reversed) edges: the band-pass passes nothing.
    for (auto [a, b] : std::vector<std::pair<double, double>>{{0.1, 0.1}, {0.2, 0.1}, {0.6, 0.7}})
    {
        const ButterworthDesign d = designButterworth(ButterworthBandPass, a, b);
        // A design without a band keeps its four-pole shape, and only the numerator goes to zero.
        EXPECT_EQ(d.poleCount, 4);
        for (double v : d.b)
            EXPECT_EQ(v, 0.0);
        // The response is zero here, so a plain reciprocal of its squared magnitude would be
        // infinite.
        EXPECT_TRUE(std::isfinite(d.gainCorrection));
    }
}

} // namespace
} // namespace zeq
