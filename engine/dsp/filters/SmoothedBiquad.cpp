/*
 * Filters float buffers through biquads in two ways: one section whose coefficients can glide to a
 * target while it runs, and a bank of independent sections, each with its own buffer. The gliding
 * filter keeps past inputs and outputs as its state and carries the moving coefficients from block
 * to block. The bank holds its coefficients a second time as one float array per coefficient, so
 * that four neighbouring sections load straight into SIMD registers. Its vector loop and its
 * scalar loop share the same state arrays and can take over from each other at any sample.
 */
#include "engine/dsp/filters/SmoothedBiquad.h"

#include <immintrin.h>

namespace zeq
{

// The comparison is strict, so a tolerance of 0 matches nothing, not even two equal sets, and a
// NaN coefficient does not match either.
bool SmoothedBiquadDF1::withinTolerance(const BiquadCoeffs& a, const BiquadCoeffs& b) const
{
    const double t = tolerance;
    return std::fabs(a.b0 - b.b0) < t && std::fabs(a.b1 - b.b1) < t && std::fabs(a.b2 - b.b2) < t &&
           std::fabs(a.a1 - b.a1) < t && std::fabs(a.a2 - b.a2) < t;
}

void SmoothedBiquadDF1::setCoefficients(const BiquadCoeffs& coeffs)
{
    current = coeffs;
    gliding = false;
    rate = 1.0f;
}

bool SmoothedBiquadDF1::setTarget(const BiquadCoeffs& coeffs, float glideRate, float convergenceTolerance)
{
    // Stored first because withinTolerance reads the member. The test is against current, not the
    // old target, so a new target set mid-glide carries on from the values reached so far.
    tolerance = convergenceTolerance;
    if (withinTolerance(coeffs, current))
    {
        current = coeffs;
        target = coeffs;
        gliding = false;
        return true;
    }
    target = coeffs;
    rate = glideRate;
    gliding = true;
    return false;
}

void SmoothedBiquadDF1::process(float* buffer, std::uint32_t count)
{
    float cb0 = static_cast<float>(current.b0), cb1 = static_cast<float>(current.b1);
    float cb2 = static_cast<float>(current.b2), ca1 = static_cast<float>(current.a1);
    float ca2 = static_cast<float>(current.a2);
    const float tb0 = static_cast<float>(target.b0), tb1 = static_cast<float>(target.b1);
    const float tb2 = static_cast<float>(target.b2), ta1 = static_cast<float>(target.a1);
    const float ta2 = static_cast<float>(target.a2);
    const bool glide = gliding;
    const float r = rate;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const float x = buffer[i];
        // The state holds plain signal values, not products with coefficients, so it stays valid
        // while the coefficients move.
        const float y = cb0 * x + cb1 * x1 + cb2 * x2 - ca1 * y1 - ca2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        buffer[i] = y;
        // Each step covers the fraction r of the distance left, after the output is computed: with
        // r = 0.5, a coefficient going from 1 to 0 is used as 1, 0.5, 0.25.
        if (glide)
        {
            cb0 = cb0 + (tb0 - cb0) * r;
            cb1 = cb1 + (tb1 - cb1) * r;
            cb2 = cb2 + (tb2 - cb2) * r;
            ca1 = ca1 + (ta1 - ca1) * r;
            ca2 = ca2 + (ta2 - ca2) * r;
        }
    }
    if (glide)
    {
        // Convergence is tested once per block. The values return from float, so the tolerance has
        // to be wider than float rounding for the glide to end, and the exact target then replaces
        // them.
        current = {cb0, cb1, cb2, ca1, ca2};
        if (withinTolerance(current, target))
        {
            current = target;
            gliding = false;
        }
    }
}

BiquadBank::BiquadBank(std::size_t reserve, ScratchArena* arena)
    : sections(ArenaAllocator<BiquadCoeffs>(arena)), s1(ArenaAllocator<float>(arena)),
      s2(ArenaAllocator<float>(arena)), b0(ArenaAllocator<float>(arena)), b1(ArenaAllocator<float>(arena)),
      b2(ArenaAllocator<float>(arena)), a1(ArenaAllocator<float>(arena)), a2(ArenaAllocator<float>(arena))
{
    sections.reserve(reserve);
    for (StateVector<float>* v : {&s1, &s2, &b0, &b1, &b2, &a1, &a2})
        v->reserve(reserve);
}

