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
// instruction set. The frame-by-frame ones run the plain loop the others' bits are checked
// against (tests and benchmarks).
namespace avx2
{
IModalBank* makeProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes,
                          ScratchArena* arena = nullptr);
IModalBank* makeFrameByFrameProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes);
}
namespace avx
{
IModalBank* makeProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes,
                          ScratchArena* arena = nullptr);
IModalBank* makeFrameByFrameProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes);
}
namespace sse
{
IModalBank* makeProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes,
                          ScratchArena* arena = nullptr);
IModalBank* makeFrameByFrameProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes);
}
namespace scalar
{
IModalBank* makeProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes,
                          ScratchArena* arena = nullptr);
IModalBank* makeFrameByFrameProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes);
}

} // namespace zeq::modalbank
