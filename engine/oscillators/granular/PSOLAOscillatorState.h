#pragma once

#include "engine/oscillators/granular/GrainEngineState.h"

#include <cstddef>

namespace zeq
{

class PSOLAOscillator;
class ScratchArena;

// A voice of the pitch-synchronous player: one grain engine scheduled on the sample's marks.
//
// Arena sizing: with l = fs x the longest span of two periods among the marks (0.1 s while there
// are none), a voice takes (ceil(l) + 4) x c floats of grain buffer and
// ceil((16 l + blockSize + l / 2) x c) floats of ring from its arena (c the output channels):
// about 1.6 MB for a stereo voice of a 40 Hz sample at 48 kHz. PSOLAOscillator::getVoiceArenaBytes
// reports it for the marks held.
class PSOLAOscillatorState : public GrainEngineState
{
public:
    explicit PSOLAOscillatorState(Element* owner) noexcept : GrainEngineState(owner) {}
    // The parameter values only: a copy has no storage and an empty engine.
    PSOLAOscillatorState(const PSOLAOscillatorState& other) noexcept;

    ElementState* clone(ScratchArena& arena) const override;
    void prepare(float sampleRate, int blockSize) override;
    void reset() override {}
    void trigger(RenderContext& context) override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    void updateSpeed();
    void updatePulse();
    // The read position at Position of the player's copy.
    void updatePosition();
    void updateTimbre();
    void updateTimbreVariation();
    void updateJitter();
    void updatePositionVariation();
    void updateLoopMode();

    static std::size_t storageBytes(double longestSpanSeconds, float sampleRate, int blockSize, int channels);

    float position = 0.0f;
    float positionVariation = 4.0f;
    float direction = 1.0f;
    float speed = 1.0f;
    float pulse = 0.0f;
    float unvoicedJitter = 0.0f;
    float timbre = 0.0f;
    float timbreVariation = 0.0f;
    int loopMode = 0;

private:
    PSOLAOscillator* player() const noexcept;
};

} // namespace zeq