BiquadBank::BiquadBank(const BiquadBank& other, ScratchArena* arena)
    : sections(other.sections, ArenaAllocator<BiquadCoeffs>(arena)), s1(other.s1, ArenaAllocator<float>(arena)),
      s2(other.s2, ArenaAllocator<float>(arena)), b0(other.b0, ArenaAllocator<float>(arena)),
      b1(other.b1, ArenaAllocator<float>(arena)), b2(other.b2, ArenaAllocator<float>(arena)),
      a1(other.a1, ArenaAllocator<float>(arena)), a2(other.a2, ArenaAllocator<float>(arena))
{
}

void BiquadBank::resize(std::size_t n)
{
    // New sections start with zero float coefficients and state, so they output silence until
    // setSection is called.
    sections.resize(n);
    for (StateVector<float>* v : {&s1, &s2, &b0, &b1, &b2, &a1, &a2})
        v->resize(n, 0.0f);
}

void BiquadBank::setSection(std::size_t index, const BiquadCoeffs& coeffs)
{
    // Both copies are written together: the loops read only the float arrays, while sections also
    // sets how many buffers process expects. The state is kept, so a running section changes
    // without a restart.
    sections[index] = coeffs;
    b0[index] = static_cast<float>(coeffs.b0);
    b1[index] = static_cast<float>(coeffs.b1);
    b2[index] = static_cast<float>(coeffs.b2);
    a1[index] = static_cast<float>(coeffs.a1);
    a2[index] = static_cast<float>(coeffs.a2);
}

void BiquadBank::reset()
{
    for (float& v : s1)
        v = 0.0f;
    for (float& v : s2)
        v = 0.0f;
}

// Filters samples from up to but not including to, starting from the stored state, so it can
// finish a block that the vector loop began.
void BiquadBank::processScalar(std::size_t k, float* buffer, std::uint32_t from, std::uint32_t to)
{
    const float c0 = b0[k], c1 = b1[k], c2 = b2[k], d1 = a1[k], d2 = a2[k];
    float z1 = s1[k], z2 = s2[k];
    for (std::uint32_t i = from; i < to; ++i)
    {
        const float x = buffer[i];
        const float y = c0 * x + z1;
        z1 = c1 * x + z2 - d1 * y;
        z2 = c2 * x - d2 * y;
        buffer[i] = y;
    }
    s1[k] = z1;
    s2[k] = z2;
}

void BiquadBank::process(float* const* buffers, std::uint32_t frames)
{
    const std::size_t n = sections.size();
    const std::uint32_t whole = frames & ~3u;
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4)
    {
        const __m128 c0 = _mm_loadu_ps(&b0[k]);
        const __m128 c1 = _mm_loadu_ps(&b1[k]);
        const __m128 c2 = _mm_loadu_ps(&b2[k]);
        const __m128 d1 = _mm_loadu_ps(&a1[k]);
        const __m128 d2 = _mm_loadu_ps(&a2[k]);
        __m128 z1 = _mm_loadu_ps(&s1[k]);
        __m128 z2 = _mm_loadu_ps(&s2[k]);
        float* p0 = buffers[k];
        float* p1 = buffers[k + 1];
        float* p2 = buffers[k + 2];
        float* p3 = buffers[k + 3];
        for (std::uint32_t i = 0; i < whole; i += 4)
        {
            __m128 r0 = _mm_loadu_ps(p0 + i);
            __m128 r1 = _mm_loadu_ps(p1 + i);
            __m128 r2 = _mm_loadu_ps(p2 + i);
            __m128 r3 = _mm_loadu_ps(p3 + i);
            // Turns four samples of four buffers into one vector per sample instant, since the
            // feedback rules out vectors along time. All four buffers are read before any is
            // written, so those of a group must not overlap.
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            __m128* rows[4] = {&r0, &r1, &r2, &r3};
            for (__m128* r : rows)
            {
                const __m128 x = *r;
                const __m128 y = _mm_add_ps(_mm_mul_ps(c0, x), z1);
                z1 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(c1, x), z2), _mm_mul_ps(d1, y));
                z2 = _mm_sub_ps(_mm_mul_ps(c2, x), _mm_mul_ps(d2, y));
                *r = y;
            }
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(p0 + i, r0);
            _mm_storeu_ps(p1 + i, r1);
            _mm_storeu_ps(p2 + i, r2);
            _mm_storeu_ps(p3 + i, r3);
        }
        // processScalar reloads the state from these arrays, so they are stored first. For frames
        // = 10, whole is 8 and it filters samples 8 and 9.
        _mm_storeu_ps(&s1[k], z1);
        _mm_storeu_ps(&s2[k], z2);
        for (std::size_t j = k; j < k + 4; ++j)
            processScalar(j, buffers[j], whole, frames);
    }
    // Sections beyond the last group of four run alone.
    for (; k < n; ++k)
        processScalar(k, buffers[k], 0, frames);
}

} // namespace zeq
