/*
 * Checks a partitioned convolution engine against direct convolution for many response lengths,
 * block sizes and channel counts. A response is split into a short head and longer segments, and
 * the last segment may be computed on a worker thread. The plan tests check where the splits fall,
 * the accuracy tests compare the sound, and the worker tests use a job hook to slow or hold the
 * background thread. Helpers at the top make responses and signals and feed an engine block by
 * block. Block size and worker timing must not change the output, so several tests demand exact
 * equality between two runs.
 */
#include "engine/dsp/fft/ConvolutionEngine.h"

#include <gtest/gtest.h>

#include "tests/support/DirectConvolution.h"
#include "tests/support/TestSignals.h"
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace zeq
{
namespace
{

using Plan = ConvolutionEngine::SegmentPlan;
using zeqtest::directConvolution;
using zeqtest::noise;
using zeqtest::relativeError;

// A decaying random response, as rooms and cabinets have.
std::vector<float> decayingResponse(std::uint32_t length, unsigned seed)
{
    std::vector<float> h = noise(length, seed);
    // The envelope falls to e^-5, about 0.007, at the end whatever the length. The lower bound of
    // 1 avoids dividing by zero for an empty response.
    const double rate = 5.0 / std::max<std::uint32_t>(length, 1);
    for (std::uint32_t i = 0; i < length; ++i)
        h[i] = static_cast<float>(h[i] * std::exp(-rate * i));
    return h;
}

// Dense noise at the start, sparse clicks all along, and a burst that crosses the ring's end:
// every part of the response and the wrap-around are exercised while the reference stays cheap.
std::vector<float> testSignal(std::size_t length, std::uint32_t ringLength, unsigned seed)
{
    std::vector<float> x(length, 0.0f);
    const std::vector<float> dense = noise(1200, seed);
    // The copy is limited to the shorter of the two, since the signal may have fewer than 1200
    // samples.
    std::copy(dense.begin(), dense.begin() + static_cast<std::ptrdiff_t>(std::min(dense.size(), length)), x.begin());
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> amp(-1.0f, 1.0f);
    // An odd spacing shares no factor with the power-of-two block sizes, so the clicks land at
    // changing positions inside the blocks.
    for (std::size_t at = 1500; at < length; at += 2999)
        x[at] = amp(rng);
    const std::size_t burst = std::size_t(ringLength) + ringLength / 2;
    // The indices are unsigned, so a burst centre at or below 300 must start at 0 and not wrap
    // round. A ring of 100 samples, for example, has its centre at 150.
    for (std::size_t at = burst > 300 ? burst - 300 : 0; at < burst + 300 && at < length; ++at)
        x[at] = amp(rng);
    return x;
}

// Runs channel signals through the engine in blocks of the given size (in place when asked).
std::vector<std::vector<float>> runEngine(ConvolutionEngine& engine, const std::vector<std::vector<float>>& x,
                                          std::uint32_t block, bool inPlace = false)
{
    // All channels must be as long as the first, and there must be at least one.
    const std::size_t channels = x.size();
    const std::size_t length = x[0].size();
    std::vector<std::vector<float>> y(channels, std::vector<float>(length, 0.0f));
    // For an in-place run the output starts as a copy of the input, and both pointers of a channel
    // then refer to the same samples.
    if (inPlace)
        y = x;
    std::vector<const float*> in(channels);
    std::vector<float*> out(channels);
    for (std::size_t at = 0; at < length; at += block)
    {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, length - at));
        for (std::size_t c = 0; c < channels; ++c)
        {
            in[c] = (inPlace ? y[c].data() : x[c].data()) + at;
            out[c] = y[c].data() + at;
        }
        engine.process(out.data(), in.data(), n);
    }
    return y;
}

