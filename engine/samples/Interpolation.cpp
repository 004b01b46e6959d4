/*
 * Reads 16-bit or float samples at fractional positions that advance by speed for each output
 * frame, and writes one float buffer per channel. The public templates check the mode, copy
 * directly when speed is 1 and the position is whole, and otherwise pick a kernel by channel count
 * and processor. The vector kernels work on groups of four output frames and leave the remainder
 * to the scalar forms. position goes in as the first place to read and comes out as the place
 * where the next call goes on. Frames around each position must be readable: linear also reads the
 * next frame, cubic the one before and the two after.
 */
#include "engine/samples/Interpolation.h"

#include "engine/samples/InterpolationKernels.h"
#include "utils/render/ScratchArena.h"
#include "utils/simd/SimdLevel.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace zeq
{

namespace
{
// Takes -32768 to -1.0 and 32767 to just under 1.0.
constexpr float int16Scale = 1.0f / 32768.0f;

// Tells the two sample types apart by size: two bytes are 16-bit integers and get scaled, floats
// pass through unchanged.
template <typename T> constexpr float scaleOf() noexcept
{
    return sizeof(T) == 2 ? int16Scale : 1.0f;
}

// A bare cast would cut towards zero and take -0.25 to 0. The floor is -1, which leaves a fraction
// of 0.75 and so keeps fractions from 0 up to 1 for negative positions too.
inline int64_t floorIndex(double p) noexcept
{
    return (int64_t)std::floor(p);
}

// Callers return on false, which is why the default branch of their switches can stand for cubic.
bool validMode(int mode) noexcept
{
    return mode == interpolationNearest || mode == interpolationLinear || mode == interpolationCubic;
}

// count values of each channel from frame p on, converted.
template <typename T>
void copyInterleaved(const T* frames, int64_t p, uint32_t count, float** outputs, uint32_t channels)
{
    // The stride between values of one channel is the channel count, so planar data goes through
    // here too, as one channel.
    const T* s = frames + p * (int64_t)channels;
    for (uint32_t c = 0; c < channels; ++c)
    {
        float* out = outputs[c];
        const T* in = s + c;
        for (uint32_t k = 0; k < count; ++k, in += channels)
            out[k] = (float)*in * scaleOf<T>();
    }
}

// Steps the caller's position by repeated addition, leaving it at the first frame not yet
// produced.
template <typename T>
void nearestInterleaved(const T* frames, double& p, double speed, uint32_t count, float** outputs,
                        uint32_t channels)
{
    for (uint32_t k = 0; k < count; ++k, p += speed)
    {
        // Adding a half before the floor rounds to the nearest frame, with halves going up: 2.49
        // reads frame 2, 2.5 reads frame 3. The frame after the position is therefore read as
        // well.
        const T* s = frames + floorIndex(p + 0.5) * (int64_t)channels;
        for (uint32_t c = 0; c < channels; ++c)
            outputs[c][k] = (float)s[c] * scaleOf<T>();
    }
}

// The vector kernel knows just one or two channels; other counts take the scalar loop. Both return
// the advanced position.
template <typename T>
void linearInterleaved(const T* frames, double& position, double speed, uint32_t count, float** outputs,
                       uint32_t channels)
{
    if ((channels == 1 || channels == 2) && interpolation::vectorKernelAvailable())
        position = interpolation::linearVector(frames, channels, position, speed, count, outputs);
    else
        position = interpolation::linearScalar(frames, channels, position, speed, count, outputs);
}

// Tries AVX2 first, then SSE2, then the scalar form, again with vectors for one or two channels
// alone. start comes by value: unlike the linear form, this leaves it to the caller to advance the
// position.
template <typename T>
void cubicInterleaved(const T* frames, double start, double speed, uint32_t count, float** outputs,
                      uint32_t channels)
{
    if ((channels == 1 || channels == 2) && activeSimdLevel() == SimdLevel::Avx2)
        interpolation::cubicVectorAvx2(frames, channels, start, speed, count, outputs);
    else if ((channels == 1 || channels == 2) && interpolation::vectorKernelAvailable())
        interpolation::cubicVector(frames, channels, start, speed, count, outputs);
    else
        interpolation::cubicScalar(frames, channels, start, speed, count, outputs);
}
} // namespace

namespace interpolation
{

bool vectorKernelAvailable() noexcept
{
#if defined(__SSE2__)
    // Asked once and then kept, since the answer cannot change while the program runs.
    static const bool available = __builtin_cpu_supports("sse2");
    return available;
#else
    return false;
#endif
}

// Blends each frame with its successor by the fractional part of the position and returns the
// position after the last one. At p = 2.25, with values 100 and 200 in frames 2 and 3, the result
// before scaling is 100 + 100 * 0.25 = 125. The successor is read even when the fraction is 0.
template <typename T>
double linearScalar(const T* frames, uint32_t channels, double p, double speed, uint32_t count,
                    float* const* outputs) noexcept
{
    constexpr float scale = scaleOf<T>();
    for (uint32_t k = 0; k < count; ++k, p += speed)
    {
        const int64_t i = floorIndex(p);
        // Subtracted in double and only then narrowed: at position 10000000.25 a float could no
        // longer hold the quarter.
        const float t = (float)(p - (double)i);
        const T* s = frames + i * (int64_t)channels;
        for (uint32_t c = 0; c < channels; ++c)
        {
            const float a = (float)s[c];
            const float b = (float)s[c + channels];
            outputs[c][k] = (a + (b - a) * t) * scale;
        }
    }
    return p;
}

#if defined(__SSE2__)
namespace
{
// One lane of a mono channel: its frame and the next one, in the low half.
inline void loadPair(const float* s, __m128& v) noexcept
{
    // The two floats travel as the bits of one double. memcpy puts no demand on alignment and
    // reads exactly 8 bytes, where a full vector load would reach two floats further.
    double pair;
    std::memcpy(&pair, s, sizeof pair);
    v = _mm_castpd_ps(_mm_set_sd(pair));
}

// Gathers the frames of four output lanes, which may lie anywhere relative to one another, and
// hands them on as floats, so that linearVector needs just one body for both sample types.
template <typename T> struct Lanes;

template <> struct Lanes<float>
{
    // [a0 a1 a2 a3] and [b0 b1 b2 b3] of a mono channel.
    static void mono(const float* base, const int (&i)[4], __m128& a, __m128& b) noexcept
    {
        __m128 p0, p1, p2, p3;
        loadPair(base + i[0], p0);
        loadPair(base + i[1], p1);
        loadPair(base + i[2], p2);
        loadPair(base + i[3], p3);
        // p01 is [a0 b0 a1 b1] and p23 is [a2 b2 a3 b3]; the shuffles then take the even elements
        // for a and the odd ones for b.
        const __m128 p01 = _mm_movelh_ps(p0, p1);
        const __m128 p23 = _mm_movelh_ps(p2, p3);
        a = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
        b = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    }
    // One lane of a stereo pair of frames: [La Ra Lb Rb].
    static __m128 stereo(const float* base, int i) noexcept { return _mm_loadu_ps(base + 2 * i); }
};

template <> struct Lanes<short>
{
    static void mono(const short* base, const int (&i)[4], __m128& a, __m128& b) noexcept
    {
        // Each int32 holds two neighbouring samples, the earlier in its low half. For the samples
        // -2 and 3 it is 0x0003FFFE: shifting left and back right by 16 gives -2 with its sign,
        // shifting right alone gives 3.
        int32_t pair[4];
        for (int j = 0; j < 4; ++j)
            std::memcpy(&pair[j], base + i[j], sizeof(int32_t));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair));
        a = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(v, 16), 16));
        b = _mm_cvtepi32_ps(_mm_srai_epi32(v, 16));
    }
    static __m128 stereo(const short* base, int i) noexcept
    {
        // Loads two frames, 8 bytes. Unpacking the values with themselves puts each into the upper
        // half of a 32-bit lane, and the arithmetic shift brings it down with its sign.
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + 2 * i));
        return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    }
};

