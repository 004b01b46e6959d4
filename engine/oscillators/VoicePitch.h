#pragma once

#include "engine/synth/Oscillator.h"
#include "utils/render/RenderContext.h"

#include <cmath>

namespace zeq
{

// The pitch arithmetic the synthesis oscillators share, in single precision as they compute it.

// The key a voice plays: the note's distance from BaseNote scaled by NoteTracking, around key
// 60, plus the voice's Pitch and the oscillator's pitch offset. pitch is what the oscillator base
// passes to setPitch: the note number plus Pitch. NoteTracking scales only the note's distance.
inline float voiceKey(const Oscillator& oscillator, const OscillatorState& state, float pitch)
{
    const float p = state.pitch;
    return (pitch - static_cast<float>(oscillator.getBaseNote()) - p) * oscillator.getNoteTracking() + 60.0f +
           p + oscillator.getPitchOffset();
}

// The equal-tempered frequency of a key with A at 440 Hz (key 69).
inline float keyFrequency(float key)
{
    return 440.0f * std::exp2((key - 69.0f) * 0.083333336f);
}

// 12 log2(reference / 440): the tuning reference in semitones from 440 Hz, exactly 0 at 440 Hz (and
// for no reference).
inline float tuningSemitones(float reference)
{
    if (reference == 440.0f || !(reference > 0.0f))
        return 0.0f;
    return 12.0f * std::log2(reference / 440.0f);
}

// The render context's tuning reference as a factor of 440 Hz.
inline float tuningFactor(const RenderContext& context)
{
    return context.getTuningReference() * 0.0022727272f;
}

// The element's sample rate; an element not prepared yet counts as running at 44.1 kHz, so
// that no increment divides by zero.
inline float preparedSampleRate(const Element& element)
{
    const float rate = element.getSampleRate();
    return rate > 0.0f ? rate : 44100.0f;
}

} // namespace zeq
