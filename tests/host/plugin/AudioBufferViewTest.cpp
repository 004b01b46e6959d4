/*
 * Checks a view that offers one audio block both as an array per channel and as interleaved
 * frames, starting from whichever the caller set. Asking for the other form converts the samples;
 * the get calls also make their form the current one, so writes through it reach the caller's
 * memory only when the first form is asked for again. The read calls leave the source as it was.
 */
#include "host/plugin/AudioBufferView.h"

#include <gtest/gtest.h>

#include <vector>

using zeq::AudioBufferView;

TEST(AudioBufferView, PlanarViewConvertsToInterleavedAndBack)
{
    std::vector<float> l = {1, 2, 3}, r = {10, 20, 30};
    float* ch[] = {l.data(), r.data()};
    AudioBufferView v;
    v.setChannels(2, 3, ch);
    EXPECT_TRUE(v.hasPlanar());
    EXPECT_FALSE(v.hasInterleaved());
    EXPECT_FALSE(v.isInterleavedCurrent());
    EXPECT_EQ(v.readChannelPointers()[1][2], 30.0f);

    float* inter = v.getInterleaved();
    EXPECT_EQ(std::vector<float>(inter, inter + 6), (std::vector<float>{1, 10, 2, 20, 3, 30}));
    EXPECT_TRUE(v.isInterleavedCurrent());
    EXPECT_TRUE(v.hasInterleaved() && v.hasPlanar());
    // Index 5 is frame 2 of channel 1 (2 * 2 + 1), so the value shows up in r[2] once the channels
    // are fetched.
    inter[5] = -3.0f; // write through the interleaved copy
    float* const* back = v.getChannelPointers();
    EXPECT_EQ(back[0], l.data());
    EXPECT_EQ(r[2], -3.0f);
    EXPECT_FALSE(v.isInterleavedCurrent());
}

TEST(AudioBufferView, InterleavedViewSplitsAndJoins)
{
    std::vector<float> block = {1, 10, 2, 20};
    AudioBufferView v;
    v.setInterleaved(2, 2, block.data());
    EXPECT_TRUE(v.isInterleavedCurrent());
    EXPECT_EQ(v.readInterleaved(), block.data());
    float* const* ch = v.getChannelPointers();
    EXPECT_EQ(ch[1][1], 20.0f);
    EXPECT_FALSE(v.isInterleavedCurrent());
    ch[0][1] = 7.0f;
    // Joining writes into the caller's own block: channel 0, frame 1 is index 2, where 7 replaces
    // 2.
    EXPECT_EQ(v.getInterleaved(), block.data());
    EXPECT_EQ(block, (std::vector<float>{1, 10, 7, 20}));
    EXPECT_TRUE(v.isInterleavedCurrent());
}

TEST(AudioBufferView, ReadingConvertsOnceAndLeavesSource)
{
    std::vector<float> a = {1, 2};
    float* ch[] = {a.data()};
    AudioBufferView v;
    v.setChannels(1, 2, ch);
    const float* inter = v.readInterleaved();
    EXPECT_EQ(inter[1], 2.0f);
    // Even a single channel, whose samples are in the same order in both forms, gets separate
    // storage.
    EXPECT_NE(inter, a.data());
    EXPECT_EQ(v.readInterleaved(), inter);
    EXPECT_EQ(v.readChannelPointers()[0], a.data());
}

TEST(AudioBufferView, EmptyOutputBlockStillHasStorage)
{
    float dummy = 0.0f;
    float* ch[] = {&dummy, &dummy};
    AudioBufferView v;
    v.setChannels(2, 0, ch, true);
    EXPECT_NE(v.getInterleaved(), nullptr);
    EXPECT_EQ(v.getFrames(), 0u);
    EXPECT_EQ(v.getChannelCount(), 2u);
}
