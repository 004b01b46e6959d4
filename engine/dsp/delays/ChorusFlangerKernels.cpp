/*
 * Turns a block's delays into ring positions, then into interpolated reads with optional feedback,
 * and picks the kernels for the active SIMD level. The position pass fills the first, branch and
 * gap arrays that the read pass consumes, so it has to run before it. The two range functions hold
 * the arithmetic; the scalar kernels run them over the whole block, and the AVX2 forms call them
 * for leftovers and for groups they cannot read at once.
 */
#include "engine/dsp/delays/ChorusFlangerKernels.h"

#include "engine/dsp/delays/ChorusFlangerLanes.h"
#include "utils/simd/SimdLevel.h"

#include <algorithm>

namespace zeq::ChorusFlangerDsp
{

// With a ring of 1000, current 10, a delay of 20.25, 4 phases and a branch offset of 5: whole is
// 21, back wraps from -11 to 989, the position is 989.75, the branch 3, first 984 and gap 26.
void tapPositionSteps(const TapPositions& t, int from, int to)
{
    const int size = t.ringLength;
    const double branches = t.phases;
    int current = t.current + from;
    if (current >= size)
        current -= size;
    for (int k = from; k < to; ++k)
    {
        double delay = static_cast<double>(t.seconds[k]) * t.rate;
        // Written as a negation so that a not-a-number delay also becomes lowest before the cast
        // to int.
        if (!(delay > t.lowest))
            delay = t.lowest;
        if (delay > t.highest)
            delay = t.highest;
        const int whole = static_cast<int>(delay) + 1;
        int back = current - whole;
        if (back < 0)
            back += size;
        // The nearest branch, as the interpolator picks it; the position is above zero, so its
        // whole part is its floor.
        const double position = back + (whole - delay);
        const int below = static_cast<int>(position);
        const double fraction = position - static_cast<double>(below);
        // Branch t.phases is reachable: with 4 phases a fraction of 0.9 gives 4, not branch 0 of
        // the next sample.
        const int branch = std::clamp(static_cast<int>(fraction * branches + 0.5), 0, t.phases);
        const int first = below - t.offsets[branch];
        int gap = current - first;
        if (gap < 0)
            gap += size;
        else if (gap >= size)
            gap -= size;
        t.first[k] = first;
        t.branch[k] = branch;
        t.gap[k] = gap;
        if (++current == size)
            current = 0;
    }
}

void tapPositionsScalar(const TapPositions& t)
{
    tapPositionSteps(t, 0, t.count);
}

void readTapSteps(const TapRead& r, int from, int to)
{
    const int size = r.ringLength;
    int current = r.current + from;
    if (current >= size)
        current -= size;
    for (int k = from; k < to; ++k)
    {
        const float* taps = r.taps + static_cast<long>(r.branch[k]) * r.stride;
        const int count = r.tapCounts[r.branch[k]];
        const int start = r.first[k];
        // When every tap lies in the ring the reads run straight through; otherwise each index is
        // wrapped, and a start of -3 in a ring of 1000 reads 997.
        const bool inside = start >= 0 && start + count <= size;
        for (int c = 0; c < r.channels; ++c)
        {
            const float* row = r.rows[c];
            float sum = 0.0f;
            if (inside)
            {
                const float* samples = row + start;
                for (int t = 0; t < count; ++t)
                    sum += taps[t] * samples[t];
            }
            else
            {
                for (int t = 0; t < count; ++t)
                {
                    int index = (start + t) % size;
                    if (index < 0)
                        index += size;
                    sum += taps[t] * row[index];
                }
            }
            r.out[c][k] = sum;
        }
        // Feedback follows the reads of the same sample, so a later sample with a short delay
        // picks it up.
        if (r.feedsBack)
            for (int c = 0; c < r.channels; ++c)
                r.rows[c][current] += r.out[c][k] * r.feedback;
        if (++current == size)
            current = 0;
    }
}

void readTapsScalar(const TapRead& r)
{
    readTapSteps(r, 0, r.count);
}

void fourthRootsBaseline(const float* x, float* root, int n)
{
    lanes::fourthRoots<xsimd::sse2>(x, root, n);
}

void saturateBaseline(float* x, int n, float g)
{
    lanes::saturate<xsimd::sse2>(x, n, g);
}

void enhanceBaseline(const float* fast, const float* slow, float amount, float* x, int n)
{
    lanes::enhance<xsimd::sse2>(fast, slow, amount, x, n);
}

PassKernels activePassKernels() noexcept
{
    // The first two slots share a form in each set.
    constexpr SimdKernelSet<TapPositionKernel> positions{&tapPositionsScalar, &tapPositionsScalar,
                                                         &tapPositionsAvx2};
    constexpr SimdKernelSet<TapReadKernel> reads{&readTapsScalar, &readTapsScalar, &readTapsAvx2};
    constexpr SimdKernelSet<FourthRootKernel> roots{&fourthRootsBaseline, &fourthRootsBaseline, &fourthRootsAvx2};
    constexpr SimdKernelSet<SaturateKernel> saturation{&saturateBaseline, &saturateBaseline, &saturateAvx2};
    constexpr SimdKernelSet<EnhanceKernel> enhancers{&enhanceBaseline, &enhanceBaseline, &enhanceAvx2};
    const SimdLevel level = activeSimdLevel();
    return {positions.forLevel(level), reads.forLevel(level), roots.forLevel(level), saturation.forLevel(level),
            enhancers.forLevel(level)};
}

} // namespace zeq::ChorusFlangerDsp
