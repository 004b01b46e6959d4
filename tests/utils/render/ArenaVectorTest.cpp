/*
 * Runs ArenaVector with and without an arena and checks values, storage origin, growth and element
 * lifetimes. Storage is checked by address and by the arena's used byte count, lifetimes by a type
 * that counts its living instances. In an arena, outgrown and destroyed storage stays used, so
 * each growth adds its full new size to the count.
 */
#include "utils/render/ArenaVector.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstddef>

using namespace zeq;

namespace
{

// Counts its live instances, so a test sees every construction matched by a destruction.
struct Counted
{
    // Shared by all instances, so a test sets it to zero before it builds its first vector.
    static int live;
    Counted() : value(7) { ++live; }
    explicit Counted(int v) : value(v) { ++live; }
    // The source object still exists after a move and runs its own destructor, so the new object
    // must be counted too. Declaring this constructor also removes the implicit copy constructor,
    // so growth has to move.
    Counted(Counted&& other) noexcept : value(other.value) { ++live; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --live; }
    int value;
};
int Counted::live = 0;

bool inside(const ScratchArena& arena, const void* p, const ScratchArena::Mark& before)
{
    const auto* byte = static_cast<const std::byte*>(p);
    return arena.getCurrentBlock() == before.current && byte >= before.position &&
           byte < before.position + arena.getBlockSize(before.current);
}

} // namespace

TEST(ArenaVector, ResizeKeepsTheFirstElementsAndZeroesNewFloats)
{
    // The null pointer runs the same checks with no arena. The inner scope destroys the vector
    // before its arena is deleted.
    for (ScratchArena* arena : {static_cast<ScratchArena*>(nullptr), new ScratchArena(4096)})
    {
        {
            ArenaVector<float> v(arena);
            EXPECT_TRUE(v.empty());
            v.resize(3);
            ASSERT_EQ(v.size(), 3u);
            for (float x : v)
                EXPECT_EQ(x, 0.0f);
            v[0] = 1.0f;
            v[2] = 3.0f;
            v.resize(10); // grows: the kept values move along
            EXPECT_EQ(v[0], 1.0f);
            EXPECT_EQ(v[2], 3.0f);
            for (std::size_t i = 3; i < 10; ++i)
                EXPECT_EQ(v[i], 0.0f);
            // Slot 2 held 3.0f until here, so the next growth must write a zero there rather than
            // uncover the old value.
            v.resize(2);
            EXPECT_EQ(v.size(), 2u);
            v.resize(4); // the dropped cells come back as zero
            EXPECT_EQ(v[2], 0.0f);
            EXPECT_EQ(v[3], 0.0f);
            v.fill(0.5f);
            EXPECT_EQ(v[3], 0.5f);
            EXPECT_EQ(v.getArena(), arena);
        }
        delete arena;
    }
}

TEST(ArenaVector, ArenaStorageComesFromTheArenaAndTakesNoHeap)
{
    ScratchArena arena(1 << 16);
    const ScratchArena::Mark before = arena.getMark();
    zeqtest::AllocationCounter::clear();
    {
        zeqtest::AllocationCounter::Scope counting;
        ArenaVector<ArenaVector<float>> channels(&arena);
        // The extra argument goes to the constructor of each new inner vector, which binds it to
        // the same arena.
        channels.resize(3, &arena);
        for (ArenaVector<float>& c : channels)
            c.resize(256);
        channels.resize(5, &arena); // moves the three inner vectors
        channels[4].resize(16);
        EXPECT_TRUE(inside(arena, channels.data(), before));
        EXPECT_TRUE(inside(arena, channels[0].data(), before));
        EXPECT_TRUE(inside(arena, channels[4].data(), before));
        EXPECT_EQ(channels[0].size(), 256u);
        EXPECT_EQ(channels[3].size(), 0u);
        EXPECT_EQ(channels[3].getArena(), &arena);
    }
    if (zeqtest::AllocationCounter::available())
    {
        EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
    }
    // Both levels of vector are gone, yet the position has not moved back: only restoring a mark
    // would do that.
    EXPECT_NE(arena.getMark().position, before.position);
}

TEST(ArenaVector, GrowthTakesOneAndAHalfTimesTheCapacity)
{
    ScratchArena arena(1 << 16);
    ArenaVector<float> v(&arena);
    v.resize(100);
    const std::size_t used = arena.getUsedInCurrentBlock();
    v.resize(101); // 150 slots: 600 bytes
    // The 600 bytes are rounded up to a multiple of 16, giving 608; the old 400 bytes are not
    // reused.
    EXPECT_EQ(arena.getUsedInCurrentBlock() - used, 608u);
    const std::size_t after = arena.getUsedInCurrentBlock();
    v.resize(150); // fits
    EXPECT_EQ(arena.getUsedInCurrentBlock(), after);
    v.resize(400); // more than 1.5 x 150: exactly 400
    EXPECT_EQ(arena.getUsedInCurrentBlock() - after, 1600u);
}

TEST(ArenaVector, ConstructsMovesAndDestroysEveryElement)
{
    Counted::live = 0;
    {
        ArenaVector<Counted> heap;
        heap.resize(4);
        EXPECT_EQ(heap[3].value, 7);
        // Growing from 4 to 9 moves four elements that keep 7 and builds five from 2. A live count
        // of 9 shows the moved-from originals were destroyed.
        heap.resize(9, 2);
        EXPECT_EQ(heap[3].value, 7);
        EXPECT_EQ(heap[8].value, 2);
        EXPECT_EQ(Counted::live, 9);
        heap.resize(1);
        EXPECT_EQ(Counted::live, 1);
        // Moving the vector hands over its contents and leaves the source empty, so the live count
        // stays at 1.
        ArenaVector<Counted> moved(std::move(heap));
        EXPECT_EQ(moved.size(), 1u);
        EXPECT_EQ(heap.size(), 0u);
        EXPECT_EQ(Counted::live, 1);
    }
    EXPECT_EQ(Counted::live, 0);
    {
        ScratchArena arena(4096);
        // Declared after the arena and so destroyed before it; elements in arena storage still get
        // their destructors run.
        ArenaVector<Counted> inArena(&arena);
        inArena.resize(6, 3);
        EXPECT_EQ(Counted::live, 6);
    }
    EXPECT_EQ(Counted::live, 0);
}
