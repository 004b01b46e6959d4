/*
 * Checks how a processing element cuts a block into slices, moves between normal and silent
 * processing as its input falls quiet, takes its channel count from the bus, and honours bypass.
 * Most tests build a rig that joins one mono bus to a gain element with a chosen tail, push blocks
 * through it, and then read the records the element kept of its calls. Silent frames add up from
 * one block to the next, so the order and number of blocks in a test decide its outcome.
 */
#include "TestElements.h"

#include <gtest/gtest.h>

using namespace zeq;
using namespace zeq::test;

namespace
{

struct Rig
{
    // The tail is given in frames; -1 makes it endless, so such an element keeps processing
    // however long the input is silent.
    explicit Rig(std::int32_t tail, unsigned frames = 64) : bus(frames), element(0.5f, tail)
    {
        element.prepareTree(48000.0f, static_cast<int>(frames));
        element.setBus(0, &bus.bus);
    }
    // Sets the bus state anew before each render. The bypass test relies on sounding() keeping the
    // sample values that the test wrote beforehand.
    void block(bool sound, unsigned frames = 64)
    {
        if (sound)
            bus.sounding(frames);
        else
            bus.silent(frames);
        element.render(context, frames);
    }
    RenderContext context;
    MonoBus bus; // outlives the element
    GainElement element;
};

} // namespace

// With varying modulation a block is cut into slices of at most 32 frames, so 33 frames give one
// call of 32 and one of 1.
TEST(BasicProcessingElement, SlicesOf32WithAdvancedPointers)
{
    Rig rig(-1);
    rig.bus.sounding(33);
    ProcessingElementState& state = *rig.element.getProcessingSharedState();
    state.setFlag(ElementState::ModulationConstant, false);
    // Calling renderBlock directly passes in the very state whose flag was just cleared.
    rig.element.renderBlock(rig.context, 33, state);
    ASSERT_EQ(rig.element.calls.size(), 2u);
    EXPECT_EQ(rig.element.calls[0].frames, 32u);
    EXPECT_EQ(rig.element.calls[0].offset, 0);
    EXPECT_EQ(rig.element.calls[1].frames, 1u);
    EXPECT_EQ(rig.element.calls[1].offset, 32);
    EXPECT_EQ(rig.element.firstPointers[0], rig.bus.samples.data());
    // The sample pointer must move on with the offset, or the second slice would process the first
    // 32 samples again.
    EXPECT_EQ(rig.element.firstPointers[1], rig.bus.samples.data() + 32);
}

TEST(BasicProcessingElement, ZeroFramesCallsOnceWhenConstantAndNeverWhenVarying)
{
    Rig rig(-1);
    rig.block(true, 0);
    ASSERT_EQ(rig.element.calls.size(), 1u);
    EXPECT_EQ(rig.element.calls[0].frames, 0u);

    // The same holds in silent mode: a block of zero frames still makes one silent call.
    Rig silentRig(0);
    silentRig.block(false, 0);
    ASSERT_EQ(silentRig.element.silentCalls.size(), 1u);

    // The call made above must be forgotten first, or the emptiness check below could not show
    // that the varying path makes none.
    rig.element.calls.clear();
    ProcessingElementState& state = *rig.element.getProcessingSharedState();
    state.setFlag(ElementState::ModulationConstant, false);
    rig.element.renderBlock(rig.context, 0, state);
    EXPECT_TRUE(rig.element.calls.empty());
}

TEST(BasicProcessingElement, EndlessTailNeverGoesSilentAndClearsTheInput)
{
    Rig rig(-1);
    rig.bus.samples.assign(64, 0.25f);
    rig.bus.bus.flags = Bus::ClearOnAccess;
    for (int i = 0; i < 5; ++i)
        rig.block(false);
    EXPECT_EQ(rig.element.calls.size(), 5u);
    EXPECT_TRUE(rig.element.silentCalls.empty());
    EXPECT_TRUE(rig.element.sawSilent[0]);
    // The silent clear-on-access bus was zero-filled before processing and then counts as sounding.
    EXPECT_EQ(rig.bus.samples[10], 0.0f);
    EXPECT_FALSE(rig.bus.bus.isSilent());
    // Silent frames are counted even when the tail is endless; here the count reaches 320 without
    // ever ending normal processing.
    EXPECT_EQ(rig.element.getSilentFrames(), 5u * 64u);
}

