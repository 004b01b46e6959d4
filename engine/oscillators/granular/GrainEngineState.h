#pragma once

#include "engine/oscillators/granular/GrainEngine.h"
#include "engine/synth/OscillatorState.h"

#include <cstddef>

namespace zeq
{

class ScratchArena;

// A voice state of the players that run one grain engine (the granular and the pitch-synchronous
// player): the engine, the storage it takes from the voice's arena and the rate it runs at. Only
// a voice's copy has an arena; the element's own states never render.
class GrainEngineState : public OscillatorState
{
public:
    explicit GrainEngineState(Element* owner) noexcept : OscillatorState(owner) {}
    // A copy has no storage and an empty engine.
    GrainEngineState(const GrainEngineState& other) noexcept : OscillatorState(other) {}

    GrainEngine engine;
    float* grainStorage = nullptr;
    float* ringStorage = nullptr;
    ScratchArena* arena = nullptr;
    float rate = 44100.0f;
    bool engineReady = false;
    // What takeStorage was asked for (0 without storage).
    std::size_t grainFloatsTaken = 0;
    std::size_t ringFloatsTaken = 0;

protected:
    // The copy of state made in a voice's arena, which takes its storage from that arena.
    template <class State> static ElementState* cloneInto(const State& state, ScratchArena& voiceArena)
    {
        auto* copy = new (voiceArena) State(state);
        if (copy != nullptr)
            copy->arena = &voiceArena;
        return copy;
    }
    // The base's preparation, and the rate (44.1 kHz for none).
    void prepareRate(float sampleRate, int blockSize);
    // The grain buffer and the ring from the arena (both null without one, or when either does not
    // fit), the grain buffer's last frame of channels cleared.
    void takeStorage(std::size_t grainFloats, std::size_t ringFloats, int channels);
    // For a restart: whether the storage taken fits a prepare at this rate and these sizes now,
    // and if so the grain buffer's last frame cleared as takeStorage leaves it.
    bool storageFits(float sampleRate, std::size_t grainFloats, std::size_t ringFloats,
                     int channels) noexcept;
    // The rate prepareRate takes for a sample rate.
    static float rateFor(float sampleRate) noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }
};

} // namespace zeq
