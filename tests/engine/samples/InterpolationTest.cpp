/*
 * Checks the sample interpolation functions against formulas written out a second time here, for
 * 16-bit and float frames. Noise with guard frames around it goes through interpolateFrames,
 * interpolateChannels or a named kernel into pre-filled output buffers, and the results are
 * compared with the reference formulas or with another kernel. The read position is updated in
 * place by the call, so the comparison steps a position of its own. Hand-worked cases with small
 * numbers cover rounding, guard frames, loop wrapping and crossfades.
 */
#include "engine/samples/Interpolation.h"
#include "engine/samples/InterpolationKernels.h"
#include "engine/samples/MemorySample.h"
#include "support/TestSignals.h"
#include "utils/render/ScratchArena.h"
#include "utils/simd/SimdLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zeq;

namespace
{
// Interleaved frames with the guard frames around them, like a memory sample's buffer.
template <typename T> struct Frames
{
    // One guard frame goes before the first frame and two after the last, hence frameCount + 3.
    // That is what cubic needs: at frame 0 it reads frame -1, and within the last frame it reads
    // two frames past it.
    Frames(uint32_t channelCount, uint32_t frameCount, unsigned seed)
        : channels(channelCount), frames(frameCount)
    {
        const std::vector<float> noise = zeqtest::noise((size_t)(frameCount + 3) * channelCount, seed);
        values.resize(noise.size());
        // The factor 30000 keeps 16-bit values short of full scale for noise within -1 to 1, and
        // the cast through int drops the fraction.
        for (size_t i = 0; i < noise.size(); ++i)
            values[i] = sizeof(T) == 2 ? (T)(int)(noise[i] * 30000.0f) : (T)noise[i];
    }
    // Points at frame 0, past the leading guard frame, so frame -1 is a valid index.
    const T* data() const { return values.data() + channels; }
    // The value as the kernels see it (16-bit scaled by 2^-15).
    float value(int64_t frame, uint32_t c) const
    {
        const float v = (float)data()[frame * (int64_t)channels + c];
        return sizeof(T) == 2 ? v / 32768.0f : v;
    }
    float linear(double p, uint32_t c) const
    {
        const int64_t i = (int64_t)std::floor(p);
        const float t = (float)(p - (double)i);
        // 16-bit values are blended at their integer size and scaled once at the end: 0 and 16384
        // at t = 0.25 give 4096, and 4096 / 32768 is 0.125.
        if (sizeof(T) == 2)
        {
            const float a = (float)data()[i * (int64_t)channels + c];
            const float b = (float)data()[(i + 1) * (int64_t)channels + c];
            return (a + (b - a) * t) / 32768.0f;
        }
        return value(i, c) + (value(i + 1, c) - value(i, c)) * t;
    }
    // A cubic from b to cc with the slopes 0.5 * (cc - a) and 0.5 * (d - b) at its ends. At t = 0
    // it gives b exactly.
    float cubic(double p, uint32_t c) const
    {
        const int64_t i = (int64_t)std::floor(p);
        const float t = (float)(p - (double)i);
        const float a = value(i - 1, c), b = value(i, c), cc = value(i + 1, c), d = value(i + 2, c);
        return (((a - 2.5f * b + 2.0f * cc - 0.5f * d) + (1.5f * (b - cc) + 0.5f * (d - a)) * t) * t +
                0.5f * (cc - a)) *
                   t +
               b;
    }
    // Adding 0.5 before floor sends a tie upward: 2.5 becomes frame 3 and 2.49 frame 2.
    float nearest(double p, uint32_t c) const { return value((int64_t)std::floor(p + 0.5), c); }
    // What frame k of a read from start at speed holds in the mode: the copy at a whole start and
    // speed 1, else the mode's formula at the position (accumulated frame by frame, or start +
    // k x speed in mode 2).
    float expected(int mode, double start, double speed, uint32_t k, double accumulated, uint32_t c) const
    {
        // Tested before the mode, so from a whole start at speed 1 modes 0, 1 and 2 all expect the
        // plain frame.
        if (speed == 1.0 && start == std::floor(start))
            return value((int64_t)start + k, c);
        if (mode == 0)
            return nearest(accumulated, c);
        if (mode == 1)
            return linear(accumulated, c);
        // Multiplying anew for frame k carries no rounding over from earlier additions, so this
        // position can differ from accumulated in its last bits.
        return cubic(start + k * speed, c);
    }

    uint32_t channels;
    uint32_t frames;
    std::vector<T> values;
};

struct Outputs
{
    // An entry that was not written keeps -7, which stands out from 16-bit frames scaled to
    // between -1 and 1. The pointers refer into the inner vectors, so those must not be resized
    // later, and a copy of the object would still point into the buffers of its source.
    Outputs(uint32_t channels, uint32_t count) : buffers(channels, std::vector<float>(count, -7.0f))
    {
        for (auto& b : buffers)
            pointers.push_back(b.data());
    }
    float** get() { return pointers.data(); }
    std::vector<std::vector<float>> buffers;
    std::vector<float*> pointers;
};

struct Read
{
    double start;
    double speed;
};

// Positions and speeds over the table: whole and fractional starts, slow, fast, backward.
const Read reads[] = {{10.0, 1.0},   {10.25, 1.0},   {3.5, 0.5},   {7.0, 2.0},   {2.75, 1.37},
                      {500.9, -1.0}, {400.1, -0.73}, {0.0, 0.001}, {33.3, 3.99}, {100.0, 0.0}};
// Leaves one frame over after groups of four or eight: 97 = 24 * 4 + 1 = 12 * 8 + 1. Over the
// table the positions stay between 0 and 500.9, inside the 1000 frames the tests supply.
constexpr uint32_t readCount = 97;
} // namespace