// Splits four offsets into whole index and fraction. The conversion truncates, which equals the
// floor just for offsets of 0 and up; this is why the kernels measure from a base frame. It also
// yields 32-bit integers, hence their limit on the span.
inline void indexesAndFractions(__m128d o01, __m128d o23, int (&i)[4], __m128& t) noexcept
{
    const __m128i i01 = _mm_cvttpd_epi32(o01);
    const __m128i i23 = _mm_cvttpd_epi32(o23);
    const __m128 t01 = _mm_cvtpd_ps(_mm_sub_pd(o01, _mm_cvtepi32_pd(i01)));
    const __m128 t23 = _mm_cvtpd_ps(_mm_sub_pd(o23, _mm_cvtepi32_pd(i23)));
    t = _mm_movelh_ps(t01, t23);
    const __m128i all = _mm_unpacklo_epi64(i01, i23);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(i), all);
}
} // namespace
#endif

template <typename T>
double linearVector(const T* frames, uint32_t channels, double start, double speed, uint32_t count,
                    float* const* outputs) noexcept
{
#if defined(__SSE2__)
    const uint32_t groups = count / 4;
    // Computed by one multiplication instead of summed up, and returned on each path through the
    // kernel, so the result does not depend on which path did the work.
    const double end = start + (double)count * speed;
    // The offsets are 32-bit lane indexes relative to the base frame.
    if ((channels != 1 && channels != 2) || groups == 0 ||
        std::fabs((double)count * speed) + 8.0 > 2147483647.0)
    {
        // Taken for other channel counts, for fewer than four frames, and for spans too long for
        // 32-bit indexes. The 8.0 in the test leaves some room for the frames read around the last
        // position.
        linearScalar(frames, channels, start, speed, count, outputs);
        return end;
    }
    // The base has to be the lowest frame used. Forwards that is the start; backwards it is near
    // the end: from 100.5 at speed -0.5, 8 frames end at 96.5, so the base is 96 and the offsets
    // run from 4.5 down to 1.0. The end lies one step past the last position read, so it can drop
    // below zero when no read does: 4 frames from 1.5 at -0.5 stop at 0.0 but end at -0.5.
    const int64_t baseFrame = speed > 0.0 ? floorIndex(start) : floorIndex(std::max(end, 0.0));
    const T* base = frames + baseFrame * (int64_t)channels;
    const double offset = start - (double)baseFrame;
    // _mm_set_pd takes the upper element first, so lane 0 holds the earliest position and the
    // outputs come out in order.
    __m128d o01 = _mm_set_pd(offset + speed, offset);
    __m128d o23 = _mm_set_pd(offset + 3.0 * speed, offset + 2.0 * speed);
    // One group covers four output frames, so each lane moves on by four times the speed.
    const __m128d step = _mm_set1_pd(4.0 * speed);
    const __m128 scale = _mm_set1_ps(scaleOf<T>());
    int i[4];
    __m128 t;
    if (channels == 1)
    {
        float* out = outputs[0];
        for (uint32_t g = 0; g < groups; ++g, out += 4)
        {
            indexesAndFractions(o01, o23, i, t);
            __m128 a, b;
            Lanes<T>::mono(base, i, a, b);
            // The same (b - a) * t + a as in linearScalar, scaled after blending.
            _mm_storeu_ps(out, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(b, a), t), a), scale));
            o01 = _mm_add_pd(o01, step);
            o23 = _mm_add_pd(o23, step);
        }
    }
    else
    {
        float* left = outputs[0];
        float* right = outputs[1];
        for (uint32_t g = 0; g < groups; ++g, left += 4, right += 4)
        {
            indexesAndFractions(o01, o23, i, t);
            // Rows [La Ra Lb Rb] per lane become columns La, Ra, Lb, Rb over the four lanes.
            __m128 r0 = Lanes<T>::stereo(base, i[0]);
            __m128 r1 = Lanes<T>::stereo(base, i[1]);
            __m128 r2 = Lanes<T>::stereo(base, i[2]);
            __m128 r3 = Lanes<T>::stereo(base, i[3]);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            // After the transpose r0 and r2 are the left channel's two frames, r1 and r3 the right
            // channel's.
            _mm_storeu_ps(left, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(r2, r0), t), r0), scale));
            _mm_storeu_ps(right, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(r3, r1), t), r1), scale));
            o01 = _mm_add_pd(o01, step);
            o23 = _mm_add_pd(o23, step);
        }
    }
    const uint32_t done = groups * 4;
    if (done < count)
    {
        // The last one to three frames. With a count of 10, two groups fill 8 frames and the
        // scalar form does 2 more, from start + 8 * speed into outputs moved on by 8. For mono the
        // null second entry is not used.
        float* rest[2] = {outputs[0] + done, channels == 2 ? outputs[1] + done : nullptr};
        linearScalar(frames, channels, start + (double)done * speed, speed, count - done, rest);
    }
    return end;
