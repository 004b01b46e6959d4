/*
 * Checks the values that comb, allpass and delay-line objects hold after construction and after
 * their setters, without running a reverb loop. The comb and allpass work on memory lent to them
 * through setBuffers, so the tests own the vectors and look into them after mute. The delay lines
 * own their storage, sized by the first constructor argument. The drive test goes one step further
 * and puts single values through the shaping curve.
 */
#include "engine/dsp/delays/DelayLineRecords.h"
#include "engine/dsp/delays/ReverbUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace zeq
{
namespace
{

TEST(ReverbUnits, NewUnitsStartEmpty)
{
    const ReverbComb comb;
    EXPECT_EQ(comb.filterStoreLeft, 0.0f);
    EXPECT_EQ(comb.filterStoreRight, 0.0f);
    EXPECT_EQ(comb.buffers.indexLeft, 0);
    EXPECT_EQ(comb.buffers.indexRight, 0);
    const ReverbAllpass allpass;
    EXPECT_EQ(allpass.buffers.indexLeft, 0);
    EXPECT_EQ(allpass.buffers.indexRight, 0);
}

TEST(ReverbUnits, MuteClearsTheBuffersOnly)
{
    // The two sides differ in length, content and position, so using one side's length or index
    // for the other would show. 40 is the last valid index of 41 samples.
    std::vector<float> left(37, 0.5f), right(41, -0.25f);
    ReverbComb comb;
    comb.setBuffers(left.data(), right.data(), 37, 41);
    comb.buffers.indexLeft = 12;
    comb.buffers.indexRight = 40;
    comb.mute();
    for (float v : left)
        EXPECT_EQ(v, 0.0f);
    for (float v : right)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(comb.buffers.lengthLeft, 37);
    EXPECT_EQ(comb.buffers.lengthRight, 41);
    EXPECT_EQ(comb.buffers.indexLeft, 12);
    EXPECT_EQ(comb.buffers.indexRight, 40);

    std::vector<float> a(5, 1.0f), b(7, 1.0f);
    ReverbAllpass allpass;
    allpass.setBuffers(a.data(), b.data(), 5, 7);
    allpass.buffers.indexRight = 3;
    allpass.mute();
    EXPECT_EQ(a, std::vector<float>(5, 0.0f));
    EXPECT_EQ(b, std::vector<float>(7, 0.0f));
    EXPECT_EQ(allpass.buffers.indexRight, 3);
}

TEST(ReverbUnits, DampAndFeedback)
{
    ReverbComb comb;
    comb.setDamp(0.2f);
    comb.setFeedback(0.84f);
    EXPECT_EQ(comb.getDamp(), 0.2f);
    // setDamp must also refresh the complement: 1 - 0.2f rounds to exactly 0.8f, so the comparison
    // can be exact.
    EXPECT_EQ(comb.damp2, 0.8f);
    EXPECT_EQ(comb.getFeedback(), 0.84f);
    ReverbAllpass allpass;
    allpass.setFeedback(0.5f);
    EXPECT_EQ(allpass.getFeedback(), 0.5f);
}

TEST(DelayLineRecords, CapacityAndLengthAreIndependent)
{
    const SimpleDelayLine empty(0, 0);
    EXPECT_TRUE(empty.buffer.empty());
    EXPECT_EQ(empty.capacity, 0);

    const SimpleDelayLine line(4800, 1200);
    EXPECT_EQ(line.buffer.size(), 4800u);
    EXPECT_EQ(line.capacity, 4800);
    EXPECT_EQ(line.length, 1200);
    EXPECT_EQ(line.position, 0);
    for (float v : line.buffer)
        ASSERT_EQ(v, 0.0f);

    // A negative capacity must end as an empty buffer; converted straight to an unsigned size it
    // would ask for a huge allocation.
    const SimpleDelayLine negative(-5, 3);
    EXPECT_TRUE(negative.buffer.empty());
}

TEST(DelayLineRecords, FilteredLinesCarryTheirFilter)
{
    const FilteredDelayLine filtered(100, 50);
    EXPECT_EQ(filtered.buffer.size(), 100u);
    EXPECT_EQ(filtered.filter.lowPass.channels, 1);

    // Each channel has its own 64-sample buffer, while one position serves them both.
    const PingPongDelayLine pingPong(64, 10, 2);
    ASSERT_EQ(pingPong.buffers.size(), 2u);
    EXPECT_EQ(pingPong.buffers[1].size(), 64u);
    EXPECT_EQ(pingPong.channels, 2);
    EXPECT_EQ(pingPong.filter.lowPass.channels, 2);
    EXPECT_EQ(pingPong.position, 0);

    // Owners delete through the base.
    std::shared_ptr<SimpleDelayLine> held = std::make_shared<DrivenFilteredDelayLine>(16, 8);
    EXPECT_EQ(held->capacity, 16);
}

TEST(DelayLineRecords, DriveShape)
{
    DrivenFilteredDelayLine line(8, 8);
    EXPECT_EQ(line.drive, 0.0f);
    EXPECT_EQ(line.driveShape, 0.0f);
    EXPECT_EQ(line.scaledDrive, 0.0f);
    EXPECT_FALSE(line.driveBypass);
    EXPECT_EQ(line.shape(0.3f), 0.3f); // no drive: k = 0

    line.setDrive(-1.0f);
    EXPECT_FLOAT_EQ(line.drive, 1.0f);
    EXPECT_FLOAT_EQ(line.scaledDrive, 0.95f);
    // 38 is 2 * 0.95 / (1 - 0.95). The curve is (1 + k)x / (1 + k|x|), so 1 stays 1 and 0.5
    // becomes 19.5 / 20 = 0.975, with the sign kept.
    EXPECT_NEAR(line.driveShape, 38.0f, 1e-3f);
    EXPECT_NEAR(line.shape(1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(line.shape(0.5f), 0.5f * 39.0f / 20.0f, 1e-4f);
    EXPECT_NEAR(line.shape(-0.5f), -0.5f * 39.0f / 20.0f, 1e-4f);

    line.setDrive(0.5f);
    EXPECT_FLOAT_EQ(line.drive, static_cast<float>(std::sin(0.25 * 3.141592653589793)));
    // The drive is still set here, so only the bypass flag can leave 0.7 unchanged.
    line.driveBypass = true;
    EXPECT_EQ(line.shape(0.7f), 0.7f);
}

} // namespace
} // namespace zeq
