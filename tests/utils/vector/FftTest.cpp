/*
 * Checks a real FFT holder against a direct DFT and against its own round trip. A holder is
 * created from an order, turns N = 2^order floats into N + 2 floats of interleaved real and
 * imaginary parts, and turns them back with the 1/N scale applied on the inverse. The plain calls
 * must give identical results in place and at misaligned addresses. The concurrent calls take only
 * buffers that acceptsConcurrent approves and otherwise write nothing. The last test creates, uses
 * and destroys holders on several threads at once.
 */
#include "utils/vector/Fft.h"

#include <gtest/gtest.h>

#include "tests/support/TestSignals.h"
#include <atomic>
#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

using namespace zeq;

namespace
{

using zeqtest::noise;

// Returns the largest absolute difference, so callers can demand exact equality by comparing it
// with 0.
double maxError(const float* a, const float* b, std::size_t n)
{
    double e = 0;
    for (std::size_t i = 0; i < n; ++i)
        e = std::max(e, std::fabs(double(a[i]) - b[i]));
    return e;
}

} // namespace

TEST(IppFft, RoundTripAt1024)
{
    auto fft = IppFft::create(10);
    ASSERT_NE(fft, nullptr);
    EXPECT_EQ(fft->getSize(), 1024u);
    auto x = noise(1024, 1);
    // The spectrum holds bins 0 to N / 2, so 513 complex values, or 1026 floats, for N = 1024.
    std::vector<float> spectrum(1026), back(1024);
    fft->forward(x.data(), spectrum.data());
    fft->inverse(spectrum.data(), back.data());
    EXPECT_LT(maxError(x.data(), back.data(), 1024), 1e-5);
}

TEST(IppFft, MatchesDirectDftOnSmallSizes)
{
    for (int order = 1; order <= 7; ++order)
    {
        const std::size_t n = std::size_t(1) << order;
        auto fft = IppFft::create(order);
        ASSERT_NE(fft, nullptr);
        auto x = noise(n, order);
        // The filler value makes a bin that the transform fails to write stand out against the
        // reference.
        std::vector<float> spectrum(n + 2, 99.0f);
        fft->forward(x.data(), spectrum.data());
        for (std::size_t k = 0; k <= n / 2; ++k)
        {
            // The reference is the unscaled forward sum with a negative exponent. The tolerance
            // below grows with n because the bins add up n terms.
            std::complex<double> acc = 0;
            for (std::size_t t = 0; t < n; ++t)
                acc += double(x[t]) * std::polar(1.0, -2 * M_PI * double(k * t) / double(n));
            ASSERT_NEAR(spectrum[2 * k], acc.real(), 1e-5 * double(n)) << n << " bin " << k;
            ASSERT_NEAR(spectrum[2 * k + 1], acc.imag(), 1e-5 * double(n)) << n << " bin " << k;
        }
        // For real input the imaginary parts of the first and last bins are zero, and the
        // transform must store exact zeros there.
        EXPECT_EQ(spectrum[1], 0.0f);
        EXPECT_EQ(spectrum[n + 1], 0.0f);

        // Inverse of a spectrum built by hand: bin k of amplitude 1 gives 2/N cos.
        for (std::size_t k = 1; k < n / 2; ++k)
        {
            // Bins 0 and N / 2 are left out of this loop because they have no mirrored partner:
            // they would give an amplitude of 1/N, where the others give 2/N.
            std::vector<float> s(n + 2, 0.0f), y(n);
            s[2 * k] = 1.0f;
            fft->inverse(s.data(), y.data());
            for (std::size_t t = 0; t < n; ++t)
                ASSERT_NEAR(y[t], 2.0 / double(n) * std::cos(2 * M_PI * double(k * t) / double(n)), 1e-6);
        }
    }
}

TEST(IppFft, ConstantBlockHasOnlyDc)
{
    auto fft = IppFft::create(6);
    std::vector<float> x(64, 0.5f), spectrum(66);
    fft->forward(x.data(), spectrum.data());
    // The forward transform is unscaled, so 64 samples of 0.5 add up to 32 in the first bin.
    EXPECT_NEAR(spectrum[0], 32.0f, 1e-5);
    for (std::size_t i = 1; i < spectrum.size(); ++i)
        EXPECT_NEAR(spectrum[i], 0.0f, 1e-5) << i;
}

