/*
 * Checks bump allocation in ScratchArena through the addresses and counters it reports: rounding,
 * growth by further blocks, reuse after a rewind, release back to a mark, and refusal in a fixed
 * arena. Much of the evidence is pointer equality: when a request returns an address seen before,
 * the position really went back and the old memory was handed out again. Each test builds its own
 * arena, so no state passes between them.
 */
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

using namespace zeq;

namespace
{

bool aligned16(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % 16 == 0;
}

} // namespace

TEST(ScratchArena, RoundsToSixteenAndAligns)
{
    ScratchArena arena(1024);
    EXPECT_EQ(arena.getBlockCount(), 1u);
    EXPECT_EQ(arena.getBlockSize(0), 1024u);
    auto* a = static_cast<std::byte*>(arena.allocate(1));
    auto* b = static_cast<std::byte*>(arena.allocate(0));
    auto* c = static_cast<std::byte*>(arena.allocate(17));
    auto* d = static_cast<std::byte*>(arena.allocate(32));
    EXPECT_TRUE(aligned16(a));
    EXPECT_EQ(b - a, 16); // 1 byte consumed 16
    EXPECT_EQ(c, b);      // 0 bytes consumed nothing
    EXPECT_EQ(d - c, 32);
    // 16 for the one byte, nothing for the empty request, 32 for 17 bytes rounded up and 32 for
    // the last request.
    EXPECT_EQ(arena.getUsedInCurrentBlock(), 80u);
}

TEST(ScratchArena, GrowsByTheLargerOfRequestAndFirstBlockThenReuses)
{
    ScratchArena arena(1000);
    EXPECT_EQ(arena.getBlockSize(0), 1008u); // the first block is a whole number of pieces
    void* p1 = arena.allocate(512);
    // 512 of 1008 bytes are taken, which leaves 496, while 600 rounds up to 608. The new block
    // still gets 1008 bytes, the larger of 608 and the first block's size.
    void* p2 = arena.allocate(600); // does not fit the rest of block 0
    ASSERT_EQ(arena.getBlockCount(), 2u);
    EXPECT_EQ(arena.getBlockSize(1), 1008u);
    void* p3 = arena.allocate(2001); // larger than a first block
    ASSERT_EQ(arena.getBlockCount(), 3u);
    EXPECT_EQ(arena.getBlockSize(2), 2016u);
    EXPECT_EQ(arena.getCurrentBlock(), 2u);
    for (void* p : {p1, p2, p3})
        EXPECT_TRUE(aligned16(p));

    arena.rewind();
    EXPECT_EQ(arena.getCurrentBlock(), 0u);
    // The same requests in the same order walk the blocks the same way, so each one must get its
    // earlier address.
    EXPECT_EQ(arena.allocate(512), p1);
    EXPECT_EQ(arena.allocate(600), p2);
    EXPECT_EQ(arena.allocate(2001), p3);
    EXPECT_EQ(arena.getBlockCount(), 3u); // nothing new

    // A request that fits none of the blocks left skips them and appends one.
    arena.rewind();
    arena.allocate(16);
    void* big = arena.allocate(3000);
    EXPECT_EQ(arena.getBlockCount(), 4u);
    EXPECT_EQ(arena.getBlockSize(3), 3008u);
    EXPECT_TRUE(aligned16(big));
    // Memory from every block is writable end to end.
    std::memset(big, 1, 3000);
    std::memset(p3, 2, 2001);
}

TEST(ScratchArena, MarksReleaseEverythingAfterThem)
{
    ScratchArena arena(256);
    arena.allocate(48);
    const auto mark = arena.getMark();
    // 100 rounds up to 112, so the block is at 160 of 256 and the next request has to open block
    // 1. Restoring the mark therefore has to go back a block as well as an offset.
    void* first = arena.allocate(100);
    arena.allocate(500); // grows
    EXPECT_EQ(arena.getCurrentBlock(), 1u);
    arena.restoreMark(mark);
    EXPECT_EQ(arena.getCurrentBlock(), 0u);
    EXPECT_EQ(arena.allocate(100), first);
}

TEST(ScratchArena, ScopedMarkRestoresOnEveryExit)
{
    ScratchArena arena(256);
    // A request for 0 bytes returns the current position without moving it, so it serves as a
    // probe here and after each exit.
    void* expected = arena.allocate(0);
    auto leaveEarly = [&](bool early)
    {
        ScopedArenaMark guard(arena);
        arena.allocate(64);
        if (early)
            return 1;
        arena.allocate(64);
        return 2;
    };
    leaveEarly(true);
    EXPECT_EQ(arena.allocate(0), expected);
    leaveEarly(false);
    EXPECT_EQ(arena.allocate(0), expected);
    try
    {
        ScopedArenaMark guard(arena);
        // Too large for the 256-byte block, so unwinding has to bring the arena back from block 1
        // to block 0.
        arena.allocate(1000);
        throw std::runtime_error("render failed");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_EQ(arena.getCurrentBlock(), 0u);
    EXPECT_EQ(arena.allocate(0), expected);
}

TEST(ScratchArena, AFixedArenaRefusesWhatDoesNotFitAndNeverGrows)
{
    ScratchArena arena(256, ScratchArena::Growth::Fixed);
    EXPECT_TRUE(arena.isFixed());
    EXPECT_NE(arena.allocate(200), nullptr);
    EXPECT_FALSE(arena.isExhausted());
    // 200 took 208 bytes and left 48. 100 needs 112 and is refused without using up the rest, so
    // the later request for 48 fits exactly.
    EXPECT_EQ(arena.allocate(100), nullptr);
    EXPECT_TRUE(arena.isExhausted());
    EXPECT_EQ(arena.getBlockCount(), 1u);
    // What still fits is given, and the refusal stays noted until the rewind.
    EXPECT_NE(arena.allocate(48), nullptr);
    EXPECT_TRUE(arena.isExhausted());
    arena.rewind();
    EXPECT_FALSE(arena.isExhausted());
    EXPECT_NE(arena.allocate(256), nullptr);
    EXPECT_EQ(arena.allocate(1), nullptr);
}
