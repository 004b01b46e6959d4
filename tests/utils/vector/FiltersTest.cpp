/*
 * Tests a FIR filter, a multirate FIR and an IIR filter against plain double-precision references
 * written from their definitions. Signals are fed in uneven blocks, because each filter keeps a
 * delay line that must carry its state from one call to the next. Delay lines are also read out,
 * loaded and cleared, to show that a filter can be continued in another instance. The FIR kernels
 * must match the scalar form bit for bit, whereas the filters are compared with their references
 * within a tolerance. Rejected arguments must yield a null pointer, or leave an existing filter as
 * it was.
 */
#include "utils/vector/Filters.h"
#include "utils/simd/SimdLevel.h"
#include "utils/vector/FirKernels.h"

#include <gtest/gtest.h>

#include "tests/support/TestSignals.h"
#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

using namespace zeq;

namespace
{

using zeqtest::noise;

// Block sizes that cross every internal boundary: single samples, odd sizes, long blocks.
std::vector<std::uint32_t> blockPattern(std::size_t total)
{
    const std::uint32_t sizes[] = {1, 7, 300, 1, 64, 1023, 5, 256, 257};
    std::vector<std::uint32_t> out;
    std::size_t done = 0;
    for (std::size_t k = 0; done < total; ++k)
    {
        // The last block is trimmed so that the sizes add up to the total. For 2000 samples one
        // full cycle covers 1914, then come 1, 7 and a final 78 in place of 300.
        auto n = std::uint32_t(std::min<std::size_t>(sizes[k % 9], total - done));
        out.push_back(n);
        done += n;
    }
    return out;
}

std::vector<double> directConvolution(const std::vector<float>& x, const std::vector<float>& h,
                                      const std::vector<float>& history)
{
    // history: the inputs before x, oldest first.
    std::vector<double> y(x.size());
    const long H = long(history.size());
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        double acc = 0;
        for (std::size_t k = 0; k < h.size(); ++k)
        {
            // The index is signed because it goes negative for inputs before the block: -1 reads
            // the last, newest entry of history. Anything older than the history counts as zero.
            const long idx = long(n) - long(k);
            double v = 0;
            if (idx >= 0)
                v = x[idx];
            else if (idx + H >= 0)
                v = history[idx + H];
            acc += double(h[k]) * v;
        }
        y[n] = acc;
    }
    return y;
}

} // namespace

TEST(IppFir, MatchesDirectConvolutionAcrossBlocksAndInPlace)
{
    for (std::uint32_t taps : {1u, 3u, 64u, 301u})
    {
        auto h = noise(taps, taps);
        // A filter needs taps - 1 past inputs. With a single tap this is empty, and null is passed
        // to create instead.
        auto history = noise(taps - 1, taps + 1);
        auto x = noise(5000, 99);
        auto ref = directConvolution(x, h, history);
        for (bool inPlace : {false, true})
        {
            // The filter is built anew for each mode, since the first run leaves its delay line
            // filled with the end of the signal.
            auto fir = IppFir::create(h.data(), taps, taps > 1 ? history.data() : nullptr);
            ASSERT_NE(fir, nullptr);
            std::vector<float> buf = x, out(x.size());
            std::size_t pos = 0;
            for (auto n : blockPattern(x.size()))
            {
                if (inPlace)
                    fir->process(n, buf.data() + pos, buf.data() + pos);
                else
                    fir->process(n, x.data() + pos, out.data() + pos);
                pos += n;
            }
            const auto& got = inPlace ? buf : out;
            // The tolerance grows with the square root of the tap count, in line with how rounding
            // errors of random sign add up.
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(got[i], ref[i], 1e-5 * (1 + std::sqrt(double(taps)))) << taps << " " << i;
        }
    }
}