// One channel in blocks of varying length, drawn by nextLength from a seeded generator.
template <class NextLength>
std::vector<float> runVaryingBlocks(ConvolutionEngine& engine, const std::vector<float>& x, unsigned seed,
                                    NextLength nextLength)
{
    std::vector<float> y(x.size());
    std::mt19937 rng(seed);
    const auto total = static_cast<std::uint32_t>(x.size());
    for (std::uint32_t at = 0; at < total;)
    {
        // nextLength must return at least 1, or the loop would never advance. The last block is
        // cut to what remains.
        const std::uint32_t n = std::min<std::uint32_t>(nextLength(rng), total - at);
        const float* in = x.data() + at;
        float* out = y.data() + at;
        engine.process(&out, &in, n);
        at += n;
    }
    return y;
}

// create has no parameters for the worker order, the worker switch or the zero prefix, so those
// arguments count only when useNew is set. The orders are exponents of two: a head of 8 means 256
// samples. The final false in both calls turns matrix mode off.
std::unique_ptr<ConvolutionEngine> makeEngine(bool useNew, std::uint32_t channels, std::uint32_t length,
                                              const float* const* irs, int head, int worker, int sync,
                                              bool useWorker, std::uint32_t zeroPrefix = 0)
{
    if (!useNew)
        return ConvolutionEngine::create(channels, length, irs, head, sync, false, false);
    return ConvolutionEngine::createNew(channels, length, irs, head, worker, sync, zeroPrefix, useWorker, false);
}

// ---- plans ------------------------------------------------------------------------------------

TEST(ConvolutionEnginePlan, ShortResponsesAreTheHeadAlone)
{
    const std::vector<float> ir = noise(256, 1);
    const float* p = ir.data();
    // 100 samples fit into the head of 256, so no segment is needed and the ring is only as long
    // as the response. At exactly 256 the head still holds everything.
    auto e = ConvolutionEngine::create(1, 100, &p, 8, 13, false, false);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->hasHead());
    EXPECT_TRUE(e->getSegments().empty());
    EXPECT_EQ(e->getHeadLength(), 100u);
    EXPECT_EQ(e->getRingLength(), 100u);
    auto exact = ConvolutionEngine::create(1, 256, &p, 8, 13, false, false);
    EXPECT_TRUE(exact->getSegments().empty());
    EXPECT_EQ(exact->getPlan(), (std::vector<Plan>{{Plan::head, 0, 256, 256, false}}));
}

TEST(ConvolutionEnginePlan, CreateSplitsAtTheHeadAndTheTail)
{
    const std::vector<float> ir = noise(10000, 2);
    const float* p = ir.data();
    auto e = ConvolutionEngine::create(1, 10000, &p, 8, 13, true, false);
    // An entry holds the kind, offset, length, block size and worker flag. The lengths must cover
    // the response without gap or overlap: 256 + 7936 + 1808 = 10000. The ring is as long as the
    // largest block, 8192.
    EXPECT_EQ(e->getPlan(), (std::vector<Plan>{{Plan::head, 0, 256, 256, false},
                                                {Plan::segment, 256, 7936, 256, false},
                                                {Plan::segment, 8192, 1808, 8192, false}}));
    EXPECT_EQ(e->getHeadLength(), 256u);
    EXPECT_EQ(e->getRingLength(), 8192u);
    EXPECT_EQ(e->getZeroPrefix(), 0u);
    for (const auto& s : e->getSegments())
        EXPECT_FALSE(s->isOnWorker()); // the worker hint is not used
}

TEST(ConvolutionEnginePlan, ExampleOfAHundredThousandSamples)
{
    // Segments double from the head size until they reach the audio-thread limit of 4096. One
    // segment with that block then runs up to twice the worker block, 65536, and the worker takes
    // the remaining 34464. Starting that late gives the worker time to finish a block before its
    // output is due.
    const auto plan = ConvolutionEngine::planSegments(100000, 0, 256, 4096, 32768, true);
    EXPECT_EQ(plan, (std::vector<Plan>{{Plan::head, 0, 256, 256, false},
                                        {Plan::segment, 256, 256, 256, false},
                                        {Plan::segment, 512, 512, 512, false},
                                        {Plan::segment, 1024, 1024, 1024, false},
                                        {Plan::segment, 2048, 2048, 2048, false},
                                        {Plan::segment, 4096, 61440, 4096, false},
                                        {Plan::segment, 65536, 34464, 32768, true}}));
}

