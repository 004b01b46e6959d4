// AVX2 form of the Catmull-Rom reading: eight output frames per step. It computes every position,
// weight and sum in the order the four-frame form does, so both give the same bits; only the
// width differs.

#include "engine/samples/InterpolationKernels.h"

#include <immintrin.h>

namespace zeq::interpolation
{

namespace
{

constexpr float int16Scale = 1.0f / 32768.0f;

// Eight rows of four values, rows r and r + 4 sharing a register, transposed within each half:
// the results are the columns of rows 0 to 7 in frame order.
inline void transposeHalves(__m256& r0, __m256& r1, __m256& r2, __m256& r3) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    const __m256 t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    r0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    r1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    r2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    r3 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Frames i - 1 to i + 2 of a mono channel for lanes r and r + 4.
inline __m256 monoRows(const float* base, int lo, int hi) noexcept
{
    return _mm256_set_m128(_mm_loadu_ps(base + hi - 1), _mm_loadu_ps(base + lo - 1));
}
inline __m256 monoRows(const short* base, int lo, int hi) noexcept
{
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + lo - 1));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + hi - 1));
    return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_unpacklo_epi64(a, b)));
}

// Frames i - 1 to i + 2 of an interleaved pair for lanes r and r + 4: frames i - 1 and i as
// [La Ra Lb Rb] in p, frames i + 1 and i + 2 as [Lc Rc Ld Rd] in q, lane r low, lane r + 4 high.
inline void stereoRows(const float* base, int lo, int hi, __m256& p, __m256& q) noexcept
{
    const __m256 a = _mm256_loadu_ps(base + 2 * lo - 2);
    const __m256 b = _mm256_loadu_ps(base + 2 * hi - 2);
    p = _mm256_permute2f128_ps(a, b, 0x20);
    q = _mm256_permute2f128_ps(a, b, 0x31);
}
inline void stereoRows(const short* base, int lo, int hi, __m256& p, __m256& q) noexcept
{
    const __m256 a = _mm256_cvtepi32_ps(
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 2 * lo - 2))));
    const __m256 b = _mm256_cvtepi32_ps(
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 2 * hi - 2))));
    p = _mm256_permute2f128_ps(a, b, 0x20);
    q = _mm256_permute2f128_ps(a, b, 0x31);
}

struct Weights
{
    __m256 a, b, c, d;
    explicit Weights(__m256 t) noexcept
    {
        const __m256 half = _mm256_set1_ps(0.5f);
        const __m256 t2 = _mm256_mul_ps(t, t);
        const __m256 ht3 = _mm256_mul_ps(half, _mm256_mul_ps(t2, t));
        const __m256 ht2 = _mm256_mul_ps(half, t2);
        const __m256 ht = _mm256_mul_ps(half, t);
        a = _mm256_sub_ps(_mm256_sub_ps(_mm256_add_ps(ht2, ht2), ht3), ht);
        b = _mm256_add_ps(
            _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(3.0f), ht3), _mm256_mul_ps(_mm256_set1_ps(5.0f), ht2)),
            _mm256_set1_ps(1.0f));
        c = _mm256_add_ps(
            _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(4.0f), ht2), _mm256_mul_ps(_mm256_set1_ps(3.0f), ht3)), ht);
        d = _mm256_sub_ps(ht3, ht2);
    }
    __m256 apply(__m256 va, __m256 vb, __m256 vc, __m256 vd) const noexcept
    {
        return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(va, a), _mm256_mul_ps(vb, b)),
                             _mm256_add_ps(_mm256_mul_ps(vc, c), _mm256_mul_ps(vd, d)));
    }
};

// Lane indexes and fractions of four positions, as the four-frame form takes them.
inline __m128i indexesOf(__m256d o, __m128& t) noexcept
{
    const __m128i i = _mm256_cvttpd_epi32(o);
    t = _mm256_cvtpd_ps(_mm256_sub_pd(o, _mm256_cvtepi32_pd(i)));
    return i;
}

inline double floorOf(double x) noexcept
{
    return _mm_cvtsd_f64(_mm_floor_sd(_mm_setzero_pd(), _mm_set_sd(x)));
}

inline double absOf(double x) noexcept
{
    return x < 0.0 ? -x : x;
}

