#include "engine/dsp/resampling/PolyphaseHalfbandOversampler.h"

#include <algorithm>
#include <type_traits>

namespace zeq
{

static_assert(std::is_trivially_copyable_v<PolyphaseHalfbandOversampler>);
static_assert(std::is_trivially_destructible_v<PolyphaseHalfbandOversampler>);

const std::array<float, PolyphaseHalfbandOversampler::coefficientCount>
    PolyphaseHalfbandOversampler::fixedCoefficients = {0.035832789f, 0.13409014f, 0.27204013f, 0.42432487f,
                                                       0.57205719f,  0.70629215f, 0.82712477f, 0.94150311f};

PolyphaseHalfbandOversampler::PolyphaseHalfbandOversampler() noexcept
{
    for (Stage& s : stages)
        s.coefficients = fixedCoefficients;
}

void PolyphaseHalfbandOversampler::reset() noexcept
{
    for (Stage& s : stages)
    {
        s.inputs.fill(0.0f);
        s.outputs.fill(0.0f);
    }
}

void PolyphaseHalfbandOversampler::processPair(float& a, float& b, int stage) noexcept
{
    Stage& s = stages[static_cast<std::size_t>(stage)];
    float u[2] = {a, b};
    // Section k of path A holds coefficient 2k, of path B coefficient 2k + 1.
    for (std::size_t k = 0; k < coefficientCount; k += 2)
        for (std::size_t p = 0; p < 2; ++p)
        {
            const std::size_t i = k + p;
            const float y = s.coefficients[i] * (u[p] - s.outputs[i]) + s.inputs[i];
            s.inputs[i] = u[p];
            s.outputs[i] = y;
            u[p] = y;
        }
    a = u[0];
    b = u[1];
}

void PolyphaseHalfbandOversampler::upsample(float* work, const float* input, std::uint32_t frames, int n) noexcept
{
    n = std::clamp(n, 0, maxStages);
    const std::size_t total = static_cast<std::size_t>(frames) << n;
    for (int stage = 0; stage < n; ++stage)
    {
        // Each stage writes its output in front of what it reads, at the end of the buffer, so
        // the last stage fills it from the start.
        const std::size_t length = static_cast<std::size_t>(frames) << stage;
        const float* source = stage == 0 ? input : work + (total - length);
        float* destination = work + (total - 2 * length);
        for (std::size_t i = 0; i < length; ++i)
        {
            float a = source[i];
            float b = a;
            processPair(a, b, stage);
            destination[2 * i] = a;
            destination[2 * i + 1] = b;
        }
    }
}

void PolyphaseHalfbandOversampler::downsample(float* output, float* work, std::uint32_t frames, int n) noexcept
{
    n = std::clamp(n, 0, maxStages);
    for (int stage = 0; stage < n; ++stage)
    {
        const std::size_t count = static_cast<std::size_t>(frames) << (n - stage - 1);
        float* destination = stage == n - 1 ? output : work;
        for (std::size_t k = 0; k < count; ++k)
        {
            // Path A leads on the way up, so on the way down it takes the later sample of the
            // pair and path B the earlier one: the two paths line up again and the round trip
            // keeps every level of the band.
            float a = work[2 * k + 1];
            float b = work[2 * k];
            processPair(a, b, stage);
            destination[k] = 0.5f * (a + b);
        }
    }
}

} // namespace zeq
