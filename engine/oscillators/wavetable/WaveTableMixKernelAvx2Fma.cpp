// The wavetable voice's inner loop for AVX2 with fused multiply-add: eight frames per step, every
// copy of the span in turn, summed into the channels in registers. What the copies share (the
// bend, and the level length when they all read levels of one length) stays in registers; each
// copy's own values are read from memory where they are used.
//
// Against the per-copy path it rounds differently in three places, each by a few units in the
// last place (the mixing tests bound it): the bend is one fused expression of the phase and the
// phase clamped to the middle piece, in positions, instead of a choice among three pieces; the
// interpolation and the stereo sums are fused. The phase ramp is computed as the per-copy path
// computes it, so that no difference is amplified by a steep bend.

#include "engine/oscillators/wavetable/WaveTableMixKernel.h"

#include <immintrin.h>

namespace zeq::wavetablemix::avx2fma
{

namespace
{

// How a copy's ramp becomes positions in its level.
enum class Reading
{
    // The ramp as it is, times the length.
    Plain,
    // Bent through the three pieces in one expression, with c the phase clamped to the middle
    // piece: outer p + (1 - outer) / 2 + (middle - outer)(c - 1/2), in positions. For a middle
    // steeper than the outer pieces: every term stays small beside the length.
    SteepMiddle,
    // The same as middle (c - 1/2) + 1/2 + outer (p - c), for outer pieces steeper than the middle:
    // the steep slope multiplies only p - c, which is 0 or small where it is steep.
    SteepOuter,
    // Bent by choosing the piece the phase falls in, as the per-copy path does: for a middle piece
    // of no width, which the clamp cannot express (the bend jumps there).
    Chosen,
};

// The bend's segments.
struct Shape
{
    __m256 lower, upper, outer, middle;
};

// Positions per cycle: the level length, and what the bend's forms scale by it.
struct Scale
{
    __m256 length;
    __m256i last;
    // Steep middle: outer, (1 - outer) / 2 and middle - outer; steep outer: outer, (1 - middle) / 2
    // and middle. All times the length.
    __m256 outer, offset, middle;
};

// One copy as the steps read it.
struct alignas(32) Lane
{
    __m256 phase, increment, left, right;
    Scale scale;
    const float* level;
};

template <Reading reading>
[[gnu::always_inline]] inline __m256 positions(__m256 p, const Scale& scale, const Shape& shape) noexcept
{
    if constexpr (reading == Reading::Plain)
        return _mm256_mul_ps(scale.length, p);
    else if constexpr (reading == Reading::SteepMiddle)
    {
        const __m256 c = _mm256_min_ps(_mm256_max_ps(p, shape.lower), shape.upper);
        const __m256 outside = _mm256_fmadd_ps(p, scale.outer, scale.offset);
        return _mm256_fmadd_ps(_mm256_sub_ps(c, _mm256_set1_ps(0.5f)), scale.middle, outside);
    }
    else if constexpr (reading == Reading::SteepOuter)
    {
        const __m256 c = _mm256_min_ps(_mm256_max_ps(p, shape.lower), shape.upper);
        const __m256 inside = _mm256_fmadd_ps(c, scale.middle, scale.offset);
        return _mm256_fmadd_ps(_mm256_sub_ps(p, c), scale.outer, inside);
    }
    else
    {
        const __m256 half = _mm256_set1_ps(0.5f);
        const __m256 low = _mm256_mul_ps(p, shape.outer);
        const __m256 mid = _mm256_add_ps(_mm256_mul_ps(shape.middle, _mm256_sub_ps(p, half)), half);
        const __m256 high =
            _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(p, shape.upper), shape.outer), _mm256_set1_ps(0.75f));
        const __m256 inMid = _mm256_cmp_ps(p, shape.upper, _CMP_LT_OQ);
        const __m256 inLow = _mm256_cmp_ps(p, shape.lower, _CMP_LT_OQ);
        return _mm256_mul_ps(scale.length, _mm256_blendv_ps(_mm256_blendv_ps(high, mid, inMid), low, inLow));
    }
}

