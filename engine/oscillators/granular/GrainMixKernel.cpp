/*
 * Resamples one grain channel with plain scalar code and picks the mixing form for the active SIMD
 * level.
 */
#include "engine/oscillators/granular/GrainMixKernel.h"

#include "utils/simd/SimdLevel.h"

namespace zeq::grainmix
{

void mixScalar(const float* grain, int stride, const float* weights, Cursor& cursor, std::uint32_t stepFrames,
               std::uint32_t stepFraction, float gain, float* out, int count)
{
    std::int64_t a = cursor.frame;
    std::uint32_t f = cursor.fraction;
    const std::int64_t s = stride;
    for (int j = 0; j < count; ++j)
    {
        // The fraction's top eight bits pick the row: 0x80000000 gives row 128, which starts at
        // float 512.
        const float* w = weights + (f >> 24) * 4;
        const float* x = grain + a * s;
        const float y = x[-s] * w[0] + x[0] * w[1] + x[s] * w[2] + x[2 * s] * w[3];
        out[j] += y * gain;
        // Unsigned wrap-around is the carry into whole frames: 0xC0000000 plus 0x80000000 wraps to
        // 0x40000000, smaller than before, so one extra frame is added.
        const std::uint32_t next = f + stepFraction;
        a += static_cast<std::int64_t>(stepFrames) + (next < f ? 1 : 0);
        f = next;
    }
    cursor.frame = a;
    cursor.fraction = f;
}

MixFunction activeMix() noexcept
{
    static const SimdKernelSet<MixFunction> forms{&mixScalar, nullptr, &avx2::mix};
    return forms.active();
}

} // namespace zeq::grainmix
