#pragma once

#include <cstdint>

namespace zeq
{

// The fixed responses of the rotary-speaker models, authored by tools/rotary/make_rotary_responses.py:
// each FIR set is one continuous response sampled at six rates without renormalisation (its gain
// grows with the rate), and the cabinet response is one table at 44.1 kHz.
enum class RotaryResponse : int
{
    HornA = 0,
    HornB = 1,
    HornC = 2,
    DrumA = 3
};

inline constexpr int rotaryResponseCount = 4;
inline constexpr int rotaryResponseRateCount = 6;
inline constexpr std::uint32_t rotaryCabinetResponseLength = 4778;
inline constexpr float rotaryCabinetResponseRate = 44100.0f;

struct RotaryResponseTaps
{
    int sampleRate;
    std::uint32_t count;
    const float* taps;
};

// Rows in the order 44100, 48000, 88200, 96000, 176400, 192000.
extern const RotaryResponseTaps rotaryResponseTable[rotaryResponseCount][rotaryResponseRateCount];
extern const float* const rotaryCabinetResponse;

// The taps of a response at a rate of the table ({rate, 0, null} at any other rate).
RotaryResponseTaps rotaryResponseTaps(RotaryResponse response, int sampleRate) noexcept;

} // namespace zeq
