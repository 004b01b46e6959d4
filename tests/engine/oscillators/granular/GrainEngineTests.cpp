/*
 * Exercises a granular engine from its settings to its output. A grain is copied from a source
 * into a work buffer, shaped by an attack and a release, then resampled and added to a ring, from
 * which blocks are drained. The engine works in storage that the caller sizes and owns, so prepare
 * has to run before anything else. Most sources are ramps or constants, which let an output value
 * tell which source frame or window position it came from. The vector mixing routine is held to
 * the scalar one bit for bit.
 */
#include "engine/oscillators/granular/GrainEngine.h"
#include "engine/oscillators/granular/GrainMixKernel.h"
#include "utils/simd/SimdLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <vector>

namespace
{

using zeq::GrainEngine;

// An engine with its own storage.
struct Rig
{
    // Both buffers start with nonzero values, so a zero found later was written by the engine and
    // is not left over from the allocation. They are sized by the engine's own helpers from the
    // same limits that prepare receives.
    explicit Rig(int maxGrain = 64, int channels = 1, double maxRatio = 16.0, int block = 32, int extra = 0,
                 double rate = 48000.0)
        : grain(GrainEngine::grainStorageFloats(maxGrain, channels), 7.0f),
          ring(static_cast<std::size_t>(GrainEngine::ringFramesFor(maxGrain, maxRatio, block, extra)) * channels,
               5.0f)
    {
        engine.prepare(grain.data(), ring.data(), maxGrain, channels, channels, maxRatio, extra, block, rate);
    }

    // Drains frames frames of every ring row.
    std::vector<std::vector<float>> drain(int frames)
    {
        const int rows = engine.getRingChannels();
        // Rows start at -9, so a frame that drainRing leaves out cannot pass for silence.
        std::vector<std::vector<float>> out(rows, std::vector<float>(frames, -9.0f));
        std::vector<float*> pointers;
        for (auto& row : out)
            pointers.push_back(row.data());
        engine.drainRing(pointers.data(), frames);
        return out;
    }