// The vector forms keep outputs in registers across the taps and sum in the scalar form's order:
// the same bits for every tap count and every chunk length (the remainders of each width).
TEST(IppFir, EveryLevelGivesTheScalarFormsBits)
{
    // The AVX2 form is added only where the processor supports it, since running it elsewhere
    // would raise an illegal instruction.
    std::vector<FirChunk> forms{&firChunkBaseline};
    if (supportedSimdLevel() == SimdLevel::Avx2)
        forms.push_back(&firChunkAvx2);
    for (std::uint32_t taps : {1u, 2u, 7u, 256u, 301u})
    {
        const auto h = noise(taps, 3 * taps);
        // The window holds taps - 1 past inputs followed by the inputs for up to 256 outputs, the
        // largest count below.
        const auto w = noise(taps - 1 + 256, taps + 7);
        for (std::uint32_t count : {1u, 3u, 4u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 200u, 256u})
        {
            std::vector<float> expected(count), got(count);
            firChunkScalar(h.data(), taps, w.data(), expected.data(), count);
            for (FirChunk form : forms)
            {
                std::fill(got.begin(), got.end(), 0.0f);
                form(h.data(), taps, w.data(), got.data(), count);
                // Comparing bits is stricter than comparing floats: it tells +0 from -0, which ==
                // treats as equal.
                for (std::uint32_t n = 0; n < count; ++n)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(got[n]), std::bit_cast<std::uint32_t>(expected[n]))
                        << taps << " taps, " << count << " outputs, output " << n;
            }
        }
    }
}

TEST(IppFir, DelayTapsDelayLineAndSingleSamples)
{
    // These taps delay by two samples. After five inputs the outputs are 0, 0, 1, 2, 3, and 4 and
    // 5 wait in the delay line.
    const float taps[] = {0, 0, 1};
    auto fir = IppFir::create(taps, 3);
    ASSERT_NE(fir, nullptr);
    EXPECT_EQ(fir->getDelayLineLength(), 2u);
    float out[5];
    const float in[] = {1, 2, 3, 4, 5};
    fir->process(5, in, out);
    EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{0, 0, 1, 2, 3}));
    float dly[2];
    fir->getDelayLine(dly);
    EXPECT_EQ(dly[0], 4.0f); // oldest first
    EXPECT_EQ(dly[1], 5.0f);
    // Single samples and blocks share one delay line, so the input 6 brings out the waiting 4.
    EXPECT_EQ(fir->processSample(6), 4.0f);
    EXPECT_EQ(fir->processSample(7), 5.0f);
    // Null clears the delay line, so the waiting 6 and 7 are dropped and the next output is 0.
    fir->setDelayLine(nullptr);
    EXPECT_EQ(fir->processSample(8), 0.0f);
    // Loading uses the same oldest-first order as reading, so -1 comes out before -2.
    const float load[] = {-1, -2};
    fir->setDelayLine(load);
    EXPECT_EQ(fir->processSample(0), -1.0f);
    EXPECT_EQ(fir->processSample(0), -2.0f);

    const float g[] = {0.5f};
    auto gain = IppFir::create(g, 1);
    EXPECT_EQ(gain->processSample(3.0f), 1.5f);

    EXPECT_EQ(IppFir::create(nullptr, 3), nullptr);
    EXPECT_EQ(IppFir::create(taps, 0), nullptr);
}

