/*
 * Measures the console equaliser in two ways: as a whole, through the response of a rendered
 * FilterUnderTest, and band by band, from the coefficients that peak and design return without
 * rendering. The two use different frequency units, t.response taking Hz and
 * BiquadCoeffs::response a fraction of the sample rate. Expected values come from closed formulas
 * for the high-pass, the peaks and the shelves.
 */
#include "engine/effects/eq/Trident80B.h"

#include "EqTestSupport.h"

#include "engine/elements/ElementRegistry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

// f is a fraction of the sample rate, so 0 is DC and 0.5 is Nyquist.
double dbAt(const BiquadCoeffs& c, double f)
{
    return 20.0 * std::log10(complexAbs(c.response(f)));
}

// Band edge below (side -1) or above (side 1) the centre. The factor exp(asinh(0.5)) is 1.618, so
// 500 Hz has edges at 309 and 809 Hz, 500 Hz apart. Being a plain ratio, it serves for Hz and for
// fractions of the rate alike.
double edge(double f0, int side)
{
    return f0 * std::exp(side * std::asinh(0.5));
}

// The console equaliser is one of the types only registerEffects registers.
class Trident80BTest : public ::testing::Test
{
protected:
    void SetUp() override { ElementRegistry::instance().registerEffects(); }
};

} // namespace

TEST_F(Trident80BTest, EveryGainAtZeroIsTheIdentity)
{
    // The comparison is exact, so at zero gain even a rounding error in the last bit would fail.
    FilterUnderTest t("Trident80B", {}, 44100.0f, 2);
    const Channels in = benchNoise(2, 4096, 3);
    const Channels out = t.rig.render(in, {});
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < in[c].size(); ++i)
            ASSERT_EQ(out[c][i], in[c][i]);
}

TEST_F(Trident80BTest, TheHighPassAt50And100Hz)
{
    FilterUnderTest t("Trident80B", {{"HP", 1}}, 44100.0f, 1);
    EXPECT_NEAR(db(t.response(50)), -9.1, 0.05);
    EXPECT_NEAR(db(t.response(100)), -3.0, 0.05);
    // Three one-pole high-passes at 50 Hz, falling towards 18 dB per octave further down.
    const double k = onePoleCoefficient(50.0 / 44100.0);
    for (double hz : {5.0, 12.5, 25.0, 200.0})
        EXPECT_NEAR(db(t.response(hz)), 3.0 * 20.0 * std::log10(complexAbs(onePoleHighPassResponse(hz / 44100.0, k))), 0.02)
            << hz;
    // The slope reaches 18 dB per octave only in the limit, hence the bound of 17 between 5 and 10
    // Hz.
    EXPECT_LT(db(t.response(5)) - db(t.response(10)), -17.0);
}

// The peaks: exactly the gain at the centre, the bandwidth gain at the lower band edge, nearly
// so at the upper one while it lies well below Nyquist, and 1 at DC.
TEST_F(Trident80BTest, PeaksAtTheirCentreAndBandEdges)
{
    struct Row
    {
        double gainDb, hz, edgeDb;
    };
    // At the band edge the 3 and 6 dB peaks have half their gain in dB, while the 15 dB ones have
    // 3.0103 dB, a factor of 2 in power. Cuts mirror boosts.
    const Row rows[] = {{15, 500, 3.0103}, {3, 500, 1.5}, {-3, 2000, -1.5}, {-15, 300, -3.0103}, {6, 1000, 3.0}};
    for (const Row& r : rows)
    {
        const double f0 = r.hz / 44100.0;
        const BiquadCoeffs c = Trident80B::peak(std::pow(10.0, r.gainDb / 20.0), f0);
        EXPECT_NEAR(dbAt(c, f0), r.gainDb, 1e-6) << r.gainDb;
        EXPECT_NEAR(dbAt(c, 0.0), 0.0, 1e-9) << r.gainDb;
        EXPECT_NEAR(dbAt(c, edge(f0, -1)), r.edgeDb, 0.02) << r.gainDb;
        EXPECT_NEAR(dbAt(c, edge(f0, 1)), r.edgeDb, 0.1) << r.gainDb;
    }
    FilterUnderTest t("Trident80B", {{"LowMid", 15}, {"FreqLowMid", 500}}, 44100.0f, 1);
    EXPECT_NEAR(db(t.response(500)), 15.0, 0.02);
    EXPECT_NEAR(db(t.response(309)), 3.01, 0.05);
    EXPECT_NEAR(db(t.response(809)), 3.01, 0.1);
    EXPECT_NEAR(db(t.response(5)), 0.0, 0.02);
    // FreqHighMid is left unset, so this also fixes its default at 5000 Hz.
    FilterUnderTest h("Trident80B", {{"HighMid", 3}}, 44100.0f, 1);
    EXPECT_NEAR(db(h.response(5000)), 3.0, 0.02);
    EXPECT_NEAR(db(h.response(edge(5000, -1))), 1.5, 0.05);
}

