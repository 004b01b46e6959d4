#include "engine/effects/reverb/ReverbBuffers.h"

#include "engine/dsp/filters/FirstOrder.h"
#include "engine/dsp/filters/SmoothedBiquad.h"

#include <utility>

namespace zeq
{

void freeReverbBufferPair(OnePoleBank& bank) noexcept
{
    // Moving an empty bank in frees the vectors, where clearing them would keep their capacity.
    bank = OnePoleBank();
}

void freeReverbLineBuffers(BiquadBank& bank) noexcept
{
    bank = BiquadBank(0);
}

} // namespace zeq
