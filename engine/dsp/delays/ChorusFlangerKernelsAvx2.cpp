// AVX2 forms of the chorus-flanger kernel's passes: eight samples' reads at once.

#include "engine/dsp/delays/ChorusFlangerKernels.h"

#include "engine/dsp/delays/ChorusFlangerLanes.h"

#include <immintrin.h>

namespace zeq::ChorusFlangerDsp
{

namespace
{

// Eight floats fill one 256-bit register; the position pass takes four samples instead because it
// works in doubles.
constexpr int kWidth = 8;

// Rows to columns: afterwards r[t] holds element t of each former row, row j in lane j.
inline void transpose(__m256 (&r)[kWidth])
{
    // Unpacking works inside each 128-bit half: with rows a and b, t0 holds a0 b0 a1 b1 and then
    // a4 b4 a5 b5.
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
    const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
    const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
    const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
    // 0x44 joins the low pairs and 0xEE the high pairs, so u0 holds a0 b0 c0 d0 and then a4 b4 c4
    // d4.
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44);
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44);
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44);
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44);
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    // 0x20 joins the low halves, which carry elements 0 to 3, and 0x31 the high halves, which
    // carry elements 4 to 7.
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

} // namespace

// Each lane sums its taps one after the other from zero, as the single read does: the taps every
// branch has come in blocks of eight (each lane's products, then turned into one vector per tap),
// the rest by gathers where the lane's branch has them. A group whose reads could reach what its
// own feedback writes, or that wraps around the ring, runs one sample at a time.
void readTapsAvx2(const TapRead& r)
{
    const int size = r.ringLength;
    // Only full blocks of eight taps go through the transpose: with 18 fewest taps there are 2
    // blocks, whole is 16, and the other taps are added afterwards.
    const int blocks = r.fewestTaps / kWidth;
    const int whole = blocks * kWidth;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i beforeRing = _mm256_set1_epi32(-1);
    // The limit uses the largest tap count for every lane. With a ring of 1000 and 20 taps the
    // last accepted start is 980, whose taps end at 999.
    const __m256i pastLastStart = _mm256_set1_epi32(size - r.mostTaps + 1);
    // With feedback, a first tap must lie at least mostTaps behind the group's first sample. With
    // 20 taps, a distance of 20 puts the last tap one sample before the group, while 19 would put
    // it on an index the group writes.
    const __m256i tooNear = _mm256_set1_epi32(r.mostTaps - 1);
    // The other side of the same rule, around the ring: in a ring of 1000, 992 behind is the same
    // index as 8 ahead, just past the group, while 993 would be the group's last sample.
    const __m256i tooFar = _mm256_set1_epi32(size - kWidth + 1);
    const __m256i stride = _mm256_set1_epi32(r.stride);
    const __m256i wholeStride = _mm256_set1_epi32(r.wholeStride);
    // Finishing lanes one at a time pays only if the other branches end exactly at whole. If
    // fewestTaps is not a multiple of eight, every branch has taps left over and the gathers are
    // used.
    const bool fewLong = r.longBranchCount >= 0 && whole == r.fewestTaps;
    int current = r.current;
    int k = 0;
    for (; k + kWidth <= r.count; k += kWidth)
    {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.first + k));
        __m256i ok = _mm256_and_si256(_mm256_cmpgt_epi32(first, beforeRing), _mm256_cmpgt_epi32(pastLastStart, first));
        if (r.feedsBack)
        {
            // How far each lane's first tap lies behind the group's first sample.
            const __m256i behind =
                _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.gap + k)), lane);
            ok = _mm256_and_si256(ok, _mm256_and_si256(_mm256_cmpgt_epi32(behind, tooNear),
                                                       _mm256_cmpgt_epi32(tooFar, behind)));
        }
        // The mask is -1 only when all 32 bytes are set, so one failing lane sends the whole group
        // through the single form, which handles both wrapping and feedback between neighbouring
        // samples.
        if (_mm256_movemask_epi8(ok) != -1)
        {
            readTapSteps(r, k, k + kWidth);
        }
        else
        {
            const __m256i branch = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.branch + k));
            const __m256i tapBase = _mm256_mullo_epi32(branch, stride);
            alignas(32) int starts[kWidth];
            alignas(32) int bases[kWidth];
            alignas(32) int wholeBases[kWidth];
            _mm256_store_si256(reinterpret_cast<__m256i*>(starts), first);
            _mm256_store_si256(reinterpret_cast<__m256i*>(bases), tapBase);
            _mm256_store_si256(reinterpret_cast<__m256i*>(wholeBases), _mm256_mullo_epi32(branch, wholeStride));
            // Lanes with taps past the whole vectors: found by comparison when few branches have
            // them (they are then finished one at a time), else gathered tap by tap.
            int longLanes = 0;
            // Read only on the gather path; with few long branches longLanes does this job
            // instead.
            __m256i counts = _mm256_setzero_si256();
            if (fewLong)
            {
                __m256i hit = _mm256_setzero_si256();
                for (int i = 0; i < r.longBranchCount; ++i)
                    hit = _mm256_or_si256(hit, _mm256_cmpeq_epi32(branch, _mm256_set1_epi32(r.longBranches[i])));
                longLanes = _mm256_movemask_ps(_mm256_castsi256_ps(hit));
            }
            else
            {
                counts = _mm256_i32gather_epi32(r.tapCounts, branch, 4);
            }
            for (int c = 0; c < r.channels; ++c)
            {
                const float* row = r.rows[c];
                __m256 sum = _mm256_setzero_ps();
                for (int b = 0; b < whole; b += kWidth)
                {
                    __m256 p[kWidth];
                    // p[j] holds eight products of lane j. After the transpose each vector holds
                    // one tap of all lanes, so adding the vectors in turn keeps the single read's
                    // order of additions; summing across a lane's register would round
                    // differently.
                    for (int j = 0; j < kWidth; ++j)
                        p[j] = _mm256_mul_ps(_mm256_loadu_ps(r.wholeTaps + wholeBases[j] + b),
                                             _mm256_loadu_ps(row + starts[j] + b));
                    transpose(p);
                    for (int t = 0; t < kWidth; ++t)
                        sum = _mm256_add_ps(sum, p[t]);
                }
                if (!fewLong)
                {
                    // Lanes whose branch has no tap t are masked out of both gathers and keep
                    // their sum, so no history sample past a lane's tap count enters it.
                    for (int t = whole; t < r.mostTaps; ++t)
                    {
                        const __m256i at = _mm256_set1_epi32(t);
                        const __m256 has = _mm256_castsi256_ps(_mm256_cmpgt_epi32(counts, at));
                        const __m256 tap = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), r.taps,
                                                                    _mm256_add_epi32(tapBase, at), has, 4);
                        const __m256 x =
                            _mm256_mask_i32gather_ps(_mm256_setzero_ps(), row, _mm256_add_epi32(first, at), has, 4);
                        sum = _mm256_blendv_ps(sum, _mm256_add_ps(sum, _mm256_mul_ps(tap, x)), has);
                    }
                }
                float* out = r.out[c] + k;
                _mm256_storeu_ps(out, sum);
                // Each turn clears the lowest set bit, so lanes 2 and 5 are visited in that order.
                // The sum continues from the stored value at tap whole, again in the single read's
                // order; on the gather path longLanes is 0 and nothing runs.
                for (int lanes = longLanes; lanes != 0; lanes &= lanes - 1)
                {
                    const int j = __builtin_ctz(static_cast<unsigned>(lanes));
                    const int count = r.tapCounts[r.branch[k + j]];
                    float total = out[j];
                    for (int t = whole; t < count; ++t)
                        total += r.taps[bases[j] + t] * row[starts[j] + t];
                    out[j] = total;
                }
            }
            if (r.feedsBack)
            {
                // None of the group's reads reach its own indices: its feedback goes in at once.
                if (current + kWidth <= size)
                {
                    const __m256 gain = _mm256_set1_ps(r.feedback);
                    for (int c = 0; c < r.channels; ++c)
                    {
                        float* at = r.rows[c] + current;
                        _mm256_storeu_ps(at, _mm256_add_ps(_mm256_loadu_ps(at),
                                                           _mm256_mul_ps(_mm256_loadu_ps(r.out[c] + k), gain)));
                    }
                }
                else
                {
                    // The group's own indices cross the end of the ring: with a ring of 1000 and
                    // current 996, samples 4 to 7 add to indices 0 to 3.
                    int at = current;
                    for (int j = 0; j < kWidth; ++j)
                    {
                        for (int c = 0; c < r.channels; ++c)
                            r.rows[c][at] += r.out[c][k + j] * r.feedback;
                        if (++at == size)
                            at = 0;
                    }
                }
            }
        }
        // Advances after a single-form group too, since readTapSteps works out its own index from
        // r.current and does not touch this one.
        current += kWidth;
        if (current >= size)
            current -= size;
    }
    // Up to seven samples are left. They come last because they may read feedback that the groups
    // before them wrote.
    readTapSteps(r, k, r.count);
}