    // The engine is given pointers into these two vectors, so they must keep their buffers while
    // it is in use. Being declared before it, they are also destroyed after it.
    std::vector<float> grain;
    std::vector<float> ring;
    GrainEngine engine;
};

// The result only points into data, so the vector has to outlive it. Samples are interleaved, and
// an incomplete last frame is dropped by the integer division.
GrainEngine::Source sourceOf(const std::vector<float>& data, int channels)
{
    GrainEngine::Source s;
    s.data = data.data();
    s.channels = channels;
    s.frames = static_cast<int>(data.size()) / channels;
    return s;
}

// Frame i holds i + 1, which leaves 0 free to mean silence.
std::vector<float> rampFrom1(int n)
{
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<float>(i + 1);
    return v;
}

TEST(GrainEngine, TranspositionAndLookaheadAreHeldToTheirLimits)
{
    Rig rig(100);
    GrainEngine& e = rig.engine;
    struct Case
    {
        double cents;
        double ratio;
    };
    // The ratio is 2^(cents / 1200), held between 1/16 and 16. 4800 cents is exactly the upper
    // limit, while 5000 would give about 18.
    for (const Case& c : {Case{5000.0, 16.0}, Case{-5000.0, 1.0 / 16.0}, Case{4800.0, 16.0}, Case{1200.0, 2.0},
                          Case{-1200.0, 0.5}, Case{0.0, 1.0}})
    {
        e.setTranspose(c.cents);
        EXPECT_NEAR(e.getRatio(), c.ratio, 1e-9 * c.ratio) << c.cents;
    }
    // A negative lookahead is a fraction of the longest grain: -0.5 of 100 frames is 50. The limit
    // of 100 applies to both forms, so -3 gives 100 and not 300.
    e.setLookahead(-0.5);
    EXPECT_DOUBLE_EQ(e.getLookahead(), 50.0);
    e.setLookahead(30.0);
    EXPECT_DOUBLE_EQ(e.getLookahead(), 30.0);
    e.setLookahead(1.0e6);
    EXPECT_DOUBLE_EQ(e.getLookahead(), 100.0);
    e.setLookahead(-3.0);
    EXPECT_DOUBLE_EQ(e.getLookahead(), 100.0);
}

TEST(GrainEngine, LengthSettingsKeepTheirAbsoluteAndRelativeForms)
{
    Rig rig;
    GrainEngine& e = rig.engine;
    e.setGrainSize(40.0);
    EXPECT_EQ(e.getGrainSize(), 40.0);
    e.setGrainSize(-3.0);
    EXPECT_EQ(e.getGrainSize(), 0.0);
    // One field holds both forms, with the sign telling them apart: a relative size of 0.5 is kept
    // as -0.5. Negative arguments therefore have to become 0 in both setters, or they would switch
    // the form.
    e.setGrainSizeRelative(0.5);
    EXPECT_EQ(e.getGrainSize(), -0.5);
    e.setGrainSizeRelative(-1.0);
    EXPECT_EQ(e.getGrainSize(), 0.0);
    e.setPeriod(1.0);
    EXPECT_EQ(e.getPeriod(), 2.0);
    // An octave up halves the period, kept as -0.5 in the relative form.
    e.setPeriodTranspose(1200.0);
    EXPECT_DOUBLE_EQ(e.getPeriod(), -0.5);
    // A rate of zero would mean an infinite period, so it maps to the marker for no onset. A rate
    // of 100 gives 48000 / 100 = 480 frames.
    e.setGrainRate(0.0);
    EXPECT_EQ(e.getPeriod(), GrainEngine::noOnset);
    e.setGrainRate(100.0);
    EXPECT_DOUBLE_EQ(e.getPeriod(), 480.0);
    e.setGain(-6.020599913);
    EXPECT_NEAR(e.getGain(), 0.5, 1e-6);
}

TEST(GrainEngine, ParkMillerSequenceFromAFixedSeed)
{
    // The generator is reached through static functions and not through an engine, so tests that
    // need known values seed it first.
    GrainEngine::seedRandom(1);
    EXPECT_EQ(GrainEngine::nextRandom(), 16807u);
    EXPECT_EQ(GrainEngine::nextRandom(), 282475249u);
    EXPECT_EQ(GrainEngine::nextRandom(), 1622650073u);
    GrainEngine::seedRandom(1);
    std::uint32_t r = 0;
    for (int i = 0; i < 10000; ++i)
        r = GrainEngine::nextRandom();
    // The minimal standard's published check value.
    EXPECT_EQ(r, 1043618065u);
    // The division-free step agrees with the plain modular product.
    std::uint32_t s = 123456789u;
    for (int i = 0; i < 1000; ++i)
    {
        // The product can reach about 3.6e13, so the reference needs 64 bits.
        const std::uint32_t expected = static_cast<std::uint32_t>((16807ull * s) % 2147483647ull);
        ASSERT_EQ(GrainEngine::parkMillerStep(s), expected);
        s = expected;
    }
}

TEST(GrainEngine, StuckSeedsAreMappedIntoTheGeneratorsRange)
{
    // All three are multiples of the modulus 2147483647 (0, 1 and 2 times it). Multiplying them
    // modulo that number gives 0 for good, so seeding has to replace them.
    for (std::uint32_t stuck : {0u, 2147483647u, 4294967294u})
    {
        GrainEngine::seedRandom(stuck);
        const std::uint32_t a = GrainEngine::nextRandom();
        const std::uint32_t b = GrainEngine::nextRandom();
        EXPECT_GE(a, 1u);
        EXPECT_LE(a, 2147483646u);
        EXPECT_NE(a, b) << stuck;
        EXPECT_NE(b, stuck);
    }
    GrainEngine::seedRandom(5);
    for (int i = 0; i < 1000; ++i)
    {
        const double u = GrainEngine::uniform();
        ASSERT_GT(u, -1.0);
        ASSERT_LT(u, 1.0);
    }
}

TEST(GrainEngine, AttackAndReleaseShrinkToFitTheGrain)
{
    Rig rig(200);
    GrainEngine& e = rig.engine;
    const std::vector<float> ones(400, 1.0f);
    const auto source = sourceOf(ones, 1);
    e.copyGrain(source, 10.0, 100.0);
    // 80 + 80 frames do not fit into 100, so both fades become 50 long: g[25] is 25 / 50 and g[99]
    // is (100 - 99) / 50 = 0.02.
    e.shapeGrain(80.0, 80.0);
    const float* g = e.getGrainBuffer();
    // Each shrinks to half the grain: a triangle with no flat part.
    EXPECT_FLOAT_EQ(g[0], 0.0f);
    EXPECT_NEAR(g[25], 0.5f, 1e-5f);
    EXPECT_NEAR(g[49], 0.98f, 1e-5f);
    EXPECT_NEAR(g[50], 1.0f, 1e-5f);
    EXPECT_NEAR(g[51], 0.98f, 1e-5f);
    EXPECT_NEAR(g[75], 0.5f, 1e-5f);
    EXPECT_NEAR(g[99], 0.02f, 1e-5f);
    // A fade that fits leaves the middle alone.
    e.copyGrain(source, 10.0, 100.0);
    e.shapeGrain(10.0, 20.0);
    EXPECT_NEAR(e.getGrainBuffer()[5], 0.5f, 1e-6f);
    for (int k = 10; k < 80; ++k)
        EXPECT_EQ(e.getGrainBuffer()[k], 1.0f) << k;
    EXPECT_NEAR(e.getGrainBuffer()[90], 0.5f, 1e-5f);
}

TEST(GrainEngine, TableWindowReleaseOnAFrameBoundaryStartsAtTheLastEntry)
{
    Rig rig(64);
    GrainEngine& e = rig.engine;
    std::vector<float> table(65536);
    // The table is a straight ramp, so a windowed sample of 1 shows directly which phase was
    // looked up.
    for (int k = 0; k < 65536; ++k)
        table[k] = static_cast<float>(k) / 65535.0f;
    e.setWindowTables(table.data(), table.data(), 16);
    const std::vector<float> ones(100, 1.0f);
    e.copyGrain(sourceOf(ones, 1), 20.0, 10.0);
    // The expected values below need a whole start position; a fractional one would shift the
    // window between frames.
    ASSERT_EQ(e.getGrainFraction(), 0.0);
    e.shapeGrain(2.0, 4.0);
    const float* g = e.getGrainBuffer();
    EXPECT_EQ(g[0], 0.0f);        // attack phase 0: the table's first entry
    EXPECT_NEAR(g[1], 0.5f, 1e-4f);
    EXPECT_EQ(g[2], 1.0f);
    // The release reads the table backwards from phase 1. Scaled by 65536, that phase would point
    // one past the end, so it has to be held to the last entry. The next frames have phases 0.75,
    // 0.5 and 0.25.
    EXPECT_EQ(g[6], 1.0f);        // release starts at frame 6 exactly: the last entry
    EXPECT_NEAR(g[7], 0.75f, 1e-4f);
    EXPECT_NEAR(g[8], 0.5f, 1e-4f);
    EXPECT_NEAR(g[9], 0.25f, 1e-4f);
}

TEST(GrainEngine, GrainsOutsideTheSourceAreSilentOrWrapOnce)
{
    const std::vector<float> data = rampFrom1(10);
    const auto source = sourceOf(data, 1);
    struct Case
    {
        double start;
        double length;
        int loopStart;
        std::vector<float> expected;
    };
    // A loop start of -1 means no loop, and 20 lies past the ten source frames and has the same
    // effect. With loop start 2, the frame after value 10 is frame 2, which holds 3. The loop is
    // taken once, so a second pass over the end gives zeros. A start of 2.5 begins at frame 3,
    // which holds 4.
    const Case cases[] = {
        {-5.0, 10.0, -1, {0, 0, 0, 0, 0, 1, 2, 3, 4, 5}},
        {-20.0, 4.0, -1, {0, 0, 0, 0}},
        // Wholly before the source, far off: no frame of the source is addressed.
        {-3.0e9, 4.0, -1, {0, 0, 0, 0}},
        {-3.0e9, 3.0, 2, {0, 0, 0}},
        {7.0, 6.0, -1, {8, 9, 10, 0, 0, 0}},
        {7.0, 10.0, 2, {8, 9, 10, 3, 4, 5, 6, 7, 8, 9}},
        {7.0, 14.0, 2, {8, 9, 10, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0}},
        {7.0, 5.0, 20, {8, 9, 10, 0, 0}},
        {2.5, 3.0, -1, {4, 5, 6}},
        // Before the source, through it, once round the loop, then past it.
        {-2.0, 25.0, 2, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        Rig rig(32);
        rig.engine.setLoopStart(c.loopStart);
        rig.engine.copyGrain(source, c.start, c.length);
        ASSERT_EQ(rig.engine.getGrainLength(), static_cast<int>(c.expected.size()));
        const float* g = rig.engine.getGrainBuffer();
        for (std::size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_EQ(g[k], c.expected[k]) << "start " << c.start << " frame " << k;
        // Guard frames around the grain.
        EXPECT_EQ(g[-1], 0.0f);
        EXPECT_EQ(g[c.expected.size()], 0.0f);
        EXPECT_EQ(g[c.expected.size() + 1], 0.0f);
    }
}

TEST(GrainEngine, StereoSourceOnAMonoEngineTakesTheFirstChannel)
{
    std::vector<float> stereo;
    for (int i = 0; i < 20; ++i)
    {
        stereo.push_back(static_cast<float>(i));
        // The second channel is negative, so a sample taken from the wrong channel cannot match.
        stereo.push_back(-100.0f - i);
    }
    Rig mono(32, 1);
    mono.engine.copyGrain(sourceOf(stereo, 2), 3.0, 5.0);
    EXPECT_EQ(mono.engine.getGrainChannels(), 1);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(mono.engine.getGrainBuffer()[k], static_cast<float>(3 + k));
    Rig two(32, 2);
    two.engine.copyGrain(sourceOf(stereo, 2), 3.0, 5.0);
    EXPECT_EQ(two.engine.getGrainChannels(), 2);
    EXPECT_EQ(two.engine.getGrainBuffer()[1], -103.0f);
    // A wider source on a stereo engine: the first two channels of each frame.
    std::vector<float> three;
    for (int i = 0; i < 20; ++i)
        for (float v : {static_cast<float>(i), -100.0f - i, 500.0f})
            three.push_back(v);
    two.engine.copyGrain(sourceOf(three, 3), 3.0, 5.0);
    ASSERT_EQ(two.engine.getGrainChannels(), 2);
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ(two.engine.getGrainBuffer()[2 * k], static_cast<float>(3 + k));
        EXPECT_EQ(two.engine.getGrainBuffer()[2 * k + 1], -103.0f - k);
    }
}

TEST(GrainEngine, UnitRatioGrainReachesTheRingUnchanged)
{
    Rig rig(64, 1, 16.0, 32);
    GrainEngine& e = rig.engine;
    const std::vector<float> data = rampFrom1(100);
    // No fades: the grain's frames land in the ring as they are, from the onset on.
    e.makeGrain(5.0, sourceOf(data, 1), 10.0, 20.0, 0.0, 0.0, 0.0, 1.0, 1.0, false);
    const auto out = rig.drain(32);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(out[0][k], 0.0f) << k;
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(out[0][5 + k], static_cast<float>(11 + k)) << k;
    for (int k = 25; k < 32; ++k)
        EXPECT_EQ(out[0][k], 0.0f) << k;
    // The drain cleared what it read.
    const auto again = rig.drain(32);
    for (float v : again[0])
        EXPECT_EQ(v, 0.0f);
}

TEST(GrainEngine, LongestGrainAtTheLowestRatioFitsTheRingWithABlock)
{
    const int maxGrain = 50, block = 16;
    Rig rig(maxGrain, 1, 16.0, block);
    GrainEngine& e = rig.engine;
    ASSERT_EQ(e.getRingFrames(), maxGrain * 16 + block);
    const std::vector<float> ones(200, 1.0f);
    // The worst case for the ring: an onset on the last frame of the block, 15, plus 50 * 16 = 800
    // frames ends at 815, just within the 816 frames available.
    e.makeGrain(block - 1.0, sourceOf(ones, 1), 0.0, maxGrain, 0.0, 0.0, 0.0, 1.0, 1.0 / 16.0, false);
    double total = 0.0;
    int nonZero = 0;
    // 60 blocks of 16 are 960 frames, more than one trip round the ring. Frames that were not
    // cleared when drained would be counted again and push nonZero past 800.
    for (int b = 0; b < 60; ++b)
    {
        const auto rows = rig.drain(block);
        for (float v : rows[0])
        {
            total += v;
            nonZero += v != 0.0f ? 1 : 0;
        }
    }
    // 50 frames stretched 16 times, nothing lost to the ring's wrap.
    EXPECT_EQ(nonZero, 800);
    // The last source frame fades against the zero guard frames after it.
    EXPECT_GT(total, 780.0);
    EXPECT_LT(total, 805.0);
    std::printf("stretched grain sum %.3f\n", total);
}

TEST(GrainEngine, GrainStartingBeforeTheBlockIsCutAtItsStart)
{
    Rig rig(64, 1, 16.0, 32);
    const std::vector<float> data = rampFrom1(100);
    // Offset 6 at onset 0: the six frames before the anchor lie before the block.
    rig.engine.makeGrain(0.0, sourceOf(data, 1), 20.0, 10.0, 6.0, 0.0, 0.0, 1.0, 1.0, false);
    const auto out = rig.drain(32);
    // Six of the ten frames fall before the block and are dropped, not moved into it. The four
    // that remain carry 15 to 18, and frame 4 is silent again.
    EXPECT_EQ(out[0][0], 15.0f);
    EXPECT_EQ(out[0][3], 18.0f);
    EXPECT_EQ(out[0][4], 0.0f);
}

TEST(GrainMix, VectorFormGivesTheScalarBits)
{
    if (zeq::supportedSimdLevel() != zeq::SimdLevel::Avx2)
        GTEST_SKIP() << "no AVX2 here";
    // The random part begins two floats in, where the mixers are pointed, because interpolation
    // also reads the frame before, two floats back at stride 2. The zeros at the end leave room
    // for reads past the last frame.
    std::vector<float> grain(2 * 1200 + 16, 0.0f);
    GrainEngine::seedRandom(99);
    for (std::size_t i = 2; i < grain.size() - 8; ++i)
        grain[i] = GrainEngine::nextRandomSigned();
    for (double ratio : {0.0625, 0.37, 1.0, 1.4142, 3.9, 16.0})
        for (int stride : {1, 2})
        {
            // Keeps the read position within about 1000 floats of the grain for every ratio and
            // stride.
            const int count = static_cast<int>(std::floor(1000.0 / ratio / stride)) - 3;
            // Five extra floats at the end show a write past count, and the nonzero fill shows
            // that mixing adds to what is there.
            std::vector<float> a(count + 5, 0.25f), b(count + 5, 0.25f);
            // The step is fixed point: whole frames plus a 32-bit fraction. 1.4142 becomes 1 and
            // about 0.4142 * 2^32.
            const auto whole = static_cast<std::uint32_t>(std::floor(ratio));
            const auto fraction = static_cast<std::uint32_t>((ratio - std::floor(ratio)) * 4294967296.0);
            zeq::grainmix::Cursor ca{0, 0x12345678u}, cb{0, 0x12345678u};
            zeq::grainmix::mixScalar(grain.data() + 2, stride, GrainEngine::interpolationTable(), ca, whole,
                                     fraction, 0.7f, a.data(), count);
            zeq::grainmix::avx2::mix(grain.data() + 2, stride, GrainEngine::interpolationTable(), cb, whole,
                                     fraction, 0.7f, b.data(), count);
            // Both forms have to leave the cursor at the same place too, or a grain continued in a
            // later block would drift.
            EXPECT_EQ(ca.frame, cb.frame);
            EXPECT_EQ(ca.fraction, cb.fraction);
            for (int j = 0; j < count + 5; ++j)
                ASSERT_EQ(a[j], b[j]) << "ratio " << ratio << " frame " << j;
        }
}

TEST(GrainEngine, InterpolationWeightsAreTheLagrangeRows)
{
    const float* w = GrainEngine::interpolationTable();
    // At a whole position all the weight lies on the frame itself, which is what lets a grain at
    // ratio 1 through unchanged.
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[1], 1.0f);
    EXPECT_EQ(w[2], 0.0f);
    EXPECT_EQ(w[3], 0.0f);
    // l = 0.5: -1/16, 9/16, 9/16, -1/16 (k is not exactly -1/6).
    const float* h = w + 128 * 4;
    EXPECT_NEAR(h[0], -0.0625f, 1e-6f);
    EXPECT_FLOAT_EQ(h[1], 0.5625f);
    EXPECT_FLOAT_EQ(h[2], 0.5625f);
    EXPECT_NEAR(h[3], -0.0625f, 1e-6f);
    // The rounded constant gives about -0.0625000125, which as a float is not -0.0625. That is why
    // the checks above on h[0] and h[3] allow a tolerance.
    EXPECT_EQ(h[0], static_cast<float>(-0.1666667 * 0.5 * 0.5 * 1.5));
}

} // namespace
