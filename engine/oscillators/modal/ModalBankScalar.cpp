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

template <unsigned In, unsigned Out> class Processor final : public detail::OneLaneBase
{
public:
    explicit Processor(std::uint32_t maxModes) : detail::OneLaneBase(In, Out, maxModes) {}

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

} // namespace zeq::modalbank::scalar
