/*
 * Feeds known signals to DelayLine and compares its reads with a closed formula, the
 * double-precision interpolator referenceRead() or a second line. A chunk goes through in a fixed
 * order: write() stores it, read() looks back from its frames, and advance() then moves the write
 * position. A delay therefore counts back from the frame of the same index in the chunk just
 * written, and 0 returns that frame. Where a history vector is kept, its index is the absolute
 * frame number, so frame i of a chunk that began at t0 is looked up at t0 + i - delay.
 */
#include "engine/dsp/delays/DelayLine.h"
#include "utils/simd/SimdLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace zeq
{
namespace
{

// Reads a signal history at a fractional time with each interpolation kind, in double precision.
double referenceRead(const std::vector<float>& h, double p, int kind)
{
    // Frames before the start count as silence, as in a newly sized line. The other end has no
    // guard: callers must keep floor(p) + 2 inside the history, which the delays of 20 frames and
    // more used with it do.
    auto y = [&](long long i)
    {
        return i < 0 ? 0.0 : static_cast<double>(h[static_cast<std::size_t>(i)]);
    };
    // The shift makes the newest of the four points floor(p) + 1 of the original position, the
    // same frame a linear read needs. At p = 10.25 the position becomes 9.25, and the points are
    // frames 8 to 11 with t = 0.25.
    if (kind == 2)
        p -= 1.0;
    // A plain cast would round negative positions towards zero. floor(-0.25) is -1 with t = 0.75,
    // so a read just before the start still blends silence with frame 0.
    const double fk = std::floor(p);
    const long long k = static_cast<long long>(fk);
    const double t = p - fk;
    const double ym1 = y(k - 1), y0 = y(k), y1 = y(k + 1), y2 = y(k + 2);
    switch (kind)
    {
    case 0:
        return y0;
    case 2:
    {
        // The cubic through all four points: t = 0 gives y0, and at t = 1 the terms add up to y1.
        const double c1 = y1 - ym1 / 3 - y0 / 2 - y2 / 6;
        const double c2 = (y1 + ym1) / 2 - y0;
        const double c3 = (y0 - y1) / 2 + (y2 - ym1) / 6;
        return ((c3 * t + c2) * t + c1) * t + y0;
    }
    case 3:
    {
        // The slope at y0 is half the difference of its neighbours, and at t = 1 it comes to (y2 -
        // y0) / 2, so adjoining segments meet without a kink.
        const double c1 = (y1 - ym1) / 2;
        const double c2 = ym1 - 2.5 * y0 + 2 * y1 - 0.5 * y2;
        const double c3 = 1.5 * (y0 - y1) + 0.5 * (y2 - ym1);
        return ((c3 * t + c2) * t + c1) * t + y0;
    }
    case 4:
    {
        // This curve does not pass through the samples. A lone 1 between zeros reads as 2/3 at its
        // own position, so even a whole delay is not an exact copy.
        const double c0 = (ym1 + y1) / 6 + 2 * y0 / 3;
        const double c1 = (y1 - ym1) / 2;
        const double c2 = (ym1 + y1) / 2 - y0;
        const double c3 = (y2 - ym1) / 6 + (y0 - y1) / 2;
        return ((c3 * t + c2) * t + c1) * t + c0;
    }
    default:
        // Linear, for kind 1 and for a number without a case, such as the 5 used further down.
        return y0 + (y1 - y0) * t;
    }
}

TEST(DelayLine, Layout)
{
    DelayLine a;
    EXPECT_EQ(a.getInterpolation(), 1);
    a.resize(128, 1000);
    // Delay, chunk and 3 more frames: 1000 + 128 + 3 = 1131. The mirror is the chunk plus 3, and
    // the buffer holds both.
    EXPECT_EQ(a.getRingLength(), 1131u);
    EXPECT_EQ(a.getMirrorLength(), 131u);
    EXPECT_EQ(a.getBufferSize(), 1262u);
    EXPECT_EQ(a.getDelayCapacity(), 1000u);
    DelayLine b;
    b.resize(512, 100);
    // With a short delay the ring is twice the mirror, 2 * 515 = 1030, since 100 + 515 would be
    // less. The capacity is the ring less the mirror, so it exceeds the 100 asked for.
    EXPECT_EQ(b.getRingLength(), 1030u);
    EXPECT_EQ(b.getDelayCapacity(), 515u);
}

TEST(DelayLine, MirrorAndAdvance)
{
    DelayLine line;
    line.resize(128, 1000);
    std::vector<float> in(64);
    for (int i = 0; i < 64; ++i)
        in[i] = static_cast<float>(i + 1);
    line.write(in.data(), 64);
    const std::uint32_t l = line.getRingLength();
    // The ring's first samples are repeated right behind its end, so a read starting near the end
    // can run on in one piece.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(line.getData()[l + i], in[i]);
    // advance() returns how often the position passed the ring's end: once for a full length,
    // which leads back to 0, and not at all for l - 10, which leaves 10 places before the end.
    EXPECT_EQ(line.advance(l), 1u);
    EXPECT_EQ(line.getWritePosition(), 0u);
    EXPECT_EQ(line.advance(l - 10), 0u);
    // A write running past the ring end also lands at the start.
    line.write(in.data(), 64);
    for (int i = 10; i < 64; ++i)
        EXPECT_EQ(line.getData()[i - 10], in[i]);
}

// Keeps each sample ever written next to the line, so that expected values can be looked up by
// absolute frame number.
struct Fixture
{
    DelayLine line;
    std::vector<float> history;
    std::mt19937 rng{7};

    // Fills the whole vector, so the caller picks the chunk length by resizing it. The write
    // position is left alone: the caller reads first and then advances by the same count.
    void chunk(std::vector<float>& in)
    {
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (float& v : in)
        {
            v = dist(rng);
            history.push_back(v);
        }
        line.write(in.data(), static_cast<std::uint32_t>(in.size()));
    }
};

TEST(DelayLine, WholeDelayShiftsExactlyAcrossWrap)
{
    Fixture f;
    f.line.resize(32, 50);
    std::vector<float> in(32), out(32);
    for (int c = 0; c < 20; ++c)
    {
        // Taken before chunk() extends the history, so it is the absolute number of the chunk's
        // first frame.
        const std::size_t t0 = f.history.size();
        f.chunk(in);
        // A whole delay leaves a fraction of 0, so the linear read must return the stored sample
        // exactly. In the first chunk, frames 0 to 9 reach back before the start and read 0.
        f.line.read(out.data(), 10.0, 10.0, 32);
        for (int i = 0; i < 32; ++i)
        {
            const long long src = static_cast<long long>(t0) + i - 10;
            EXPECT_EQ(out[i], src < 0 ? 0.0f : f.history[src]) << c << " " << i;
        }
        f.line.advance(32);
    }
}

TEST(DelayLine, HalfSampleAndMovingDelay)
{
    DelayLine line;
    line.resize(100, 200);
    std::vector<float> in(100), out(100);
    for (int i = 0; i < 100; ++i)
        in[i] = static_cast<float>(i);
    line.write(in.data(), 100);
    line.read(out.data(), 10.5, 10.5, 100);
    EXPECT_FLOAT_EQ(out[50], 39.5f);
    // The delay moves evenly over the chunk: at frame 50 it is 10 + 10 * 50 / 100 = 15, which
    // gives sample 35.
    line.read(out.data(), 10.0, 20.0, 100);
    EXPECT_NEAR(out[50], 35.0f, 1e-4f);
    line.read(out.data(), 0.0, 0.0, 100);
    EXPECT_EQ(out[99], 99.0f);
}

TEST(DelayLine, KindsOnARampAndLagrangeOneFrameBack)
{
    // Every kind reproduces a straight line; Lagrange reads it one frame further back.
    struct Case
    {
        int kind;
        double shift;
    } cases[] = {{1, 0.0}, {2, 1.0}, {3, 0.0}, {4, 0.0}};
    for (const Case& c : cases)
    {
        DelayLine line;
        line.setInterpolation(c.kind);
        line.resize(64, 100);
        std::vector<float> in(64), out(64);
        for (int i = 0; i < 64; ++i)
            in[i] = 0.25f * static_cast<float>(i);
        line.write(in.data(), 64);
        line.read(out.data(), 5.25, 5.25, 64);
        // Frame 8 is the first whose four points all lie on the ramp for each kind. Lagrange reads
        // it at 1.75, from frames 0 to 3; one frame earlier it would take in the silence before
        // the ramp.
        for (int i = 8; i < 64; ++i)
            EXPECT_NEAR(out[i], 0.25 * (i - 5.25 - c.shift), 1e-5) << c.kind << " " << i;
    }
}

TEST(DelayLine, AllKindsMatchReferenceOverManyChunks)
{
    // Kind 5 has no case in referenceRead(), so the line must treat it as linear.
    for (int kind = 0; kind <= 5; ++kind)
    {
        Fixture f;
        f.line.setInterpolation(kind);
        f.line.resize(48, 300);
        std::vector<float> in(48), out(48);
        std::uniform_int_distribution<int> sizes(1, 48);
        double delay = 40.0;
        for (int c = 0; c < 200; ++c)
        {
            const int n = sizes(f.rng);
            in.resize(n);
            out.resize(n);
            const std::size_t t0 = f.history.size();
            f.chunk(in);
            const double next = 30.0 + 150.0 * (0.5 + 0.5 * std::sin(c * 0.37)) + 0.3 * (c % 3);
            // The delay changes by at most 0.9 per frame, so the read position moves forward by
            // 0.1 to 1.9 frames each time and never turns back.
            const double target = delay + std::clamp(next - delay, -0.9 * n, 0.9 * n);
            f.line.read(out.data(), delay, target, static_cast<std::uint32_t>(n));
            for (int i = 0; i < n; ++i)
            {
                // The ramp stops one step short of the target, which is the delay of the next
                // chunk's first frame. No value is repeated at the seam.
                const double d = delay + (target - delay) * i / n;
                const double p = static_cast<double>(t0) + i - d;
                if (p < 4.0)
                    continue;
                const double tol = kind == 0 ? 0.0 : 2e-4;
                if (kind == 0)
                {
                    // Truncation in single precision may round a position within a hair of an
                    // integer either way.
                    const double expect = referenceRead(f.history, p, 0);
                    // At p = 99.9996 this accepts frame 100 besides 99; at p = 100.0004 the line
                    // below accepts 99 besides 100.
                    const double alt = referenceRead(f.history, std::floor(p + 1e-3), 0);
                    const double alt2 = referenceRead(f.history, std::floor(p - 1e-3), 0);
                    EXPECT_TRUE(out[i] == expect || out[i] == alt || out[i] == alt2) << c << " " << i;
                }
                else
                    ASSERT_NEAR(out[i], referenceRead(f.history, p, kind), tol)
                        << kind << " " << c << " " << i;
            }
            f.line.advance(static_cast<std::uint32_t>(n));
            delay = target;
        }
    }
}

// The vectorised read of a linear line gives read()'s bits at every level: constant, fractional
// and gliding delays, runs of every length, reads across the ring's end and longer than a chunk.
TEST(DelayLine, VectorisedReadGivesTheReadsBitsAtEveryLevel)
{
    for (const zeq::SimdLevel level : {zeq::SimdLevel::Scalar, zeq::SimdLevel::Baseline, zeq::SimdLevel::Avx2})
    {
        const zeq::ScopedSimdLevel scope(level);
        Fixture f;
        f.line.setInterpolation(zeq::DelayLine::Linear);
        f.line.resize(64, 700);
        std::vector<float> in(64), plain(200), vectorised(200);
        std::uniform_int_distribution<int> sizes(1, 64);
        std::uniform_real_distribution<double> delays(0.0, 720.0);
        for (int c = 0; c < 400; ++c)
        {
            in.resize(static_cast<std::size_t>(sizes(f.rng)));
            f.chunk(in);
            // 200 frames are more than the chunk written and more than the 64 the line is sized
            // for. Both reads see the same buffer, so they must still agree.
            const auto n = static_cast<std::uint32_t>(c % 7 == 0 ? 200 : in.size());
            // Whole, double and single-precision delays (ramps hold theirs in single precision:
            // held still, the vector forms read those in contiguous runs).
            const double drawn = delays(f.rng);
            const double d0 = c % 5 == 0 ? std::floor(drawn) : c % 2 == 0 ? static_cast<float>(drawn) : drawn;
            // The glide is up to 3.6 frames per frame in either direction, so it can outrun the
            // signal and leave the valid delay range.
            const double d1 = c % 3 == 0 ? d0 : d0 + (delays(f.rng) - 360.0) * 0.01 * n;
            f.line.read(plain.data(), d0, d1, n);
            f.line.readVectorised(vectorised.data(), d0, d1, n);
            for (std::uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(vectorised[i], plain[i]) << static_cast<int>(level) << " " << c << " " << i;
            // Advances by what was written, not by the n frames read.
            f.line.advance(static_cast<std::uint32_t>(in.size()));
        }
    }
}

TEST(DelayLine, OutOfRangeDelaysAreClamped)
{
    DelayLine line;
    line.resize(16, 40);
    std::vector<float> in(16), out(16), ref(16);
    for (int round = 0; round < 10; ++round)
    {
        for (int i = 0; i < 16; ++i)
            in[i] = static_cast<float>(round * 16 + i);
        line.write(in.data(), 16);
        line.read(out.data(), -7.0, -7.0, 16);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(out[i], in[i]);
        // Beyond the capacity the longest delay applies, so 1e9 must read like 40.
        line.read(out.data(), 1e9, 1e9, 16);
        line.read(ref.data(), 40.0, 40.0, 16);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(out[i], ref[i]);
        line.read(out.data(), std::nan(""), 3.5, 16);
        // The delay falls by 40 / 16 = 2.5 per frame, so the read position advances 3.5 frames for
        // each output frame.
        line.read(out.data(), 40.0, 0.0, 16); // moves faster than the chunk covers
        for (float v : out)
            EXPECT_TRUE(std::isfinite(v));
        line.advance(16);
    }
}

TEST(DelayLine, LongChunksAreSplit)
{
    DelayLine line;
    line.resize(16, 100);
    std::vector<float> history;
    std::vector<float> in(40), out(40);
    for (int round = 0; round < 12; ++round)
    {
        const std::size_t t0 = history.size();
        for (int i = 0; i < 40; ++i)
        {
            // Values start at 1, so a 0 in the output can only be the silence before the signal.
            in[i] = static_cast<float>(history.size() + 1);
            history.push_back(in[i]);
        }
        line.write(in.data(), 40);
        line.read(out.data(), 20.0, 20.0, 40);
        for (int i = 0; i < 40; ++i)
        {
            const long long src = static_cast<long long>(t0) + i - 20;
            EXPECT_EQ(out[i], src < 0 ? 0.0f : history[src]) << round << " " << i;
        }
        line.read(out.data(), 20.0, 30.0, 40);
        for (int i = 0; i < 40; ++i)
        {
            // The delay grows by a quarter frame per frame: at i = 20 it is 25.
            const double p = static_cast<double>(t0) + i - (20.0 + 10.0 * i / 40);
            if (p >= 1)
            {
                EXPECT_NEAR(out[i], referenceRead(history, p, 1), 1e-3) << round << " " << i;
            }
        }
        line.advance(40);
    }
}

// Hands out its one block on each call and keeps ownership, so it serves a single line and must
// outlive it. The fill of 5 makes a sample that was not zeroed show up.
struct TestArena
{
    std::vector<float> block = std::vector<float>(4096, 5.0f);
    void* allocate(std::size_t bytes)
    {
        EXPECT_LE(bytes, block.size() * sizeof(float));
        return block.data();
    }
};

TEST(DelayLine, ArenaBufferIsZeroed)
{
    TestArena arena;
    DelayLine line;
    line.resize(32, 64, &arena);
    EXPECT_EQ(line.getData(), arena.block.data());
    // getBufferSize() counts ring and mirror, so both must be zeroed.
    for (std::uint32_t i = 0; i < line.getBufferSize(); ++i)
        ASSERT_EQ(arena.block[i], 0.0f);
    std::vector<float> in(32, 1.0f), out(32);
    line.write(in.data(), 32);
    line.read(out.data(), 0.0, 0.0, 32);
    EXPECT_EQ(out[31], 1.0f);
}

TEST(DelayLine, MultiChannelOperations)
{
    std::vector<DelayLine> lines;
    resizeDelayLines(lines, 3, 16, 32);
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::vector<float>> data(3, std::vector<float>(20, 0.0f));
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 20; ++i)
            data[c][i] = static_cast<float>(c * 100 + i);
    float* ptrs[3] = {data[0].data(), data[1].data(), data[2].data()};
    // The 4 is an offset into the source arrays, and 4 + 16 just fits their 20 samples. The read
    // below puts its output at offset 2.
    writeDelayLines(lines, ptrs, 4, 16);
    std::vector<std::vector<float>> out(3, std::vector<float>(20, 0.0f));
    float* optrs[3] = {out[0].data(), out[1].data(), out[2].data()};
    readDelayLines(lines, optrs, 2, 3.0, 3.0, 16);
    for (int c = 0; c < 3; ++c)
    {
        // Output frame 3 at delay 3 is the first frame written, which came from source index 4.
        EXPECT_EQ(out[c][2 + 3], data[c][4]);
        EXPECT_EQ(out[c][2 + 15], data[c][4 + 12]);
    }
    advanceDelayLines(lines, 16);
    EXPECT_EQ(lines[2].getWritePosition(), 16u);
    clearDelayLines(lines);
    // Before clearing, this place held source sample 4 + 4 of channel 1, the value 108.
    EXPECT_EQ(lines[1].getData()[4], 0.0f);
}

TEST(DelayLine, ARestartedLineReadsAsAFreshOne)
{
    // A line full of an earlier signal, restarted, against a freshly made one fed the same: every
    // kind and read form, chunks that wrap the ring, longer ones that are split, and an advance
    // without a write (whose frames a fresh line holds as zeros).
    for (const zeq::SimdLevel level : {zeq::SimdLevel::Scalar, zeq::SimdLevel::Baseline, zeq::SimdLevel::Avx2})
        for (std::int32_t kind : {zeq::DelayLine::Truncate, zeq::DelayLine::Linear, zeq::DelayLine::Lagrange,
                                  zeq::DelayLine::CatmullRom, zeq::DelayLine::BSpline})
        {
            const zeq::ScopedSimdLevel scope(level);
            // The seed depends on the kind alone, so each SIMD level gets the same signal and
            // delays.
            std::mt19937 rng(static_cast<std::uint32_t>(kind) + 7u);
            std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
            zeq::DelayLine used, fresh;
            for (zeq::DelayLine* line : {&used, &fresh})
            {
                line->setInterpolation(kind);
                line->resize(64, 500);
            }
            std::vector<float> in(64);
            for (int c = 0; c < 40; ++c)
            {
                for (float& v : in)
                    v = noise(rng);
                used.write(in.data(), 64);
                used.advance(64);
            }
            used.restart();
            // The loop below runs only while the line is not whole; if this were true at once, no
            // chunk would be compared.
            ASSERT_FALSE(used.isWhole());
            std::uniform_int_distribution<int> sizes(1, 64);
            std::uniform_real_distribution<double> delays(0.0, 520.0);
            std::vector<float> a(200), b(200);
            for (int c = 0; c < 60 && !used.isWhole(); ++c)
            {
                in.resize(static_cast<std::size_t>(sizes(rng)));
                for (float& v : in)
                    v = noise(rng);
                const auto n = static_cast<std::uint32_t>(in.size());
                if (c % 9 != 4)
                    for (zeq::DelayLine* line : {&used, &fresh})
                        line->write(in.data(), n);
                const double drawn = delays(rng);
                const double d0 = c % 5 == 0 ? std::floor(drawn) : drawn;
                const double d1 = c % 3 == 0 ? d0 : d0 + (delays(rng) - 260.0) * 0.01;
                const std::uint32_t m = c % 7 == 0 ? 200u : n;
                used.readVectorised(a.data(), d0, d1, m);
                fresh.readVectorised(b.data(), d0, d1, m);
                for (std::uint32_t i = 0; i < m; ++i)
                    ASSERT_EQ(a[i], b[i]) << static_cast<int>(level) << " kind " << kind << " chunk " << c << " " << i;
                used.read(a.data(), d0, d1, m);
                fresh.read(b.data(), d0, d1, m);
                for (std::uint32_t i = 0; i < m; ++i)
                    ASSERT_EQ(a[i], b[i]) << static_cast<int>(level) << " kind " << kind << " chunk " << c << " " << i;
                used.advance(n);
                fresh.advance(n);
            }
            // Once whole the samples are the fresh line's, mirror included.
            for (int c = 0; c < 20; ++c)
            {
                for (float& v : in)
                    v = noise(rng);
                const auto n = static_cast<std::uint32_t>(in.size());
                for (zeq::DelayLine* line : {&used, &fresh})
                {
                    line->write(in.data(), n);
                    line->advance(n);
                }
            }
            ASSERT_TRUE(used.isWhole());
            // Compared index by index, so after the restart both lines must also have written to
            // the same ring places.
            for (std::uint32_t i = 0; i < used.getBufferSize(); ++i)
                ASSERT_EQ(used.getData()[i], fresh.getData()[i]) << "kind " << kind << " sample " << i;
        }
}

} // namespace
} // namespace zeq