// Holds no state; it lets the typed tests run once for short and once for float.
template <typename T> class InterpolationTyped : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<short, float>;
TYPED_TEST_SUITE(InterpolationTyped, SampleTypes);

TYPED_TEST(InterpolationTyped, EachModeFollowsItsFormula)
{
    using T = TypeParam;
    for (uint32_t channels : {1u, 2u, 3u, 5u})
    {
        const Frames<T> src(channels, 1000, 7 + channels);
        for (int mode : {0, 1, 2})
            for (const Read& r : reads)
            {
                Outputs out(channels, readCount);
                double position = r.start;
                interpolateFrames<T>(src.data(), position, r.speed, readCount, out.get(), channels, mode);
                // Stepped apart from position, by repeated addition, for modes 0 and 1. Mode 2
                // works from k instead.
                double p = r.start;
                for (uint32_t k = 0; k < readCount; ++k, p += r.speed)
                {
                    for (uint32_t c = 0; c < channels; ++c)
                    {
                        ASSERT_NEAR(out.buffers[c][k], src.expected(mode, r.start, r.speed, k, p, c), 2e-6f)
                            << "mode " << mode << " channels " << channels << " start " << r.start
                            << " speed " << r.speed << " frame " << k;
                    }
                }
                // The position handed back belongs to the frame after the block, so a next call
                // could go on from it: 7.0 at speed 2 ends at 7 + 97 * 2 = 201.
                EXPECT_NEAR(position, r.start + readCount * r.speed, 1e-9) << mode;
            }
    }
}

TYPED_TEST(InterpolationTyped, PlanarFollowsTheSameFormulas)
{
    using T = TypeParam;
    const uint32_t channels = 5;
    std::vector<Frames<T>> planes;
    // Different seeds, 40 to 44, make a swapped channel show up as a mismatch.
    for (uint32_t c = 0; c < channels; ++c)
        planes.emplace_back(1, 1000, 40 + c);
    std::vector<const T*> pointers;
    for (const auto& p : planes)
        pointers.push_back(p.data());
    for (int mode : {0, 1, 2})
        for (const Read& r : reads)
        {
            Outputs out(channels, readCount);
            double position = r.start;
            interpolateChannels<T>(pointers.data(), position, r.speed, readCount, out.get(), channels, mode);
            double p = r.start;
            for (uint32_t k = 0; k < readCount; ++k, p += r.speed)
            {
                for (uint32_t c = 0; c < channels; ++c)
                {
                    // Plane c is asked for channel 0, because a plane holds a single channel.
                    ASSERT_NEAR(out.buffers[c][k], planes[c].expected(mode, r.start, r.speed, k, p, 0), 2e-6f)
                        << mode << " " << r.start << " " << k;
                }
            }
            EXPECT_NEAR(position, r.start + readCount * r.speed, 1e-9);
        }
}

