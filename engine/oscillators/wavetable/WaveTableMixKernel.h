#pragma once

// The inner loop of a wavetable voice in its plainest and commonest form: every unison copy reads
// one level of one frame (no level or frame blend, no phase modulation, one bend amount for the
// span), and the copies are summed into one or two channels as they are read, with no buffer per
// copy in between. The scalar and the plain AVX2 form give the same bits as the general per-copy
// path: the same operations in the same order, no fused multiply-add. The AVX2 form with fused
// multiply-add, which processors that have it run, rounds the bend, the interpolation and the
// stereo sums differently, within a few units in the last place.

#include "engine/oscillators/wavetable/PhaseDistortion.h"

#include <cstdint>

namespace zeq::wavetablemix
{

// One copy for one span.
struct Copy
{
    // The level read, guards included; null when the table has no such level (the copy is silent).
    const float* level = nullptr;
    // Positions in the level: its floats without the guards.
    std::int32_t length = 0;
    // The phase at the span's first frame and the increment per frame.
    float phase = 0.0f;
    float increment = 0.0f;
    // Gains into the left and right channel (stereo only).
    float left = 0.0f;
    float right = 0.0f;
};

struct Span
{
    const Copy* copies = nullptr;
    std::uint32_t count = 0;
    // Every copy's ramp is bent through the segments; false: the phases are read as they are.
    bool bend = false;
    PhaseBendSegments segments;
    // Stereo: both channels are written, each the sum of the copies at their gains. Mono (right
    // null): the plain sum, scaled by monoGain when there is more than one copy.
    float* left = nullptr;
    float* right = nullptr;
    float monoGain = 1.0f;
};

// Writes frames of every channel of the span (overwriting what was there).
using MixFunction = void (*)(const Span& span, std::uint32_t frames);

void mixScalar(const Span& span, std::uint32_t frames);

namespace avx2
{
void mix(const Span& span, std::uint32_t frames);
}

namespace avx2fma
{
void mix(const Span& span, std::uint32_t frames);
}

// The form of the engine's active SIMD level (at AVX2, the fused one where the processor has it).
MixFunction activeMix() noexcept;

} // namespace zeq::wavetablemix