// Eight frames of one copy from their frame numbers k.
template <Reading reading, bool checked>
[[gnu::always_inline]] inline __m256 copyStep(__m256 phase, __m256 increment, const Scale& scale, const Shape& shape,
                                              const float* level, __m256 k) noexcept
{
    // The ramp as the per-copy path computes it: a product and a sum, not fused.
    const __m256 ramp = _mm256_add_ps(phase, _mm256_mul_ps(k, increment));
    __m256 p = _mm256_sub_ps(ramp, _mm256_cvtepi32_ps(_mm256_cvttps_epi32(ramp)));
    // A ramp below 2^23 from a phase and an increment not below 0 keeps its fraction below 1
    // exactly; only other ramps need the check.
    if constexpr (checked)
        p = _mm256_andnot_ps(_mm256_cmp_ps(p, _mm256_set1_ps(1.0f), _CMP_GE_OQ), p);
    const __m256 z = positions<reading>(p, scale, shape);
    // Truncation turns a NaN into the smallest integer, which the maximum with 0 then reads at the
    // first position, as the per-copy path does; the positions a phase in (-1, 1) reaches stay far
    // inside the integers, so clamping after truncation gives what clamping before it gives.
    const __m256i u =
        _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(z), _mm256_setzero_si256()), scale.last);
    alignas(32) std::int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), u);
    // The positions leave the vector through memory: eight plain loads cost less than the
    // extractions the compiler would otherwise make.
    __asm__("" : "+m"(at));
    // Four floats from stored position p - 1 on: the value at p and its neighbour are the second
    // and third (the guards keep the fourth inside the level).
    const __m256 q0 =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(level + at[0])), _mm_loadu_ps(level + at[4]), 1);
    const __m256 q1 =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(level + at[1])), _mm_loadu_ps(level + at[5]), 1);
    const __m256 q2 =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(level + at[2])), _mm_loadu_ps(level + at[6]), 1);
    const __m256 q3 =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(level + at[3])), _mm_loadu_ps(level + at[7]), 1);
    // Frames 0 1 4 5 and 2 3 6 7, each value followed by its neighbour.
    const __m256 front = _mm256_shuffle_ps(q0, q1, _MM_SHUFFLE(2, 1, 2, 1));
    const __m256 back = _mm256_shuffle_ps(q2, q3, _MM_SHUFFLE(2, 1, 2, 1));
    const __m256 a = _mm256_shuffle_ps(front, back, 0x88);
    const __m256 b = _mm256_shuffle_ps(front, back, 0xDD);
    return _mm256_fmadd_ps(_mm256_sub_ps(b, a), _mm256_sub_ps(z, _mm256_cvtepi32_ps(u)), a);
}

// Every copy's eight frames from k, summed: the left channel (mono: the sum) and the right.
template <Reading reading, bool checked, bool stereo, bool sharedScale>
[[gnu::always_inline]] inline void mixStep(const Lane* lanes, std::uint32_t count, const Scale& shared,
                                           const Shape& shape, __m256 k, __m256& left, __m256& right) noexcept
{
    const auto step = [&](const Lane& c)
    {
        return copyStep<reading, checked>(c.phase, c.increment, sharedScale ? shared : c.scale, shape, c.level, k);
    };
    const __m256 first = step(lanes[0]);
    left = stereo ? _mm256_mul_ps(first, lanes[0].left) : first;
    if constexpr (stereo)
        right = _mm256_mul_ps(first, lanes[0].right);
    const auto add = [&](const Lane& c, __m256 y)
    {
        if constexpr (stereo)
        {
            left = _mm256_fmadd_ps(y, c.left, left);
            right = _mm256_fmadd_ps(y, c.right, right);
        }
        else
            left = _mm256_add_ps(left, y);
    };
    // Two copies per turn, their reads side by side, summed in copy order.
    std::uint32_t i = 1;
    for (; i + 1 < count; i += 2)
    {
        const __m256 y = step(lanes[i]);
        const __m256 next = step(lanes[i + 1]);
        add(lanes[i], y);
        add(lanes[i + 1], next);
    }
    if (i < count)
        add(lanes[i], step(lanes[i]));
}

template <Reading reading, bool checked, bool stereo, bool sharedScale>
void mixLanes(const Lane* lanes, std::uint32_t count, const Scale shared, const Shape shape, float* const outLeft,
              float* const outRight, const bool scaled, const float gain, const std::uint32_t frames)
{
    const __m256 monoGain = _mm256_set1_ps(gain);
    const __m256 eight = _mm256_set1_ps(8.0f);
    // Frame numbers as floats, exact below 2^24.
    __m256 k = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    for (std::uint32_t j = 0; j < frames; j += 8)
    {
        __m256 left, right;
        mixStep<reading, checked, stereo, sharedScale>(lanes, count, shared, shape, k, left, right);
        if (!stereo && scaled)
            left = _mm256_mul_ps(left, monoGain);
        k = _mm256_add_ps(k, eight);
        if (j + 8 <= frames)
        {
            _mm256_storeu_ps(outLeft + j, left);
            if constexpr (stereo)
                _mm256_storeu_ps(outRight + j, right);
        }
        else
        {
            // The last frames that fill no whole step: only they are stored (plain loops, so that
            // no library template is compiled for this instruction set).
            alignas(32) float l[8];
            alignas(32) float r[8];
            _mm256_store_ps(l, left);
            if constexpr (stereo)
                _mm256_store_ps(r, right);
            for (std::uint32_t q = 0; j + q < frames; ++q)
            {
                outLeft[j + q] = l[q];
                if constexpr (stereo)
                    outRight[j + q] = r[q];
            }
        }
    }
}