#else
    linearScalar(frames, channels, start, speed, count, outputs);
    // The same formula as in the vector path, so the returned position does not differ between
    // builds.
    return start + (double)count * speed;
#endif
}

// Catmull-Rom interpolation through four neighbouring frames a, b, c and d, with the position
// between b and c. Returns nothing; callers that keep a position advance it themselves.
template <typename T>
void cubicScalar(const T* frames, uint32_t channels, double start, double speed, uint32_t count,
                 float* const* outputs) noexcept
{
    constexpr float scale = scaleOf<T>();
    for (uint32_t k = 0; k < count; ++k)
    {
        // Multiplied out for each frame instead of summed up, so rounding errors do not pile up
        // over long runs and cubicVector can compute the same positions.
        const double pk = start + (double)k * speed;
        const int64_t i = floorIndex(pk);
        const float t = (float)(pk - (double)i);
        const T* s = frames + i * (int64_t)channels;
        for (uint32_t c = 0; c < channels; ++c)
        {
            // The cast makes the index signed. With c = 0 and 2 channels it has to be -2; in
            // 32-bit unsigned arithmetic it would wrap to a huge positive index.
            const float a = (float)s[c - (int64_t)channels] * scale;
            const float b = (float)s[c] * scale;
            const float cc = (float)s[c + channels] * scale;
            const float d = (float)s[c + 2 * channels] * scale;
            // A cubic in t, nested to save multiplications. It gives b at t = 0 and reaches the
            // next frame's value at t = 1, so neighbouring segments join up. Between them it can
            // overshoot: for the values 0, 1, 1, 0 and t = 0.5 it gives 1.125, so the output may
            // leave the -1..1 range of its input.
            outputs[c][k] =
                (((a - 2.5f * b + 2.0f * cc - 0.5f * d) + (1.5f * (b - cc) + 0.5f * (d - a)) * t) * t +
                 0.5f * (cc - a)) *
                    t +
                b;
        }
    }
}

