// AVX forms of the oscillator bank's kernels: eight partials per vector, four frames per pass.

#include "engine/dsp/banks/BankLanes.h"

namespace zeq::bankkernels
{

namespace
{

using Batch = xsimd::batch<float, xsimd::avx2>;
// The vector loop moves in steps of this width, so `wide` has to be a multiple of it.
constexpr std::uint32_t kWidth = Batch::size;

// Four frames of every partial: vectors for the first `wide`, then one partial at a time.
template <bool Glide> void fourFrames(const OscillatorLanes& l, std::uint32_t wide, float* output)
{
    // One accumulator per frame, because the loop finishes four frames of a group of partials
    // before it goes to the next.
    Batch acc0(0.0f), acc1(0.0f), acc2(0.0f), acc3(0.0f);
    for (std::uint32_t k = 0; k < wide; k += kWidth)
    {
        const Batch c = Batch::load_unaligned(l.coefficient + k);
        const Batch cur = Batch::load_unaligned(l.current + k);
        const Batch prev = Batch::load_unaligned(l.previous + k);
        // The recursion unrolled four times: each value needs the two before it, so only y3 and y4
        // have to be kept for the next pass.
        const Batch y1 = c * cur - prev;
        const Batch y2 = c * y1 - cur;
        const Batch y3 = c * y2 - y1;
        const Batch y4 = c * y3 - y2;
        y3.store_unaligned(l.previous + k);
        y4.store_unaligned(l.current + k);
        const Batch g0 = Batch::load_unaligned(l.gain + k);
        if (Glide)
        {
            const Batch s = Batch::load_unaligned(l.gainStep + k);
            // Frame j uses the gain after j steps, and g3 + s is stored as the start of the next
            // pass, the same sequence as moving the gain after each frame.
            const Batch g1 = g0 + s, g2 = g1 + s, g3 = g2 + s;
            acc0 += g0 * y1;
            acc1 += g1 * y2;
            acc2 += g2 * y3;
            acc3 += g3 * y4;
            (g3 + s).store_unaligned(l.gain + k);
        }
        else
        {
            acc0 += g0 * y1;
            acc1 += g0 * y2;
            acc2 += g0 * y3;
            acc3 += g0 * y4;
        }
    }
    float sum[4] = {xsimd::hadd(acc0), xsimd::hadd(acc1), xsimd::hadd(acc2), xsimd::hadd(acc3)};
    // The leftover partials run all four frames one after another, each frame adding to its own
    // sum.
    for (std::uint32_t k = wide; k < l.count; ++k)
        for (int f = 0; f < 4; ++f)
        {
            sum[f] += l.gain[k] * partialStep<xsimd::avx2>(l, k);
            if (Glide)
                l.gain[k] += l.gainStep[k];
        }
    for (int f = 0; f < 4; ++f)
        output[f] = sum[f];
}

// With 19 partials and 10 frames, two passes cover 8 frames, each with 16 partials in vectors and
// 3 singly; the last 2 frames are made one at a time.
template <bool Glide> void run(const OscillatorLanes& l, float* output, std::uint32_t frames)
{
    const std::uint32_t wide = l.count - l.count % kWidth;
    std::uint32_t f = 0;
    for (; f + 4 <= frames; f += 4)
        fourFrames<Glide>(l, wide, output + f);
    for (; f < frames; ++f)
        output[f] = oscillatorFrame<xsimd::avx2, Glide>(l);
}

} // namespace

void oscillatorRestartAvx(const double* phase, const double* frequency, float* current, float* previous,
                          std::uint32_t count)
{
    restartLanes<simd::Avx2Arch>(phase, frequency, current, previous, count);
}

void oscillatorSteadyAvx(const OscillatorLanes& l, float* output, std::uint32_t frames)
{
    run<false>(l, output, frames);
}

void oscillatorGlideAvx(const OscillatorLanes& l, float* output, std::uint32_t frames)
{
    run<true>(l, output, frames);
}

} // namespace zeq::bankkernels