TEST(ConvolutionEnginePlan, ZeroPrefixLeavesOutWhatIsSilent)
{
    struct Row
    {
        std::uint32_t length, prefix;
        bool worker;
        std::vector<Plan> plan;
    };
    const std::vector<Row> rows = {
        // Without a worker everything runs on the audio thread up to the end.
        {3000, 0, false, {{Plan::head, 0, 256, 256, false}, {Plan::segment, 256, 256, 256, false},
                          {Plan::segment, 512, 512, 512, false}, {Plan::segment, 1024, 1024, 1024, false},
                          {Plan::segment, 2048, 952, 2048, false}}},
        // A prefix past the head drops it; segments ending before the prefix are left out.
        {100000, 1500, true, {{Plan::segment, 1024, 1024, 1024, false}, {Plan::segment, 2048, 2048, 2048, false},
                              {Plan::segment, 4096, 61440, 4096, false},
                              {Plan::segment, 65536, 34464, 32768, true}}},
        // A prefix of at least M: one audio-thread segment from M.
        {100000, 5000, true, {{Plan::segment, 4096, 61440, 4096, false},
                              {Plan::segment, 65536, 34464, 32768, true}}},
        // A prefix beyond 2T: the worker segment still starts at 2T.
        {100000, 70000, true, {{Plan::segment, 4096, 61440, 4096, false},
                               {Plan::segment, 65536, 34464, 32768, true}}},
        // The worker needs at least 2T samples; exactly 2T leaves it nothing.
        {65536, 0, true, {{Plan::head, 0, 256, 256, false}, {Plan::segment, 256, 256, 256, false},
                          {Plan::segment, 512, 512, 512, false}, {Plan::segment, 1024, 1024, 1024, false},
                          {Plan::segment, 2048, 2048, 2048, false}, {Plan::segment, 4096, 61440, 4096, false}}},
    };
    // With a prefix of 1500, the segments ending at 512 and 1024 are dropped. The one from 1024 to
    // 2048 is kept whole although the prefix reaches into it, so block sizes and offsets stay
    // aligned.
    for (const Row& r : rows)
        EXPECT_EQ(ConvolutionEngine::planSegments(r.length, r.prefix, 256, 4096, 32768, r.worker), r.plan)
            << r.length << " " << r.prefix;
}

TEST(ConvolutionEnginePlan, BadArgumentsBuildNothing)
{
    const std::vector<float> ir(10, 1.0f);
    const float* p = ir.data();
    EXPECT_FALSE(ConvolutionEngine::create(1, 0, &p, 8, 13, false, false));
    EXPECT_FALSE(ConvolutionEngine::create(0, 10, &p, 8, 13, false, false));
    // The orders must not fall from head to audio-thread blocks to worker: here the head exceeds
    // the tail, and the next lines try a worker below the audio-thread order, a head above it and
    // a negative head. Each must give a null pointer.
    EXPECT_FALSE(ConvolutionEngine::create(1, 10, &p, 13, 8, false, false));
    EXPECT_FALSE(ConvolutionEngine::createNew(1, 10, &p, 8, 12, 13, 0, true, false));
    EXPECT_FALSE(ConvolutionEngine::createNew(1, 10, &p, 13, 12, 12, 0, true, false));
    EXPECT_FALSE(ConvolutionEngine::createNew(1, 10, &p, -1, 12, 10, 0, true, false));
    // A prefix longer than the response is no error; 50 is clamped to the length 10 and an engine
    // is still built.
    auto clamped = ConvolutionEngine::createNew(1, 10, &p, 2, 6, 4, 50, false, false);
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->getZeroPrefix(), 10u);
}

