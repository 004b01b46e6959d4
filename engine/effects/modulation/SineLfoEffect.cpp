/*
 * Builds the LFO at the default rate with the state, then passes it the real sample rate each time
 * the state is prepared.
 */
#include "engine/effects/modulation/SineLfoEffect.h"

namespace zeq
{

SineLfoState::SineLfoState(Element* owner, float defaultRate) noexcept
    : ProcessingElementState(owner), rate(defaultRate)
{
    setupTableLfo(lfo, 0, rate);
}

void SineLfoState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    lfo.setSampleRate(sampleRate);
}

std::int32_t SineLfoEffect::getTailLength()
{
    return 0;
}

} // namespace zeq
