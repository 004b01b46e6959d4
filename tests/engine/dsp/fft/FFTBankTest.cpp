/*
 * Tests real FFTs through FFTState_Float handles and through the shared FFTBank, which picks a
 * handle by transform size. A handle must be given a size with setOrder before it can transform;
 * forward then turns N samples into N + 2 floats, and inverse brings the samples back at their
 * original level. The tests also cover calls that must be refused, which leave the output
 * untouched, and two threads using the same bank slots at once.
 */
#include "engine/dsp/fft/FFTBank.h"

#include <gtest/gtest.h>

#include "tests/support/TestSignals.h"
#include <cmath>
#include <thread>
#include <vector>

namespace zeq
{
namespace
{

using zeqtest::noise;

TEST(FFTState, SetOrderRoundsUpAndRecordsTheSize)
{
    FFTState_Float s;
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.getSize(), 0);
    // setOrder takes a size, not an exponent. The requested 1000 is kept as the size, while the
    // transform itself runs on the next power of two, 1024.
    s.setOrder(1000);
    EXPECT_EQ(s.getSize(), 1000);
    EXPECT_EQ(s.getPoints(), 1024u);
    s.setOrder(4096);
    EXPECT_EQ(s.getPoints(), 4096u);
    EXPECT_EQ(FFTState_Float::orderForSize(2), 1);
    // 1025 is just past 2^10, so the order rounds up to 11, or 2048 points.
    EXPECT_EQ(FFTState_Float::orderForSize(1025), 11);
}

TEST(FFTState, ForwardThenInverseReturnsTheBlock)
{
    for (int order : {1, 2, 5, 10, 14})
    {
        FFTState_Float s;
        s.setOrder(1 << order);
        const std::uint32_t n = s.getPoints();
        const std::vector<float> x = noise(n, 7u + order);
        // N real samples give N / 2 + 1 complex bins, hence N + 2 floats: 2 samples need 4, and
        // 1024 need 1026.
        std::vector<float> spectrum(n + 2), back(n);
        s.forward(x.data(), spectrum.data());
        s.inverse(spectrum.data(), back.data());
        for (std::uint32_t i = 0; i < n; ++i)
            ASSERT_NEAR(back[i], x[i], 1e-5) << order << " " << i;
    }
}

TEST(FFTState, ConstantBlockHasOnlyDc)
{
    FFTState_Float s;
    s.setOrder(64);
    const std::vector<float> x(64, 0.5f);
    // Filled with 9 so that a bin forward fails to write shows up as an error.
    std::vector<float> spectrum(66, 9.0f);
    s.forward(x.data(), spectrum.data());
    // The forward transform is unscaled, so DC is the plain sum: 64 * 0.5 = 32.
    EXPECT_NEAR(spectrum[0], 32.0f, 1e-5);
    for (std::size_t i = 1; i < spectrum.size(); ++i)
        EXPECT_NEAR(spectrum[i], 0.0f, 1e-5) << i;
    // Imaginary parts of DC and Nyquist are exactly 0 for any input.
    const std::vector<float> y = noise(64, 3);
    s.forward(y.data(), spectrum.data());
    EXPECT_EQ(spectrum[1], 0.0f);
    // Nyquist is bin 32, stored at indices 64 and 65, real part first.
    EXPECT_EQ(spectrum[65], 0.0f);
}

TEST(FFTState, CopiesShareAndSurviveASetUpOfTheOriginal)
{
    FFTState_Float a;
    a.setOrder(32);
    FFTState_Float b = a;
    // Setting up the original again must not reach the copy: b keeps its 32-point transform while
    // a moves on to 128.
    a.setOrder(128);
    EXPECT_EQ(b.getPoints(), 32u);
    const std::vector<float> x = noise(32, 1);
    std::vector<float> spectrum(34), back(32);
    b.forward(x.data(), spectrum.data());
    b.inverse(spectrum.data(), back.data());
    for (int i = 0; i < 32; ++i)
        EXPECT_NEAR(back[i], x[i], 1e-6);
}

TEST(FFTState, EmptyHandleDoesNothing)
{
    FFTState_Float empty;
    const std::vector<float> x(16, 1.0f);
    std::vector<float> out(18, 3.0f);
    // In a debug build the call has to die, and does so in a child process. With NDEBUG it runs
    // right here and must return without writing, which is when the check on out below has real
    // effect.
    EXPECT_DEBUG_DEATH(empty.forward(x.data(), out.data()), "");
    EXPECT_DEBUG_DEATH(empty.inverse(x.data(), out.data()), "");
    for (float v : out)
        EXPECT_EQ(v, 3.0f);
}

TEST(FFTBank, SlotsServeTwoToTwoToTheTwenty)
{
    FFTBank& bank = FFTBank::instance();
    // Slots are indexed by exponent, so 0 and 21 lie just outside the range that the bank serves.
    EXPECT_TRUE(bank.state(0).isEmpty());
    EXPECT_TRUE(bank.state(21).isEmpty());
    for (int k = 1; k <= 20; ++k)
        EXPECT_EQ(bank.state(k).getPoints(), 1u << k) << k;

    // The 4096-point slot: the bank gives what that slot's handle gives.
    const std::vector<float> x = noise(4096, 11);
    std::vector<float> viaBank(4098), viaSlot(4098);
    bank.forward(x.data(), viaBank.data(), 4096);
    bank.state(12).forward(x.data(), viaSlot.data());
    EXPECT_EQ(viaBank, viaSlot);

    for (std::uint32_t size : {2u, 1u << 20})
    {
        const std::vector<float> y = noise(size, size);
        std::vector<float> spectrum(size + 2), back(size);
        bank.forward(y.data(), spectrum.data(), size);
        bank.inverse(spectrum.data(), back.data(), size);
        // The large step samples just a few positions: index 0 for size 2, and indices 0 and
        // 524289 for 1 << 20.
        for (std::uint32_t i = 0; i < size; i += size / 2 + 1)
            EXPECT_NEAR(back[i], y[i], 1e-5) << size;
    }
}

TEST(FFTBank, SizesOutsideTheBankDoNothing)
{
    FFTBank& bank = FFTBank::instance();
    const std::vector<float> x(8, 1.0f);
    std::vector<float> out(10, 3.0f);
    EXPECT_DEBUG_DEATH(bank.forward(x.data(), out.data(), 1), "");
    // One above the largest size. The arrays hold only 8 and 10 floats, so the size must be
    // refused before any sample is touched.
    EXPECT_DEBUG_DEATH(bank.inverse(x.data(), out.data(), (1u << 20) + 1), "");
    EXPECT_DEBUG_DEATH(bank.forward(x.data(), out.data(), 0), "");
    for (float v : out)
        EXPECT_EQ(v, 3.0f);
}

TEST(FFTBank, OverlappingOrMisalignedArraysAreRefused)
{
    const FFTState_Float& s = FFTBank::instance().state(3);
    std::vector<float> buffer(32, 1.0f);
    EXPECT_DEBUG_DEATH(s.forward(buffer.data(), buffer.data()), "");
    // With 8 points the input covers floats 0 to 7 and the output 13 to 22, so they do not
    // overlap. What is refused is the alignment, 52 bytes past the start of the buffer.
    EXPECT_DEBUG_DEATH(s.forward(buffer.data(), buffer.data() + 13), "");
    for (float v : buffer)
        EXPECT_EQ(v, 1.0f);
}

// Two threads (two plug-in instances) transform through the same bank slots at once; each gets
// exactly the result it would get alone.
TEST(FFTBankConcurrent, TwoThreadsShareTheSlots)
{
    FFTBank& bank = FFTBank::instance();
    auto work = [&bank](unsigned seed, bool& ok)
    {
        ok = true;
        for (std::uint32_t size : {256u, 1024u, 4096u})
        {
            // The seeds differ between the threads, so data leaking from one transform into the
            // other would change a result.
            const std::vector<float> x = noise(size, seed + size);
            std::vector<float> reference(size + 2);
            bank.forward(x.data(), reference.data(), size);
            std::vector<float> spectrum(size + 2), back(size);
            for (int round = 0; round < 40; ++round)
            {
                bank.forward(x.data(), spectrum.data(), size);
                bank.inverse(spectrum.data(), back.data(), size);
                // Exact comparison works because the same input through the same slot must give
                // the same bits each time; only the round trip needs a tolerance.
                if (spectrum != reference)
                    ok = false;
                for (std::uint32_t i = 0; i < size; ++i)
                    if (std::fabs(back[i] - x[i]) > 1e-5f)
                        ok = false;
            }
        }
    };
    bool okA = false, okB = false;
    // std::thread copies its arguments, so std::ref is needed for the flags to reach the caller.
    // Each thread writes its own flag, and both are read only after the joins.
    std::thread a(work, 1u, std::ref(okA));
    std::thread b(work, 2u, std::ref(okB));
    a.join();
    b.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}

} // namespace
} // namespace zeq
