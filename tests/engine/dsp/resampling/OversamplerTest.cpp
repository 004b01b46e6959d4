/*
 * Checks the cascaded half-band oversampler: how many coefficients each stage gets, how flat a
 * trip up and back is, how far images and folded components are suppressed, and what happens with
 * odd block sizes, no stages or very low rates. An object is designed with the audio edge as a
 * fraction of the base rate and an attenuation in dB. Going up by n stages turns each frame into
 * 2^n samples in a work buffer, and coming down reverses that. Filter history carries over between
 * calls, so measurements use fresh objects or let the start settle.
 */
#include "engine/dsp/resampling/Oversampler.h"

#include <gtest/gtest.h>

#include "tests/support/TestSignals.h"
#include "tests/support/ToneResponse.h"

#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace zeq
{
namespace
{

using zeqtest::decibels;

std::array<int, 4> stageCounts(double rate, double attenuation)
{
    Oversampler o;
    o.design(20000.0 / rate, attenuation);
    std::array<int, 4> counts{};
    // A section holds two coefficients, one per lane, so three sections are reported as 6.
    for (int k = 0; k < 4; ++k)
        counts[static_cast<std::size_t>(k)] = 2 * o.getStage(k).sections;
    return counts;
}

// Up through one object, down through another (as effects keep them), block by block.
struct RoundTrip
{
    RoundTrip(double rate, int stageCount, double attenuation = 78.0) : n(stageCount)
    {
        up.design(20000.0 / rate, attenuation);
        down.design(20000.0 / rate, attenuation);
    }
    void operator()(float* buffer, std::size_t count)
    {
        // Sized for a full block after n doublings: 512 frames at n = 4 need 8192 samples.
        std::vector<float> work(block << n);
        for (std::size_t done = 0; done < count; done += block)
        {
            // The last block may be short: 1000 samples in blocks of 7 end with one of 6.
            const auto frames = static_cast<std::uint32_t>(std::min(block, count - done));
            up.upsample(work.data(), buffer + done, frames, n);
            // Writing back over the input is fine here, because this slice has already been read
            // into the work buffer.
            down.downsample(buffer + done, work.data(), frames, n);
        }
    }
    Oversampler up, down;
    int n;
    std::size_t block = 512;
};

// Sums in double precision; n must be above zero because the sum is divided by it.
double rms(const float* x, std::size_t n)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(n));
}

TEST(Oversampler, CoefficientCountsPerRate)
{
    using Counts = std::array<int, 4>;
    // Counts fall as the rate rises, since 20 kHz is then a smaller fraction of it and the
    // transition band is wider. Later stages need fewer coefficients for the same reason, as each
    // runs at twice the rate of the one before.
    EXPECT_EQ(stageCounts(44100.0, 78.0), (Counts{6, 4, 2, 2}));
    EXPECT_EQ(stageCounts(48000.0, 78.0), (Counts{6, 4, 2, 2}));
    EXPECT_EQ(stageCounts(88200.0, 78.0), (Counts{4, 2, 2, 2}));
    EXPECT_EQ(stageCounts(96000.0, 78.0), (Counts{4, 2, 2, 2}));
    EXPECT_EQ(stageCounts(176400.0, 78.0), (Counts{2, 2, 2, 2}));
    EXPECT_EQ(stageCounts(192000.0, 78.0), (Counts{2, 2, 2, 2}));
    // Two more decibels of attenuation are enough to move the first stage from 6 coefficients to
    // 8.
    EXPECT_EQ(stageCounts(44100.0, 80.0)[0], 8);
}

TEST(Oversampler, StageZeroCoefficientsAt44100)
{
    float c[maxHalfBandCoefficients];
    int count = 0;
    // The edge is halved because the stage works at the doubled rate: 20000 / 88200 is about
    // 0.2268.
    designHalfBand(20000.0 / 44100.0 / 2.0, 78.0, true, c, count);
    ASSERT_EQ(count, 6);
    const float want[6] = {0.0628f, 0.2238f, 0.4244f, 0.6166f, 0.7819f, 0.9275f};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(c[i], want[i], 1e-4f) << i;
    // The array was not initialised, so these zeros show that the design also clears the entries
    // beyond the count.
    EXPECT_EQ(c[6], 0.0f);
    EXPECT_EQ(c[7], 0.0f);

    Oversampler o;
    o.design(20000.0 / 44100.0, 78.0);
    const HalfBandStage& s = o.getStage(0);
    EXPECT_EQ(s.sections, 3);
    // Coefficients are dealt out in pairs: section i, lane k holds c[2 * i + k], so the last one,
    // c[5], sits at [2][1].
    EXPECT_EQ(s.coefficients[0][0], c[0]);
    EXPECT_EQ(s.coefficients[0][1], c[1]);
    EXPECT_EQ(s.coefficients[2][1], c[5]);
}

