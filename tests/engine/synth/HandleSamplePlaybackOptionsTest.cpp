/*
 * Walks the start frames of 512-frame blocks through a 2000-frame range, forwards and backwards,
 * with no loop, an alternating loop and a forward loop.
 */
#include "engine/synth/HandleSamplePlaybackOptions.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zeq;

// The blocks an oscillator's streams ask for follow its own playback options.
TEST(HandleSamplePlaybackOptions, NextBlockPositionFollowsTheOscillatorsOptions)
{
    HandleSamplePlaybackOptions oscillator;
    oscillator.playbackOptions = SamplePlaybackOptions(0, 2000);
    // nextBlockPosition moves frame in place and returns false at the end of the range. A loop has
    // no such end, so steps bounds the walk.
    const auto walk = [&](uint64_t first, bool forward, int steps)
    {
        std::vector<uint64_t> order{first};
        uint64_t frame = first;
        for (int k = 0; k < steps && oscillator.nextBlockPosition(frame, 512, forward); ++k)
            order.push_back(frame);
        return order;
    };
    EXPECT_EQ(walk(0, true, 10), (std::vector<uint64_t>{0, 512, 1024, 1536}));
    EXPECT_EQ(walk(1536, false, 10), (std::vector<uint64_t>{1536, 1024, 512, 0}));

    oscillator.playbackOptions.hasLoop = true;
    oscillator.playbackOptions.loop = SampleLoop(SampleLoop::alternating, 600, 1900);
    // Frame 600 lies in the block at 512 and frame 1900 in the one at 1536, so the walk turns at
    // those two and does not return to 0.
    EXPECT_EQ(walk(0, true, 8), (std::vector<uint64_t>{0, 512, 1024, 1536, 1024, 512, 1024, 1536, 1024}));
    oscillator.playbackOptions.loop.mode = SampleLoop::forward;
    EXPECT_EQ(walk(0, true, 6), (std::vector<uint64_t>{0, 512, 1024, 1536, 512, 1024, 1536}));
    // Backwards, a forward loop wraps from its first block, 512, to its last, 1536.
    EXPECT_EQ(walk(1536, false, 5), (std::vector<uint64_t>{1536, 1024, 512, 1536, 1024, 512}));
}
