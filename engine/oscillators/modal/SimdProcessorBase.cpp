/*
 * Owns the memory of a modal bank processor and turns mode and channel numbers into places in it.
 * The constructor takes four zeroed arrays, from the arena or the heap, and the destructor frees
 * those that came from the heap. The setters write poles and gains into the block layout, narrowed
 * to float. They do not check their arguments, so mode and channel must stay within the sizes
 * given to the constructor.
 */
#include "engine/oscillators/modal/SimdProcessorBase.h"

#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

namespace zeq::detail
{

void* arenaPiece(ScratchArena& arena, std::size_t bytes, std::size_t alignment)
{
    // Arena pieces are 16-byte aligned: a wider alignment is found inside a larger piece.
    const std::size_t extra = alignment > ScratchArena::alignment ? alignment : 0;
    // The extra bytes leave room to move the start up by as much as alignment - 1 and still hold
    // the whole object.
    auto* raw = static_cast<std::byte*>(arena.allocate(bytes + extra));
    if (raw == nullptr)
        throw std::bad_alloc();
    if (extra == 0)
        return raw;
    const auto address = reinterpret_cast<std::uintptr_t>(raw);
    // With alignment 32, an address of 48 moves up by 16 to 64. The outer modulo turns a shift of
    // 32 into 0 when the address is already aligned.
    return raw + (alignment - address % alignment) % alignment;
}

namespace
{

float* zeroedArray(std::size_t count, std::size_t alignment, ScratchArena* arena)
{
    float* p = nullptr;
    if (arena != nullptr)
        p = static_cast<float*>(arenaPiece(*arena, count * sizeof(float), alignment));
    else
        p = static_cast<float*>(::operator new[](count * sizeof(float), std::align_val_t(alignment)));
    std::fill(p, p + count, 0.0f);
    return p;
}

// Heap arrays came from the aligned operator new[], so they must go back through the aligned
// delete with the same alignment. Arena pieces are left to the arena.
void freeArray(float* p, std::size_t alignment, bool inArena)
{
    if (p != nullptr && !inArena)
        ::operator delete[](p, std::align_val_t(alignment));
}

} // namespace

template <typename V>
SIMDProcessorBase<V>::SIMDProcessorBase(std::uint32_t inputs, std::uint32_t outputs, std::uint32_t modes,
                                        ScratchArena* arena)
    : numBlocks(static_cast<std::int32_t>(modes / lanes + 1)), paddedModes(paddedModesFor(modes)),
      maxModes(static_cast<std::int32_t>(modes)), numInputs(inputs), numOutputs(outputs), inArena(arena != nullptr)
{
    const auto padded = static_cast<std::size_t>(paddedModes);
    inputGains = zeroedArray(inputs * padded, alignment, arena);
    outputGains = zeroedArray(outputs * padded, alignment, arena);
    states = zeroedArray(2 * padded, alignment, arena);
    coefficients = zeroedArray(2 * padded, alignment, arena);
}

template <typename V> SIMDProcessorBase<V>::~SIMDProcessorBase()
{
    freeArray(inputGains, alignment, inArena);
    freeArray(outputGains, alignment, inArena);
    freeArray(states, alignment, inArena);
    freeArray(coefficients, alignment, inArena);
}

// With 8 lanes, 10 modes give 2 blocks or 16 places, and 16 modes give 3 blocks or 24.
template <typename V> std::int32_t SIMDProcessorBase<V>::paddedModesFor(std::uint32_t modes)
{
    return static_cast<std::int32_t>((modes / lanes + 1) * lanes);
}

template <typename V> std::uint32_t SIMDProcessorBase<V>::realIndex(std::uint32_t mode)
{
    // With 8 lanes, mode 10 is lane 2 of block 1: its real part lies at 1 * 16 + 2 = 18 and its
    // imaginary part at 26.
    return mode / lanes * 2 * lanes + mode % lanes;
}

template <typename V> void SIMDProcessorBase<V>::setNumModes(std::uint32_t n)
{
    if (n == numModes)
        return;
    // The lanes of the last processed block beyond the count hold no resonance.
    const std::uint32_t blockEnd = (n + lanes - 1) / lanes * lanes;
    // With 8 lanes and n = 10, modes 10 to 15 are cleared, or fewer when the bank ends sooner.
    const std::uint32_t end = std::min(blockEnd, static_cast<std::uint32_t>(maxModes));
    for (std::uint32_t m = n; m < end; ++m)
    {
        coefficients[realIndex(m)] = 0.0f;
        coefficients[realIndex(m) + lanes] = 0.0f;
    }
    // Growing silences the modes already ringing too, so that added modes do not start from stale
    // states; shrinking keeps the states. Poles cleared by an earlier, smaller count stay zero
    // until they are set again.
    if (n > numModes)
        reset();
    numModes = n;
}

template <typename V> void SIMDProcessorBase<V>::setModeCoefficients(std::uint32_t mode, const double pole[2])
{
    coefficients[realIndex(mode)] = static_cast<float>(pole[0]);
    coefficients[realIndex(mode) + lanes] = static_cast<float>(pole[1]);
}

template <typename V>
void SIMDProcessorBase<V>::setInputGain(std::uint32_t mode, std::uint32_t channel, double gain)
{
    // With 16 padded modes, mode 3 of channel 1 lies at 19.
    inputGains[channel * static_cast<std::uint32_t>(paddedModes) + mode] = static_cast<float>(gain);
}

template <typename V>
void SIMDProcessorBase<V>::setOutputGain(std::uint32_t mode, std::uint32_t channel, double gain)
{
    outputGains[channel * static_cast<std::uint32_t>(paddedModes) + mode] = static_cast<float>(gain);
}

template <typename V> void SIMDProcessorBase<V>::reset()
{
    std::fill(states, states + 2 * static_cast<std::size_t>(paddedModes), 0.0f);
}

template <typename V> std::int32_t SIMDProcessorBase<V>::getPaddedModes() const
{
    return paddedModes;
}
template <typename V> std::uint32_t SIMDProcessorBase<V>::getNumModes() const
{
    return numModes;
}
template <typename V> const float* SIMDProcessorBase<V>::getCoefficients() const
{
    return coefficients;
}
template <typename V> const float* SIMDProcessorBase<V>::getStates() const
{
    return states;
}
template <typename V> const float* SIMDProcessorBase<V>::getInputGains() const
{
    return inputGains;
}
template <typename V> const float* SIMDProcessorBase<V>::getOutputGains() const
{
    return outputGains;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
// The header declares these three extern, so their member code is emitted here.
template class SIMDProcessorBase<__m256>;
template class SIMDProcessorBase<__m128>;
template class SIMDProcessorBase<float>;
#pragma GCC diagnostic pop

} // namespace zeq::detail
