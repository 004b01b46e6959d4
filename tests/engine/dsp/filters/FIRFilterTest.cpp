/*
 * Checks an FIR filter against results known by hand and against a direct convolution in double
 * precision. Tap count and input history belong to the filter object, so consecutive calls
 * continue one signal until a reset or new taps clear it. Without usable taps the filter is
 * invalid and leaves the output buffer alone.
 */
#include "engine/dsp/filters/FIRFilter.h"

#include <gtest/gtest.h>

#include "tests/support/DirectConvolution.h"
#include "tests/support/TestSignals.h"
#include <vector>

namespace zeq
{
namespace
{

using zeqtest::noise;

TEST(FIRFilter, OneTapScalesAndShiftedTapDelays)
{
    const float gain = 0.25f;
    FIRFilter scale(&gain, 1);
    std::vector<float> x = {1.0f, -2.0f, 4.0f};
    std::vector<float> y(3);
    scale.process(3, x.data(), y.data());
    EXPECT_EQ(y, (std::vector<float>{0.25f, -0.5f, 1.0f}));

    // A lone 1 at index 2 delays by two samples, so {1, -2, 4} becomes {0, 0, 1}.
    const float taps[] = {0.0f, 0.0f, 1.0f};
    FIRFilter delay(taps, 3);
    EXPECT_EQ(delay.getTapCount(), 3u);
    delay.processInPlace(3, x.data());
    EXPECT_EQ(x, (std::vector<float>{0.0f, 0.0f, 1.0f}));
}

TEST(FIRFilter, AnyBlockSplitGivesTheOneBlockResult)
{
    const std::vector<float> taps = noise(300, 5);
    const std::vector<float> x = noise(5000, 6);
    const std::vector<double> want = zeqtest::directConvolution(x, taps, x.size());
    // Blocks shorter than the 300 taps need input from earlier calls. The last block is cut to
    // what is left: with 7, 714 full blocks cover 4998 samples and 2 remain.
    for (std::uint32_t block : {1u, 7u, 256u, 257u, 5000u})
    {
        FIRFilter f(taps.data(), static_cast<std::uint32_t>(taps.size()));
        std::vector<float> y(x.size());
        for (std::uint32_t at = 0; at < x.size(); at += block)
            f.process(std::min<std::uint32_t>(block, static_cast<std::uint32_t>(x.size()) - at), x.data() + at,
                      y.data() + at);
        EXPECT_LT(zeqtest::relativeError(y, want), 1e-6) << block;
    }
}

TEST(FIRFilter, EmptyFilterLeavesTheOutput)
{
    FIRFilter f(nullptr, 4);
    EXPECT_FALSE(f.isValid());
    const std::vector<float> x(8, 1.0f);
    // The value 7 marks samples that were never written.
    std::vector<float> y(8, 7.0f);
    f.process(8, x.data(), y.data());
    EXPECT_EQ(y, std::vector<float>(8, 7.0f));
    // Taps without a count are ignored too; real taps make it valid.
    const float one = 1.0f;
    f.setTaps(&one, 0);
    EXPECT_FALSE(f.isValid());
    f.setTaps(&one, 1);
    EXPECT_TRUE(f.isValid());
    f.process(0, x.data(), y.data());
    EXPECT_EQ(y, std::vector<float>(8, 7.0f));
}

TEST(FIRFilter, ResetAndSetTapsForgetThePast)
{
    const std::vector<float> taps = noise(16, 2);
    FIRFilter f(taps.data(), 16);
    std::vector<float> loud(16, 1.0f), y(16);
    f.process(16, loud.data(), y.data());
    // With 16 taps the last 15 loud samples would still sound in the silent block, so an all-zero
    // result needs the reset.
    f.reset();
    std::vector<float> silence(16, 0.0f);
    f.process(16, silence.data(), y.data());
    EXPECT_EQ(y, silence);

    f.process(16, loud.data(), y.data());
    const float one = 1.0f;
    f.setTaps(&one, 1);
    f.process(16, silence.data(), y.data());
    EXPECT_EQ(y, silence);
}

} // namespace
} // namespace zeq