// ---- exactness against direct convolution -----------------------------------------------------

struct AccuracyRow
{
    // head, worker and sync are exponents of two, while length and block count samples. worker is
    // 0 in the rows for create, which takes no such order.
    bool useNew;
    int head, worker, sync;
    bool useWorker;
    std::uint32_t length;
    std::uint32_t block;
    std::uint32_t channels;
};

// GoogleTest finds this printer through the argument's namespace, so it has to stay in the same
// namespace as AccuracyRow.
void PrintTo(const AccuracyRow& r, std::ostream* os)
{
    *os << (r.useNew ? "createNew" : "create") << " orders " << r.head << "/" << r.sync << "/" << r.worker
        << (r.useWorker ? " worker" : "") << " length " << r.length << " block " << r.block << " channels "
        << r.channels;
}

class ConvolutionEngineAccuracy : public ::testing::TestWithParam<AccuracyRow>
{
};

TEST_P(ConvolutionEngineAccuracy, EqualsDirectConvolution)
{
    const AccuracyRow r = GetParam();
    std::vector<std::vector<float>> irs;
    std::vector<const float*> pointers;
    for (std::uint32_t c = 0; c < r.channels; ++c)
        irs.push_back(decayingResponse(r.length, 100 + c));
    for (auto& h : irs)
        pointers.push_back(h.data());
    auto engine = makeEngine(r.useNew, r.channels, r.length, pointers.data(), r.head, r.worker, r.sync, r.useWorker);
    ASSERT_TRUE(engine);
    // 2u << worker is twice the worker block. For order 15 that is 65536, so 65537 is the shortest
    // length that gives the worker something to do.
    if (r.useWorker && r.length > (2u << r.worker))
    {
        EXPECT_TRUE(engine->getSegments().back()->isOnWorker());
    }

    // The signal outlasts the response by two rings and 3000 samples, so every part of the
    // response is heard and the ring wraps more than once.
    const std::size_t total = r.length + 2 * std::size_t(engine->getRingLength()) + 3000;
    std::vector<std::vector<float>> x;
    for (std::uint32_t c = 0; c < r.channels; ++c)
        x.push_back(testSignal(total, engine->getRingLength(), 7 + c));
    const auto y = runEngine(*engine, x, r.block);
    for (std::uint32_t c = 0; c < r.channels; ++c)
        EXPECT_LT(relativeError(y[c], directConvolution(x[c], irs[c], total)), 1e-5) << "channel " << c;
}

std::string accuracyName(const ::testing::TestParamInfo<AccuracyRow>& info)
{
    // Test names must be unique. Orders other than the head and the channel count are left out, so
    // two rows differing only in those would clash.
    const AccuracyRow& r = info.param;
    std::string name = r.useNew ? (r.useWorker ? "NewWorker" : "New") : "Create";
    return name + "_H" + std::to_string(r.head) + "_L" + std::to_string(r.length) + "_B" + std::to_string(r.block);
}

