#pragma once

#include "engine/synth/HandleSamplePlaybackOptions.h"

#include <cstdint>

namespace zeq
{

// Where a voice of a sample oscillator plays and what it does next: the read position, the
// increment (negative while moving backward), the output frames until the next playback event
// (end, loop start, loop end, crossfade start) and the loop phase.
struct PlaybackCursor
{
    double position = 0.0;
    double increment = 0.0;
    double framesToEvent = 0.0;
    bool inCrossfade = false;
    bool inLoop = false;
    bool released = false;
};

// The playback options as a voice may follow them over a sample of a given length. Values no
// option defines play as the defaults (forward, keep looping, no loop), and a loop that holds no
// frame or reaches past the sample plays as no loop: every position a voice then reads lies
// between the guard frames.
struct PlaybackGeometry
{
    static PlaybackGeometry of(const SamplePlaybackOptions& options, std::uint32_t frames) noexcept;

    // The loop's span and the effective crossfade length of the loop region.
    std::uint32_t loopLength() const noexcept { return loopEnd - loopStart; }
    std::uint32_t fadeStart() const noexcept { return loopEnd - fadeLength; }

    std::uint32_t frames = 0;
    std::uint32_t start = 0;
    std::uint32_t stop = 0;
    bool reverse = false;
    bool looping = false;
    bool alternating = false;     // forward-backward
    bool leavesOnRelease = false; // playRelease 0
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;
    // Above 0 only when the loop crossfades and its tables hold that many gains.
    std::uint32_t fadeLength = 0;
    const float* fadeIn = nullptr;
    const float* fadeOut = nullptr;
};

// Stop as a frame of a sample of the given length: a value below 1 counts from the end, and
// one still below 1, or beyond the end, is the end.
std::uint32_t effectiveStop(std::int32_t stop, std::uint32_t frames) noexcept;

// Sets the cursor's framesToEvent and, at a turn of the loop, its position and increment.
// Returns false when the voice has nothing more to play (framesToEvent is then 0).
bool scheduleNextEvent(const PlaybackGeometry& geometry, PlaybackCursor& cursor) noexcept;

// A new speed keeps the pending event at the same position of the sample: framesToEvent is
// rescaled by |old / new| and the increment keeps its direction.
void changeSpeed(PlaybackCursor& cursor, double speed) noexcept;

} // namespace zeq
