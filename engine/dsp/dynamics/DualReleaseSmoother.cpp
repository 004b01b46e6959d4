/*
 * Runs two one-pole followers side by side in local copies of the state and stores them back after
 * the block.
 */
#include "engine/dsp/dynamics/DualReleaseSmoother.h"

namespace zeq
{

void DualReleaseSmoother::process(float* samples, std::uint32_t n) noexcept
{
    float fast = fastState, slow = slowState, out = output;
    const float a = attackCoefficient, f = fastReleaseCoefficient, s = slowReleaseCoefficient;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float x = samples[i];
        // Direction is judged against the blended output, so both followers always switch
        // together.
        if (x >= out)
        {
            fast = a * fast + (1.0f - a) * x;
            slow = a * slow + (1.0f - a) * x;
        }
        else
        {
            fast = f * fast + (1.0f - f) * x;
            slow = s * slow + (1.0f - s) * x;
        }
        // Fast 0.2, slow 0.6 and blend 0.25 give 0.3.
        out = fast + (slow - fast) * blend;
        samples[i] = out;
    }
    fastState = fast;
    slowState = slow;
    output = out;
}

} // namespace zeq
