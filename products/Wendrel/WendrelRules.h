#pragma once

#include "engine/wendrel/WendrelParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace zeq
{

// Hosts address the exported parameters by position: the element's
// "SyncToHost" first, then the flanger's 44 parameters in this fixed order.
inline constexpr std::size_t wendrelExportCount = 45;
const std::array<WendrelParam, wendrelExportCount - 1>& wendrelExportOrder() noexcept;
// Registry names in host order.
const char* wendrelExportName(std::size_t index) noexcept;

// Latency in samples: 0.06 s (0.01 s in low-latency mode) at the rate,
// rounded to single precision, then truncated. None for a rate not above 0.
std::optional<int> wendrelLatencySamples(double sampleRate, bool lowLatency) noexcept;

// Mono to mono, mono to stereo and stereo to stereo; the standalone build
// takes any output equal to its input, or any output with no input.
bool isWendrelLayoutSupported(const juce::AudioProcessor::BusesLayout& layout, bool standalone);

// Clears the output channels the input does not cover and, from a mono
// input, copies channel 0 into channel 1.
void fillUncoveredChannels(float* const* channels, int inputs, int outputs, int frames) noexcept;

} // namespace zeq
