#pragma once

#include "engine/oscillators/granular/GrainEngineState.h"

#include <cstddef>

namespace zeq
{

class GranularOscillator;
class ScratchArena;

// A voice of the granular player: one grain engine and the per-voice parameter values.
//
// Arena sizing: a voice takes, besides the state itself, (ceil(fs / 2) + 4) x c floats of grain
// buffer and ceil(8 fs + blockSize) x c floats of output ring from its arena (fs the engine's
// rate, c the player's output channels): about 3.1 MB for a stereo voice at 48 kHz, 3.4 MB at
// 44.1 kHz with blocks of 8192. GranularOscillator::getVoiceArenaBytes reports it.
class GranularOscillatorState : public GrainEngineState
{
public:
    explicit GranularOscillatorState(Element* owner) noexcept : GrainEngineState(owner) {}
    // Copies the parameter values only: a copy has no storage and an empty engine.
    GranularOscillatorState(const GranularOscillatorState& other) noexcept;

    ElementState* clone(ScratchArena& arena) const override;
    // Takes the grain and ring storage from the voice's arena (a state without one renders
    // silence) and prepares the engine.
    void prepare(float sampleRate, int blockSize) override;
    void reset() override {}
    void trigger(RenderContext& context) override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    void updateTiming();
    void updateWindow();
    void updateSpeed();
    void updatePosition();
    void updateLoopMode();
    void updatePositionVariation();
    void updatePitchVariation();
    void setPitchSemitones(float pitchValue, float rateValue);
    // The playback range the read position moves in, from the player's options.
    void updateRegion();

    // Arena bytes of one voice's storage.
    static std::size_t storageBytes(float sampleRate, int blockSize, int channels);

    float pitchSemitones = 0.0f;
    bool pitchKnown = false;
    float rateSemitones = 0.0f;
    bool rateKnown = false;
    float position = 0.0f;
    float positionVariation = 0.0f;
    float density = 1.0f;
    float jitter = 0.0f;
    float grainSize = 100.0f;
    float speed = 1.0f;
    float direction = 1.0f;
    float pitchVariation = 0.0f;
    int loopMode = 0;
    int pitchCompMode = 2;
    float grainSymmetry = 0.5f;
    float grainFade = 1.0f;
    int window = 0;

private:
    GranularOscillator* player() const noexcept;
};

} // namespace zeq