// create: the convolver's plan (head 2^8, tail 2^13). createNew: the reverbs' plan (head 2^8,
// audio-thread blocks up to 2^12, worker 2^15), or a small one (2^4, 2^7, 2^9) so that short
// responses reach the worker too.
INSTANTIATE_TEST_SUITE_P(
    Responses, ConvolutionEngineAccuracy,
    ::testing::Values(
        AccuracyRow{false, 8, 0, 13, false, 1, 1, 2}, AccuracyRow{false, 8, 0, 13, false, 1, 64, 1},
        AccuracyRow{false, 8, 0, 13, false, 100, 7, 2}, AccuracyRow{false, 8, 0, 13, false, 256, 512, 2},
        AccuracyRow{false, 8, 0, 13, false, 257, 64, 2}, AccuracyRow{false, 8, 0, 13, false, 8192, 4096, 2},
        AccuracyRow{false, 8, 0, 13, false, 8193, 7, 2}, AccuracyRow{false, 8, 0, 13, false, 30000, 1, 2},
        AccuracyRow{false, 8, 0, 13, false, 30000, 7, 2}, AccuracyRow{false, 8, 0, 13, false, 30000, 64, 2},
        AccuracyRow{false, 8, 0, 13, false, 30000, 512, 2}, AccuracyRow{false, 8, 0, 13, false, 30000, 4096, 2},
        AccuracyRow{false, 8, 0, 13, false, 200000, 1, 1}, AccuracyRow{false, 8, 0, 13, false, 200000, 512, 1},
        AccuracyRow{true, 8, 15, 12, false, 5000, 7, 2}, AccuracyRow{true, 8, 15, 12, false, 100000, 64, 2},
        AccuracyRow{true, 8, 15, 12, false, 200000, 4096, 1}, AccuracyRow{true, 8, 15, 12, true, 65537, 64, 2},
        AccuracyRow{true, 8, 15, 12, true, 200000, 1, 1}, AccuracyRow{true, 8, 15, 12, true, 200000, 7, 1},
        AccuracyRow{true, 8, 15, 12, true, 200000, 512, 1}, AccuracyRow{true, 8, 15, 12, true, 200000, 4096, 1},
        AccuracyRow{true, 4, 9, 7, true, 3000, 1, 2}, AccuracyRow{true, 4, 9, 7, true, 3000, 7, 2},
        AccuracyRow{true, 4, 9, 7, true, 3000, 64, 2}, AccuracyRow{true, 4, 9, 7, true, 3000, 512, 2},
        AccuracyRow{true, 4, 9, 7, true, 3000, 4096, 2}, AccuracyRow{true, 0, 6, 3, true, 700, 5, 1}),
    accuracyName);

TEST(ConvolutionEngine, UnitImpulseResponsePassesEveryBlock)
{
    const float one = 1.0f;
    const float* p = &one;
    auto e = ConvolutionEngine::create(1, 1, &p, 8, 13, false, false);
    const std::vector<float> x = noise(3000, 3);
    // A response of one sample runs in the head alone, and the output must equal the input
    // exactly. Adding 1 to the remainder keeps the block length from being 0.
    EXPECT_EQ(runVaryingBlocks(*e, x, 4, [](std::mt19937& rng) { return 1 + rng() % 300; }), x);
}

TEST(ConvolutionEngine, AnyBlockSplitGivesTheOneCallResult)
{
    const std::vector<float> ir = decayingResponse(20000, 5);
    const float* p = ir.data();
    const std::vector<std::vector<float>> x = {testSignal(40000, 8192, 6)};
    auto whole = ConvolutionEngine::createNew(1, 20000, &p, 6, 12, 10, 0, true, false);
    const auto once = runEngine(*whole, x, 40000);
    auto split = ConvolutionEngine::createNew(1, 20000, &p, 6, 12, 10, 0, true, false);
    // Lengths of 1, odd sizes and blocks longer than the ring.
    const std::vector<float> y = runVaryingBlocks(*split, x[0], 7, [](std::mt19937& rng)
    {
        const std::uint32_t choices[] = {1, 3, 77, 1023, 4096, 9001};
        return choices[rng() % 6];
    });
    // Exact equality, not just closeness: the split into calls must not change which samples are
    // transformed together, or the rounding would differ.
    EXPECT_EQ(y, once[0]);
    EXPECT_LT(relativeError(y, directConvolution(x[0], ir, 40000)), 1e-5);
}