template <Reading reading, bool checked>
void mixFor(bool stereo, bool sharedScale, const Lane* lanes, std::uint32_t count, const Scale& shared,
            const Shape& shape, const Span& span, bool scaled, std::uint32_t frames)
{
    if (stereo)
        sharedScale ? mixLanes<reading, checked, true, true>(lanes, count, shared, shape, span.left, span.right, scaled,
                                                             span.monoGain, frames)
                    : mixLanes<reading, checked, true, false>(lanes, count, shared, shape, span.left, span.right,
                                                              scaled, span.monoGain, frames);
    else
        sharedScale ? mixLanes<reading, checked, false, true>(lanes, count, shared, shape, span.left, span.right,
                                                              scaled, span.monoGain, frames)
                    : mixLanes<reading, checked, false, false>(lanes, count, shared, shape, span.left, span.right,
                                                               scaled, span.monoGain, frames);
}

template <Reading reading>
void mixFor(bool checked, bool stereo, bool sharedScale, const Lane* lanes, std::uint32_t count, const Scale& shared,
            const Shape& shape, const Span& span, bool scaled, std::uint32_t frames)
{
    if (checked)
        mixFor<reading, true>(stereo, sharedScale, lanes, count, shared, shape, span, scaled, frames);
    else
        mixFor<reading, false>(stereo, sharedScale, lanes, count, shared, shape, span, scaled, frames);
}

Scale scaleFor(std::int32_t length, Reading reading, const PhaseBendSegments& s) noexcept
{
    // Exact for the levels the factory builds, whose lengths are powers of two, but for the
    // differences and offsets, which round once.
    const auto l = static_cast<float>(length);
    Scale scale{_mm256_set1_ps(l), _mm256_set1_epi32(length), _mm256_set1_ps(l * s.outer), _mm256_setzero_ps(),
                _mm256_setzero_ps()};
    if (reading == Reading::SteepMiddle)
    {
        scale.offset = _mm256_set1_ps(l * (0.5f - 0.5f * s.outer));
        scale.middle = _mm256_set1_ps(l * (s.middle - s.outer));
    }
    else if (reading == Reading::SteepOuter)
    {
        scale.offset = _mm256_set1_ps(l * (0.5f - 0.5f * s.middle));
        scale.middle = _mm256_set1_ps(l * s.middle);
    }
    return scale;
}

} // namespace

void mix(const Span& span, std::uint32_t frames)
{
    const std::uint32_t count = span.count < 8 ? span.count : 8;
    if (count == 0 || frames == 0)
        return;
    const bool stereo = span.right != nullptr;
    const PhaseBendSegments& s = span.segments;
    // The copies that sound; one without a level adds nothing but still counts for the mono gain.
    Reading reading = Reading::Plain;
    if (span.bend)
        reading = !(s.upper > s.lower) ? Reading::Chosen
                  : s.middle >= s.outer ? Reading::SteepMiddle
                                        : Reading::SteepOuter;
    Lane lanes[8];
    std::uint32_t sounding = 0;
    bool checked = false;
    bool sharedScale = true;
    std::int32_t firstLength = 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const Copy& c = span.copies[i];
        if (c.level == nullptr)
            continue;
        lanes[sounding] = {_mm256_set1_ps(c.phase), _mm256_set1_ps(c.increment), _mm256_set1_ps(c.left),
                           _mm256_set1_ps(c.right), scaleFor(c.length, reading, s),  c.level};
        if (sounding == 0)
            firstLength = c.length;
        sharedScale = sharedScale && c.length == firstLength;
        checked = checked || !(c.phase >= 0.0f && c.increment >= 0.0f &&
                               c.phase + static_cast<float>(frames) * c.increment < 8388608.0f);
        ++sounding;
    }
    const bool scaled = !stereo && count > 1;
    if (sounding == 0)
    {
        const float silence = scaled ? 0.0f * span.monoGain : 0.0f;
        for (std::uint32_t k = 0; k < frames; ++k)
        {
            span.left[k] = silence;
            if (stereo)
                span.right[k] = 0.0f;
        }
        return;
    }
    const Shape shape{_mm256_set1_ps(s.lower), _mm256_set1_ps(s.upper), _mm256_set1_ps(s.outer),
                      _mm256_set1_ps(s.middle)};
    const Scale shared = lanes[0].scale;
    switch (reading)
    {
    case Reading::Plain:
        mixFor<Reading::Plain>(checked, stereo, sharedScale, lanes, sounding, shared, shape, span, scaled, frames);
        break;
    case Reading::SteepMiddle:
        mixFor<Reading::SteepMiddle>(checked, stereo, sharedScale, lanes, sounding, shared, shape, span, scaled,
                                     frames);
        break;
    case Reading::SteepOuter:
        mixFor<Reading::SteepOuter>(checked, stereo, sharedScale, lanes, sounding, shared, shape, span, scaled,
                                    frames);
        break;
    case Reading::Chosen:
        mixFor<Reading::Chosen>(checked, stereo, sharedScale, lanes, sounding, shared, shape, span, scaled, frames);
        break;
    }
}

} // namespace zeq::wavetablemix::avx2fma
