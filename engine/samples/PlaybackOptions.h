#pragma once

#include "engine/samples/SampleLoop.h"

#include <cstdint>

namespace zeq
{

// The playback range and loop of a sample (also what a sample oscillator saves as its
// "PlaybackOptions").
struct PlaybackOptions
{
    PlaybackOptions() = default;
    PlaybackOptions(uint32_t s, uint32_t e) : start(s), end(e) {}

    // Moves the positions after count frames were inserted at, or removed from, position;
    // newLength is the frame count after the edit.
    void shiftPositions(uint32_t position, uint32_t count, bool inserted, uint32_t newLength);

    // Brings the range and the loop inside a sample of the given length.
    void clampTo(uint32_t frames);

    uint32_t start = 0;
    uint32_t end = 0;           // exclusive
    uint32_t playDirection = 0; // 0 forward, 1 reverse
    // 1: the loop keeps running after the note is released; 0: it is left at the release.
    uint32_t playRelease = 1;
    bool hasLoop = false;
    SampleLoop loop;
};

} // namespace zeq
