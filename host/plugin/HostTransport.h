#pragma once

#include "utils/render/TransportInfo.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace zeq
{

// Turns the host's play head into the engine's transport block, and keeps
// what it needs to see jumps: the previous block's transport and where the
// song position should be at the next block.
class HostTransport
{
public:
    // Fills `transport` from `position` for a block of `frames` frames.
    // Without a position nothing changes and false is returned. Values the
    // host leaves out, or gives unusable (a tempo not above 0, a time
    // signature with a zero part), fall back to 120 BPM and 4/4.
    bool update(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, double sampleRate,
                bool offline, uint32_t frames, TransportInfo& transport);

    const TransportInfo& last() const noexcept { return last_; }
    double expectedSongPosition() const noexcept { return expectedSongPosition_; }

private:
    TransportInfo last_;
    double expectedSongPosition_ = 0.0;
};

} // namespace zeq