// The count from before the block is compared with the tail, so with a tail of 100 two silent
// blocks of 64 are still processed and the third is not.
TEST(BasicProcessingElement, FiniteTailSwitchesToSilentProcessing)
{
    Rig rig(100);
    rig.block(true);
    EXPECT_EQ(rig.element.calls.size(), 1u);
    EXPECT_FALSE(rig.element.isSilentMode());
    rig.block(false); // 0 counted before: process
    rig.block(false); // 64 before: process
    EXPECT_EQ(rig.element.calls.size(), 3u);
    EXPECT_TRUE(rig.element.silentCalls.empty());
    rig.block(false); // 128 before: silent
    rig.block(false);
    EXPECT_EQ(rig.element.calls.size(), 3u);
    EXPECT_EQ(rig.element.silentCalls.size(), 2u);
    EXPECT_TRUE(rig.bus.bus.isSilent()); // silent processing leaves the bus alone
    // One answer serves the whole silent stretch; the element is not asked in every block.
    EXPECT_EQ(rig.element.tailQueries, 1);

    // A sounding block leaves silent mode at once and resets the count, so the next silent stretch
    // gets its full tail again.
    rig.block(true);
    EXPECT_EQ(rig.element.calls.size(), 4u);
    EXPECT_FALSE(rig.element.isSilentMode());
    EXPECT_EQ(rig.element.getSilentFrames(), 0u);
    rig.block(false);
    EXPECT_EQ(rig.element.tailQueries, 2); // asked again at the start of the stretch
    EXPECT_EQ(rig.element.calls.size(), 5u);
}

// Before anything has sounded there is no tail to play out, so even a tail of 1000 frames does not
// delay silent mode.
TEST(BasicProcessingElement, FreshElementWithFiniteTailStartsSilent)
{
    for (std::int32_t tail : {0, 1000})
    {
        Rig rig(tail);
        rig.block(false);
        EXPECT_TRUE(rig.element.calls.empty()) << tail;
        EXPECT_EQ(rig.element.silentCalls.size(), 1u) << tail;
    }
}

TEST(BasicProcessingElement, ZeroTailGoesSilentOnTheFirstSilentBlock)
{
    Rig rig(0);
    rig.block(true);
    rig.block(false);
    EXPECT_EQ(rig.element.calls.size(), 1u);
    EXPECT_EQ(rig.element.silentCalls.size(), 1u);
}

TEST(BasicProcessingElement, InvalidatedTailIsAskedAgain)
{
    Rig rig(0);
    rig.block(false);
    EXPECT_TRUE(rig.element.isSilentMode());
    // Changing the value alone has no effect, because the earlier answer stays in use until it is
    // invalidated.
    rig.element.tail = -1;
    rig.block(false);
    EXPECT_TRUE(rig.element.isSilentMode()); // not asked: still silent
    rig.element.invalidateTail();
    rig.block(false);
    EXPECT_FALSE(rig.element.isSilentMode());
    EXPECT_EQ(rig.element.calls.size(), 1u);

    // A counting element compares its count with the new value.
    Rig counting(1000);
    counting.block(true);
    counting.block(false);
    counting.block(false);
    EXPECT_FALSE(counting.element.isSilentMode());
    counting.element.tail = 100;
    counting.element.invalidateTail();
    counting.block(false); // 128 counted >= 100
    EXPECT_TRUE(counting.element.isSilentMode());

    // Preparing also makes the tail be asked again, without leaving silent mode by itself.
    Rig prepared(0);
    prepared.block(false);
    prepared.element.prepareTree(48000.0f, 64);
    EXPECT_TRUE(prepared.element.isSilentMode());
    // Only the difference matters here, so the queries made so far are taken as the base.
    const int asked = prepared.element.tailQueries;
    prepared.block(false);
    EXPECT_EQ(prepared.element.tailQueries, asked + 1);
}

// The layout code is not always the channel count: code 13 means 4 channels, while code 12 means
// 12.
TEST(BasicProcessingElement, BusLayoutGivesTheChannelCount)
{
    Bus quadLike(13, 64, nullptr);
    Bus twelve(12, 64, nullptr);
    GainElement element;
    element.setBus(0, &quadLike);
    EXPECT_EQ(element.getChannelCount(), 4u);
    EXPECT_EQ(element.getLayoutCode(), 13);
    element.setBus(0, &twelve);
    EXPECT_EQ(element.getChannelCount(), 12u);
    // Taking the bus away clears the layout and the channel count, but the bus slot itself remains
    // and still counts.
    element.setBus(0, nullptr);
    EXPECT_EQ(element.getChannelCount(), 0u);
    EXPECT_EQ(element.getLayoutCode(), 0);
    EXPECT_EQ(element.getInputBus(), nullptr);
    EXPECT_EQ(element.getBusCount(), 1u);
}

TEST(BasicProcessingElement, BypassLeavesTheBusUntouched)
{
    Rig rig(-1);
    rig.bus.samples.assign(64, 0.75f);
    rig.element.setBoolParameter(Element::bypassId(), true);
    rig.block(true);
    EXPECT_TRUE(rig.element.calls.empty());
    EXPECT_EQ(rig.bus.samples[0], 0.75f);
    rig.element.setBoolParameter(Element::bypassId(), false);
    rig.block(true);
    // The bypassed block left 0.75 in place, so one pass at gain 0.5 gives 0.375.
    EXPECT_EQ(rig.bus.samples[0], 0.375f);
}
