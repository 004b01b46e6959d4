/*
 * Checks the fixed impulse responses of the rotary effects against written-down numbers: tap
 * counts, first and largest taps, and levels in dB. The horn and drum sets are fetched through
 * rotaryResponseTaps for a given rate, while the cabinet response is one plain array read as 44.1
 * kHz samples. The level checks rest on magnitudeDb, which colourDb sums over a band; decayDb
 * works on the samples alone. Measured values are printed beside their targets, so a drift inside
 * the tolerance can still be seen.
 */
#include "engine/effects/modulation/RotaryResponses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

using namespace zeq;

namespace
{

// The order is tied to ResponseCase::counts, which is read with the same index. Moving a rate
// means moving a column in each case.
constexpr int rates[6] = {44100, 48000, 88200, 96000, 176400, 192000};

// Sums the Fourier transform directly at one frequency, so f need not fall on an FFT bin and count
// can have any length. Nothing is normalised: a single tap of 1 gives 0 dB and a tap of 2 gives
// 6.02 dB. An empty or all-zero set gives minus infinity.
double magnitudeDb(const float* taps, std::uint32_t count, double f, double rate)
{
    std::complex<double> s{};
    const double w = 2.0 * 3.141592653589793 * f / rate;
    for (std::uint32_t n = 0; n < count; ++n)
        s += static_cast<double>(taps[n]) * std::polar(1.0, -w * n);
    return 20.0 * std::log10(std::abs(s));
}

// A measuring place and its target level. The cabinet decay check puts seconds, not Hz, into the
// first member.
struct Point
{
    double hz, db;
};

struct ResponseCase
{
    RotaryResponse response;
    const char* name;
    // Each figure is the 44.1 kHz count times rate / 44100, rounded down: 100 taps would be 108.8
    // at 48000, so 108.
    std::uint32_t counts[6];
    std::vector<Point> points;
    std::vector<float> first;
    int largestIndex;
    // Kept with its sign, so an inverted response fails although the search goes by absolute
    // value. Horn C expects -0.3241 at tap 34.
    float largest;
};

const ResponseCase responseCases[] = {
    {RotaryResponse::HornA, "Horn A", {100, 108, 200, 217, 400, 435},
     {{50, 4}, {400, -6}, {2000, 9}, {8000, -13}, {10000, -22}}, {-0.0015f, 0.0886f, 0.2483f, 0.3083f, 0.2905f}, 3,
     0.3083f},
    {RotaryResponse::HornB, "Horn B", {300, 326, 600, 653, 1200, 1306},
     {{50, -20}, {400, -8}, {800, 7}, {2000, 12.5}, {10000, -21}}, {0.1959f, 0.3270f, 0.3282f, 0.2478f, 0.1253f}, 2,
     0.3282f},
    {RotaryResponse::HornC, "Horn C", {307, 334, 614, 668, 1228, 1336},
     {{50, -17}, {400, 2}, {800, 6}, {2000, 13}, {5000, -7}, {8000, -23}, {10000, -38}},
     {-0.0032f, -0.0076f, -0.0122f, -0.0164f, -0.0199f}, 34, -0.3241f},
    {RotaryResponse::DrumA, "Drum A", {200, 217, 400, 435, 800, 870},
     {{50, 14}, {200, 18}, {400, 3}, {1000, -4}, {3000, -12.5}, {5000, -25}, {10000, -31}},
     {-0.0001f, -0.0004f, -0.0009f, -0.0015f, -0.0022f}, 52, -0.1076f},
};

TEST(RotaryResponses, EverySetHasItsLengthAtEachRateAndNoneElsewhere)
{
    for (const ResponseCase& c : responseCases)
    {
        for (int i = 0; i < 6; ++i)
        {
            const RotaryResponseTaps t = rotaryResponseTaps(c.response, rates[i]);
            EXPECT_EQ(t.count, c.counts[i]) << c.name << " at " << rates[i];
            // Fatal, since the loop below reads through the pointer.
            ASSERT_NE(t.taps, nullptr);
            for (std::uint32_t n = 0; n < t.count; ++n)
                ASSERT_TRUE(std::isfinite(t.taps[n]));
        }
        // A rate has to match exactly: 44101 must give a null pointer, not the nearest set.
        for (int rate : {22050, 32000, 44101, 0})
            EXPECT_EQ(rotaryResponseTaps(c.response, rate).taps, nullptr) << c.name << " at " << rate;
    }
}

TEST(RotaryResponses, MagnitudePointsFirstTapsAndLargestTapAt44100)
{
    for (const ResponseCase& c : responseCases)
    {
        const RotaryResponseTaps t = rotaryResponseTaps(c.response, 44100);
        for (const Point& p : c.points)
        {
            const double got = magnitudeDb(t.taps, t.count, p.hz, 44100.0);
            std::printf("%s %6.0f Hz: %.2f dB (target %.1f)\n", c.name, p.hz, got, p.db);
            EXPECT_NEAR(got, p.db, 1.5) << c.name << " at " << p.hz << " Hz";
        }
        for (std::size_t i = 0; i < c.first.size(); ++i)
            EXPECT_NEAR(t.taps[i], c.first[i], 1e-4f) << c.name << " tap " << i;
        int largest = 0;
        // Tap 0 is the first candidate and only a strictly larger one replaces it, so of equal
        // taps the earliest is reported.
        for (std::uint32_t n = 1; n < t.count; ++n)
            if (std::fabs(t.taps[n]) > std::fabs(t.taps[largest]))
                largest = static_cast<int>(n);
        EXPECT_EQ(largest, c.largestIndex) << c.name;
        EXPECT_NEAR(t.taps[largest], c.largest, 1e-4f) << c.name;
    }
}

// One continuous response sampled at every rate: the doubled rates repeat the 44.1 kHz taps on
// every second (fourth) sample, and the gain grows with the rate while the shape stays.
TEST(RotaryResponses, EveryRateSamplesTheSameResponseWithoutRenormalisation)
{
    for (const ResponseCase& c : responseCases)
    {
        const RotaryResponseTaps base = rotaryResponseTaps(c.response, 44100);
        const RotaryResponseTaps twice = rotaryResponseTaps(c.response, 88200);
        const RotaryResponseTaps four = rotaryResponseTaps(c.response, 176400);
        for (std::uint32_t n = 0; n < base.count; ++n)
        {
            // Index 2n stays in range because the doubled set has twice the taps: for Horn A the
            // last read here is tap 198 of 200, and below it tap 396 of 400.
            ASSERT_NEAR(twice.taps[2 * n], base.taps[n], 1e-6f) << c.name << " " << n;
            ASSERT_NEAR(four.taps[4 * n], base.taps[n], 1e-6f) << c.name << " " << n;
        }
        for (int rate : rates)
        {
            const RotaryResponseTaps t = rotaryResponseTaps(c.response, rate);
            for (double hz : {400.0, 2000.0})
            {
                // More taps per second make a larger sum, and the added term takes that out. At
                // 88200 the sum is about twice as large, or 6.02 dB up, and 20 log10(0.5) brings
                // it back down by the same amount.
                const double scaled = magnitudeDb(t.taps, t.count, hz, rate) + 20.0 * std::log10(44100.0 / rate);
                EXPECT_NEAR(scaled, magnitudeDb(base.taps, base.count, hz, 44100.0), 1.0)
                    << c.name << " at " << rate << ", " << hz << " Hz";
            }
        }
    }
}

// Energy still to come after t seconds, relative to the total, in dB.
double decayDb(double t)
{
    const float* h = rotaryCabinetResponse;
    double total = 0.0, after = 0.0;
    // The time becomes a sample index at 44.1 kHz, rounded to the nearest: 0.080 s is sample 3528.
    // It has to lie inside the response, or no energy is left and the result is minus infinity.
    const auto from = static_cast<std::uint32_t>(std::lround(t * 44100.0));
    for (std::uint32_t n = 0; n < rotaryCabinetResponseLength; ++n)
    {
        total += h[n] * h[n];
        if (n >= from)
            after += h[n] * h[n];
    }
    return 10.0 * std::log10(after / total);
}

// Band power over a third of an octave around f, at unit energy, in dB.
double colourDb(double f)
{
    const float* h = rotaryCabinetResponse;
    // Sets only the spacing of the measured frequencies, 44100 / 8192 or about 5.38 Hz. No FFT is
    // taken, so it puts no limit on the response length.
    constexpr int size = 8192;
    double energy = 0.0;
    for (std::uint32_t n = 0; n < rotaryCabinetResponseLength; ++n)
        energy += h[n] * h[n];
    // Rounding up here and down below keeps the bins inside the band. For 1000 Hz the edges are
    // about 891 and 1122 Hz, which gives bins 166 to 208, 43 in all. A band too narrow to hold a
    // bin would leave nothing to average.
    const int k0 = static_cast<int>(std::ceil(f / std::pow(2.0, 1.0 / 6.0) * size / 44100.0));
    const int k1 = static_cast<int>(std::floor(f * std::pow(2.0, 1.0 / 6.0) * size / 44100.0));
    double sum = 0.0;
    for (int k = k0; k <= k1; ++k)
    {
        const double hz = k * 44100.0 / size;
        const double m = std::pow(10.0, magnitudeDb(h, rotaryCabinetResponseLength, hz, 44100.0) / 20.0);
        sum += m * m;
    }
    // The mean over the bins makes bands of different width comparable, and dividing by the energy
    // removes the overall gain. A lone unit impulse would give 0 dB at any frequency.
    return 10.0 * std::log10(sum / (k1 - k0 + 1) / energy);
}

TEST(RotaryResponses, CabinetResponseOpensDecaysAndIsColouredAsAuthored)
{
    const float first[6] = {-0.1365f, 0.2942f, 0.2410f, 0.4566f, 0.2349f, 0.8331f};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(rotaryCabinetResponse[i], first[i], 1e-4f) << i;
    std::uint32_t peak = 0;
    for (std::uint32_t n = 0; n < rotaryCabinetResponseLength; ++n)
    {
        ASSERT_TRUE(std::isfinite(rotaryCabinetResponse[n]));
        if (std::fabs(rotaryCabinetResponse[n]) > std::fabs(rotaryCabinetResponse[peak]))
            peak = n;
    }
    EXPECT_EQ(peak, 53u);
    EXPECT_NEAR(rotaryCabinetResponse[peak], 1.0f, 0.01f);
    // The first member is a time in seconds here, so 0.015 is the point 15 ms in, where the
    // remaining energy should be 10 dB down.
    for (const Point& p : {Point{0.015, -10}, Point{0.037, -20}, Point{0.080, -30}, Point{0.102, -40}})
    {
        const double got = decayDb(p.hz);
        std::printf("cabinet decay at %.0f ms: %.2f dB (target %.0f)\n", p.hz * 1000.0, got, p.db);
        EXPECT_NEAR(got, p.db, 1.5) << p.hz;
    }
    for (const Point& p : {Point{200, 8}, Point{1000, 10}, Point{4000, -17}, Point{12000, -24}})
    {
        const double got = colourDb(p.hz);
        std::printf("cabinet colour at %.0f Hz: %.2f dB (target %.0f)\n", p.hz, got, p.db);
        EXPECT_NEAR(got, p.db, 1.5) << p.hz;
    }
}

} // namespace