#if defined(__SSE2__)
namespace
{
// Four consecutive values of a mono channel from frame i - 1 on: [a b c d] of one lane.
inline __m128 fourFrom(const float* base, int i) noexcept
{
    // The load may be unaligned, since i can be any frame.
    return _mm_loadu_ps(base + i - 1);
}
inline __m128 fourFrom(const short* base, int i) noexcept
{
    // Loads exactly the four samples needed, then widens them with their signs.
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + i - 1));
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
}

// Frames i - 1 to i + 2 of an interleaved stereo pair: [La Ra Lb Rb] and [Lc Rc Ld Rd].
inline void stereoFourFrom(const float* base, int i, __m128& ab, __m128& cd) noexcept
{
    // A stereo frame is two floats, so frame i - 1 starts at 2 * i - 2 and frame i + 1 at 2 * i +
    // 2.
    ab = _mm_loadu_ps(base + 2 * i - 2);
    cd = _mm_loadu_ps(base + 2 * i + 2);
}
inline void stereoFourFrom(const short* base, int i, __m128& ab, __m128& cd) noexcept
{
    // One load takes all four frames, eight samples; the low half widens into ab and the high half
    // into cd.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 2 * i - 2));
    ab = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    cd = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
}

// The Catmull-Rom weights of frames i - 1 to i + 2 at fraction t, computed once for every
// channel of a lane group; the values stay unscaled (the 16-bit scale is applied to the sum).
struct CatmullRomWeights
{
    __m128 a, b, c, d;
    explicit CatmullRomWeights(__m128 t) noexcept
    {
        // The halved powers of t are shared by the four weights. At t = 0.5 the weights are
        // -0.0625, 0.5625, 0.5625 and -0.0625. They add up to 1 for any t, so a constant signal
        // keeps its level.
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 t2 = _mm_mul_ps(t, t);
        const __m128 ht3 = _mm_mul_ps(half, _mm_mul_ps(t2, t));
        const __m128 ht2 = _mm_mul_ps(half, t2);
        const __m128 ht = _mm_mul_ps(half, t);
        // a: (-t^3 + 2t^2 - t)/2, b: (3t^3 - 5t^2 + 2)/2, c: (-3t^3 + 4t^2 + t)/2, d: (t^3 - t^2)/2
        a = _mm_sub_ps(_mm_sub_ps(_mm_add_ps(ht2, ht2), ht3), ht);
        b = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(3.0f), ht3), _mm_mul_ps(_mm_set1_ps(5.0f), ht2)),
                       _mm_set1_ps(1.0f));
        c = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(4.0f), ht2), _mm_mul_ps(_mm_set1_ps(3.0f), ht3)), ht);
        d = _mm_sub_ps(ht3, ht2);
    }
    __m128 apply(__m128 va, __m128 vb, __m128 vc, __m128 vd) const noexcept
    {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(va, a), _mm_mul_ps(vb, b)),
                          _mm_add_ps(_mm_mul_ps(vc, c), _mm_mul_ps(vd, d)));
    }
};
} // namespace
#endif

