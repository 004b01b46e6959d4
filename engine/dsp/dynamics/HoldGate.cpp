/*
 * Updates the open flag first and the hold countdown second, then derives each output from both.
 */
#include "engine/dsp/dynamics/HoldGate.h"

namespace zeq
{

void HoldGate::process(float* samples, float openThreshold, float closeThreshold, std::int32_t holdLength,
                       std::uint32_t n) noexcept
{
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float x = samples[i];
        // Taken before the close test, so a sample that closes the gate cannot reopen it even if
        // the thresholds overlap.
        const bool wasOpen = open == 1;
        if (wasOpen && !(x >= closeThreshold))
        {
            open = 0;
            holdCounter = holdLength;
        }
        if (!wasOpen && x > openThreshold)
            open = 1;
        // Every sample counts down, the one that closed the gate included.
        holdCounter = holdCounter > 1 ? holdCounter - 1 : 0;
        samples[i] = open == 1 || holdCounter > 0 ? 1.0f : 0.0f;
    }
}

} // namespace zeq