TYPED_TEST(InterpolationTyped, VectorKernelMatchesScalar)
{
    using T = TypeParam;
    for (uint32_t channels : {1u, 2u})
    {
        // Long enough for 4096 frames at the highest speed: 5.5 + 4095 * 7.77 is about 31824. The
        // backward read from 65000.5 falls to about 59390.
        const Frames<T> src(channels, 70000, 3);
        for (const Read& r : {Read{1.0, 0.5}, Read{0.3, 1.0}, Read{2.9, 1.37}, Read{65000.5, -1.37},
                              Read{30000.123, -0.25}, Read{5.5, 7.77}, Read{123.0, 0.0}})
            for (uint32_t count : {1u, 3u, 4u, 5u, 4096u})
            {
                // Counts just below, at and above four reach the handling of leftover frames,
                // while 4096 lets a small error in the position add up.
                Outputs scalar(channels, count), vector(channels, count);
                const double endScalar =
                    interpolation::linearScalar(src.data(), channels, r.start, r.speed, count, scalar.get());
                const double endVector =
                    interpolation::linearVector(src.data(), channels, r.start, r.speed, count, vector.get());
                // The vector kernel's end is held to 1e-9 of the product; between the two kernels
                // 1e-6 of a frame is allowed for rounding.
                EXPECT_NEAR(endVector, r.start + count * r.speed, 1e-9);
                EXPECT_NEAR(endScalar, endVector, 1e-6);
                for (uint32_t c = 0; c < channels; ++c)
                    for (uint32_t k = 0; k < count; ++k)
                        ASSERT_NEAR(vector.buffers[c][k], scalar.buffers[c][k], 1e-6f)
                            << channels << " " << r.start << " " << r.speed << " " << k;
            }
    }
}

TYPED_TEST(InterpolationTyped, VectorCubicMatchesScalarAndTheFormula)
{
    using T = TypeParam;
    for (uint32_t channels : {1u, 2u})
    {
        const Frames<T> src(channels, 70000, 5);
        for (const Read& r : {Read{1.0, 0.5}, Read{0.3, 1.0}, Read{2.9, 1.37}, Read{65000.5, -1.37},
                              Read{30000.123, -0.25}, Read{5.5, 7.77}, Read{123.0, 0.0}, Read{0.0, 1.4983}})
            for (uint32_t count : {1u, 3u, 4u, 5u, 4096u})
            {
                Outputs scalar(channels, count), vector(channels, count);
                interpolation::cubicScalar(src.data(), channels, r.start, r.speed, count, scalar.get());
                interpolation::cubicVector(src.data(), channels, r.start, r.speed, count, vector.get());
                for (uint32_t c = 0; c < channels; ++c)
                    for (uint32_t k = 0; k < count; ++k)
                    {
                        ASSERT_NEAR(vector.buffers[c][k], scalar.buffers[c][k], 1e-6f)
                            << channels << " " << r.start << " " << r.speed << " " << k;
                        // Agreement with the scalar kernel alone would miss an error that both
                        // share, so the formula is checked too, with twice the tolerance.
                        ASSERT_NEAR(vector.buffers[c][k], src.cubic(r.start + k * r.speed, c), 2e-6f)
                            << channels << " " << r.start << " " << r.speed << " " << k;
                    }
            }
    }
}

TYPED_TEST(InterpolationTyped, EightFrameCubicGivesTheBitsOfTheFourFrameForm)
{
    using T = TypeParam;
    // A processor without AVX2 cannot run the instructions of cubicVectorAvx2, so the level is
    // asked before the first call.
    if (supportedSimdLevel() != SimdLevel::Avx2)
        GTEST_SKIP() << "no AVX2 here";
    for (uint32_t channels : {1u, 2u})
    {
        const Frames<T> src(channels, 70000, 5);
        for (const Read& r : {Read{1.0, 0.5}, Read{0.3, 1.0}, Read{2.9, 1.37}, Read{65000.5, -1.37},
                              Read{30000.123, -0.25}, Read{5.5, 7.77}, Read{123.0, 0.0}, Read{0.0, 1.4983}})
            for (uint32_t count : {1u, 4u, 7u, 8u, 9u, 12u, 13u, 15u, 16u, 4096u, 4099u})
            {
                // Counts such as 13 = 8 + 4 + 1 and 4099 = 512 * 8 + 3 leave remainders of
                // different lengths after groups of eight.
                Outputs four(channels, count), eight(channels, count);
                interpolation::cubicVector(src.data(), channels, r.start, r.speed, count, four.get());
                interpolation::cubicVectorAvx2(src.data(), channels, r.start, r.speed, count, eight.get());
                // Compared without a tolerance: the output must not depend on which of the two
                // forms runs.
                for (uint32_t c = 0; c < channels; ++c)
                    for (uint32_t k = 0; k < count; ++k)
                        ASSERT_EQ(eight.buffers[c][k], four.buffers[c][k])
                            << channels << " " << r.start << " " << r.speed << " " << count << " " << k;
            }
    }
}

