// The modal bank processors for the x86-64 baseline: four modes per SSE vector.

#include "engine/oscillators/modal/ModalBankFamilies.h"
#include "engine/oscillators/modal/ModalBankKernel.h"
#include "engine/oscillators/modal/SimdProcessorBase.h"

#include <immintrin.h>

namespace zeq::modalbank::sse
{

namespace
{

// Four lanes of SSE.
struct Ops
{
    using V = __m128;
    static constexpr std::uint32_t W = 4;
    // One frame per pass: passes of two ran slower at this width.
    static constexpr std::uint32_t framesPerPass = 1;
    static V zero() { return _mm_setzero_ps(); }
    static V broadcast(float x) { return _mm_set1_ps(x); }
    static V load(const float* p) { return _mm_load_ps(p); }
    static void store(float* p, V v) { _mm_store_ps(p, v); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V mulAdd(V a, V b, V c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
    static V mulSub(V a, V b, V c) { return _mm_sub_ps(_mm_mul_ps(a, b), c); }
    static V laneMask(std::uint32_t n)
    {
        alignas(16) static constexpr std::int32_t bits[8] = {-1, -1, -1, -1, 0, 0, 0, 0};
        return _mm_loadu_ps(reinterpret_cast<const float*>(bits + 4 - n));
    }
    static V keep(V v, V mask) { return _mm_and_ps(v, mask); }
    // Lane by lane, in order.
    static float sum(V v)
    {
        alignas(16) float l[4];
        _mm_store_ps(l, v);
        return ((l[0] + l[1]) + l[2]) + l[3];
    }
};

} // namespace

IModalBank* makeProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes,
                          ScratchArena* arena)
{
    return makeFamilyProcessor<Ops, detail::FourLaneBase>(numInputs, numOutputs, maxModes, arena);
}

IModalBank* makeFrameByFrameProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes)
{
    return makeFamilyProcessor<Ops, detail::FourLaneBase, Loop::FrameByFrame>(numInputs, numOutputs, maxModes);
}

} // namespace zeq::modalbank::sse
