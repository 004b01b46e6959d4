#pragma once

#include "engine/samples/SampleLoop.h"

#include <cstdint>

namespace zeq
{

// A walk through the blocks of a sample in play order: the range played (end exclusive), its
// direction and the loop it follows.
struct BlockWalk
{
    // The block play starts in: the one holding start, or in reverse the one holding the last
    // frame before end.
    uint64_t first(uint64_t blockLength) const noexcept;
    // The start frame of the block that follows the one at startFrame (a multiple of blockLength);
    // forward is the direction in which blocks are asked for, turned by an alternating loop at each
    // loop point. False, with startFrame unchanged, when play ends in that block; a loop always has
    // a next block.
    bool next(uint64_t& startFrame, uint64_t blockLength, bool& forward) const noexcept;

    uint64_t start = 0;
    uint64_t end = 0;
    bool reverse = false;
    bool loop = false;
    bool alternating = false; // otherwise the loop jumps from its end back to its start
    uint64_t loopStart = 0;
    uint64_t loopEnd = 0;
};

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

    // The loop is played: it is on, not of the stored-only kind, and holds at least one frame.
    bool loopIsPlayed() const noexcept
    {
        return hasLoop && loop.mode != SampleLoop::notPlayed && loop.end > loop.start;
    }

    // The start frame of the block that follows, in play order, the block of blockLength frames at
    // startFrame (a multiple of blockLength). forward is the direction in which blocks are asked
    // for; an alternating loop turns it at each loop point. False, with startFrame unchanged, when
    // play ends in that block; a played loop always has a next block.
    bool nextBlockPosition(uint64_t& startFrame, uint64_t blockLength, bool& forward) const noexcept;
    // The block play starts in: the one holding Start, or in reverse the one holding the last frame
    // before Stop.
    uint64_t firstBlockPosition(uint64_t blockLength) const noexcept;

    // The walk of nextBlockPosition and firstBlockPosition.
    BlockWalk playedBlocks() const noexcept;
    // The blocks of every frame that a sample voice reads over a sample of the given length, as a
    // voice plays these options: the frames it plays, and the one before and the two after them
    // that its interpolation reads too. The voice ignores the loop in reverse, and a loop it
    // cannot play (of another type, or not inside the sample), and one it starts past. from is the
    // position the voice starts at; a negative one is Start, or in reverse Stop.
    BlockWalk voiceReadBlocks(uint64_t frames, double from = -1.0) const noexcept;

    uint32_t start = 0;
    uint32_t end = 0;           // exclusive
    uint32_t playDirection = 0; // 0 forward, 1 reverse
    // 1: the loop keeps running after the note is released; 0: it is left at the release.
    uint32_t playRelease = 1;
    bool hasLoop = false;
    SampleLoop loop;
};

} // namespace zeq
