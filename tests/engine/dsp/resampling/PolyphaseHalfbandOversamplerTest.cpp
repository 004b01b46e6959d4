#include "engine/dsp/resampling/PolyphaseHalfbandOversampler.h"

#include <gtest/gtest.h>

#include "tests/support/TestSignals.h"
#include "tests/support/ToneResponse.h"

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace zeq
{
namespace
{

using zeqtest::decibels;

// Up through one object and down through another, as the effects keep them, block by block.
struct RoundTrip
{
    explicit RoundTrip(int stageCount, std::size_t blockSize = 512) : n(stageCount), block(blockSize) {}
    void operator()(float* buffer, std::size_t count)
    {
        std::vector<float> work(block << n);
        for (std::size_t done = 0; done < count; done += block)
        {
            const auto frames = static_cast<std::uint32_t>(std::min(block, count - done));
            up.upsample(work.data(), buffer + done, frames, n);
            down.downsample(buffer + done, work.data(), frames, n);
        }
    }
    PolyphaseHalfbandOversampler up, down;
    int n;
    std::size_t block;
};

// The amplitude of the component at f (cycles per sample) of x from sample `from` on, through a
// Hann window so the tone's leakage does not hide a component far below it.
double amplitudeAt(const std::vector<float>& x, double f, std::size_t from)
{
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    const double length = static_cast<double>(x.size() - from);
    for (std::size_t i = from; i < x.size(); ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i - from) / length);
        sum += w * static_cast<double>(x[i]) * std::polar(1.0, -2.0 * M_PI * f * static_cast<double>(i));
        weights += w;
    }
    return 2.0 * std::abs(sum) / weights;
}

// One first-order all-pass section (c + z^-1) / (1 + c z^-1) in double precision.
struct Section
{
    double c, u1 = 0.0, y1 = 0.0;
    double operator()(double u)
    {
        const double y = c * (u - y1) + u1;
        u1 = u;
        y1 = y;
        return y;
    }
};

TEST(PolyphaseHalfbandOversampler, EveryStageHoldsTheFixedCoefficients)
{
    const std::uint32_t bits[8] = {0x3d12c567, 0x3e094eed, 0x3e8b48d8, 0x3ed9411c,
                                   0x3f127257, 0x3f34cf90, 0x3f53be73, 0x3f710659};
    const PolyphaseHalfbandOversampler o;
    for (int stage = 0; stage < PolyphaseHalfbandOversampler::maxStages; ++stage)
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(o.getCoefficients(stage)[i]), bits[i]) << stage << " " << i;
    EXPECT_FLOAT_EQ(PolyphaseHalfbandOversampler::fixedCoefficients[0], 0.035832789f);
    EXPECT_FLOAT_EQ(PolyphaseHalfbandOversampler::fixedCoefficients[7], 0.94150311f);
}

TEST(PolyphaseHalfbandOversampler, APairRunsTheEvenAndTheOddCascades)
{
    const auto& c = PolyphaseHalfbandOversampler::fixedCoefficients;
    Section a[4] = {{c[0]}, {c[2]}, {c[4]}, {c[6]}};
    Section b[4] = {{c[1]}, {c[3]}, {c[5]}, {c[7]}};
    PolyphaseHalfbandOversampler o;
    const std::vector<float> x = zeqtest::noise(64, 3);
    for (std::size_t i = 0; i + 1 < x.size(); i += 2)
    {
        double ya = x[i], yb = x[i + 1];
        for (int s = 0; s < 4; ++s)
        {
            ya = a[s](ya);
            yb = b[s](yb);
        }
        float pa = x[i], pb = x[i + 1];
        o.processPair(pa, pb, 2);
        EXPECT_NEAR(pa, ya, 1e-5) << i;
        EXPECT_NEAR(pb, yb, 1e-5) << i;
    }
    // Stages keep their own histories: stage 0 is still at rest.
    float p = 1.0f, q = 0.0f;
    o.processPair(p, q, 0);
    EXPECT_FLOAT_EQ(p, c[0] * c[2] * c[4] * c[6]);
    EXPECT_FLOAT_EQ(q, 0.0f);
}

TEST(PolyphaseHalfbandOversampler, OnTheWayUpPathAComesFirst)
{
    PolyphaseHalfbandOversampler up, pairs;
    const std::vector<float> x = zeqtest::noise(32, 5);
    std::vector<float> work(2 * x.size());
    up.upsample(work.data(), x.data(), static_cast<std::uint32_t>(x.size()), 1);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        float a = x[i], b = x[i];
        pairs.processPair(a, b, 0);
        EXPECT_EQ(work[2 * i], a) << i;
        EXPECT_EQ(work[2 * i + 1], b) << i;
    }
}

