#pragma once

#include "engine/oscillators/modal/IModalBank.h"

#include <cstdint>

namespace zeq
{
class ScratchArena;
}

namespace zeq::modalbank
{

// Each instruction set's processors, made for 1 or 2 inputs and outputs (null for other
// counts), on the heap or placed in the arena. Call only where the processor runs that
// instruction set.
namespace avx2
{
IModalBank* makeProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes,
                          ScratchArena* arena = nullptr);
}
namespace avx
{
IModalBank* makeProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes,
                          ScratchArena* arena = nullptr);
}
namespace sse
{
IModalBank* makeProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes,
                          ScratchArena* arena = nullptr);
}
namespace scalar
{
IModalBank* makeProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes,
                          ScratchArena* arena = nullptr);
}

} // namespace zeq::modalbank
