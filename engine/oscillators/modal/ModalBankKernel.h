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

// Ops supplies V, W, framesPerPass, zero(), broadcast(x), load(p), store(p, v), mulAdd(a, b, c) =
// a b + c, mulSub(a, b, c) = a b - c, mul(a, b), laneMask(n) (the first n lanes kept), keep(v,
// mask) and sum(v).
//
// One frame at a time over all modes: the plain loop, the reference of the passes below and the
// loop of the families that run one frame per pass.
template <typename Ops, unsigned In, unsigned Out>
void runFrames(const KernelArrays& a, float* const* outputs, const float* const* inputs, std::uint32_t frames)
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

// Passes of F frames over all modes: each block of modes keeps its state and poles in registers
// over the pass, and every frame of the pass keeps its own sums, so a block is loaded and stored
// once per pass instead of once per frame and the frames' sums make independent chains. Each
// frame sums the blocks in their order, so the bits are runFrames'. Frames after the last whole
// pass run one at a time.
template <typename Ops, unsigned In, unsigned Out, std::uint32_t F>
void runPasses(const KernelArrays& a, float* const* outputs, const float* const* inputs, std::uint32_t frames)
{
    static_assert(F > 1);
    using V = typename Ops::V;
    constexpr std::uint32_t W = Ops::W;
    const std::uint32_t n = a.numModes;
    const std::uint32_t whole = n == 0 ? 0 : frames / F * F;
    const std::uint32_t blocks = n == 0 ? 1 : (n + W - 1) / W;
    const V lastMask = Ops::laneMask(n - (blocks - 1) * W);
    const float* g0 = a.inputGains;
    const float* g1 = a.inputGains + (In > 1 ? a.paddedModes : 0);
    const float* h0 = a.outputGains;
    const float* h1 = a.outputGains + (Out > 1 ? a.paddedModes : 0);
    float* const states = a.states;
    const float* const coefficients = a.coefficients;

    for (std::uint32_t f = 0; f < whole; f += F)
    {
        V x0[F], x1[F], acc0[F], acc1[F];
        for (std::uint32_t j = 0; j < F; ++j)
        {
            x0[j] = Ops::broadcast(inputs[0][f + j]);
            x1[j] = Ops::broadcast(In > 1 ? inputs[In - 1][f + j] : 0.0f);
            acc0[j] = Ops::zero();
            acc1[j] = Ops::zero();
        }
        auto pass = [&](std::uint32_t b, bool last)
        {
            float* s = states + b * 2 * W;
            const float* p = coefficients + b * 2 * W;
            const std::uint32_t m = b * W;
            V s1 = Ops::load(s);
            V s2 = Ops::load(s + W);
            const V re = Ops::load(p);
            const V im = Ops::load(p + W);
            for (std::uint32_t j = 0; j < F; ++j)
            {
                V u = Ops::mulAdd(x0[j], Ops::load(g0 + m), s1);
                if constexpr (In > 1)
                    u = Ops::mulAdd(x1[j], Ops::load(g1 + m), u);
                const V next = Ops::mulSub(re, u, Ops::mul(im, s2));
                s2 = Ops::mulAdd(im, u, Ops::mul(re, s2));
                s1 = next;
                if (last)
                    u = Ops::keep(u, lastMask);
                acc0[j] = Ops::mulAdd(Ops::load(h0 + m), u, acc0[j]);
                if constexpr (Out > 1)
                    acc1[j] = Ops::mulAdd(Ops::load(h1 + m), u, acc1[j]);
            }
            Ops::store(s, s1);
            Ops::store(s + W, s2);
        };
        for (std::uint32_t b = 0; b + 1 < blocks; ++b)
            pass(b, false);
        pass(blocks - 1, true);
        for (std::uint32_t j = 0; j < F; ++j)
        {
            outputs[0][f + j] = Ops::sum(acc0[j]);
            if constexpr (Out > 1)
                outputs[1][f + j] = Ops::sum(acc1[j]);
        }
    }
    if (whole == frames)
        return;
    const float* restIn[2] = {inputs[0] + whole, inputs[In - 1] + whole};
    float* restOut[2] = {outputs[0] + whole, outputs[Out - 1] + whole};
    runFrames<Ops, In, Out>(a, restOut, restIn, frames - whole);
}

template <typename Ops, unsigned In, unsigned Out, std::uint32_t F>
void runKernel(const KernelArrays& a, float* const* outputs, const float* const* inputs, std::uint32_t frames)
{
    if constexpr (F == 1)
        runFrames<Ops, In, Out>(a, outputs, inputs, frames);
    else
        runPasses<Ops, In, Out, F>(a, outputs, inputs, frames);
}

// Which loop a processor runs: passes of its operations' framesPerPass frames, or one frame at a
// time (the reference).
enum class Loop
{
    Passes,
    FrameByFrame
};

// One family's bank processor: the kernel over its lane operations Ops on its lane base, for one
// or two inputs and outputs (null for other counts).
template <typename Ops, typename Base, unsigned In, unsigned Out, Loop L = Loop::Passes>
class FamilyProcessor final : public Base
{
public:
    explicit FamilyProcessor(std::uint32_t maxModes, ScratchArena* arena = nullptr) : Base(In, Out, maxModes, arena)
    {
    }

    void process(float* const* outputs, const float* const* inputs, std::uint32_t numFrames) override
    {
        const KernelArrays arrays{this->inputGains, this->outputGains, this->states, this->coefficients,
                                  static_cast<std::uint32_t>(this->paddedModes), this->numModes};
        runKernel<Ops, In, Out, L == Loop::Passes ? Ops::framesPerPass : 1>(arrays, outputs, inputs, numFrames);
    }
};

// A processor on the heap, or placed in the arena (a render clone's) when there is one.
template <typename Processor> IModalBank* placeProcessor(std::uint32_t maxModes, ScratchArena* arena)
{
    if (arena == nullptr)
        return new Processor(maxModes);
    return new (detail::arenaPiece(*arena, sizeof(Processor), alignof(Processor))) Processor(maxModes, arena);
}

template <typename Ops, typename Base, Loop L = Loop::Passes>
IModalBank* makeFamilyProcessor(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes,
                                ScratchArena* arena = nullptr)
{
    if (numInputs == 1 && numOutputs == 1)
        return placeProcessor<FamilyProcessor<Ops, Base, 1, 1, L>>(maxModes, arena);
    if (numInputs == 1 && numOutputs == 2)
        return placeProcessor<FamilyProcessor<Ops, Base, 1, 2, L>>(maxModes, arena);
    if (numInputs == 2 && numOutputs == 1)
        return placeProcessor<FamilyProcessor<Ops, Base, 2, 1, L>>(maxModes, arena);
    if (numInputs == 2 && numOutputs == 2)
        return placeProcessor<FamilyProcessor<Ops, Base, 2, 2, L>>(maxModes, arena);
    return nullptr;
}

} // namespace zeq::modalbank