TEST(ConvolutionEngine, OutputsMayBeTheInputs)
{
    const std::vector<float> a = decayingResponse(5000, 8), b = decayingResponse(5000, 9);
    const float* irs[] = {a.data(), b.data()};
    auto e = ConvolutionEngine::create(2, 5000, irs, 8, 11, false, false);
    const std::vector<std::vector<float>> x = {testSignal(9000, 2048, 10), testSignal(9000, 2048, 11)};
    // Blocks of 333 fit no power of two, so calls end in the middle of the engine's blocks while
    // inputs are being overwritten.
    const auto y = runEngine(*e, x, 333, true);
    EXPECT_LT(relativeError(y[0], directConvolution(x[0], a, 9000)), 1e-5);
    EXPECT_LT(relativeError(y[1], directConvolution(x[1], b, 9000)), 1e-5);
}

TEST(ConvolutionEngine, ZeroPrefixAtLeastTheHeadDropsTheHead)
{
    // The caller promises zeros in front; samples put there anyway never contribute.
    std::vector<float> ir = decayingResponse(6000, 12);
    const float* p = ir.data();
    // Order 6 makes a head of 64 samples, exactly the prefix, so the head is left out.
    auto e = ConvolutionEngine::createNew(1, 6000, &p, 6, 11, 9, 64, true, false);
    EXPECT_FALSE(e->hasHead());
    const std::vector<std::vector<float>> x = {testSignal(12000, 2048, 13)};
    const auto y = runEngine(*e, x, 100);
    // The samples are cleared only after the run: the engine was built with nonzero values there,
    // and the reference shows that they had no effect.
    std::fill(ir.begin(), ir.begin() + 64, 0.0f);
    EXPECT_LT(relativeError(y[0], directConvolution(x[0], ir, 12000)), 1e-5);
}

TEST(ConvolutionEngine, ZeroPrefixBeyondTwiceTheWorkerBlockKeepsTheTiming)
{
    std::vector<float> ir = decayingResponse(8000, 14);
    std::fill(ir.begin(), ir.begin() + 3000, 0.0f);
    const float* p = ir.data();
    auto e = ConvolutionEngine::createNew(1, 8000, &p, 4, 10, 8, 3000, true, false);
    ASSERT_TRUE(e->getSegments().back()->isOnWorker());
    // Twice the worker block of 1024 is 2048. The segment still starts there although the response
    // is silent up to 3000, because its offset is tied to the worker's delay and not to the
    // prefix.
    EXPECT_EQ(e->getPlan().back().offset, 2048u);
    const std::vector<std::vector<float>> x = {testSignal(14000, 1024, 15)};
    const auto y = runEngine(*e, x, 64);
    EXPECT_LT(relativeError(y[0], directConvolution(x[0], ir, 14000)), 1e-5);
}

TEST(ConvolutionEngine, ResetThenSilenceIsSilent)
{
    const std::vector<float> ir = decayingResponse(3000, 16);
    const float* p = ir.data();
    auto e = ConvolutionEngine::createNew(1, 3000, &p, 4, 9, 7, 0, true, false);
    // 2500 is a multiple of neither 128 nor 512, so reset meets half-filled blocks as well as
    // worker results not yet played.
    runEngine(*e, {std::vector<float>(2500, 1.0f)}, 100);
    e->reset();
    const auto y = runEngine(*e, {std::vector<float>(5000, 0.0f)}, 100);
    for (float v : y[0])
        ASSERT_EQ(v, 0.0f);
}

TEST(ConvolutionEngine, MatrixModeConvolvesChannelIWithResponseI)
{
    const std::vector<float> r0 = decayingResponse(1000, 17), r1 = decayingResponse(1000, 18);
    const std::vector<float> r2(1000, 5.0f), r3(1000, -5.0f);
    // Matrix mode with two channels is given four responses. The last two are large constants, so
    // any share of them in the outputs would be plain to see.
    const float* irs[] = {r0.data(), r1.data(), r2.data(), r3.data()};
    auto e = ConvolutionEngine::create(2, 1000, irs, 6, 9, false, true);
    EXPECT_TRUE(e->isMatrix());
    const std::vector<std::vector<float>> x = {testSignal(3000, 512, 19), testSignal(3000, 512, 20)};
    const auto y = runEngine(*e, x, 64);
    EXPECT_LT(relativeError(y[0], directConvolution(x[0], r0, 3000)), 1e-5);
    EXPECT_LT(relativeError(y[1], directConvolution(x[1], r1, 3000)), 1e-5);
}

