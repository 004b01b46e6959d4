#pragma once

// The per-frame loop every modal bank processor runs, over the vector operations of its
// instruction set. Included only by the processors' own sources; each instantiates it with an
// operations type of its own namespace, so no two instruction sets share a compiled copy.

#include "engine/oscillators/modal/IModalBank.h"
#include "engine/oscillators/modal/SimdProcessorBase.h"

#include <cstdint>
#include <new>

namespace zeq::modalbank
{

struct KernelArrays
{
    const float* inputGains;
    const float* outputGains;
    float* states;
    const float* coefficients;
    std::uint32_t paddedModes;
    std::uint32_t numModes;
};

// Ops supplies V, W, zero(), broadcast(x), load(p), store(p, v), mulAdd(a, b, c) = a b + c,
// mulSub(a, b, c) = a b - c, mul(a, b), laneMask(n) (the first n lanes kept), keep(v, mask) and
// sum(v).
template <typename Ops, unsigned In, unsigned Out>
void runKernel(const KernelArrays& a, float* const* outputs, const float* const* inputs, std::uint32_t frames)
{
    using V = typename Ops::V;
    constexpr std::uint32_t W = Ops::W;
    const std::uint32_t n = a.numModes;
    if (n == 0)
    {
        for (unsigned c = 0; c < Out; ++c)
            for (std::uint32_t f = 0; f < frames; ++f)
                outputs[c][f] = 0.0f;
        return;
    }
    const std::uint32_t blocks = (n + W - 1) / W;
    // The lanes past the count in the last block run (their poles are zero) but add nothing.
    const V lastMask = Ops::laneMask(n - (blocks - 1) * W);
    const float* g0 = a.inputGains;
    const float* g1 = a.inputGains + (In > 1 ? a.paddedModes : 0);
    const float* h0 = a.outputGains;
    const float* h1 = a.outputGains + (Out > 1 ? a.paddedModes : 0);

    for (std::uint32_t f = 0; f < frames; ++f)
    {
        const V x0 = Ops::broadcast(inputs[0][f]);
        const V x1 = Ops::broadcast(In > 1 ? inputs[In - 1][f] : 0.0f);
        V acc0 = Ops::zero();
        V acc1 = Ops::zero();
        auto step = [&](std::uint32_t b, bool last)
        {
            float* s = a.states + b * 2 * W;
            const float* p = a.coefficients + b * 2 * W;
            const std::uint32_t m = b * W;
            const V s1 = Ops::load(s);
            const V s2 = Ops::load(s + W);
            const V re = Ops::load(p);
            const V im = Ops::load(p + W);
            V u = Ops::mulAdd(x0, Ops::load(g0 + m), s1);
            if constexpr (In > 1)
                u = Ops::mulAdd(x1, Ops::load(g1 + m), u);
            Ops::store(s, Ops::mulSub(re, u, Ops::mul(im, s2)));
            Ops::store(s + W, Ops::mulAdd(im, u, Ops::mul(re, s2)));
            if (last)
                u = Ops::keep(u, lastMask);
            acc0 = Ops::mulAdd(Ops::load(h0 + m), u, acc0);
            if constexpr (Out > 1)
                acc1 = Ops::mulAdd(Ops::load(h1 + m), u, acc1);
        };
        for (std::uint32_t b = 0; b + 1 < blocks; ++b)
            step(b, false);
        step(blocks - 1, true);
        outputs[0][f] = Ops::sum(acc0);
        if constexpr (Out > 1)
            outputs[1][f] = Ops::sum(acc1);
    }
}

// One family's bank processor: the kernel over its lane operations Ops on its lane base, for one
// or two inputs and outputs (null for other counts).
template <typename Ops, typename Base, unsigned In, unsigned Out> class FamilyProcessor final : public Base
{
public:
    explicit FamilyProcessor(std::uint32_t maxModes, ScratchArena* arena = nullptr) : Base(In, Out, maxModes, arena)
    {
    }

    void process(float* const* outputs, const float* const* inputs, std::uint32_t numFrames) override
    {
        const KernelArrays arrays{this->inputGains, this->outputGains, this->states, this->coefficients,
                                  static_cast<std::uint32_t>(this->paddedModes), this->numModes};
        runKernel<Ops, In, Out>(arrays, outputs, inputs, numFrames);
    }
};

// A processor on the heap, or placed in the arena (a render clone's) when there is one.
template <typename Processor> IModalBank* placeProcessor(std::uint32_t maxModes, ScratchArena* arena)
{
    if (arena == nullptr)
        return new Processor(maxModes);
    return new (detail::arenaPiece(*arena, sizeof(Processor), alignof(Processor))) Processor(maxModes, arena);
}

template <typename Ops, typename Base>
IModalBank* makeFamilyProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes,
                                ScratchArena* arena = nullptr)
{
    if (numInputs == 1 && numOutputs == 1)
        return placeProcessor<FamilyProcessor<Ops, Base, 1, 1>>(maxModes, arena);
    if (numInputs == 1 && numOutputs == 2)
        return placeProcessor<FamilyProcessor<Ops, Base, 1, 2>>(maxModes, arena);
    if (numInputs == 2 && numOutputs == 1)
        return placeProcessor<FamilyProcessor<Ops, Base, 2, 1>>(maxModes, arena);
    if (numInputs == 2 && numOutputs == 2)
        return placeProcessor<FamilyProcessor<Ops, Base, 2, 2>>(maxModes, arena);
    return nullptr;
}

} // namespace zeq::modalbank
