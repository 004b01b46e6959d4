/*
 * Checks the state a render pass carries between blocks: transport values, frame and beat
 * counters, three arenas, an event buffer and a bounded list of output events. Within a block
 * advanceOffset moves the position; endBlock then adds the block's frames to the totals, resets
 * the offset and rewinds the render and block arenas, but not the control arena. Byte offsets of
 * TransportInfo and EngineEvent are checked too, so reordering or resizing their fields fails
 * here.
 */
#include "utils/render/RenderContext.h"
#include "utils/render/EngineEvent.h"
#include "utils/render/TransportInfo.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace zeq;

TEST(TransportInfo, DefaultsAndFieldOrder)
{
    TransportInfo t;
    EXPECT_EQ(t.tempo, 120.0f);
    EXPECT_EQ(t.playState, -1);
    EXPECT_EQ(t.positionChanged, 0);
    EXPECT_EQ(t.timeSigNumerator, 4u);
    EXPECT_EQ(t.timeSigDenominator, 4u);
    EXPECT_EQ(t.songPosition, 0.0);
    EXPECT_EQ(t.playPosition, 0.0);
    EXPECT_EQ(t.positionInBar, 0.0);
    EXPECT_EQ(t.samplesToNextBeat, 0.0);
    EXPECT_EQ(t.samplesToNextBar, 0.0);
    EXPECT_EQ(t.looping, 0);
    EXPECT_EQ(t.loopStart, 0.0);
    EXPECT_EQ(t.loopEnd, 0.0);
    EXPECT_EQ(t.offline, 0);
    EXPECT_EQ(t.barLength(), 4.0);
    t.timeSigNumerator = 6;
    t.timeSigDenominator = 8;
    // The bar length is in quarter notes, numerator * 4 / denominator: 6/8 gives 6 * 4 / 8 = 3.
    EXPECT_EQ(t.barLength(), 3.0);

    const std::size_t offsets[] = {offsetof(TransportInfo, tempo),
                                   offsetof(TransportInfo, playState),
                                   offsetof(TransportInfo, positionChanged),
                                   offsetof(TransportInfo, timeSigNumerator),
                                   offsetof(TransportInfo, timeSigDenominator),
                                   offsetof(TransportInfo, songPosition),
                                   offsetof(TransportInfo, playPosition),
                                   offsetof(TransportInfo, positionInBar),
                                   offsetof(TransportInfo, samplesToNextBeat),
                                   offsetof(TransportInfo, samplesToNextBar),
                                   offsetof(TransportInfo, looping),
                                   offsetof(TransportInfo, loopStart),
                                   offsetof(TransportInfo, loopEnd),
                                   offsetof(TransportInfo, offline)};
    // The offsets are listed in the expected field order, so each must be larger than the one
    // before it.
    for (std::size_t i = 1; i < std::size(offsets); ++i)
        EXPECT_LT(offsets[i - 1], offsets[i]) << i;
    EXPECT_EQ(offsetof(TransportInfo, tempo), 0u);
}

TEST(RenderContext, Defaults)
{
    RenderContext context;
    EXPECT_EQ(context.getTuningReference(), 440.0f);
    EXPECT_EQ(context.getSampleRate(), 44100.0f);
    EXPECT_EQ(context.getVoiceContext(), nullptr);
    EXPECT_EQ(context.blockCounter, 1u);
    EXPECT_EQ(context.totalFrames, 0u);
    EXPECT_EQ(context.blockOffset, 0u);
    EXPECT_EQ(context.beatPosition, 0.0);
    EXPECT_EQ(context.transport.tempo, 120.0f);
    // The transport must stay the first member of the context.
    EXPECT_EQ(offsetof(RenderContext, transport), 0u);
    EXPECT_EQ(context.getRenderArena().getBlockSize(0), 512000u);
    EXPECT_EQ(context.getBlockArena().getBlockSize(0), 512000u);
    EXPECT_EQ(context.getControlArena().getBlockSize(0), 51200u);

    context.setTuningReference(432.0f);
    context.setSampleRate(96000.0f);
    EXPECT_EQ(context.getTuningReference(), 432.0f);
    EXPECT_EQ(context.getSampleRate(), 96000.0f);
}

TEST(RenderContext, EventBufferIsZeroedAndAligned)
{
    RenderContext context;
    EngineEvent* events = context.getEventBuffer();
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(events) % 32, 0u);
    const auto* bytes = reinterpret_cast<const unsigned char*>(events);
    // Counting the non-zero bytes gives one result for the whole buffer instead of one assertion
    // per byte.
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < RenderContext::eventBufferSize * sizeof(EngineEvent); ++i)
        nonZero += bytes[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    // Every slot is writable.
    events[RenderContext::eventBufferSize - 1].type = 144;
    // Index 4095 is the slot just written through eventBufferSize - 1, which also pins the buffer
    // at 4096 events.
    EXPECT_EQ(events[4095].type, 144);
}

