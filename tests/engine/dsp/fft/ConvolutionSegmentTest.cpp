/*
 * Checks one partitioned convolution segment against direct convolution, along with its partition
 * sizing, reset, channel handling and spectrum layout. A segment is built from an array of
 * response pointers, one per channel, plus an offset and a length that pick the stretch of the
 * response it convolves. Several tests push a signal through runSegment, which calls process on
 * whole blocks in place and undoes the one-block delay, so the result lines up with the reference.
 * The segment keeps history between calls, so blocks must arrive in time order, and old input
 * sounds on into a later run unless reset comes between.
 */
#include "engine/dsp/fft/ConvolutionSegment.h"

#include <gtest/gtest.h>

#include "tests/support/DirectConvolution.h"
#include "tests/support/TestSignals.h"
#include <vector>

namespace zeq
{
namespace
{

using zeqtest::noise;

// Runs x through the segment in blocks of N; the output, played N samples late, is returned
// already shifted back into place (y[t] is the result for input time t).
std::vector<float> runSegment(ConvolutionSegment& s, const std::vector<float>& x, std::uint32_t channels = 1)
{
    const std::uint32_t n = s.getBlockSize();
    std::vector<float> y(x.size(), 0.0f);
    std::vector<std::vector<float>> blocks(channels, std::vector<float>(n));
    std::vector<float*> pointers;
    for (auto& b : blocks)
        pointers.push_back(b.data());
    // Only whole blocks are processed, so a remainder shorter than N would stay zero in y. The
    // callers here pass lengths that are multiples of the block size.
    for (std::size_t at = 0; at + n <= x.size(); at += n)
    {
        // Refilled on each pass because process overwrites the buffers with its output. Every
        // channel gets the same input.
        for (auto& b : blocks)
            std::copy(x.begin() + static_cast<std::ptrdiff_t>(at), x.begin() + static_cast<std::ptrdiff_t>(at + n),
                      b.begin());
        s.process(pointers.data());
        std::copy(blocks[0].begin(), blocks[0].end(), y.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return y;
}

TEST(ConvolutionSegment, PartitionCountAndStride)
{
    const std::vector<float> ir = noise(1000, 1);
    const float* p = ir.data();
    // The partition count is the length divided by the block size, rounded up: 50 / 64 gives 1,
    // 192 / 64 gives 3 and 5 / 1 gives 5.
    ConvolutionSegment shortStretch(1, 0, 50, &p, 64, false);
    EXPECT_EQ(shortStretch.getPartitionCount(), 1u);
    ConvolutionSegment exact(1, 100, 3 * 64, &p, 64, false);
    EXPECT_EQ(exact.getPartitionCount(), 3u);
    EXPECT_EQ(exact.getSpectrumStride(), 136u); // (128 + 10) rounded down to a multiple of 8
    ConvolutionSegment tiny(1, 0, 5, &p, 1, false);
    EXPECT_EQ(tiny.getPartitionCount(), 5u);
    // (2 + 10) rounded down to a multiple of 8.
    EXPECT_EQ(tiny.getSpectrumStride(), 8u);
}

TEST(ConvolutionSegment, UnitImpulseReturnsEveryBlock)
{
    std::vector<float> ir(10, 0.0f);
    ir[3] = 1.0f;
    const float* p = ir.data();
    // The stretch starts at offset 3, right on the impulse, so the segment sees an impulse at
    // delay 0. The offset only selects response samples; it adds no delay to the output.
    ConvolutionSegment s(1, 3, 7, &p, 32, false);
    const std::vector<float> x = noise(32 * 6, 2);
    const std::vector<float> y = runSegment(s, x);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], x[i], 1e-6) << i;
}

TEST(ConvolutionSegment, MatchesDirectConvolutionOfItsStretch)
{
    const std::vector<float> ir = noise(2000, 3);
    const std::uint32_t offset = 128, length = 1500;
    const float* p = ir.data();
    // 1500 is not a multiple of 16, 128 or 512, so those sizes end in a partly filled partition:
    // at 512 there are 3, the last with 476 samples.
    for (std::uint32_t n : {1u, 16u, 128u, 512u})
    {
        ConvolutionSegment s(1, offset, length, &p, n, false);
        const std::vector<float> x = noise(4096, 4);
        const std::vector<float> stretch(ir.begin() + offset, ir.begin() + offset + length);
        const std::vector<double> want = zeqtest::directConvolution(x, stretch, x.size());
        EXPECT_LT(zeqtest::relativeError(runSegment(s, x), want), 1e-5) << n;
    }
}

TEST(ConvolutionSegment, SamplesBeyondTheStretchNeverContribute)
{
    // The stretch ends mid-partition; what follows it in memory is loud and must be ignored.
    std::vector<float> ir(200, 100.0f);
    const std::vector<float> start = noise(70, 5);
    std::copy(start.begin(), start.end(), ir.begin());
    const float* p = ir.data();
    // The second partition holds 6 samples of the stretch, and its other 58 places must count as
    // zeros.
    ConvolutionSegment s(1, 0, 70, &p, 64, false);
    EXPECT_EQ(s.getPartitionCount(), 2u);
    const std::vector<float> x = noise(640, 6);
    const std::vector<double> want = zeqtest::directConvolution(x, start, x.size());
    EXPECT_LT(zeqtest::relativeError(runSegment(s, x), want), 1e-5);
}

TEST(ConvolutionSegment, ResetSilences)
{
    const std::vector<float> ir = noise(300, 7);
    const float* p = ir.data();
    ConvolutionSegment s(1, 0, 300, &p, 64, false);
    // 300 samples make 5 partitions, so ten blocks of ones fill the whole history. Without the
    // reset its tail would sound in the silent run.
    runSegment(s, std::vector<float>(640, 1.0f));
    s.reset();
    const std::vector<float> y = runSegment(s, std::vector<float>(640, 0.0f));
    for (float v : y)
        ASSERT_EQ(v, 0.0f);
}

TEST(ConvolutionSegment, EachChannelHasItsOwnResponse)
{
    const std::vector<float> a = noise(100, 8), b = noise(100, 9);
    const float* both[] = {a.data(), b.data()};
    ConvolutionSegment s(2, 0, 100, both, 32, false);
    const std::vector<float> x = noise(320, 10);
    std::vector<std::vector<float>> blocks(2, std::vector<float>(32));
    float* pointers[] = {blocks[0].data(), blocks[1].data()};
    std::vector<float> y0, y1;
    // runSegment returns channel 0 alone, so this loop collects both outputs itself. The input is
    // shared, which leaves the responses as the only difference between channels.
    for (std::size_t at = 0; at < x.size(); at += 32)
    {
        for (auto& blk : blocks)
            std::copy(x.begin() + static_cast<std::ptrdiff_t>(at), x.begin() + static_cast<std::ptrdiff_t>(at + 32),
                      blk.begin());
        s.process(pointers);
        y0.insert(y0.end(), blocks[0].begin(), blocks[0].end());
        y1.insert(y1.end(), blocks[1].begin(), blocks[1].end());
    }
    EXPECT_LT(zeqtest::relativeError(y0, zeqtest::directConvolution(x, a, x.size())), 1e-5);
    EXPECT_LT(zeqtest::relativeError(y1, zeqtest::directConvolution(x, b, x.size())), 1e-5);
}

TEST(ConvolutionSegment, SplitLayoutRoundTrips)
{
    std::vector<float> s = noise(24, 11);
    const std::vector<float> original = s;
    ConvolutionSegment::interleavedToSplit(s.data(), 24);
    EXPECT_EQ(s[1], original[2]); // second real part
    // Index 4 of 24 already holds an imaginary part, so the real parts come in short groups rather
    // than filling the first 12 places.
    EXPECT_EQ(s[4], original[1]); // first imaginary part
    ConvolutionSegment::splitToInterleaved(s.data(), 24);
    EXPECT_EQ(s, original);
}

} // namespace
} // namespace zeq
