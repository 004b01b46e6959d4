/*
 * Hands out memory by moving one position forward through a list of blocks. A request tries the
 * current block, then later ones kept from earlier growth, and only then adds a block or, when
 * fixed, is refused.
 */
#include "utils/render/ScratchArena.h"

#include <new>

namespace zeq
{

std::byte* ScratchArena::allocateBlock(std::size_t size)
{
    return static_cast<std::byte*>(::operator new(size == 0 ? alignment : size, std::align_val_t(alignment)));
}

ScratchArena::ScratchArena(std::size_t firstBlockSize, Growth arenaGrowth) : growth(arenaGrowth)
{
    const std::size_t size = (firstBlockSize + alignment - 1) / alignment * alignment;
    blocks.reserve(8);
    blocks.push_back({allocateBlock(size), size});
    position = blocks.front().start;
}

ScratchArena::~ScratchArena()
{
    for (const auto& block : blocks)
        ::operator delete(block.start, std::align_val_t(alignment));
}

void* ScratchArena::allocate(std::size_t bytes)
{
    // Rounding keeps position on a 16-byte boundary for the next request: 20 bytes take 32, and 0
    // stays 0.
    bytes = (bytes + alignment - 1) / alignment * alignment;
    for (;;)
    {
        const Block& block = blocks[current];
        const std::byte* end = block.start + block.size;
        const std::size_t space = position < end ? static_cast<std::size_t>(end - position) : 0;
        if (space >= bytes)
            break;
        if (current + 1 < blocks.size())
        {
            // The rest of the block left behind stays unused until a restored mark or a rewind
            // moves back into it.
            ++current;
            position = blocks[current].start;
            continue;
        }
        if (growth == Growth::Fixed)
        {
            exhausted = true;
            return nullptr;
        }
        // Growth: the only heap allocation, and the block is kept for reuse.
        const std::size_t size = bytes > blocks.front().size ? bytes : blocks.front().size;
        // push_back may move the table, so the block reference above is invalid from here. The
        // next pass fits, since size is at least bytes.
        blocks.push_back({allocateBlock(size), size});
        current = static_cast<std::uint32_t>(blocks.size() - 1);
        position = blocks[current].start;
    }
    std::byte* result = position;
    position += bytes;
    return result;
}

} // namespace zeq
