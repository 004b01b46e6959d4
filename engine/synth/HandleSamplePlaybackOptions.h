#pragma once

#include "engine/samples/PlaybackOptions.h"

#include <cstdint>

namespace tinyxml2
{
class XMLElement;
}

namespace zeq
{

// The playback options of a sample oscillator: start, stop, direction, what the loop does at the
// note's release, whether it loops and the loop (the sample model's record).
using SamplePlaybackOptions = PlaybackOptions;

// Mix-in of the sample oscillators: their playback options and whether those follow the sample's
// own (then they are written only when forced).
//
// XML: the child "PlaybackOptions" with "Start", "Stop", "PlayDirection" and, when looping,
// "PlayRelease" and a child "Loop" ("Start", "End", "Type", and with a crossfade a child
// "CrossFade" with "X", "Y" and "Length").
class HandleSamplePlaybackOptions
{
public:
    HandleSamplePlaybackOptions() = default;
    virtual ~HandleSamplePlaybackOptions() = default;

    // Stops the oscillator streaming its sample; nothing in the base.
    virtual void disableStreaming();
    // Which of the options the oscillator plays by; the base plays only a loop.
    virtual bool followsStart() const { return false; }
    virtual bool followsStop() const { return false; }
    virtual bool followsLoop() const { return true; }
    virtual bool followsCrossfade() const { return false; }
    virtual bool followsDirection() const { return false; }
    virtual bool followsRelease() const { return false; }

    // The start frame of the block that follows the block at startFrame in play order, and the
    // direction of the blocks after it; false at the end of play (the sample model's rules).
    bool nextBlockPosition(uint64_t& startFrame, uint64_t blockLength, bool& forward) const noexcept
    {
        return playbackOptions.nextBlockPosition(startFrame, blockLength, forward);
    }

    void writePlaybackOptions(tinyxml2::XMLElement& node, bool force) const;
    // Without a "PlaybackOptions" child the options follow the sample again; with one they are
    // read from it (defaults for what it lacks).
    void readPlaybackOptions(const tinyxml2::XMLElement& node);

    SamplePlaybackOptions playbackOptions;
    bool followsSample = true;
};

} // namespace zeq
