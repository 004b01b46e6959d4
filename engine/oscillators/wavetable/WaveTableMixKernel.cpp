/*
 * Sums the unison copies of a voice into one or two channels, one copy after another over the
 * whole span, and picks the scalar or a vector form of that loop. Each sample is computed from its
 * frame number alone, so frames do not depend on one another.
 */
#include "engine/oscillators/wavetable/WaveTableMixKernel.h"

#include "utils/simd/SimdLevel.h"

#include <algorithm>

namespace zeq::wavetablemix
{

namespace
{

// Frame k of a copy: its phase from the span's start (no running sum), the fractional part, the
// bend, and the linear read with the guards, as the per-copy path computes them.
inline float copySample(const Copy& c, const Span& span, std::uint32_t k) noexcept
{
    float p = c.phase + static_cast<float>(k) * c.increment;
    p -= static_cast<float>(static_cast<std::int32_t>(p));
    if (p >= 1.0f)
        p = 0.0f;
    if (span.bend)
        p = bendPhase(span.segments, p);
    // A silent copy still counts in span.count, and so for the mono gain.
    if (c.level == nullptr)
        return 0.0f;
    const float length = static_cast<float>(c.length);
    const float z = length * p;
    // A NaN fails z > 0 and reads position 0. Position u lies at level[u + 1], behind the front
    // guard; u may equal length (a bent phase of 1), so level[length + 2] must be readable.
    std::int32_t u = z > 0.0f ? static_cast<std::int32_t>(std::min(z, static_cast<float>(c.length))) : 0;
    u = std::min(u, c.length);
    const float a = c.level[u + 1];
    return a + (c.level[u + 2] - a) * (z - static_cast<float>(u));
}

} // namespace

void mixScalar(const Span& span, std::uint32_t frames)
{
    const bool stereo = span.right != nullptr;
    for (std::uint32_t i = 0; i < span.count; ++i)
    {
        const Copy& c = span.copies[i];
        const bool last = i + 1 == span.count;
        for (std::uint32_t k = 0; k < frames; ++k)
        {
            const float y = copySample(c, span, k);
            if (stereo)
            {
                // The first copy overwrites, so the channels need no clearing; with no copies
                // nothing is written.
                if (i == 0)
                {
                    span.left[k] = y * c.left;
                    span.right[k] = y * c.right;
                }
                else
                {
                    span.left[k] += y * c.left;
                    span.right[k] += y * c.right;
                }
            }
            else
            {
                float sum = i == 0 ? y : span.left[k] + y;
                // The gain is applied once, to the finished sum.
                if (last && span.count > 1)
                    sum *= span.monoGain;
                span.left[k] = sum;
            }
        }
    }
}

MixFunction activeMix() noexcept
{
    static const SimdKernelSet<MixFunction> forms{&mixScalar, nullptr, cpuHasFma() ? &avx2fma::mix : &avx2::mix};
    return forms.active();
}

} // namespace zeq::wavetablemix
