/*
 * Forwards preparation and reset to the processing state and keeps completion as a flag of its
 * own, so a finished state can still report active.
 */
#include "engine/synth/OscillatorState.h"

namespace zeq
{

OscillatorState::~OscillatorState() = default;

void OscillatorState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
}

void OscillatorState::reset()
{
    ProcessingElementState::reset();
}

void OscillatorState::onVoiceEnd(RenderContext&) {}

void OscillatorState::setFinished()
{
    finished = 1;
}

bool OscillatorState::isActive() const
{
    return active != 0;
}

} // namespace zeq