// Four samples at once, every step the single form's in double precision and in whole numbers.
void tapPositionsAvx2(const TapPositions& t)
{
    const int size = t.ringLength;
    const __m128i ring = _mm_set1_epi32(size);
    // The integer comparison offers only greater-than, so "at or past the ring's end" is tested as
    // greater than size - 1.
    const __m128i lastIndex = _mm_set1_epi32(size - 1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi32(1);
    const __m128i top = _mm_set1_epi32(t.phases);
    const __m128i step = _mm_setr_epi32(0, 1, 2, 3);
    const __m256d branches = _mm256_set1_pd(static_cast<double>(t.phases));
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d rate = _mm256_set1_pd(t.rate);
    const __m256d lowest = _mm256_set1_pd(t.lowest);
    const __m256d highest = _mm256_set1_pd(t.highest);
    const __m128i split = _mm_set1_epi32(t.offsetSplit);
    const __m128i low = _mm_set1_epi32(t.offsetLow);
    const __m128i rise = _mm_set1_epi32(t.offsetHigh - t.offsetLow);
    int current = t.current;
    int k = 0;
    for (; k + 4 <= t.count; k += 4)
    {
        // Each lane wraps on its own: current 998 in a ring of 1000 gives 998, 999, 0 and 1.
        __m128i at = _mm_add_epi32(_mm_set1_epi32(current), step);
        at = _mm_sub_epi32(at, _mm_and_si128(_mm_cmpgt_epi32(at, lastIndex), ring));
        __m256d delay = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(t.seconds + k)), rate);
        // The ordered comparison is false for a not-a-number, which therefore takes lowest, as in
        // the single form. The upper limit has to come second to keep the same result there too.
        delay = _mm256_blendv_pd(lowest, delay, _mm256_cmp_pd(delay, lowest, _CMP_GT_OQ));
        delay = _mm256_blendv_pd(delay, highest, _mm256_cmp_pd(delay, highest, _CMP_GT_OQ));
        const __m128i whole = _mm_add_epi32(_mm256_cvttpd_epi32(delay), one);
        // The comparison mask is all ones or all zeros, so ANDing it with the ring length adds the
        // length only to negative lanes.
        __m128i back = _mm_sub_epi32(at, whole);
        back = _mm_add_epi32(back, _mm_and_si128(_mm_cmpgt_epi32(zero, back), ring));
        // The whole count minus the delay is formed first and then added to back, as in the single
        // form; another grouping could round differently and pick another branch.
        const __m256d position =
            _mm256_add_pd(_mm256_cvtepi32_pd(back), _mm256_sub_pd(_mm256_cvtepi32_pd(whole), delay));
        const __m128i below = _mm256_cvttpd_epi32(position);
        const __m256d fraction = _mm256_sub_pd(position, _mm256_cvtepi32_pd(below));
        __m128i branch = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(fraction, branches), half));
        branch = _mm_min_epi32(_mm_max_epi32(branch, zero), top);
        // With high 9, low 8 and split 5, branch 4 gets 9 and branch 5 gets 8, without a table
        // lookup.
        const __m128i offset = t.offsetStep ? _mm_add_epi32(low, _mm_and_si128(_mm_cmpgt_epi32(split, branch), rise))
                                            : _mm_i32gather_epi32(t.offsets, branch, 4);
        const __m128i first = _mm_sub_epi32(below, offset);
        __m128i gap = _mm_sub_epi32(at, first);
        // A gap raised from below zero ends up below the ring length, so the second correction
        // leaves it alone and the pair matches the single form's either-or.
        gap = _mm_add_epi32(gap, _mm_and_si128(_mm_cmpgt_epi32(zero, gap), ring));
        gap = _mm_sub_epi32(gap, _mm_and_si128(_mm_cmpgt_epi32(gap, lastIndex), ring));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t.first + k), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t.branch + k), branch);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t.gap + k), gap);
        current += 4;
        if (current >= size)
            current -= size;
    }
    // The remaining samples, at most three, start from t.current + k, so the local index is not
    // passed on.
    tapPositionSteps(t, k, t.count);
}

// The instruction set is a template argument, so this is a separate instantiation from the
// baseline's SSE2 one.
void fourthRootsAvx2(const float* x, float* root, int n)
{
    lanes::fourthRoots<xsimd::avx2>(x, root, n);
}

// The header's formula divides by g squared, so g must not be zero. With g of 1 an input of 2
// becomes sqrt(2.25) - 0.5 = 1.
void saturateAvx2(float* x, int n, float g)
{
    lanes::saturate<xsimd::avx2>(x, n, g);
}

// By the header's formula, a fast envelope of 0.4 over a slow one of 0.2 with an amount of 1 gives
// a gain of about 1.8.
void enhanceAvx2(const float* fast, const float* slow, float amount, float* x, int n)
{
    lanes::enhance<xsimd::avx2>(fast, slow, amount, x, n);
}

} // namespace zeq::ChorusFlangerDsp