TEST(PolyphaseHalfbandOversampler, RoundTripIsFlatBelowAQuarterOfTheRate)
{
    // Flat within 0.001 dB up to a quarter of the rate, and still within 0.01 dB at 0.45 of it, at
    // every stage count: on the way down the paths take the pair so that they line up again.
    double worst = 0.0;
    for (int n = 1; n <= 4; ++n)
        for (double f : {0.001, 0.01, 0.05, 0.1, 0.15, 0.2, 0.23, 0.25, 0.35, 0.45})
        {
            RoundTrip trip(n);
            const double db = decibels(zeqtest::toneResponse(trip, f));
            EXPECT_NEAR(db, 0.0, f <= 0.25 ? 0.001 : 0.01) << "x" << (1 << n) << " at " << f;
            if (f <= 0.25)
                worst = std::max(worst, std::fabs(db));
        }
    std::printf("polyphase half-band round trip: largest deviation below a quarter of the rate %.6f dB\n", worst);
}

TEST(PolyphaseHalfbandOversampler, UpsamplingRejectsTheImageOfAToneNearTheTop)
{
    // A tone at 0.4 of the rate (17.6 kHz at 44.1 kHz), raised by 2 to 16: its first image lies at
    // 1 - 0.4 of the rate, above the half-band, and stays over 90 dB down.
    for (int n = 1; n <= 4; ++n)
    {
        const std::uint32_t frames = 4096;
        const double f = 0.4;
        std::vector<float> in(frames), work(static_cast<std::size_t>(frames) << n);
        for (std::uint32_t i = 0; i < frames; ++i)
            in[i] = static_cast<float>(std::cos(2.0 * M_PI * f * i));
        PolyphaseHalfbandOversampler up;
        up.upsample(work.data(), in.data(), frames, n);
        const double factor = static_cast<double>(1 << n);
        const std::size_t skip = work.size() / 4;
        const double tone = amplitudeAt(work, f / factor, skip);
        const double image = amplitudeAt(work, (1.0 - f) / factor, skip);
        EXPECT_NEAR(tone, 1.0, 1e-3) << "x" << (1 << n);
        const double rejection = 20.0 * std::log10(image / tone);
        EXPECT_LT(rejection, -90.0) << "x" << (1 << n);
        std::printf("polyphase up x%d: image of a tone at 0.4 of the rate %.1f dB\n", 1 << n, rejection);
    }
}

TEST(PolyphaseHalfbandOversampler, DownsamplingStopsWhatWouldFoldBack)
{
    // A component at 0.3 of the higher rate (above the kept band) falls far below the band's level.
    PolyphaseHalfbandOversampler down;
    const std::uint32_t frames = 4096;
    std::vector<float> work(2 * frames), out(frames);
    for (int pass = 0; pass < 2; ++pass)
    {
        for (std::size_t i = 0; i < work.size(); ++i)
            work[i] = static_cast<float>(std::sin(2.0 * M_PI * 0.3 * static_cast<double>(pass * work.size() + i)));
        down.downsample(out.data(), work.data(), frames, 1);
    }
    EXPECT_LT(20.0 * std::log10(amplitudeAt(out, 0.4, 0) + 1e-30), -90.0);
}

TEST(PolyphaseHalfbandOversampler, BlocksOfAnySizeGiveTheSameSignal)
{
    const std::vector<float> x = zeqtest::noise(999, 11);
    std::vector<float> whole = x, pieces = x;
    RoundTrip a(3, 999), b(3, 7);
    a(whole.data(), whole.size());
    b(pieces.data(), pieces.size());
    EXPECT_EQ(whole, pieces);
}

TEST(PolyphaseHalfbandOversampler, ResetClearsTheHistoriesAndZeroStagesWriteNothing)
{
    const std::vector<float> x = zeqtest::noise(100, 2);
    std::vector<float> first = x, again = x;
    RoundTrip trip(2);
    trip(first.data(), first.size());
    trip.up.reset();
    trip.down.reset();
    trip(again.data(), again.size());
    EXPECT_EQ(first, again);

    PolyphaseHalfbandOversampler o;
    std::vector<float> in(8, 0.5f), work(8, -1.0f), out(8, -1.0f);
    o.upsample(work.data(), in.data(), 8, 0);
    o.downsample(out.data(), work.data(), 8, 0);
    EXPECT_EQ(work, std::vector<float>(8, -1.0f));
    EXPECT_EQ(out, std::vector<float>(8, -1.0f));
}

} // namespace
} // namespace zeq
