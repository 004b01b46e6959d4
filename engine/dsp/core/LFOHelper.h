#pragma once

#include <cstdint>

namespace zeq
{

// Points per cycle of the shared wave tables (each has one guard point after them).
constexpr int kWaveTableSize = 256;
constexpr int kWaveTableCount = 6;

// The six shared wave tables: 0 sine, 1 square, 2 triangle, 3 rising saw, 4 falling saw, 5 soft square.
extern float* const waveTables[kWaveTableCount];

// Fills the shared tables; run once at load by a static initialiser (repeating it is harmless).
void initWaveTables();

// LFO phase in 32-bit fixed point (2^32 = one cycle) reading a 257-point wave table.
struct LFOHelper
{
    LFOHelper();

    void setSampleRate(float rate);
    void setCustomTable(const float* customTable)
    {
        table = customTable;
        waveform = 6;
    }
    const float* getTable() const { return table; }

    // Sets frequency and increment together.
    void setFrequency(float hz);

    // Reads at phase + phaseOffset and advances the phase by one increment.
    float next()
    {
        const float value = valueAt(phase + phaseOffset);
        phase += increment;
        return value;
    }

    float valueAt(std::uint32_t p) const
    {
        const std::uint32_t i = p >> 24;
        const float t = static_cast<float>(p & 0xFFFFFFu) * (1.0f / 16777216.0f);
        return (1.0f - t) * table[i] + t * table[i + 1];
    }

    // A skipped block still moves the phase.
    void skip(std::uint32_t count) { phase += count * increment; }

    const float* table;
    int waveform = 0;
    float sampleRate = 44100.0f;
    float frequency = 1.0f;
    std::uint32_t phase = 0;
    std::uint32_t increment = 97391;
    std::uint32_t phaseOffset = 0;
};

} // namespace zeq
