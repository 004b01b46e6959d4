// The plain modal bank processors, one mode at a time: the reference of the vector forms.

#include "engine/oscillators/modal/ModalBankFamilies.h"
#include "engine/oscillators/modal/ModalBankKernel.h"
#include "engine/oscillators/modal/SimdProcessorBase.h"

#include <immintrin.h>

namespace zeq::modalbank::scalar
{

namespace
{

// One lane: the plain reference.
struct Ops
{
    using V = float;
    static constexpr std::uint32_t W = 1;
    // One frame per pass: the plain reference.
    static constexpr std::uint32_t framesPerPass = 1;
    static V zero() { return 0.0f; }
    static V broadcast(float x) { return x; }
    static V load(const float* p) { return *p; }
    static void store(float* p, V v) { *p = v; }
    static V mul(V a, V b) { return a * b; }
    static V mulAdd(V a, V b, V c) { return a * b + c; }
    static V mulSub(V a, V b, V c) { return a * b - c; }
    // With one lane the last block is always whole.
    static V laneMask(std::uint32_t) { return 1.0f; }
    static V keep(V v, V) { return v; }
    static float sum(V v) { return v; }
};

} // namespace

IModalBank* makeProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes,
                          ScratchArena* arena)
{
    return makeFamilyProcessor<Ops, detail::OneLaneBase>(numInputs, numOutputs, maxModes, arena);
}

IModalBank* makeFrameByFrameProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes)
{
    return makeFamilyProcessor<Ops, detail::OneLaneBase, Loop::FrameByFrame>(numInputs, numOutputs, maxModes);
}

} // namespace zeq::modalbank::scalar