TEST(RenderContext, OutputEventsKeepTheirRoomAndDropBeyondIt)
{
    RenderContext context;
    // Taken before the first event is added, so the later comparison shows that filling the list
    // never moved it.
    const auto* storage = context.getOutputEvents().data();
    EngineEvent e{};
    for (std::size_t i = 0; i < RenderContext::outputEventCapacity; ++i)
    {
        e.time = i;
        ASSERT_TRUE(context.addOutputEvent(e));
    }
    // A full list refuses the event by returning false and keeps what it already holds.
    EXPECT_FALSE(context.addOutputEvent(e));
    EXPECT_EQ(context.getOutputEvents().size(), RenderContext::outputEventCapacity);
    EXPECT_EQ(context.getOutputEvents().data(), storage); // never reallocated
    EXPECT_EQ(context.getOutputEvents().back().time, RenderContext::outputEventCapacity - 1);
    context.clearOutputEvents();
    EXPECT_TRUE(context.getOutputEvents().empty());
    EXPECT_TRUE(context.addOutputEvent(e));
}

TEST(RenderContext, EndBlockAdvancesAndRewindsTheRightArenas)
{
    RenderContext context;
    context.setSampleRate(48000.0f);
    context.transport.tempo = 120.0f;
    // The first block holds 512000 bytes, so this request forces a second one; endBlock must then
    // return to block 0.
    context.getRenderArena().allocate(600000); // into a second block
    context.getBlockArena().allocate(100);
    context.getControlArena().allocate(160);
    context.advanceOffset(100);
    context.advanceOffset(28);
    EXPECT_EQ(context.blockOffset, 128u);
    // The frame position is totalFrames plus blockOffset, and no block has ended yet.
    EXPECT_EQ(context.getFramePosition(), 128u);

    // The totals grow by the 512 passed in, not by the 128 reached through advanceOffset.
    context.endBlock(512);
    EXPECT_EQ(context.blockCounter, 2u);
    EXPECT_EQ(context.totalFrames, 512u);
    EXPECT_EQ(context.blockOffset, 0u);
    // 120 beats per minute are 2 per second, so 512 frames at 48000 Hz last 512 * 2 / 48000 beats,
    // about 0.0213.
    EXPECT_NEAR(context.beatPosition, 512.0 * 2.0 / 48000.0, 1e-15);
    EXPECT_EQ(context.getRenderArena().getCurrentBlock(), 0u);
    EXPECT_EQ(context.getRenderArena().getUsedInCurrentBlock(), 0u);
    EXPECT_EQ(context.getBlockArena().getUsedInCurrentBlock(), 0u);
    EXPECT_EQ(context.getControlArena().getUsedInCurrentBlock(), 160u); // voices rewind it

    // A tempo change applies to blocks ended from now on: the next 1000 frames count 1.5 beats per
    // second and the beats already summed stay.
    context.transport.tempo = 90.0f;
    context.advanceOffset(7);
    EXPECT_EQ(context.getFramePosition(), 519u);
    context.resetOffset();
    EXPECT_EQ(context.getFramePosition(), 512u);
    context.endBlock(1000);
    EXPECT_NEAR(context.beatPosition, 512.0 * 2.0 / 48000.0 + 1000.0 * 1.5 / 48000.0, 1e-15);
    EXPECT_EQ(context.totalFrames, 1512u);
    EXPECT_EQ(context.blockCounter, 3u);

    // With a sample rate of zero no beat length can be worked out, so endBlock leaves the beat
    // position alone but still counts the frames: 1512 + 64 = 1576.
    context.setSampleRate(0.0f);
    const double before = context.beatPosition;
    context.endBlock(64);
    EXPECT_EQ(context.beatPosition, before);
    EXPECT_EQ(context.totalFrames, 1576u);
}

TEST(EngineEvent, LayoutAndOverlays)
{
    EXPECT_EQ(sizeof(EngineEvent), 96u);
    EngineEvent e;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&e);
    // Reads the raw bytes, so padding and overlaid fields must be zero as well.
    for (std::size_t i = 0; i < sizeof e; ++i)
        ASSERT_EQ(bytes[i], 0) << i;

    // The float, int and bool values share the bytes from offset 64, so setting one replaces the
    // others. Copying with memcpy reads them at their raw offset without going through an
    // accessor.
    e.setFloatValue(0.5f);
    float f;
    std::memcpy(&f, bytes + 64, 4);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(e.noteValue3, 0.5f); // the same bytes
    e.setIntValue(-7);
    EXPECT_EQ(e.getIntValue(), -7);
    e.setBoolValue(true);
    EXPECT_EQ(bytes[64], 1);
    EXPECT_TRUE(e.getBoolValue());

    int target = 0;
    e.setTargetElement(&target);
    EXPECT_EQ(e.getTargetElement(), &target);
    void* raw;
    // The target pointer fills bytes 56 to 63, right before the shared value, and relies on 8-byte
    // pointers.
    std::memcpy(&raw, bytes + 56, 8);
    EXPECT_EQ(raw, &target);

    e.setSongPosition(17.25);
    EXPECT_EQ(e.getSongPosition(), 17.25);
    double d;
    // The song position is a double at offset 24.
    std::memcpy(&d, bytes + 24, 8);
    EXPECT_EQ(d, 17.25);

    EngineEvent g;
    g.setFlagElement(&target);
    // The flag's element and value must not overlap, since both are read back after both were set.
    g.setFlagValue(3);
    EXPECT_EQ(g.getFlagElement(), &target);
    EXPECT_EQ(g.getFlagValue(), 3);
    EXPECT_EQ(e.readAt<std::uint8_t>(32), 0); // the first event untouched by the second
    // Offset 68 lies directly behind the four value bytes at 64.
    g.writeAt<std::int32_t>(68, 60);
    EXPECT_EQ(g.readAt<std::int32_t>(68), 60);
}
