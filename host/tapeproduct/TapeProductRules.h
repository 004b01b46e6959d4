#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace zeq
{

// Latency in samples of a product whose dry path waits for its tape: 0.06 s (0.01 s in
// low-latency mode) at the rate, rounded to single precision, then truncated. None for a rate
// not above 0.
std::optional<int> tapeLatencySamples(double sampleRate, bool lowLatency) noexcept;

// Mono to mono, mono to stereo and stereo to stereo; the standalone build takes any output
// equal to its input, or any output with no input.
bool isTapeLayoutSupported(const juce::AudioProcessor::BusesLayout& layout, bool standalone);

// Clears the output channels the input does not cover and, from a mono input, copies channel 0
// into channel 1.
void fillUncoveredChannels(float* const* channels, int inputs, int outputs, int frames) noexcept;

} // namespace zeq