// The four-lane form of cubicScalar for one or two channels, with the same positions and the same
// polynomial, here written as weights per frame. The floating-point operations come in another
// order, so the last bits can differ from the scalar result.
template <typename T>
void cubicVector(const T* frames, uint32_t channels, double start, double speed, uint32_t count,
                 float* const* outputs) noexcept
{
#if defined(__SSE2__)
    const uint32_t groups = count / 4;
    const double end = start + (double)count * speed;
    // The same limits as in linearVector: one or two channels, at least one full group, and a span
    // that fits 32-bit lane indexes.
    if ((channels != 1 && channels != 2) || groups == 0 ||
        std::fabs((double)count * speed) + 8.0 > 2147483647.0)
    {
        cubicScalar(frames, channels, start, speed, count, outputs);
        return;
    }
    // Offsets from a base frame at or below every position, so truncation is the floor.
    const int64_t baseFrame = speed > 0.0 ? floorIndex(start) : floorIndex(std::max(end, 0.0));
    const T* base = frames + baseFrame * (int64_t)channels;
    const double offset = start - (double)baseFrame;
    // Positions are offset + k x speed, as the scalar form computes them.
    const __m128d lanes01 = _mm_set_pd(1.0, 0.0);
    const __m128d lanes23 = _mm_set_pd(3.0, 2.0);
    const __m128d offsets = _mm_set1_pd(offset);
    const __m128d speeds = _mm_set1_pd(speed);
    const __m128 scale = _mm_set1_ps(scaleOf<T>());
    int i[4];
    __m128 t;
    for (uint32_t g = 0; g < groups; ++g)
    {
        // k is the number of the group's first output frame: group 2 starts at 8 and its lanes
        // stand for frames 8 to 11.
        const __m128d k = _mm_set1_pd((double)(g * 4));
        const __m128d o01 = _mm_add_pd(offsets, _mm_mul_pd(_mm_add_pd(k, lanes01), speeds));
        const __m128d o23 = _mm_add_pd(offsets, _mm_mul_pd(_mm_add_pd(k, lanes23), speeds));
        indexesAndFractions(o01, o23, i, t);
        if (channels == 1)
        {
            __m128 r0 = fourFrom(base, i[0]);
            __m128 r1 = fourFrom(base, i[1]);
            __m128 r2 = fourFrom(base, i[2]);
            __m128 r3 = fourFrom(base, i[3]);
            // Before the transpose each row is one lane's [a b c d]; after it r0 holds the a of
            // all four lanes, r1 the b, r2 the c and r3 the d, as apply expects.
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(outputs[0] + g * 4, _mm_mul_ps(CatmullRomWeights(t).apply(r0, r1, r2, r3), scale));
        }
        else
        {
            // Per lane, frames i - 1 and i as [La Ra Lb Rb], frames i + 1 and i + 2 as [Lc Rc Ld Rd];
            // the transposes turn them into the columns La, Ra, Lb, Rb and Lc, Rc, Ld, Rd.
            __m128 p0, p1, p2, p3, q0, q1, q2, q3;
            stereoFourFrom(base, i[0], p0, q0);
            stereoFourFrom(base, i[1], p1, q1);
            stereoFourFrom(base, i[2], p2, q2);
            stereoFourFrom(base, i[3], p3, q3);
            _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
            _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
            // Both channels share the lane positions, so the weights are worked out once per
            // group.
            const CatmullRomWeights w(t);
            // The even rows belong to the left channel, in the order a, b, c, d: p0, p2, q0, q2.
            // The odd rows are the right channel's.
            _mm_storeu_ps(outputs[0] + g * 4, _mm_mul_ps(w.apply(p0, p2, q0, q2), scale));
            _mm_storeu_ps(outputs[1] + g * 4, _mm_mul_ps(w.apply(p1, p3, q1, q3), scale));
        }
    }
    const uint32_t done = groups * 4;
    if (done < count)
    {
        // Up to three frames are left over, and start + done * speed is where the groups stopped.
        float* rest[2] = {outputs[0] + done, channels == 2 ? outputs[1] + done : nullptr};
        cubicScalar(frames, channels, start + (double)done * speed, speed, count - done, rest);
    }
#else
    cubicScalar(frames, channels, start, speed, count, outputs);
#endif
}

