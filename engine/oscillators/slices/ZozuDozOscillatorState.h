#pragma once

#include "engine/synth/OscillatorState.h"

#include <cstdint>

namespace zeq
{

namespace VarizoZedavor
{
class LoopRenderer;
}

// A voice of the slice player: its own loop renderer over the player's shared Loop, the tempo it
// last played at and the per-voice parameter values. The renderer and its buffers come from the
// voice's arena when the state is cloned for a voice; the player's own states have none.
class ZozuDozOscillatorState : public OscillatorState
{
public:
    explicit ZozuDozOscillatorState(Element* owner) noexcept : OscillatorState(owner) {}
    // A copy holds no renderer.
    ZozuDozOscillatorState(const ZozuDozOscillatorState& other) noexcept;
    ~ZozuDozOscillatorState() override;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    // Its renderer starts over when it was made for the player's loop, blocks and width.
    bool restartFrom(const ElementState& prototype) override;
    // The note: one tagged slice, or the loop from sliceStart.
    void trigger(RenderContext& context) override;

    // m = tempoMultiplier x (1 + fineTempo).
    float speed() const noexcept { return tempoMultiplier * (1.0f + fineTempo); }

    VarizoZedavor::LoopRenderer* renderer = nullptr;
    float currentTempo = 0.0f;
    bool synced = false;
    float tempoMultiplier = 1.0f; // "TempoMultiplicator"
    float fineTempo = 0.0f;       // "FineTempoMultiplicator"
    std::int32_t sliceStart = 0;  // "SliceStart"
    float sampleStartMs = 0.0f;   // "SampleStartMillisecond"

private:
    void destroyRenderer() noexcept;
};

} // namespace zeq
