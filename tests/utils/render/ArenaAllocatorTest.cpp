/*
 * Checks an allocator that draws either from a ScratchArena or, when bound to none, from the heap.
 * A bound allocator gives its storage back only when the arena is rewound to an earlier mark, so
 * the first test takes a mark, lets a vector grow and die, then restores the mark. Heap use is
 * measured with AllocationCounter around the calls under test.
 */
#include "utils/render/ArenaAllocator.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace zeq;

namespace
{

// True if p lies in the block that was current at the mark, at or after the mark's position. The
// upper bound is the block's end when the mark was taken on a fresh arena.
bool inCurrentBlock(const ScratchArena& arena, const void* p, const ScratchArena::Mark& before)
{
    const auto* byte = static_cast<const std::byte*>(p);
    return arena.getCurrentBlock() == before.current && byte >= before.position &&
           byte < before.position + arena.getBlockSize(before.current);
}

using FloatVector = std::vector<float, ArenaAllocator<float>>;

} // namespace

// Bound: the storage is a piece of the arena, takes no heap, and is reclaimed by the mark alone.
TEST(ArenaAllocator, BoundTakesStorageFromTheArena)
{
    ScratchArena arena(1 << 16);
    const ScratchArena::Mark before = arena.getMark();
    {
        zeqtest::AllocationCounter::clear();
        zeqtest::AllocationCounter::Scope counting;
        FloatVector v{ArenaAllocator<float>(&arena)};
        v.resize(100, 0.5f);
        // The second resize outgrows the first, so index 99 shows that old values were carried
        // over and index 999 that new ones got 0.25f.
        v.resize(1000, 0.25f);
        EXPECT_TRUE(inCurrentBlock(arena, v.data(), before));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % ScratchArena::alignment, 0u);
        EXPECT_EQ(v[99], 0.5f);
        EXPECT_EQ(v[999], 0.25f);
        if (zeqtest::AllocationCounter::available())
            EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
    }
    // Destroying the vector freed nothing singly: the arena still holds what it handed out.
    EXPECT_GE(arena.getUsedInCurrentBlock(), 1000 * sizeof(float));
    arena.restoreMark(before);
    EXPECT_EQ(arena.getUsedInCurrentBlock(), 0u);
}

TEST(ArenaAllocator, UnboundUsesTheHeap)
{
    ArenaAllocator<double> heap;
    EXPECT_FALSE(heap.isBound());
    zeqtest::AllocationCounter::clear();
    double* p = nullptr;
    {
        zeqtest::AllocationCounter::Scope counting;
        p = heap.allocate(64);
    }
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i)
        p[i] = i;
    EXPECT_EQ(p[63], 63.0);
    if (zeqtest::AllocationCounter::available())
        EXPECT_EQ(zeqtest::AllocationCounter::count(), 1);
    // The count passed back must match the 64 given to allocate.
    heap.deallocate(p, 64);

    std::vector<int, ArenaAllocator<int>> v;
    v.assign(5000, 3);
    EXPECT_EQ(v.size(), 5000u);
    EXPECT_EQ(v.back(), 3);
}

TEST(ArenaAllocator, EqualOnlyWhenDrawingFromTheSamePlace)
{
    ScratchArena a(4096), b(4096);
    EXPECT_TRUE(ArenaAllocator<float>(&a) == ArenaAllocator<int>(&a));
    EXPECT_FALSE(ArenaAllocator<float>(&a) == ArenaAllocator<float>(&b));
    EXPECT_FALSE(ArenaAllocator<float>(&a) == ArenaAllocator<float>());
    EXPECT_TRUE(ArenaAllocator<float>() == ArenaAllocator<float>());
    // Containers convert their allocator to other element types, so the conversion must carry the
    // arena along.
    const ArenaAllocator<int> rebound{ArenaAllocator<float>(&b)};
    EXPECT_EQ(rebound.getArena(), &b);
}

// A fixed arena that is full refuses with bad_alloc rather than handing out null.
TEST(ArenaAllocator, AFullFixedArenaThrows)
{
    // 32 floats take 128 of the 256 bytes and fit; 1 << 20 floats need 4 MiB, which a fixed arena
    // cannot add.
    ScratchArena arena(256, ScratchArena::Growth::Fixed);
    ArenaAllocator<float> bound(&arena);
    EXPECT_NE(bound.allocate(32), nullptr);
    EXPECT_THROW(bound.allocate(1 << 20), std::bad_alloc);
}