// The templates are defined in a source file, so other sources can link just the types
// instantiated here. Another sample type needs its own lines, and scaleOf has to suit it.
template void cubicScalar<short>(const short*, uint32_t, double, double, uint32_t, float* const*) noexcept;
template void cubicScalar<float>(const float*, uint32_t, double, double, uint32_t, float* const*) noexcept;
template void cubicVector<short>(const short*, uint32_t, double, double, uint32_t, float* const*) noexcept;
template void cubicVector<float>(const float*, uint32_t, double, double, uint32_t, float* const*) noexcept;

template double linearScalar<short>(const short*, uint32_t, double, double, uint32_t, float* const*) noexcept;
template double linearScalar<float>(const float*, uint32_t, double, double, uint32_t, float* const*) noexcept;
template double linearVector<short>(const short*, uint32_t, double, double, uint32_t, float* const*) noexcept;
template double linearVector<float>(const float*, uint32_t, double, double, uint32_t, float* const*) noexcept;

} // namespace interpolation

// Interleaved input. An unknown mode returns with outputs and position untouched; otherwise
// position moves on by count * speed, give or take rounding in the modes that add up step by step.
template <typename T>
void interpolateFrames(const T* frames, double& position, double speed, uint32_t count, float** outputs,
                       uint32_t channels, int mode)
{
    if (!validMode(mode))
        return;
    const double p = position;
    // At whole positions and speed 1 the fraction stays 0, where all three modes come down to the
    // sample itself. Copying gives that result faster and does not touch the neighbouring frames.
    if (speed == 1.0 && p == std::floor(p))
    {
        copyInterleaved(frames, (int64_t)p, count, outputs, channels);
        position = p + count;
        return;
    }
    switch (mode)
    {
    case interpolationNearest:
        nearestInterleaved(frames, position, speed, count, outputs, channels);
        break;
    case interpolationLinear:
        linearInterleaved(frames, position, speed, count, outputs, channels);
        break;
    default:
        // The kernel works from the saved start p, and position is moved on only afterwards.
        cubicInterleaved(frames, p, speed, count, outputs, channels);
        position = p + (double)count * speed;
        break;
    }
}

// Planar input, one array per channel. The channels have to start from the same position, so each
// branch works from p and writes position once, when all channels are done.
template <typename T>
void interpolateChannels(const T** channelFrames, double& position, double speed, uint32_t count,
                         float** outputs, uint32_t channels, int mode)
{
    if (!validMode(mode))
        return;
    const double p = position;
    if (speed == 1.0 && p == std::floor(p))
    {
        // Each array passes as interleaved data with a single channel, and outputs + c makes the
        // matching buffer the first one.
        for (uint32_t c = 0; c < channels; ++c)
            copyInterleaved(channelFrames[c], (int64_t)p, count, outputs + c, 1);
        position = p + count;
        return;
    }
    constexpr float scale = scaleOf<T>();
    switch (mode)
    {
    case interpolationNearest:
    {
        double q = p;
        for (uint32_t k = 0; k < count; ++k, q += speed)
        {
            const int64_t i = floorIndex(q + 0.5);
            for (uint32_t c = 0; c < channels; ++c)
                outputs[c][k] = (float)channelFrames[c][i] * scale;
        }
        position = q;
        break;
    }
    case interpolationLinear:
        if (interpolation::vectorKernelAvailable())
        {
            // The returned position is dropped because the next channel has to start at p again.
            for (uint32_t c = 0; c < channels; ++c)
                interpolation::linearVector(channelFrames[c], 1, p, speed, count, outputs + c);
            position = p + (double)count * speed;
        }
        else
        {
            // Without the vector kernel the channels are handled together, so index and fraction
            // are worked out once per frame for all of them.
            double q = p;
            for (uint32_t k = 0; k < count; ++k, q += speed)
            {
                const int64_t i = floorIndex(q);
                const float t = (float)(q - (double)i);
                for (uint32_t c = 0; c < channels; ++c)
                {
                    const float a = (float)channelFrames[c][i];
                    const float b = (float)channelFrames[c][i + 1];
                    outputs[c][k] = (a + (b - a) * t) * scale;
                }
            }
            position = q;
        }
        break;
    default:
        // Going channel by channel as mono lets the vector kernels serve any number of channels,
        // unlike interleaved data with more than two.
        for (uint32_t c = 0; c < channels; ++c)
            cubicInterleaved(channelFrames[c], p, speed, count, outputs + c, 1);
        position = p + (double)count * speed;
        break;
    }
}