TEST(Oversampler, RoundTripKeepsTheAudioBand)
{
    // Every stage count, at the common rates: 10 kHz within 0.01 dB, the rest of the band close.
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
        for (int n = 1; n <= 4; ++n)
        {
            RoundTrip trip(rate, n);
            const std::complex<double> ten = zeqtest::toneResponse(trip, 10000.0 / rate);
            EXPECT_NEAR(decibels(ten), 0.0, 0.01) << rate << " x" << (1 << n);
            for (double hz : {100.0, 1000.0, 15000.0, 18000.0})
            {
                // A new object per tone keeps the previous tone's tail out of the measurement.
                RoundTrip again(rate, n);
                EXPECT_NEAR(decibels(zeqtest::toneResponse(again, hz / rate)), 0.0, 0.05)
                    << rate << " x" << (1 << n) << " " << hz;
            }
        }
}

TEST(Oversampler, DownsamplingStopsWhatWouldFoldBack)
{
    // A 30 kHz component of the oversampled signal, at every stage count: about 78 dB down. The
    // last decimation runs the stage made for the lowest rates.
    for (int n = 1; n <= 4; ++n)
    {
        // At the 44100 Hz base rate, 30 kHz would fold to 14.1 kHz, well inside the audio band.
        const double high = 44100.0 * (1 << n);
        Oversampler down;
        down.design(20000.0 / 44100.0, 78.0);
        const std::uint32_t frames = 4096;
        std::vector<float> work(static_cast<std::size_t>(frames) << n), out(frames);
        for (int pass = 0; pass < 3; ++pass)
        {
            for (std::size_t i = 0; i < work.size(); ++i)
            {
                // The sample index runs on across passes, so the sine has no phase jump at a block
                // boundary. Each pass overwrites the output, which leaves only the third, settled
                // one to be measured.
                const std::size_t t = pass * work.size() + i;
                work[i] = static_cast<float>(std::sin(2.0 * M_PI * 30000.0 / high * static_cast<double>(t)));
            }
            down.downsample(out.data(), work.data(), frames, n);
        }
        // The root of 2 turns the RMS of a sine into its amplitude. The limit leaves 4 dB of room
        // below the designed 78 dB.
        EXPECT_LT(20.0 * std::log10(rms(out.data(), frames) * std::sqrt(2.0)), -74.0) << "x" << (1 << n);
    }
}

