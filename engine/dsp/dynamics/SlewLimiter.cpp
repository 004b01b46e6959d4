#include "engine/dsp/dynamics/SlewLimiter.h"

namespace zeq
{

void SlewLimiter::process(float* samples, std::uint32_t n) noexcept
{
    float s = state;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float x = samples[i];
        const float d = x - s;
        // A step within the limits lands on the input itself, which s + d would only round to.
        if (d >= 0.0f)
            s = d <= rise ? x : s + rise;
        else
            s = -fall <= d ? x : s - fall;
        samples[i] = s;
    }
    state = s;
}

} // namespace zeq
