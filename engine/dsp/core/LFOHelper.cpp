/*
 * Fills six shared one-cycle wave tables and turns an oscillator frequency into a fixed-point
 * phase step. A static initialiser runs initWaveTables at load, and LFOHelper objects read the
 * tables through waveTables. setFrequency goes through setSampleRate, which computes the increment
 * from the stored frequency and the rate.
 */
#include "engine/dsp/core/LFOHelper.h"

#include <cmath>

namespace zeq
{

namespace
{

float tableStorage[kWaveTableCount][kWaveTableSize + 1];

// Filled at load, before any element exists.
struct WaveTableInitialiser
{
    WaveTableInitialiser() { initWaveTables(); }
} waveTableInitialiser;

} // namespace

// Constant addresses, so these pointers are valid before any dynamic initialiser runs.
float* const waveTables[kWaveTableCount] = {tableStorage[0], tableStorage[1], tableStorage[2],
                                            tableStorage[3], tableStorage[4], tableStorage[5]};

void initWaveTables()
{
    const float twoPi = 6.2831855f;
    float* sine = tableStorage[0];
    for (int i = 0; i <= kWaveTableSize; ++i)
        sine[i] = std::sin(twoPi * static_cast<float>(i) / 256.0f);

    float* square = tableStorage[1];
    for (int i = 0; i < 128; ++i)
    {
        square[i] = 1.0f;
        square[128 + i] = -1.0f;
    }
    // The last step interpolates towards point 256; repeating the last value keeps the jump at the
    // cycle's end sharp.
    square[256] = -1.0f;

    float* triangle = tableStorage[2];
    for (int a = 0; a < 64; ++a)
    {
        // Four quarters of 64 points: 0 up to 63/64, 1 down to 1/64, 0 down to -63/64, -1 up to
        // -1/64.
        const float x = static_cast<float>(a);
        triangle[a] = x / 64.0f;
        triangle[64 + a] = (64.0f - x) / 64.0f;
        triangle[128 + a] = -x / 64.0f;
        triangle[192 + a] = (x - 64.0f) / 64.0f;
    }
    triangle[256] = triangle[0];

    float* rising = tableStorage[3];
    float* falling = tableStorage[4];
    for (int i = 0; i < kWaveTableSize; ++i)
    {
        rising[i] = static_cast<float>(2 * i) * (1.0f / 255.0f) - 1.0f;
        falling[i] = -rising[i];
    }
    rising[256] = rising[255];
    falling[256] = falling[255];

    float* soft = tableStorage[5];
    for (int i = 0; i < kWaveTableSize; ++i)
    {
        float sum = 0.0f;
        for (int k = 1; k <= 17; k += 2)
            sum += std::sin(twoPi * static_cast<float>(k * i) / 256.0f) * (1.0f / static_cast<float>(k));
        soft[i] = 0.8f * sum;
    }
    soft[256] = soft[255];
}

LFOHelper::LFOHelper() : table(waveTables[0]) {}

void LFOHelper::setSampleRate(float rate)
{
    sampleRate = rate;
    const float steps = frequency * 4294967296.0f / rate;
    // A rate of 0 (or a non-finite frequency) would make the conversion undefined: stop instead.
    if (!std::isfinite(steps) || std::fabs(steps) >= 9.2e18f)
    {
        increment = 0;
        return;
    }
    // 1 Hz at 44100 Hz gives 97391. The signed step lets a negative frequency wrap to a large
    // unsigned increment, which runs the phase backwards.
    increment = static_cast<std::uint32_t>(static_cast<std::int64_t>(steps));
}

void LFOHelper::setFrequency(float hz)
{
    frequency = hz;
    setSampleRate(sampleRate);
}

} // namespace zeq
