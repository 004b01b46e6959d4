/*
 * Gives a voice state its sample rate and its two float buffers out of the voice's arena, and lets
 * a restart find out whether those buffers can be kept. The sizes asked for and the rate are
 * stored, so a later storageFits compares its arguments with them instead of allocating again.
 */
#include "engine/oscillators/granular/GrainEngineState.h"

#include "utils/render/ScratchArena.h"

#include <cstring>

namespace zeq
{

void GrainEngineState::prepareRate(float sampleRate, int blockSize)
{
    OscillatorState::prepare(sampleRate, blockSize);
    rate = rateFor(sampleRate);
}

void GrainEngineState::takeStorage(std::size_t grainFloats, std::size_t ringFloats, int channels)
{
    grainStorage = nullptr;
    ringStorage = nullptr;
    if (arena != nullptr)
    {
        grainStorage = static_cast<float*>(arena->allocate(grainFloats * sizeof(float)));
        ringStorage = static_cast<float*>(arena->allocate(ringFloats * sizeof(float)));
        // One buffer without the other counts as none, so the tests below need only look at
        // grainStorage.
        if (grainStorage == nullptr || ringStorage == nullptr)
            grainStorage = ringStorage = nullptr;
    }
    grainFloatsTaken = grainStorage != nullptr ? grainFloats : 0;
    ringFloatsTaken = grainStorage != nullptr ? ringFloats : 0;
    // Only the last channels floats are cleared here, so grainFloats must be at least channels.
    if (grainStorage != nullptr)
        std::memset(grainStorage + grainFloats - channels, 0,
                    sizeof(float) * static_cast<std::size_t>(channels));
}

bool GrainEngineState::storageFits(float sampleRate, std::size_t grainFloats, std::size_t ringFloats,
                                   int channels) noexcept
{
    if (!engineReady || grainStorage == nullptr || ringStorage == nullptr || rate != rateFor(sampleRate) ||
        grainFloats != grainFloatsTaken || ringFloats != ringFloatsTaken)
        return false;
    std::memset(grainStorage + grainFloats - channels, 0, sizeof(float) * static_cast<std::size_t>(channels));
    return true;
}

} // namespace zeq