TEST(Oversampler, UpsamplingStopsTheImages)
{
    // A 10 kHz tone at 44100 Hz raised by two: its image at 34.1 kHz is about 78 dB down.
    Oversampler up;
    up.design(20000.0 / 44100.0, 78.0);
    const std::uint32_t frames = 8192;
    std::vector<float> in(frames), work(2 * frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        in[i] = static_cast<float>(std::cos(2.0 * M_PI * 10000.0 / 44100.0 * i));
    up.upsample(work.data(), in.data(), frames, 1);
    const double image = 34100.0 / 88200.0;
    // Correlates the signal with a complex exponential at f, given in cycles per sample of the
    // doubled rate. The first 4096 samples are left out as settling time, and the factor 2
    // restores the half of a real tone's amplitude that lies at the negative frequency.
    const auto amplitude = [&](double f)
    {
        std::complex<double> sum = 0.0;
        for (std::size_t i = 4096; i < work.size(); ++i)
            sum += static_cast<double>(work[i]) * std::polar(1.0, -2.0 * M_PI * f * static_cast<double>(i));
        return 2.0 * std::abs(sum) / static_cast<double>(work.size() - 4096);
    };
    EXPECT_NEAR(amplitude(10000.0 / 88200.0), 1.0, 0.01);
    EXPECT_LT(20.0 * std::log10(amplitude(image)), -74.0);
}

TEST(Oversampler, BlocksOfAnySizeGiveTheSameSignal)
{
    const std::vector<float> x = zeqtest::noise(1000, 7);
    std::vector<float> whole = x, pieces = x;
    RoundTrip a(48000.0, 3), b(48000.0, 3);
    a.block = 1000;
    a(whole.data(), whole.size());
    b.block = 7;
    b(pieces.data(), pieces.size());
    // Exact equality is intended: splitting the signal must not change a single rounding, so all
    // history has to carry over between blocks.
    EXPECT_EQ(whole, pieces);
}

TEST(Oversampler, NoStagesAndEmptyStages)
{
    Oversampler o;
    o.design(20000.0 / 48000.0, 78.0);
    // The -1 fill acts as a marker: with zero stages neither direction writes its output, so a
    // caller cannot expect a copy of the input.
    std::vector<float> in(16, 0.5f), work(16, -1.0f), out(16, -1.0f);
    o.upsample(work.data(), in.data(), 16, 0);
    o.downsample(out.data(), work.data(), 16, 0);
    EXPECT_EQ(work, std::vector<float>(16, -1.0f));
    EXPECT_EQ(out, std::vector<float>(16, -1.0f));

    // Before design every stage is empty: samples repeat on the way up, pairs average on the way
    // down, so the round trip is exact and nothing is left unwritten.
    Oversampler fresh;
    const std::vector<float> x = {0.25f, -1.0f, 0.5f};
    // 9 occurs nowhere in the expected result, so a sample left unwritten would show up.
    std::vector<float> up(3 * 4, 9.0f), back(3, 9.0f);
    fresh.upsample(up.data(), x.data(), 3, 2);
    EXPECT_EQ(up, (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f, -1.0f, -1.0f, -1.0f, -1.0f, 0.5f, 0.5f, 0.5f,
                                      0.5f}));
    fresh.downsample(back.data(), up.data(), 3, 2);
    EXPECT_EQ(back, x);
}

TEST(Oversampler, LowEngineRatesStillGetWorkingStages)
{
    // Below 40 kHz the 20 kHz edge lies above Nyquist: at 22050 Hz the fraction is about 0.907. At
    // 40000 Hz it is exactly 0.5, and the last two rates lie just under that.
    for (double rate : {22050.0, 32000.0, 40000.0, 41000.0, 42000.0})
    {
        Oversampler o;
        o.design(20000.0 / rate, 78.0);
        for (int k = 0; k < 4; ++k)
        {
            const HalfBandStage& s = o.getStage(k);
            EXPECT_GE(s.sections, 1) << rate << " " << k;
            EXPECT_LE(s.sections, 4) << rate << " " << k;
            for (int i = 0; i < s.sections; ++i)
                for (int lane = 0; lane < 2; ++lane)
                {
                    const float c = s.coefficients[static_cast<std::size_t>(i)][static_cast<std::size_t>(lane)];
                    // Both comparisons are false for NaN, so a design that broke down numerically
                    // fails here too.
                    EXPECT_TRUE(c > 0.0f && c < 1.0f) << rate << " " << k;
                }
        }
        RoundTrip trip(rate, 2);
        EXPECT_NEAR(decibels(zeqtest::toneResponse(trip, 1000.0 / rate)), 0.0, 0.01) << rate;
    }
    float c[maxHalfBandCoefficients];
    // Starts at a value no design returns, so a count left untouched is noticed.
    int count = -1;
    // An edge of 0.3 lies beyond a quarter of the stage's higher rate, the middle of a half-band
    // filter, and 200 dB below asks for a very long one. Both end at the maximum count, while a
    // zero edge or zero attenuation gives no coefficients.
    designHalfBand(0.3, 78.0, true, c, count);
    EXPECT_EQ(count, maxHalfBandCoefficients);
    designHalfBand(0.2, 200.0, false, c, count);
    EXPECT_EQ(count, maxHalfBandCoefficients);
    designHalfBand(0.0, 78.0, true, c, count);
    EXPECT_EQ(count, 0);
    designHalfBand(0.2, 0.0, true, c, count);
    EXPECT_EQ(count, 0);
}

} // namespace
} // namespace zeq
