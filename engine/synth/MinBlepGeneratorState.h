#pragma once

#include "utils/platform/Random.h"

#include <cstdint>

namespace zeq
{

// One hard-sync point a master generator records: the first sample after its phase wrapped
// (counted from the start of the rendered buffer, 1..frames, where frames is the next buffer's
// first) and the fraction of a sample that had passed since the wrap at that sample.
struct MinBlepSyncPoint
{
    std::uint32_t frame = 0;
    float fraction = 0.0f;
};

// Where a master leaves its wraps for the synced generators rendered after it; room is fixed by
// the owner (wraps beyond it are not recorded).
struct MinBlepSyncList
{
    MinBlepSyncPoint* points = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t count = 0;
};

// The voice record of one band-limited generator: saw (1), square (2), triangle (3), sine (4),
// noise (5) and pulse (6). The steps of saw, square and pulse are corrected with the minBLEP
// table over 32 samples; the naive wave runs 2 samples late so that the step's leading taps fall
// before it (the output is the band-limited wave, 2 samples late). Triangle is the band-limited
// square through a leaky integrator, sine is computed directly, noise is white.
// Frequency: base x 2^((coarse + pitch offset) / 12 + octave + fine / 1200).
struct MinBlepGeneratorState
{
    enum Waveform : std::int32_t
    {
        Saw = 1,
        Square = 2,
        Triangle = 3,
        Sine = 4,
        Noise = 5,
        Pulse = 6
    };

    static constexpr int correctionLength = 32;

    // Every field to its start value (waveform sine, pulse width 0.5, 440 Hz, 44.1 kHz).
    static void initVoice(MinBlepGeneratorState& record, bool master) noexcept;
    // Clears the buffers, sets the phase to the start phase and draws two new random values.
    static void resetVoice(MinBlepGeneratorState& record) noexcept;
    static void prepare(MinBlepGeneratorState& record, float sampleRate) noexcept;
    // Overwrites frames samples of buffer. A master empties the sync list and records its wraps;
    // a synced generator that is not the master restarts its phase at the list's points.
    static void render(MinBlepGeneratorState& record, float* buffer, std::uint32_t frames,
                       MinBlepSyncList* sync) noexcept;
    // Phase advance per sample at the record's settings.
    static float increment(const MinBlepGeneratorState& record) noexcept;

    bool master = false;
    float phase = 0.0f; // 0..1
    float pulseWidth = 0.5f;
    bool inverted = false;
    std::int32_t octave = 0;
    std::int32_t coarseTune = 0;
    float fineTune = 0.0f; // cents
    float baseFrequency = 440.0f;
    float pitchOffset = 0.0f; // semitones
    std::int32_t waveform = Sine;
    bool sync = false;
    float startPhase = 0.0f;
    float sampleRate = 44100.0f;
    float correction[correctionLength] = {};
    float delay[2] = {};
    std::int32_t random[2] = {};
    std::uint32_t correctionPosition = 0;
    float integrator = 0.0f; // the triangle's
    Rand15 noise;
};

} // namespace zeq