namespace
{

// Zero-stuff, filter, keep every down-th value: the definition, in double precision.
std::vector<double> multiRateReference(const std::vector<float>& x, const std::vector<float>& h,
                                       std::uint32_t up, std::uint32_t down, std::uint32_t upPhase,
                                       std::uint32_t downPhase, std::size_t outputs)
{
    // Each input lands at i * up + upPhase. With up = 3 and upPhase = 1, x[0] goes to u[1] and
    // x[1] to u[4], with zeros between.
    std::vector<double> u(x.size() * up, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        u[i * up + upPhase] = x[i];
    std::vector<double> y(outputs);
    for (std::size_t j = 0; j < outputs; ++j)
    {
        // Output j is taken at position j * down + downPhase: with down = 2 and downPhase = 1,
        // positions 1, 3, 5. Positions outside the stuffed signal add nothing to the sum.
        const long m = long(j * down + downPhase);
        double acc = 0;
        for (std::size_t k = 0; k < h.size(); ++k)
            if (m - long(k) >= 0 && m - long(k) < long(u.size()))
                acc += double(h[k]) * u[m - k];
        y[j] = acc;
    }
    return y;
}

} // namespace

TEST(IppFirMultiRate, MatchesZeroStuffFilterDecimate)
{
    struct Case
    {
        std::uint32_t up, down, taps, upPhase, downPhase;
    };
    // The cases cover mixed ratios, pure decimation (1, 4) and pure interpolation (4, 1), with
    // some phases at their largest valid value, one below the factor.
    const Case cases[] = {
        {3, 2, 31, 1, 1}, {2, 3, 20, 0, 2}, {1, 4, 9, 0, 3}, {160, 147, 1600, 0, 0}, {4, 1, 4, 3, 0}};
    for (const auto& c : cases)
    {
        // One iteration consumes down inputs and produces up outputs, which is why the buffers and
        // offsets below scale by those factors.
        const std::uint32_t iterations = 40;
        auto h = noise(c.taps, c.taps);
        auto x = noise(iterations * c.down, 7);
        auto ref = multiRateReference(x, h, c.up, c.down, c.upPhase, c.downPhase, iterations * c.up);
        auto fir = IppFirMultiRate::create(c.up, c.down, h.data(), c.taps, {}, c.upPhase, c.downPhase);
        ASSERT_NE(fir, nullptr);
        // Only one in up stuffed samples is non-zero, so ceil(taps / up) real inputs are enough:
        // 31 taps at up = 3 need 11.
        EXPECT_EQ(fir->getDelayLineLength(), (c.taps + c.up - 1) / c.up);
        std::vector<float> out(iterations * c.up);
        // Uneven call sizes: the delay line carries between calls.
        std::uint32_t done = 0;
        for (std::uint32_t n : {1u, 3u, 17u, 19u})
        {
            fir->process(x.data() + done * c.down, out.data() + done * c.up, n);
            done += n;
        }
        ASSERT_EQ(done, iterations);
        for (std::size_t j = 0; j < out.size(); ++j)
            ASSERT_NEAR(out[j], ref[j], 2e-5 * std::sqrt(double(c.taps) / c.up + 1))
                << c.up << "/" << c.down << " " << j;
    }
}

TEST(IppFirMultiRate, DelayLineTransfersState)
{
    auto h = noise(25, 3);
    auto x = noise(60, 4);
    auto a = IppFirMultiRate::create(3, 2, h.data(), 25, {}, 0, 0);
    std::vector<float> full(90), split(90);
    a->process(x.data(), full.data(), 30);

    auto b = IppFirMultiRate::create(3, 2, h.data(), 25, {}, 0, 0);
    // Twelve iterations at 3/2 consume 24 inputs and produce 36 outputs. These are the offsets at
    // which c takes over for the remaining 18.
    b->process(x.data(), split.data(), 12);
    std::vector<float> dly(b->getDelayLineLength());
    b->getDelayLine(dly.data());
    auto c = IppFirMultiRate::create(3, 2, h.data(), 25, dly, 0, 0);
    c->process(x.data() + 24, split.data() + 36, 18);
    // The split run must equal the unbroken one exactly, so the delay line has to carry the whole
    // state of the filter.
    EXPECT_EQ(full, split);

    c->setDelayLine(nullptr);
    // Filling with ones first ensures that the zeros checked below were really written by
    // getDelayLine.
    std::vector<float> zero(c->getDelayLineLength(), 1.0f);
    c->getDelayLine(zero.data());
    for (float v : zero)
        EXPECT_EQ(v, 0.0f);

    EXPECT_EQ(IppFirMultiRate::create(0, 1, h.data(), 25, {}, 0, 0), nullptr);
    // A phase must be below its factor: upPhase 2 with up = 2 is refused here, and downPhase 3
    // with down = 3 on the next line.
    EXPECT_EQ(IppFirMultiRate::create(2, 1, h.data(), 25, {}, 2, 0), nullptr);
    EXPECT_EQ(IppFirMultiRate::create(2, 3, h.data(), 25, {}, 0, 3), nullptr);
    EXPECT_EQ(IppFirMultiRate::create(2, 3, nullptr, 25, {}, 0, 0), nullptr);
}

namespace
{

// Direct form I in double: a0 y[n] = sum b[k] x[n-k] - sum_{k>0} a[k] y[n-k].
std::vector<double> iirReference(const std::vector<double>& x, const std::vector<double>& b,
                                 const std::vector<double>& a)
{
    std::vector<double> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        double acc = 0;
        for (std::size_t k = 0; k < b.size(); ++k)
            if (n >= k)
                acc += b[k] * x[n - k];
        for (std::size_t k = 1; k < a.size(); ++k)
            if (n >= k)
                acc -= a[k] * y[n - k];
        // Dividing by a[0] lets the taps be given unnormalised, as in the first filter below where
        // it is 2.
        y[n] = acc / a[0];
    }
    return y;
}

// A stable biquad low-pass (RBJ) at normalised frequency f, as b0 b1 b2 a0 a1 a2 (a0 not 1).
std::vector<double> lowPass(double f, double q = 0.707)
{
    // The numerator and denominator coefficients both sum to 2 - 2c, so the filter passes a
    // constant signal unchanged.
    const double w = 2 * M_PI * f, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    return {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
}

std::vector<double> toDouble(const std::vector<float>& v)
{
    return {v.begin(), v.end()};
}

} // namespace

TEST(IppIir, DirectFormMatchesReferenceForSeveralOrders)
{
    auto x = toDouble(noise(3000, 5));
    // Orders 1 to 4 from products of stable sections.
    const std::vector<std::pair<std::vector<double>, std::vector<double>>> filters = {
        {{0.2, 0.1}, {2.0, -1.2}},
        {{0.1, 0.2, 0.1}, {1.0, -1.1, 0.45}},
        {{0.05, 0.1, 0.1, 0.05}, {1.0, -1.6, 1.0, -0.25}},
        {{0.01, 0.04, 0.06, 0.04, 0.01}, {1.0, -2.2, 2.1, -0.95, 0.16}},
    };
    for (const auto& [b, a] : filters)
    {
        const auto order = std::uint32_t(b.size() - 1);
        std::vector<double> taps = b;
        // The taps are laid out as b0 to bN followed by a0 to aN, so a filter of order N takes 2 *
        // (N + 1) values.
        taps.insert(taps.end(), a.begin(), a.end());
        auto iir = IppIir::create(taps.data(), order);
        ASSERT_NE(iir, nullptr);
        EXPECT_FALSE(iir->isBiquadCascade());
        EXPECT_EQ(iir->getDelayLineLength(), order);
        auto ref = iirReference(x, b, a);
        std::vector<double> y(x.size());
        std::size_t pos = 0;
        for (auto n : blockPattern(x.size()))
        {
            // Blocks of one go through processSample, so both entry points are mixed on a single
            // delay line within the run.
            if (n == 1)
                y[pos] = iir->processSample(x[pos]);
            else
                iir->process(n, x.data() + pos, y.data() + pos);
            pos += n;
        }
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(y[i], ref[i], 1e-9) << order << " " << i;
    }
}

TEST(IppIir, BiquadCascadeMatchesSectionsInSeries)
{
    auto x = toDouble(noise(2000, 6));
    auto s1 = lowPass(0.05), s2 = lowPass(0.2, 2.0), s3 = lowPass(0.01, 0.5);
    // Each section takes six values, b0 b1 b2 a0 a1 a2, and the three are laid end to end.
    std::vector<double> taps = s1;
    taps.insert(taps.end(), s2.begin(), s2.end());
    taps.insert(taps.end(), s3.begin(), s3.end());
    auto iir = IppIir::createBiquads(taps.data(), 3);
    ASSERT_NE(iir, nullptr);
    EXPECT_TRUE(iir->isBiquadCascade());
    // The state is two values per section, so 6 for three sections.
    EXPECT_EQ(iir->getDelayLineLength(), 6u);
    auto ref = x;
    for (const auto* s : {&s1, &s2, &s3})
        ref = iirReference(ref, {(*s)[0], (*s)[1], (*s)[2]}, {(*s)[3], (*s)[4], (*s)[5]});
    auto y = x;
    // The first 700 samples run through the in-place call and the other 1300 through process with
    // equal source and destination. The join matches only if the state carries over.
    iir->processInPlace(700, y.data());
    iir->process(1300, y.data() + 700, y.data() + 700);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], ref[i], 1e-9) << i;
}

