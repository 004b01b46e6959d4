#pragma once

#include "engine/processing/ProcessingElement.h"

#include <cstdint>

namespace zeq
{

class RenderContext;

// The per-voice state every oscillator renders with. A voice gets a clone of the oscillator's
// prototype state in its own arena when it starts; the oscillator base marks it active, start
// pending and pitch dirty and stores the note. Subclasses add their fields and supply trigger
// (the note-on) and clone.
class OscillatorState : public ProcessingElementState
{
public:
    explicit OscillatorState(Element* owner) noexcept : ProcessingElementState(owner) {}
    OscillatorState(const OscillatorState& other) noexcept = default;
    ~OscillatorState() override;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override = 0;
    // The note-on of a voice, on the audio thread before its first render.
    virtual void trigger(RenderContext& context) = 0;
    // The voice's note was released; nothing in the base.
    virtual void onVoiceEnd(RenderContext& context);
    // The oscillator has nothing more to play: once every oscillator of a voice is finished the
    // voice ends.
    virtual void setFinished();
    virtual bool isActive() const;

    bool isFinished() const noexcept { return finished != 0; }

    void restartValuesFrom(const OscillatorState& other) noexcept
    {
        ProcessingElementState::restartValuesFrom(other);
        noteNumber = other.noteNumber;
        pitchOffset = other.pitchOffset;
        gain = other.gain;
        volume = other.volume;
        pitch = other.pitch;
        lastTuningReference = other.lastTuningReference;
        active = other.active;
        startPending = other.startPending;
        pitchDirty = other.pitchDirty;
        finished = other.finished;
    }

    float noteNumber = 60.0f;
    float pitchOffset = 0.0f; // the oscillator's pitch offset at the last pitch update
    float gain = 1.0f;        // "Gain"
    float volume = 1.0f;      // "Volume", for subclasses that scale their output by it
    float pitch = 0.0f;       // "Pitch", semitones
    float lastTuningReference = 440.0f;
    std::uint8_t active = 0;
    std::uint8_t startPending = 0;
    std::uint8_t pitchDirty = 0;
    std::uint8_t finished = 0;
};

} // namespace zeq