TEST_F(Trident80BTest, ShelvesAtDcNyquistAndTheirCorners)
{
    for (bool switched : {false, true})
    {
        // A shelf's corner is where half its gain in dB is reached, 7.5 of 15, and the switch
        // moves that corner.
        const double lowCorner = switched ? 120.0 : 60.0, highCorner = switched ? 12000.0 : 8000.0;
        FilterUnderTest low("Trident80B", {{"Low", 15}, {"LowFreq", switched}}, 44100.0f, 1);
        EXPECT_NEAR(db(low.response(lowCorner)), 7.5, 0.05) << switched;
        // This 0.5 is in Hz, practically DC; the 0.5 given to dbAt below is Nyquist.
        EXPECT_NEAR(db(low.response(0.5)), 15.0, 0.05) << switched;
        FilterUnderTest high("Trident80B", {{"High", -15}, {"HighFreq", switched}}, 44100.0f, 1);
        EXPECT_NEAR(db(high.response(highCorner)), -7.5, 0.05) << switched;
        Trident80B::State s(nullptr);
        s.high = -15.0f;
        s.highFreq = switched;
        const BiquadCoeffs c = Trident80B::design(s, 44100.0f).shelf;
        EXPECT_NEAR(dbAt(c, 0.5), -15.0, 1e-6) << switched;
        EXPECT_NEAR(dbAt(c, 0.0), 0.0, 1e-6) << switched;
    }
}

// Near Nyquist the high-mid peak keeps its gain at the centre and meets the analogue gain at
// Nyquist.
TEST_F(Trident80BTest, AHighMidPeakNearNyquist)
{
    Trident80B::State s(nullptr);
    s.highMid = 15.0f;
    s.freqHighMid = 15000.0f;
    const BiquadCoeffs c = Trident80B::design(s, 44100.0f).highMid;
    EXPECT_NEAR(dbAt(c, 15000.0 / 44100.0), 15.0, 1e-5);
    const double nyquist = dbAt(c, 0.5);
    std::printf("high-mid +15 dB at 15 kHz: %.2f dB at Nyquist\n", nyquist);
    // With r = 22050 / 15000 = 1.47, (r - 1/r) squared is 0.624. An analogue peak of 15 dB with
    // 3.01 dB at its edges has a power gain of 2.57 there, which is 4.1 dB.
    EXPECT_NEAR(nyquist, 4.1, 0.1);
    FilterUnderTest t("Trident80B", {{"HighMid", 15}, {"FreqHighMid", 15000}}, 44100.0f, 1);
    EXPECT_NEAR(db(t.response(15000)), 15.0, 0.05);
}

TEST_F(Trident80BTest, TheTailIsATenthOfASecond)
{
    Trident80B e;
    FilterUnderTest t("Trident80B", {}, 44100.0f, 1);
    // The tail is counted in frames: 0.1 x 44100.
    EXPECT_EQ(t.element->getTailLength(), 4410);
}
