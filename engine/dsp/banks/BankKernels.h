#pragma once

// Kernels of the oscillator and resonator banks, one set per SIMD level. They see the banks'
// arrays only through these plain views, so the forms compiled for wider instruction sets share
// no inline code with the rest of the program.

#include <cstdint>

namespace zeq
{

struct OscillatorLanes
{
    float* current;
    float* previous;
    const float* coefficient;
    float* gain;
    const float* gainStep;
    std::uint32_t count;
};

struct ResonatorLanes
{
    float* state1;
    float* state2;
    const float* b0;
    const float* b1;
    const float* b2;
    const float* a1;
    const float* a2;
    std::uint32_t count;
};

// Write `frames` output samples (the output is overwritten).
using OscillatorKernel = void (*)(const OscillatorLanes& lanes, float* output, std::uint32_t frames);
// Put `count` recursions back on their phases: current = cos(phase) with the phase held in single
// precision, previous = cos(phase - 2 pi frequency). Both cosines are taken in double precision and
// rounded once.
using OscillatorRestartKernel = void (*)(const double* phase, const double* frequency, float* current,
                                         float* previous, std::uint32_t count);
// Filter `frames` samples in place.
using ResonatorKernel = void (*)(const ResonatorLanes& lanes, float* buffer, std::uint32_t frames);

namespace bankkernels
{

// Four partials per step into two partial sums.
void oscillatorSteadyGeneric(const OscillatorLanes& lanes, float* output, std::uint32_t frames);
void oscillatorGlideGeneric(const OscillatorLanes& lanes, float* output, std::uint32_t frames);
// Four partials per SSE vector.
void oscillatorSteadySse(const OscillatorLanes& lanes, float* output, std::uint32_t frames);
void oscillatorGlideSse(const OscillatorLanes& lanes, float* output, std::uint32_t frames);
// Eight partials per AVX vector, four frames per pass over the partials.
void oscillatorSteadyAvx(const OscillatorLanes& lanes, float* output, std::uint32_t frames);
void oscillatorGlideAvx(const OscillatorLanes& lanes, float* output, std::uint32_t frames);

void oscillatorRestartGeneric(const double* phase, const double* frequency, float* current, float* previous,
                              std::uint32_t count);
void oscillatorRestartSse(const double* phase, const double* frequency, float* current, float* previous,
                          std::uint32_t count);
void oscillatorRestartAvx(const double* phase, const double* frequency, float* current, float* previous,
                          std::uint32_t count);

void resonatorGeneric(const ResonatorLanes& lanes, float* buffer, std::uint32_t frames);
void resonatorAvx(const ResonatorLanes& lanes, float* buffer, std::uint32_t frames);

} // namespace bankkernels

} // namespace zeq
