#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeq
{

// Bump allocator for per-render memory: 16-byte-aligned pieces whose sizes are rounded up to
// multiples of 16, released all at once by writing back a saved mark. The first block is
// allocated at construction; a heap allocation happens only when the arena outgrows its
// blocks, and every extra block stays for reuse until the arena is destroyed. One thread only.
//
// A fixed arena never grows: a request that does not fit returns null and marks the arena
// exhausted until it is rewound (a voice's own arena, whose owner sizes it on the message
// thread and must not reach the heap on the audio thread).
class ScratchArena
{
public:
    static constexpr std::size_t alignment = 16;

    // Everything allocated after a mark is released by restoring it.
    struct Mark
    {
        std::uint32_t current = 0;
        std::byte* position = nullptr;
    };

    enum class Growth
    {
        Grows,
        Fixed
    };

    explicit ScratchArena(std::size_t firstBlockSize, Growth growth = Growth::Grows);
    ~ScratchArena();

    ScratchArena(const ScratchArena&) = delete;
    ScratchArena& operator=(const ScratchArena&) = delete;

    // A request of 0 bytes returns the current position and consumes nothing. Null only for a
    // fixed arena that is full.
    void* allocate(std::size_t bytes);

    Mark getMark() const { return {current, position}; }
    void restoreMark(const Mark& mark)
    {
        current = mark.current;
        position = mark.position;
    }
    // Back to the start of the first block; a fixed arena is no longer exhausted.
    void rewind()
    {
        restoreMark({0, blocks.front().start});
        exhausted = false;
    }
    bool isFixed() const { return growth == Growth::Fixed; }
    // A request was refused since the last rewind.
    bool isExhausted() const { return exhausted; }

    std::size_t getBlockCount() const { return blocks.size(); }
    std::size_t getBlockSize(std::size_t index) const { return blocks[index].size; }
    std::uint32_t getCurrentBlock() const { return current; }
    // Bytes used in the current block.
    std::size_t getUsedInCurrentBlock() const
    {
        return static_cast<std::size_t>(position - blocks[current].start);
    }

private:
    struct Block
    {
        std::byte* start;
        std::size_t size;
    };

    static std::byte* allocateBlock(std::size_t size);

    std::vector<Block> blocks;
    std::uint32_t current = 0;
    std::byte* position = nullptr;
    Growth growth = Growth::Grows;
    bool exhausted = false;
};

// Saves an arena's mark and writes it back on every way out of the scope.
class ScopedArenaMark
{
public:
    explicit ScopedArenaMark(ScratchArena& a) : arena(a), mark(a.getMark()) {}
    ~ScopedArenaMark() { arena.restoreMark(mark); }

    ScopedArenaMark(const ScopedArenaMark&) = delete;
    ScopedArenaMark& operator=(const ScopedArenaMark&) = delete;

private:
    ScratchArena& arena;
    ScratchArena::Mark mark;
};

} // namespace zeq
