#pragma once

// The bytes a plug-in's saved state holds for a text: the state chunk around it, as a fuzz seed.
#include "host/plugin/StateChunk.h"

#include <cstdint>
#include <string>

namespace zeq::fuzz
{

inline std::string stateChunkOf(const std::string& text)
{
    juce::MemoryBlock block;
    StateChunk::write(block, text.data(), text.size());
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

// The chunk with its header claiming the longest text the reader takes for its size: a huge claim in
// a small file.
inline std::string claimingLongestText(std::string chunk)
{
    const auto compressed = static_cast<int64_t>(chunk.size() - StateChunk::headerSize);
    const int64_t longest = compressed * 1032 < StateChunk::maxTextLength ? compressed * 1032 : StateChunk::maxTextLength;
    const auto length = static_cast<uint32_t>(longest);
    for (int i = 0; i < 4; ++i)
        chunk[8 + static_cast<size_t>(i)] = static_cast<char>(length >> (8 * i));
    return chunk;
}

} // namespace zeq::fuzz
