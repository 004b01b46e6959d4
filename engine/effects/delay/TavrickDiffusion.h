#pragma once

#include "engine/dsp/delays/NestedTapLine.h"

#include <cstdint>

namespace zeq
{

// The diffusion stage of the Tavrick loop: a nested tap line per channel whose 16 intervals are
// drawn from a fixed-seed generator (seed 1 + channel), so a given spread always gives the same
// pattern, and the two channels differ. The gains grow along the pattern.
namespace tavrickdiffusion
{

// The pattern length in samples for a spread in ms.
std::uint32_t patternLength(double spreadMs, double sampleRate) noexcept;
// History samples: a power of two above the longest pattern (100 ms) and its rounding.
std::size_t historySize(double sampleRate) noexcept;
// Stores the channel's pattern in the line's taps, without asking for the change.
void computeTaps(NestedTapLine& line, int channel, double spreadMs, double amount, double sampleRate) noexcept;
// The taps, then the change to them.
void retune(NestedTapLine& line, int channel, double spreadMs, double amount, double sampleRate);

} // namespace tavrickdiffusion

} // namespace zeq