TEST(IppIir, SetTapsMidSignalKeepsTheDelayLine)
{
    // A sine through a low-pass whose cutoff moves mid-signal.
    const std::size_t n = 4000, cut = 1733;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = std::sin(2 * M_PI * 0.01 * double(i));
    auto t1 = lowPass(0.05), t2 = lowPass(0.06);
    auto iir = IppIir::createBiquads(t1.data(), 1);
    std::vector<double> y(n);
    iir->process(cut, x.data(), y.data());
    // The state is read before setTaps, so the fresh filter below starts from exactly what this
    // filter held at the change.
    double state[2];
    iir->getDelayLine(state);
    ASSERT_TRUE(iir->setTaps(t2.data()));
    iir->process(n - cut, x.data() + cut, y.data() + cut);

    // The continuation equals a fresh filter with the new taps started from the old state.
    auto fresh = IppIir::createBiquads(t2.data(), 1, state);
    std::vector<double> z(n - cut);
    fresh->process(n - cut, x.data() + cut, z.data());
    for (std::size_t i = 0; i < z.size(); ++i)
        ASSERT_NEAR(y[cut + i], z[i], 1e-12);

    // No click: the step at the change is no larger than the signal's own largest step.
    double maxStep = 0;
    // The first 200 samples are skipped because the filter is still settling from its zero state,
    // and the step at cut is left out because it is the one being judged.
    for (std::size_t i = 200; i < n; ++i)
        if (i != cut)
            maxStep = std::max(maxStep, std::fabs(y[i] - y[i - 1]));
    EXPECT_LE(std::fabs(y[cut] - y[cut - 1]), 1.1 * maxStep);

    // Clearing the delay line instead does click, which the check above would have caught.
    auto cleared = IppIir::createBiquads(t1.data(), 1);
    std::vector<double> w(n);
    cleared->process(cut, x.data(), w.data());
    cleared->setTaps(t2.data());
    // With an empty state the next output is only b0 / a0 times the input, so it falls abruptly
    // towards zero.
    cleared->setDelayLine(nullptr);
    cleared->process(n - cut, x.data() + cut, w.data() + cut);
    EXPECT_GT(std::fabs(w[cut] - w[cut - 1]), 1.1 * maxStep);
}

