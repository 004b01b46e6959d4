#pragma once

#include "engine/dsp/core/LFOHelper.h"

#include <cmath>
#include <cstdint>

namespace zeq
{

// What the LFO effects share: the phase steps of a frequency, written the ways they compute them.

// A step count computed in single precision, truncated and kept to its low 32 bits; 0 when it
// is not finite or lies past what a 64-bit integer holds.
inline std::uint32_t phaseSteps(float steps) noexcept
{
    if (!std::isfinite(steps) || std::fabs(steps) >= 9.2e18f)
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(steps));
}

// trunc((2^32 / rate) x hz): the form of the render.
inline std::uint32_t phaseIncrement(float hz, float sampleRate) noexcept
{
    return phaseSteps(4294967296.0f / sampleRate * hz);
}

// trunc(hz x 256 / rate x 2^24): the form of construction and preparation.
inline std::uint32_t phaseIncrementScaled(float hz, float sampleRate) noexcept
{
    return phaseSteps(hz * 256.0f / sampleRate * 16777216.0f);
}

// Sets an LFO to read a shared table at a frequency, its increment in the scaled form.
inline void setupTableLfo(LFOHelper& lfo, int table, float hz) noexcept
{
    lfo.table = waveTables[table];
    lfo.waveform = table;
    lfo.frequency = hz;
    lfo.increment = phaseIncrementScaled(hz, lfo.sampleRate);
}

// Frequency and render increment of an LFO for the block.
inline void runLfoAt(LFOHelper& lfo, float hz, float sampleRate) noexcept
{
    lfo.frequency = hz;
    lfo.increment = phaseIncrement(hz, sampleRate);
}

} // namespace zeq
