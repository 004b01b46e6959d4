/*
 * Passes each change on to two saws and outputs their difference, so the phase gap set at
 * construction holds while both tick together.
 */
#include "engine/oscillators/analog/DpwPulse.h"

namespace zeq
{

DpwPulse::DpwPulse(float frequency, float phase, float sampleRate, float w) noexcept
    : width(w), leading(frequency, phase, sampleRate), trailing(frequency, phase + w, sampleRate)
{
}

void DpwPulse::setSampleRate(float sampleRate) noexcept
{
    leading.setSampleRate(sampleRate);
    trailing.setSampleRate(sampleRate);
}

void DpwPulse::setFrequency(float frequency) noexcept
{
    leading.setFrequency(frequency);
    trailing.setFrequency(frequency);
}

float DpwPulse::tick() noexcept
{
    const float a = leading.tick();
    // At width 0.25 the difference is -0.5 until the trailing phase wraps, then 1.5 until the
    // leading one does.
    return a - trailing.tick();
}

void DpwPulse::process(float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = tick();
}

void DpwPulse::resetHistory() noexcept
{
    leading.resetHistory();
    trailing.resetHistory();
}

} // namespace zeq
