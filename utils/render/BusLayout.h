#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace zeq
{

// The host-side channel set for a bus layout code: exactly the speaker positions of the code's
// arrangement. Codes without one (0, 9 to 11, above 14) give the disabled set, so they match only
// a bus the host leaves disabled.
juce::AudioChannelSet channelSetForLayout(std::uint32_t code);

} // namespace zeq
