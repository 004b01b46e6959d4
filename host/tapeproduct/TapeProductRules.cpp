/*
 * Stateless rules for latency, bus layouts and channel filling, which the plug-in object calls
 * with its current values.
 */
#include "host/tapeproduct/TapeProductRules.h"

#include "engine/tapeprocessor/TapeConstants.h"

#include <cstring>

namespace zeq
{

std::optional<int> tapeLatencySamples(double sampleRate, bool lowLatency) noexcept
{
    // Written as a negation so that NaN is turned away too.
    if (!(sampleRate > 0.0))
        return std::nullopt;
    // 0.06 as its single-precision value, so 44.1 kHz gives 2646 as hosts expect; 0.01 as the
    // double.
    const double seconds = lowLatency ? 0.01 : double(tapeNormalBaseDelay);
    // At 44100 the normal product is about 2645.99994: truncated directly it would give 2645, but
    // rounding to float first makes it 2646.
    return int(float(sampleRate * seconds));
}

bool isTapeLayoutSupported(const juce::AudioProcessor::BusesLayout& layout, bool standalone)
{
    const auto in =
        layout.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layout.getMainInputChannelSet();
    const auto out =
        layout.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layout.getMainOutputChannelSet();
    if (standalone)
        return out == in || in.isDisabled();
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    return (in == mono && (out == mono || out == stereo)) || (in == stereo && out == stereo);
}

void fillUncoveredChannels(float* const* channels, int inputs, int outputs, int frames) noexcept
{
    // Past this point outputs is at least 1, and at least 2 for a mono input, so channel 1 exists
    // for the copy below.
    if (inputs >= outputs || frames <= 0)
        return;
    // A negative input count is treated as none, which clears all outputs.
    for (int c = inputs < 0 ? 0 : inputs; c < outputs; ++c)
        std::memset(channels[c], 0, size_t(frames) * sizeof(float));
    if (inputs == 1)
        std::memcpy(channels[1], channels[0], size_t(frames) * sizeof(float));
}

} // namespace zeq
