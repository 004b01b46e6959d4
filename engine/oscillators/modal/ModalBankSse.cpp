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

template <unsigned In, unsigned Out> class Processor final : public detail::FourLaneBase
{
public:
    explicit Processor(std::uint32_t maxModes) : detail::FourLaneBase(In, Out, maxModes) {}

    void process(float* const* outputs, const float* const* inputs, std::uint32_t numFrames) override
    {
        const KernelArrays arrays{this->inputGains, this->outputGains, this->states, this->coefficients,
                                  static_cast<std::uint32_t>(this->paddedModes), this->numModes};
        runKernel<Ops, In, Out>(arrays, outputs, inputs, numFrames);
    }
};

IModalBank* makeProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes)
{
    if (numInputs == 1 && numOutputs == 1)
        return new Processor<1, 1>(maxModes);
    if (numInputs == 1 && numOutputs == 2)
        return new Processor<1, 2>(maxModes);
    if (numInputs == 2 && numOutputs == 1)
        return new Processor<2, 1>(maxModes);
    if (numInputs == 2 && numOutputs == 2)
        return new Processor<2, 2>(maxModes);
    return nullptr;
}

} // namespace zeq::modalbank::sse
