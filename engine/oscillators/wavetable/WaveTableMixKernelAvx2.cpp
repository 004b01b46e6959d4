// The wavetable voice's inner loop for AVX2: eight frames per step, every copy of the span in
// turn, summed into the channels in registers; each frame's two neighbouring table values come
// in one 64-bit load (cheaper than gathers). The last frames of a span that fill no whole step are
// computed as a whole step and only they are stored.

#include "engine/oscillators/wavetable/WaveTableMixKernel.h"

#include <immintrin.h>

namespace zeq::wavetablemix::avx2
{

namespace
{

// A copy's values, one per lane.
struct Lanes
{
    __m256 phase, increment, length, lastPosition, left, right;
    __m256i last;
    const float* level;
};

struct Segments
{
    __m256 lower, upper, outer, middle;
};

inline __m128 loadPair(__m128 into, const float* lowPair, const float* highPair) noexcept
{
    into = _mm_loadl_pi(into, reinterpret_cast<const __m64*>(lowPair));
    return _mm_loadh_pi(into, reinterpret_cast<const __m64*>(highPair));
}

template <bool bend> inline __m256 copyStep(const Lanes& c, const Segments& s, __m256 k) noexcept
{
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 p = _mm256_add_ps(c.phase, _mm256_mul_ps(k, c.increment));
    p = _mm256_sub_ps(p, _mm256_cvtepi32_ps(_mm256_cvttps_epi32(p)));
    p = _mm256_andnot_ps(_mm256_cmp_ps(p, one, _CMP_GE_OQ), p);
    if constexpr (bend)
    {
        const __m256 half = _mm256_set1_ps(0.5f);
        const __m256 low = _mm256_mul_ps(p, s.outer);
        const __m256 mid = _mm256_add_ps(_mm256_mul_ps(s.middle, _mm256_sub_ps(p, half)), half);
        const __m256 high = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(p, s.upper), s.outer), _mm256_set1_ps(0.75f));
        const __m256 inMid = _mm256_cmp_ps(p, s.upper, _CMP_LT_OQ);
        const __m256 inLow = _mm256_cmp_ps(p, s.lower, _CMP_LT_OQ);
        p = _mm256_blendv_ps(_mm256_blendv_ps(high, mid, inMid), low, inLow);
    }
    if (c.level == nullptr)
        return _mm256_setzero_ps();
    const __m256 z = _mm256_mul_ps(c.length, p);
    // min(last, z) keeps z where either is NaN, as std::min(z, last) does.
    __m256i u = _mm256_cvttps_epi32(_mm256_min_ps(c.lastPosition, z));
    u = _mm256_and_si256(u, _mm256_castps_si256(_mm256_cmp_ps(z, _mm256_setzero_ps(), _CMP_GT_OQ)));
    u = _mm256_min_epi32(u, c.last);
    alignas(32) std::int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), u);
    const float* t = c.level + 1;
    const __m128 none = _mm_setzero_ps();
    // Frames 0 1 4 5 and 2 3 6 7, each value followed by its neighbour.
    const __m256 front =
        _mm256_insertf128_ps(_mm256_castps128_ps256(loadPair(none, t + at[0], t + at[1])), loadPair(none, t + at[4], t + at[5]), 1);
    const __m256 back =
        _mm256_insertf128_ps(_mm256_castps128_ps256(loadPair(none, t + at[2], t + at[3])), loadPair(none, t + at[6], t + at[7]), 1);
    const __m256 a = _mm256_shuffle_ps(front, back, 0x88);
    const __m256 b = _mm256_shuffle_ps(front, back, 0xDD);
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), _mm256_sub_ps(z, _mm256_cvtepi32_ps(u))));
}

template <bool bend, bool stereo> void mixCopies(const Span& span, std::uint32_t frames)
{
    const Segments s{_mm256_set1_ps(span.segments.lower), _mm256_set1_ps(span.segments.upper),
                     _mm256_set1_ps(span.segments.outer), _mm256_set1_ps(span.segments.middle)};
    Lanes copies[8];
    const std::uint32_t count = span.count < 8 ? span.count : 8;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const Copy& c = span.copies[i];
        const __m256 length = _mm256_set1_ps(static_cast<float>(c.length));
        copies[i] = {_mm256_set1_ps(c.phase), _mm256_set1_ps(c.increment), length,      length,
                     _mm256_set1_ps(c.left),  _mm256_set1_ps(c.right),     _mm256_set1_epi32(c.length),
                     c.level};
    }
    const bool scale = !stereo && count > 1;
    const __m256 monoGain = _mm256_set1_ps(span.monoGain);
    const __m256 eight = _mm256_set1_ps(8.0f);
    // Frame numbers as floats, exact below 2^24.
    __m256 k = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    for (std::uint32_t j = 0; j < frames; j += 8)
    {
        __m256 y = copyStep<bend>(copies[0], s, k);
        __m256 left = stereo ? _mm256_mul_ps(y, copies[0].left) : y;
        __m256 right = stereo ? _mm256_mul_ps(y, copies[0].right) : y;
        for (std::uint32_t i = 1; i < count; ++i)
        {
            y = copyStep<bend>(copies[i], s, k);
            if constexpr (stereo)
            {
                left = _mm256_add_ps(left, _mm256_mul_ps(y, copies[i].left));
                right = _mm256_add_ps(right, _mm256_mul_ps(y, copies[i].right));
            }
            else
                left = _mm256_add_ps(left, y);
        }
        if (scale)
            left = _mm256_mul_ps(left, monoGain);
        k = _mm256_add_ps(k, eight);
        if (j + 8 <= frames)
        {
            _mm256_storeu_ps(span.left + j, left);
            if constexpr (stereo)
                _mm256_storeu_ps(span.right + j, right);
        }
        else
        {
            // Plain loops: no library template compiled for this instruction set.
            alignas(32) float l[8];
            alignas(32) float r[8];
            _mm256_store_ps(l, left);
            _mm256_store_ps(r, right);
            for (std::uint32_t q = 0; j + q < frames; ++q)
            {
                span.left[j + q] = l[q];
                if constexpr (stereo)
                    span.right[j + q] = r[q];
            }
        }
    }
}

} // namespace

void mix(const Span& span, std::uint32_t frames)
{
    if (span.count == 0)
        return;
    const bool stereo = span.right != nullptr;
    if (span.bend)
        stereo ? mixCopies<true, true>(span, frames) : mixCopies<true, false>(span, frames);
    else
        stereo ? mixCopies<false, true>(span, frames) : mixCopies<false, false>(span, frames);
}

} // namespace zeq::wavetablemix::avx2