TEST(Interpolation, EdgeCases)
{
    // Mode 0 rounds half up.
    const float ramp[] = {0.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 0.0f, 0.0f};
    // Frame 0 is ramp[1], which leaves one frame before it and two after the ramp's last value, 5.
    const float* frames = ramp + 1;
    float value = 0.0f;
    float* out[1] = {&value};
    double p = 2.5;
    interpolateFrames<float>(frames, p, 0.5, 1, out, 1, 0);
    EXPECT_EQ(value, 3.0f);
    p = 2.49;
    interpolateFrames<float>(frames, p, 0.5, 1, out, 1, 0);
    EXPECT_EQ(value, 2.0f);

    // Mode 1 on 16-bit 0 and 16384 at 0.25.
    const short pair[] = {0, 0, 16384, 0, 0};
    p = 0.25;
    interpolateFrames<short>(pair + 1, p, 0.5, 1, out, 1, 1);
    EXPECT_EQ(value, 0.125f);

    // Mode 2 is exact at whole positions, also off speed 1, and gives 1.125 between 0 1 1 0.
    float got[3];
    float* three[1] = {got};
    // At 0, 2 and 4 the fraction is 0, which leaves b alone, so exact comparison holds. Speed 2
    // keeps this from being the plain copy.
    p = 0.0;
    interpolateFrames<float>(frames, p, 2.0, 3, three, 1, 2);
    EXPECT_EQ(got[0], 0.0f);
    EXPECT_EQ(got[1], 2.0f);
    EXPECT_EQ(got[2], 4.0f);
    EXPECT_EQ(p, 6.0);
    // At 1.5 the four frames are 0 1 1 0 and t is 0.5: (-0.5 * 0.5 + 0.5) * 0.5 + 1 = 1.125. The
    // read covers bump[0] to bump[3], so no extra guard frames are needed.
    const float bump[] = {0.0f, 1.0f, 1.0f, 0.0f};
    p = 1.5;
    interpolateFrames<float>(bump, p, 0.5, 1, out, 1, 2);
    EXPECT_EQ(value, 1.125f);

    // Mode 3 touches nothing, at a whole position and speed 1 too.
    for (double start : {1.5, 2.0})
    {
        // The ramp cannot give -9, so a write would show. The position must stay put as well.
        value = -9.0f;
        p = start;
        interpolateFrames<float>(frames, p, 1.0, 1, out, 1, 3);
        EXPECT_EQ(value, -9.0f);
        EXPECT_EQ(p, start);
        const float* planes[1] = {frames};
        interpolateChannels<float>(planes, p, 1.0, 1, out, 1, 3);
        EXPECT_EQ(value, -9.0f);
    }

    // Whole position at speed 1 copies.
    p = 2.0;
    interpolateFrames<float>(frames, p, 1.0, 3, three, 1, 1);
    EXPECT_EQ(got[0], 2.0f);
    EXPECT_EQ(got[2], 4.0f);
    EXPECT_EQ(p, 5.0);
}

TEST(Interpolation, BackwardReading)
{
    const Frames<float> src(2, 200, 9);
    Outputs out(2, 50);
    double p = 120.5;
    // The position falls by one a frame, to 71.5 for the last output and 70.5 after it.
    interpolateFrames<float>(src.data(), p, -1.0, 50, out.get(), 2, 1);
    for (uint32_t k = 0; k < 50; ++k)
        EXPECT_NEAR(out.buffers[1][k], src.linear(120.5 - k, 1), 1e-6);
    EXPECT_DOUBLE_EQ(p, 70.5);
}