template <typename T>
void cubicEight(const T* frames, uint32_t channels, double start, double speed, uint32_t count,
                float* const* outputs) noexcept
{
    const uint32_t groups = count / 8;
    const double end = start + (double)count * speed;
    if ((channels != 1 && channels != 2) || groups == 0 || absOf((double)count * speed) + 8.0 > 2147483647.0)
    {
        cubicVector(frames, channels, start, speed, count, outputs);
        return;
    }
    // The base frame and offsets of the four-frame form, so the positions are the same.
    const int64_t baseFrame = (int64_t)(speed > 0.0 ? floorOf(start) : floorOf(end > 0.0 ? end : 0.0));
    const T* base = frames + baseFrame * (int64_t)channels;
    const double offset = start - (double)baseFrame;
    const __m256d lanes0 = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
    const __m256d lanes1 = _mm256_set_pd(7.0, 6.0, 5.0, 4.0);
    const __m256d offsets = _mm256_set1_pd(offset);
    const __m256d speeds = _mm256_set1_pd(speed);
    const __m256 scale = _mm256_set1_ps(sizeof(T) == 2 ? int16Scale : 1.0f);
    alignas(32) int i[8];
    for (uint32_t g = 0; g < groups; ++g)
    {
        const __m256d k = _mm256_set1_pd((double)(g * 8));
        __m128 t0, t1;
        _mm_store_si128(reinterpret_cast<__m128i*>(i),
                        indexesOf(_mm256_add_pd(offsets, _mm256_mul_pd(_mm256_add_pd(k, lanes0), speeds)), t0));
        _mm_store_si128(reinterpret_cast<__m128i*>(i + 4),
                        indexesOf(_mm256_add_pd(offsets, _mm256_mul_pd(_mm256_add_pd(k, lanes1), speeds)), t1));
        const Weights w(_mm256_set_m128(t1, t0));
        if (channels == 1)
        {
            __m256 r0 = monoRows(base, i[0], i[4]);
            __m256 r1 = monoRows(base, i[1], i[5]);
            __m256 r2 = monoRows(base, i[2], i[6]);
            __m256 r3 = monoRows(base, i[3], i[7]);
            transposeHalves(r0, r1, r2, r3);
            _mm256_storeu_ps(outputs[0] + g * 8, _mm256_mul_ps(w.apply(r0, r1, r2, r3), scale));
        }
        else
        {
            __m256 p0, p1, p2, p3, q0, q1, q2, q3;
            stereoRows(base, i[0], i[4], p0, q0);
            stereoRows(base, i[1], i[5], p1, q1);
            stereoRows(base, i[2], i[6], p2, q2);
            stereoRows(base, i[3], i[7], p3, q3);
            transposeHalves(p0, p1, p2, p3);
            transposeHalves(q0, q1, q2, q3);
            _mm256_storeu_ps(outputs[0] + g * 8, _mm256_mul_ps(w.apply(p0, p2, q0, q2), scale));
            _mm256_storeu_ps(outputs[1] + g * 8, _mm256_mul_ps(w.apply(p1, p3, q1, q3), scale));
        }
    }
    // The rest as the four-frame form reads it: its groups from the same base, then one at a time.
    uint32_t done = groups * 8;
    if (count - done >= 4)
    {
        const __m256d k = _mm256_set1_pd((double)done);
        __m128 t;
        _mm_store_si128(reinterpret_cast<__m128i*>(i),
                        indexesOf(_mm256_add_pd(offsets, _mm256_mul_pd(_mm256_add_pd(k, lanes0), speeds)), t));
        const Weights w(_mm256_set_m128(t, t));
        if (channels == 1)
        {
            __m256 r0 = monoRows(base, i[0], i[0]);
            __m256 r1 = monoRows(base, i[1], i[1]);
            __m256 r2 = monoRows(base, i[2], i[2]);
            __m256 r3 = monoRows(base, i[3], i[3]);
            transposeHalves(r0, r1, r2, r3);
            _mm_storeu_ps(outputs[0] + done, _mm256_castps256_ps128(_mm256_mul_ps(w.apply(r0, r1, r2, r3), scale)));
        }
        else
        {
            __m256 p0, p1, p2, p3, q0, q1, q2, q3;
            stereoRows(base, i[0], i[0], p0, q0);
            stereoRows(base, i[1], i[1], p1, q1);
            stereoRows(base, i[2], i[2], p2, q2);
            stereoRows(base, i[3], i[3], p3, q3);
            transposeHalves(p0, p1, p2, p3);
            transposeHalves(q0, q1, q2, q3);
            _mm_storeu_ps(outputs[0] + done, _mm256_castps256_ps128(_mm256_mul_ps(w.apply(p0, p2, q0, q2), scale)));
            _mm_storeu_ps(outputs[1] + done, _mm256_castps256_ps128(_mm256_mul_ps(w.apply(p1, p3, q1, q3), scale)));
        }
        done += 4;
    }
    if (done < count)
    {
        float* rest[2] = {outputs[0] + done, channels == 2 ? outputs[1] + done : nullptr};
        cubicScalar(frames, channels, start + (double)done * speed, speed, count - done, rest);
    }
}

} // namespace

void cubicVectorAvx2(const short* frames, uint32_t channels, double start, double speed, uint32_t count,
                     float* const* outputs) noexcept
{
    cubicEight(frames, channels, start, speed, count, outputs);
}

void cubicVectorAvx2(const float* frames, uint32_t channels, double start, double speed, uint32_t count,
                     float* const* outputs) noexcept
{
    cubicEight(frames, channels, start, speed, count, outputs);
}

} // namespace zeq::interpolation