TEST(IppIir, RejectsBadTapsAndKeepsItsState)
{
    // Index 3 is a0, by which the filter would have to divide. A single biquad and a direct form
    // of order 2 share this layout, so one array serves both calls.
    const double zeroA0[] = {1, 0, 0, 0, 0, 0};
    EXPECT_EQ(IppIir::createBiquads(zeroA0, 1), nullptr);
    EXPECT_EQ(IppIir::create(zeroA0, 2), nullptr);
    EXPECT_EQ(IppIir::create(nullptr, 2), nullptr);
    EXPECT_EQ(IppIir::create(zeroA0, 0), nullptr);

    const double gain[] = {2, 0, 1, 0}; // y = 2x, order 1
    auto iir = IppIir::create(gain, 1);
    ASSERT_NE(iir, nullptr);
    EXPECT_EQ(iir->processSample(1.5), 3.0);
    // For order 1 the layout is b0 b1 a0 a1, so a0 at index 2 is zero. The refused setTaps must
    // leave the old gain of 2 in force, and 1.5 still gives 3.
    const double bad[] = {1, 0, 0, 0};
    EXPECT_FALSE(iir->setTaps(bad));
    EXPECT_FALSE(iir->setTaps(nullptr));
    EXPECT_EQ(iir->processSample(1.5), 3.0);

    const double integrator[] = {1, 0, 1, -1}; // y[n] = x[n] + y[n-1]
    iir->setTaps(integrator);
    // An order 1 filter has one state value. Loading 10 gives 1 + 10 = 11 and then 1 + 11 = 12,
    // and for these taps the state read back equals the last output.
    const double load[] = {10};
    iir->setDelayLine(load);
    EXPECT_EQ(iir->processSample(1), 11.0);
    EXPECT_EQ(iir->processSample(1), 12.0);
    double d;
    iir->getDelayLine(&d);
    EXPECT_EQ(d, 12.0);
}