// Smooths a loop's seam by blending the audio at position with the audio loopLength frames
// earlier, the former weighted by fadeOut and the latter by fadeIn. position advances as in a
// plain read; jumping back by loopLength is left to the caller. Without an arena, or with an
// unknown mode, nothing is written and position stays.
template <typename T>
void interpolateFramesCrossfade(const T* frames, double& position, double speed, uint32_t count,
                                float** outputs, uint32_t channels, const float* fadeIn, const float* fadeOut,
                                uint32_t loopLength, uint32_t fadeStart, int mode, ScratchArena* arena)
{
    if (!validMode(mode) || arena == nullptr)
        return;
    ScopedArenaMark mark(*arena);
    // Rounds up to a multiple of four: a count of 5 gives buffers of 8 floats.
    const size_t padded = ((size_t)count + 3) & ~size_t{3};
    auto* gainIn = static_cast<float*>(arena->allocate(count * sizeof(float)));
    auto* gainOut = static_cast<float*>(arena->allocate(count * sizeof(float)));
    auto** current = static_cast<float**>(arena->allocate(channels * sizeof(float*)));
    auto** earlier = static_cast<float**>(arena->allocate(channels * sizeof(float*)));
    for (uint32_t c = 0; c < channels; ++c)
    {
        current[c] = static_cast<float*>(arena->allocate(padded * sizeof(float)));
        earlier[c] = static_cast<float*>(arena->allocate(padded * sizeof(float)));
    }

    // The fade tables have one entry per source frame counted from fadeStart, so the index moves
    // with speed: at position 1010.5, fadeStart 1000 and speed 2 it takes entries 10, 12, 14 and
    // so on.
    double h = position - (double)fadeStart;
    for (uint32_t k = 0; k < count; ++k, h += speed)
    {
        // Positions ahead of fadeStart use the first entry. There is no upper limit here, so the
        // tables must reach as far as the last position of the run.
        const int64_t i = std::max<int64_t>(floorIndex(h), 0);
        gainIn[k] = fadeIn[i];
        gainOut[k] = fadeOut[i];
    }

    double atPosition = position;
    // loopLength is a whole number of frames, so both reads share the same fraction. Each needs
    // its own variable because interpolateFrames advances the one it is given.
    double loopEarlier = position - (double)loopLength;
    interpolateFrames(frames, atPosition, speed, count, current, channels, mode);
    interpolateFrames(frames, loopEarlier, speed, count, earlier, channels, mode);
    for (uint32_t c = 0; c < channels; ++c)
    {
        // The first call fills outputs[c] and the second builds on what it left there, so their
        // order matters.
        vecMultiply3(count, earlier[c], gainIn, outputs[c]);
        vecAddProduct(count, current[c], gainOut, outputs[c]);
    }
    position = atPosition;
}

// Goes straight to the linear kernels, with no mode check and no copying at speed 1, so the frame
// after the position is read even at whole positions.
void interpolateLinear(const float* frames, double& position, double speed, uint32_t count, float** outputs,
                       uint32_t channels)
{
    linearInterleaved(frames, position, speed, count, outputs, channels);
}

// As with the kernels above, callers elsewhere can link only 16-bit and float input.
template void interpolateFrames<short>(const short*, double&, double, uint32_t, float**, uint32_t, int);
template void interpolateFrames<float>(const float*, double&, double, uint32_t, float**, uint32_t, int);
template void interpolateChannels<short>(const short**, double&, double, uint32_t, float**, uint32_t, int);
template void interpolateChannels<float>(const float**, double&, double, uint32_t, float**, uint32_t, int);
template void interpolateFramesCrossfade<short>(const short*, double&, double, uint32_t, float**, uint32_t,
                                                const float*, const float*, uint32_t, uint32_t, int,
                                                ScratchArena*);
template void interpolateFramesCrossfade<float>(const float*, double&, double, uint32_t, float**, uint32_t,
                                                const float*, const float*, uint32_t, uint32_t, int,
                                                ScratchArena*);

} // namespace zeq