// ---- the worker -------------------------------------------------------------------------------

TEST(ConvolutionWorker, ImpulseAtTwiceTheBlockComesOutThatLate)
{
    // 512 is the worker block for order 9. The only nonzero response sample is the first one of
    // the worker's segment, so an impulse at 37 must come out at 37 + 1024 = 1061. A block too
    // early or too late in the handover would move it by 512.
    const std::uint32_t n = 512;
    std::vector<float> ir(2 * n + 10, 0.0f);
    ir[2 * n] = 1.0f;
    const float* p = ir.data();
    for (std::uint32_t block : {1u, 7u, 64u, 512u, 4096u})
    {
        auto e = ConvolutionEngine::createNew(1, static_cast<std::uint32_t>(ir.size()), &p, 4, 9, 7, 0, true, false);
        ASSERT_TRUE(e->getSegments().back()->isOnWorker());
        std::vector<float> x(6000, 0.0f);
        x[37] = 1.0f;
        const auto y = runEngine(*e, {x}, block);
        for (std::size_t i = 0; i < y[0].size(); ++i)
            ASSERT_NEAR(y[0][i], i == 37 + 2 * n ? 1.0f : 0.0f, 1e-6) << block << " " << i;
    }
}

// The hook runs on the worker with starting true before a job and false after it. Sleeping at the
// start makes the audio side catch up with a job that is not finished.
void slowJob(void*, bool starting)
{
    if (starting)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(ConvolutionWorkerThreaded, SlowWorkerDelaysButKeepsTheOutput)
{
    const std::vector<float> ir = decayingResponse(3000, 21);
    const float* p = ir.data();
    const std::vector<std::vector<float>> x = {testSignal(12000, 512, 22)};
    auto fast = ConvolutionEngine::createNew(1, 3000, &p, 4, 9, 7, 0, true, false);
    const auto want = runEngine(*fast, x, 4096);
    auto slow = ConvolutionEngine::createNew(1, 3000, &p, 4, 9, 7, 0, true, false);
    slow->getSegments().back()->setJobHook(&slowJob, nullptr);
    // Calls of 4096 samples span eight worker blocks, so the engine has to wait for results within
    // a call. The output must be identical, not merely close.
    EXPECT_EQ(runEngine(*slow, x, 4096), want);
}

// Flags shared by the test thread and the worker, hence atomic. The worker sets started and
// finished, the test sets destroying.
struct MidJob
{
    std::atomic<bool> started{false};
    std::atomic<bool> destroying{false};
    std::atomic<bool> finished{false};
};

void holdJob(void* context, bool starting)
{
    auto* m = static_cast<MidJob*>(context);
    if (!starting)
    {
        m->finished = true;
        return;
    }
    // exchange returns the previous value, so only the first job goes on to wait; later ones
    // return at once.
    if (m->started.exchange(true))
        return;
    // The first job lasts until the engine is being destroyed, and a while beyond.
    while (!m->destroying)
        std::this_thread::yield();
    // The pause keeps the job running after destruction has begun. A destructor that did not wait
    // would return with finished still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(ConvolutionWorkerThreaded, DestroyedMidJobWaitsForTheJobAndTheThread)
{
    const std::vector<float> ir = decayingResponse(3000, 23);
    const float* p = ir.data();
    MidJob mid;
    auto e = ConvolutionEngine::createNew(1, 3000, &p, 4, 9, 7, 0, true, false);
    // This second owner keeps the segment alive after the engine is gone, so its thread and state
    // can still be queried.
    std::shared_ptr<UniformPartConvWrapper> worker = e->getSegments().back();
    worker->setJobHook(&holdJob, &mid);
    std::vector<float> x(64, 1.0f);
    const float* in = x.data();
    float* out = x.data();
    e->process(&out, &in, 64); // hands the first block over
    // Waiting for the hook makes sure that the job is under way before its state is checked.
    while (!mid.started)
        std::this_thread::yield();
    EXPECT_EQ(worker->getState(), UniformPartConvWrapper::computing);
    // This has to be set before the engine is destroyed: destruction waits for the job and the job
    // waits for this flag, so the other order would hang.
    mid.destroying = true;
    e.reset();
    EXPECT_TRUE(mid.finished);
    EXPECT_FALSE(worker->isThreadRunning());
    EXPECT_EQ(worker->getState(), UniformPartConvWrapper::notRunning);
}

TEST(ConvolutionWorkerThreaded, ThreadIsNamedAndRunsOnlyForWorkerSegments)
{
    const std::vector<float> ir = decayingResponse(3000, 24);
    const float* p = ir.data();
    auto e = ConvolutionEngine::createNew(1, 3000, &p, 4, 9, 7, 0, true, false);
    for (const auto& s : e->getSegments())
    {
        // Every segment carries the thread name, but the thread runs only in those placed on the
        // worker.
        EXPECT_EQ(s->getThreadName(), juce::String("ConvolutionWorkerThread"));
        EXPECT_EQ(s->isThreadRunning(), s->isOnWorker());
    }
}

// Two plug-in instances on two audio threads: both engines take their transforms from the one
// bank and each gets the exact result.
TEST(ConvolutionEngineConcurrent, TwoEnginesShareTheBankOnTwoThreads)
{
    const std::vector<float> ir = decayingResponse(5000, 25);
    const float* p = ir.data();
    const std::vector<std::vector<float>> x = {testSignal(12000, 1024, 26)};
    const std::vector<double> want = directConvolution(x[0], ir, 12000);
    // Each thread builds, runs and destroys its own engine, so construction overlaps too. The
    // errors start at 1.0, so a result that was never written fails the check, and they are read
    // only after both joins.
    auto run = [&](std::uint32_t block, double& error)
    {
        auto e = ConvolutionEngine::createNew(1, 5000, &p, 5, 10, 8, 0, true, false);
        error = relativeError(runEngine(*e, x, block)[0], want);
    };
    double errorA = 1.0, errorB = 1.0;
    std::thread a(run, 64u, std::ref(errorA));
    std::thread b(run, 512u, std::ref(errorB));
    a.join();
    b.join();
    EXPECT_LT(errorA, 1e-5);
    EXPECT_LT(errorB, 1e-5);
}

TEST(ConvolutionEngineConcurrent, EngineDestroyedWhileItsWorkerRuns)
{
    const std::vector<float> ir = decayingResponse(3000, 27);
    const float* p = ir.data();
    for (int round = 0; round < 20; ++round)
    {
        auto e = ConvolutionEngine::createNew(1, 3000, &p, 4, 9, 7, 0, true, false);
        std::shared_ptr<UniformPartConvWrapper> worker = e->getSegments().back();
        // The length grows by 97 samples a round, from 1024 to 2867, so destruction meets the
        // worker at different stages of its work.
        std::vector<float> x = noise(1024 + 97 * round, 28);
        const float* in = x.data();
        float* out = x.data();
        e->process(&out, &in, static_cast<std::uint32_t>(x.size()));
        e.reset(); // whatever the worker is doing at this moment
        EXPECT_FALSE(worker->isThreadRunning());
        // Besides the stopped thread, no job may be left marked as waiting, even one handed over
        // just before destruction.
        EXPECT_FALSE(worker->isJobPending());
    }
}

} // namespace
} // namespace zeq