TEST(IppFft, InPlaceAndMisalignedBuffersGiveTheSameResult)
{
    const int order = 9;
    const std::size_t n = 512;
    auto fft = IppFft::create(order);
    auto x = noise(n, 5);
    std::vector<float> spectrum(n + 2), back(n);
    fft->forward(x.data(), spectrum.data());
    fft->inverse(spectrum.data(), back.data());

    // In place, in a buffer of N + 2 floats.
    std::vector<float> buf(n + 2);
    // The signal fills only the first n floats; the two spare ones are needed because the spectrum
    // is written over it.
    std::copy(x.begin(), x.end(), buf.begin());
    fft->forward(buf.data(), buf.data());
    EXPECT_EQ(maxError(buf.data(), spectrum.data(), n + 2), 0.0);
    const auto spectrumCopy = buf;
    fft->inverse(buf.data(), buf.data());
    EXPECT_EQ(maxError(buf.data(), back.data(), n), 0.0);

    // Off by one float from any SIMD alignment, both ways.
    std::vector<float> raw(2 * n + 8);
    // With n = 512 the input takes floats 1 to 512 and the output floats 517 to 1030. Both starts
    // are one past a multiple of four, and the ranges do not overlap.
    float* in = raw.data() + 1;
    float* out = raw.data() + n + 5;
    std::copy(x.begin(), x.end(), in);
    fft->forward(in, out);
    EXPECT_EQ(maxError(out, spectrum.data(), n + 2), 0.0);
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(in[i], x[i]); // the source is left alone
    // The inverse reads from a copy, so that the comparison with the untouched spectrum afterwards
    // can reveal a changed source.
    std::vector<float> spectrumSource = spectrum;
    fft->inverse(spectrumSource.data(), in);
    EXPECT_EQ(maxError(in, back.data(), n), 0.0);
    EXPECT_EQ(spectrumSource, spectrum); // the inverse does not consume its source
    EXPECT_EQ(spectrumCopy, spectrum);
}

TEST(IppFft, ConcurrentFormsMatchAndRefuseWhatTheyCannotServe)
{
    const std::size_t n = 256;
    auto fft = IppFft::create(8);
    const auto x = noise(n, 6);
    std::vector<float> spectrum(n + 2), back(n);
    fft->forward(x.data(), spectrum.data());
    fft->inverse(spectrum.data(), back.data());

    std::vector<float> s(n + 2), b(n);
    ASSERT_TRUE(fft->acceptsConcurrent(x.data(), s.data()));
    fft->forwardConcurrent(x.data(), s.data());
    EXPECT_EQ(maxError(s.data(), spectrum.data(), n + 2), 0.0);
    const auto source = s;
    fft->inverseConcurrent(s.data(), b.data());
    // The forward results must be equal, while the two inverse paths need only agree within a
    // small tolerance.
    EXPECT_LT(maxError(b.data(), back.data(), n), 1e-6);
    EXPECT_EQ(s, source); // the spectrum is left alone

    // Overlapping or misaligned arrays are refused and left untouched.
    std::vector<float> raw(2 * n + 8, 7.0f);
    EXPECT_FALSE(fft->acceptsConcurrent(raw.data(), raw.data()));
    // These starts are n floats apart, less than the n + 2 floats a spectrum takes.
    EXPECT_FALSE(fft->acceptsConcurrent(raw.data(), raw.data() + n));
    EXPECT_FALSE(fft->acceptsConcurrent(raw.data() + 1, s.data()));
    EXPECT_FALSE(fft->acceptsConcurrent(x.data(), nullptr));
    // Neither call reports the refusal, so a caller has to ask acceptsConcurrent first. The fill
    // of 7 shows that nothing was written.
    fft->forwardConcurrent(raw.data() + 1, raw.data() + n + 4);
    fft->inverseConcurrent(raw.data(), raw.data());
    EXPECT_EQ(raw, std::vector<float>(2 * n + 8, 7.0f));
}

TEST(IppFft, RejectsOrdersOutOfRange)
{
    EXPECT_EQ(IppFft::create(0), nullptr);
    EXPECT_EQ(IppFft::create(-1), nullptr);
    EXPECT_EQ(IppFft::create(IppFft::maxOrder + 1), nullptr);
    // Order 1 is the smallest one accepted. Its two bins are 3 + 1 = 4 and 3 - 1 = 2, with the
    // real parts at indices 0 and 2.
    auto two = IppFft::create(1);
    ASSERT_NE(two, nullptr);
    const float x[] = {3, 1};
    float s[4];
    two->forward(x, s);
    EXPECT_EQ(s[0], 4.0f);
    EXPECT_EQ(s[2], 2.0f);
}

// Holders are created and destroyed on several threads while others transform: planning is
// serialised, and each holder's transforms use only its own buffers.
TEST(IppFftConcurrent, PlanningAndTransformsOnSeveralThreads)
{
    // The threads count failures instead of asserting, and the count is read only after they have
    // all been joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [t, &failures]
            {
                // t is captured by value because the loop changes it while threads run. The sizes
                // are 256, 512, 1024 and 2048, one per thread.
                const int order = 8 + t;
                const std::size_t n = std::size_t(1) << order;
                auto x = noise(n, unsigned(t));
                std::vector<float> spectrum(n + 2), back(n);
                for (int round = 0; round < 20; ++round)
                {
                    auto fft = IppFft::create(order);
                    // The second holder cycles through orders 5 to 8. Both holders go out of scope
                    // at the end of each round, so creation and destruction overlap with
                    // transforms on other threads.
                    auto other = IppFft::create(5 + (round % 4));
                    if (!fft || !other)
                    {
                        ++failures;
                        continue;
                    }
                    for (int k = 0; k < 5; ++k)
                    {
                        fft->forward(x.data(), spectrum.data());
                        fft->inverse(spectrum.data(), back.data());
                        if (maxError(x.data(), back.data(), n) > 1e-5)
                            ++failures;
                    }
                }
            });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}
