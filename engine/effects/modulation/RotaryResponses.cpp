/*
 * Looks up a response's FIR taps by exact sample rate.
 */
#include "engine/effects/modulation/RotaryResponses.h"

namespace zeq
{

RotaryResponseTaps rotaryResponseTaps(RotaryResponse response, int sampleRate) noexcept
{
    // A response number outside the table gets the same empty result as an unknown rate.
    const int r = static_cast<int>(response);
    if (r >= 0 && r < rotaryResponseCount)
        for (const RotaryResponseTaps& t : rotaryResponseTable[r])
            if (t.sampleRate == sampleRate)
                return t;
    return {sampleRate, 0, nullptr};
}

} // namespace zeq