TEST(Interpolation, CubicAtTheLastFrameReadsTheLoopStart)
{
    // A forward loop ending at the last frame puts the loop start into the guard frames.
    SampleInfo info(sampleFormatWav, 1, 8, 32, 44100.0f);
    info.playback.hasLoop = true;
    info.playback.loop = SampleLoop(SampleLoop::forward, 2, 8);
    // Frame f lies at buffer[f + 1], behind the leading guard frame. The loop below leaves the
    // guard frames alone; they hold the loop start once the sample has been built over the buffer.
    float* buffer = allocateFrameBuffer<float>(1, 8);
    for (int f = 0; f < 8; ++f)
        buffer[f + 1] = (float)f;
    MemorySampleImpl<float> s(info, buffer);
    float value = 0.0f;
    float* out[1] = {&value};
    double p = 7.5;
    interpolateFrames<float>(s.frameData(), p, 0.5, 1, out, 1, 2);
    // a b c d = 6 7 2 3
    const float a = 6, b = 7, c = 2, d = 3, t = 0.5f;
    // In numbers: ((-9 + 6 * 0.5) * 0.5 - 2) * 0.5 + 7 = 4.5.
    EXPECT_FLOAT_EQ(value, (((a - 2.5f * b + 2 * c - 0.5f * d) + (1.5f * (b - c) + 0.5f * (d - a)) * t) * t +
                            0.5f * (c - a)) *
                                   t +
                               b);
}

TYPED_TEST(InterpolationTyped, CrossfadeMixesTheLoopStart)
{
    using T = TypeParam;
    const uint32_t loopStart = 100, loopEnd = 400, fade = 64;
    SampleLoop loop(SampleLoop::forward, loopStart, loopEnd, 0.5f, SampleLoop::defaultCrossFadeY(), fade);
    // The fade takes up the end of the loop; with the full 64 frames it runs from 336 to 400.
    const uint32_t fadeStart = loopEnd - loop.effectiveCrossFadeLength();
    const Frames<T> src(2, 500, 21);
    ScratchArena arena(1 << 16);
    for (const Read& r :
         {Read{(double)fadeStart, 1.0}, Read{fadeStart + 0.25, 0.5}, Read{fadeStart + 3.7, 1.37}})
        for (int mode : {0, 1, 2})
        {
            // Stops the read short of loopEnd, where the fade ends, and at 40 frames at most.
            const uint32_t count = std::min<uint32_t>(40, (uint32_t)((loopEnd - r.start) / r.speed) - 1);
            Outputs out(2, count);
            double position = r.start;
            const ScratchArena::Mark before = arena.getMark();
            interpolateFramesCrossfade<T>(src.data(), position, r.speed, count, out.get(), 2,
                                          loop.fadeIn.data(), loop.fadeOut.data(), loopEnd - loopStart,
                                          fadeStart, mode, &arena);
            EXPECT_EQ(arena.getMark().position, before.position); // scratch given back

            Outputs a(2, count), b(2, count);
            // One loop length earlier, so 336 is paired with 36. These frames lead up to the loop
            // start, which is what lets the jump from 400 back to 100 go unheard.
            double pa = r.start, pb = r.start - (loopEnd - loopStart);
            interpolateFrames<T>(src.data(), pa, r.speed, count, a.get(), 2, mode);
            interpolateFrames<T>(src.data(), pb, r.speed, count, b.get(), 2, mode);
            double h = r.start - fadeStart;
            for (uint32_t k = 0; k < count; ++k, h += r.speed)
            {
                // Gains are looked up by whole frame, not interpolated: from 3.7 frames into the
                // fade at speed 1.37, the first two outputs use entries 3 and 5.
                const int64_t i = (int64_t)std::floor(h);
                for (uint32_t c = 0; c < 2; ++c)
                    ASSERT_NEAR(out.buffers[c][k],
                                b.buffers[c][k] * loop.fadeIn[i] + a.buffers[c][k] * loop.fadeOut[i], 1e-6f)
                        << mode << " " << k;
            }
            // Exact, so the crossfaded read has to advance the position just as the plain read
            // does.
            EXPECT_EQ(position, pa);
        }
    // At the crossfade start the output is fadeOut[0] x here + fadeIn[0] x one loop earlier.
    Outputs out(2, 1);
    double position = fadeStart;
    // A whole start at speed 1 copies frames, so the expected mix can be written with value. The
    // 300 below is loopEnd - loopStart.
    interpolateFramesCrossfade<T>(src.data(), position, 1.0, 1, out.get(), 2, loop.fadeIn.data(),
                                  loop.fadeOut.data(), loopEnd - loopStart, fadeStart, 1, &arena);
    for (uint32_t c = 0; c < 2; ++c)
        EXPECT_NEAR(
            out.buffers[c][0],
            src.value(fadeStart, c) * loop.fadeOut[0] + src.value(fadeStart - 300, c) * loop.fadeIn[0], 1e-6);
}
