#pragma once

// The bytes a plug-in's saved state holds for a text: the state chunk around it, as a fuzz seed.
#include "host/plugin/StateChunk.h"

#include <string>

namespace zeq::fuzz
{

inline std::string stateChunkOf(const std::string& text)
{
    juce::MemoryBlock block;
    StateChunk::write(block, text.data(), text.size());
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

} // namespace zeq::fuzz
