/*
 * Reads samples at fractional positions along a straight ramp, either between two neighbours or
 * through a four-point cubic. Both cubic readers take their increment from one helper and finish
 * their last samples with the same scalar interpolator. The vector reader handles groups of four
 * and, without SSE2, hands the whole call to the scalar one. No reader checks source bounds, so
 * the caller must supply the neighbouring samples.
 */
#include "engine/tape/RampRead.h"

#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace zeq
{

namespace
{

constexpr float oneSixth = 0.16666667f;
constexpr float oneThird = 0.33333334f;

inline float lagrangeAt(const float* source, float p) noexcept
{
    // Floor, not truncation, keeps d in 0 to 1 below zero too: p = -0.25 gives k = -1 and d =
    // 0.75.
    const float fk = std::floor(p);
    const auto k = static_cast<std::ptrdiff_t>(fk);
    const float d = p - fk;
    // For p = 5.25 this reads samples 4 to 7 with d = 0.25; d = 0 returns x1 exactly.
    const float* s = source + k - 1;
    const float x0 = s[0];
    const float x1 = s[1];
    const float x2 = s[2];
    const float x3 = s[3];
    const float c1 = x2 - x0 * oneThird - x1 * 0.5f - x3 * oneSixth;
    const float c2 = (x0 + x2) * 0.5f - x1;
    const float c3 = (x1 - x2) * 0.5f + (x3 - x0) * oneSixth;
    return x1 + d * (c1 + d * (c2 + d * c3));
}

inline float lagrangeStep(float start, float end, std::uint32_t count) noexcept
{
    // Subtracting 1 from both ends cancels only in exact arithmetic; simplifying it can change the
    // float rounding and so the positions read.
    return ((end - 1.0f) - (start - 1.0f)) / static_cast<float>(count);
}

} // namespace

void readRampLinear(float* destination, const float* source, float start, float end,
                    std::uint32_t count) noexcept
{
    if (count == 0)
        return;
    // Dividing by count leaves end itself unread: 10 to 14 over 8 samples steps by 0.5 and stops
    // at 13.5.
    const double step = static_cast<double>(end - start) / static_cast<double>(count);
    // The running position is a double so that repeated additions gather little rounding error.
    double p = static_cast<double>(start);
    for (std::uint32_t j = 0; j < count; ++j)
    {
        const double fi = std::floor(p);
        const auto i = static_cast<std::ptrdiff_t>(fi);
        const float t = static_cast<float>(p - fi);
        const float a = source[i];
        const float b = source[i + 1];
        destination[j] = a + (b - a) * t;
        p += step;
    }
}

void readRampLagrangeScalar(float* destination, const float* source, float start, float end,
                            std::uint32_t count) noexcept
{
    if (count == 0)
        return;
    const float w = lagrangeStep(start, end, count);
    const std::uint32_t groups = count / 4;
    float p = start;
    for (std::uint32_t g = 0; g < groups; ++g)
    {
        for (int lane = 0; lane < 4; ++lane)
            destination[g * 4 + lane] = lagrangeAt(source, p + static_cast<float>(lane) * w);
        // Advances by whole groups, rounding as the vector loop does; change both together.
        p += 4.0f * w;
    }
    // Leftover positions are computed from start, not from p: with count = 10, j is 8 and 9.
    for (std::uint32_t j = groups * 4; j < count; ++j)
        destination[j] = lagrangeAt(source, start + static_cast<float>(j) * w);
}

void readRampLagrange(float* destination, const float* source, float start, float end,
                      std::uint32_t count) noexcept
{
#if defined(__SSE2__)
    if (count == 0)
        return;
    const float w = lagrangeStep(start, end, count);
    const std::uint32_t groups = count / 4;
    // _mm_set_ps takes the highest lane first, so lane 0 gets offset 0.
    const __m128 laneOffsets = _mm_set_ps(3.0f * w, 2.0f * w, 1.0f * w, 0.0f * w);
    const __m128 third = _mm_set1_ps(oneThird);
    const __m128 sixth = _mm_set1_ps(oneSixth);
    const __m128 half = _mm_set1_ps(0.5f);
    // One test serves every group, since each store moves on by 16 bytes; _mm_store_ps needs that
    // alignment.
    const bool aligned = (reinterpret_cast<std::uintptr_t>(destination) & 15u) == 0;
    float p = start;
    alignas(16) float positions[4];
    alignas(16) float fractions[4];
    for (std::uint32_t g = 0; g < groups; ++g)
    {
        _mm_store_ps(positions, _mm_add_ps(_mm_set1_ps(p), laneOffsets));
        __m128 rows[4];
        for (int lane = 0; lane < 4; ++lane)
        {
            const float fk = std::floor(positions[lane]);
            fractions[lane] = positions[lane] - fk;
            rows[lane] = _mm_loadu_ps(source + static_cast<std::ptrdiff_t>(fk) - 1);
        }
        // Before this each row holds one output's four neighbours; afterwards row i holds
        // neighbour xi of all four outputs.
        _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
        const __m128 x0 = rows[0];
        const __m128 x1 = rows[1];
        const __m128 x2 = rows[2];
        const __m128 x3 = rows[3];
        const __m128 d = _mm_load_ps(fractions);
        __m128 c1 = _mm_sub_ps(x2, _mm_mul_ps(x0, third));
        c1 = _mm_sub_ps(c1, _mm_mul_ps(x1, half));
        c1 = _mm_sub_ps(c1, _mm_mul_ps(x3, sixth));
        const __m128 c2 = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(x0, x2), half), x1);
        const __m128 c3 =
            _mm_add_ps(_mm_mul_ps(_mm_sub_ps(x1, x2), half), _mm_mul_ps(_mm_sub_ps(x3, x0), sixth));
        __m128 y = _mm_add_ps(c2, _mm_mul_ps(d, c3));
        y = _mm_add_ps(c1, _mm_mul_ps(d, y));
        y = _mm_add_ps(x1, _mm_mul_ps(d, y));
        if (aligned)
            _mm_store_ps(destination + g * 4, y);
        else
            _mm_storeu_ps(destination + g * 4, y);
        p += 4.0f * w;
    }
    for (std::uint32_t j = groups * 4; j < count; ++j)
        destination[j] = lagrangeAt(source, start + static_cast<float>(j) * w);
#else
    readRampLagrangeScalar(destination, source, start, end, count);
#endif
}

} // namespace zeq
