#pragma once

#include "engine/oscillators/granular/MultiGrainEngine.h"
#include "engine/synth/OscillatorState.h"

#include <cstddef>

namespace zeq
{

class MultiGrainOscillator;
class ScratchArena;

// A voice of the multi-grain player: the parameter values, and one multi-grain engine whose
// memory comes from the voice's arena. The element's own two states only store values.
//
// Arena: a voice at rate fs with c output channels takes (fs / 2 + 6) x c floats of grain buffer
// and about (8.5 fs + block) x c floats of ring (MultiGrainOscillator::getVoiceArenaBytes).
class MultiGrainOscillatorState : public OscillatorState
{
public:
    explicit MultiGrainOscillatorState(Element* owner) noexcept;
    // The parameter values only; appliedSpread takes the other's spread, pitch and rate become
    // unknown, and the copy is not a prototype (a voice's clone).
    MultiGrainOscillatorState(const MultiGrainOscillatorState& other) noexcept;

    ElementState* clone(ScratchArena& arena) const override;
    void prepare(float sampleRate, int blockSize) override;
    void reset() override {}
    void trigger(RenderContext& context) override;
    bool restartable() const override;
    bool restartFrom(const ElementState& values) override;

    // The updates the parameter setters run in a voice.
    void updateSpeed();
    void updatePosition();
    void updateSpread();
    void updatePositionVariation();
    void updateTiming();
    void updateWindow();
    void updatePitch(float semitones, float rate);
    void updateLoopMode();
    void updateReverse();
    void updatePitchVariation();
    // The streams' region from the player's options (the loop only while it plays and LoopMode
    // is not "None").
    void updateRegion();

    // Streams this voice addresses: NumVoices, 1 .. 8.
    int streamCount() const noexcept;
    // Bytes a voice takes from its arena besides the state.
    static std::size_t storageBytes(float sampleRate, int blockSize, int channels);

    float position = 0.0f;
    float speed = 1.0f;
    float direction = 1.0f;
    float grainSize = 100.0f;
    int numVoices = 1;
    float appliedSpread = 0.0f;
    float spread = 0.0f;
    float pitchSemitones = 0.0f;
    bool pitchKnown = false;
    float rateSemitones = 0.0f;
    bool rateKnown = false;
    float density = 1.0f;
    float jitter = 0.0f;
    float positionVariation = 0.0f;
    float detune = 0.0f;
    float grainSymmetry = 0.5f;
    float grainFade = 1.0f;
    int window = 0;
    float durationVariation = 0.0f;
    int loopMode = 0;
    int reverse = 0;
    float timeSpread = 0.0f;
    float pitchVariation = 0.0f;
    int pitchCompMode = 2;
    bool prototype = true;

    ScratchArena* arena = nullptr;
    MultiGrainEngine engine;
    struct SourceList
    {
        int count = 1;
        MultiGrainEngine::Source source;
    } sources;
    bool engineReady = false;

private:
    MultiGrainOscillator* player() const noexcept;
    bool hasLoadedSample() const noexcept;
    double elementRate() const noexcept;
    double sourceRate() const noexcept;
    // Stream 0's spread factor: 0 for an odd count, 1 / (n / 2) for an even one.
    double firstFactor() const noexcept;
};

} // namespace zeq
