#pragma once

#include "engine/oscillators/modal/IModalBank.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace zeq
{
class ScratchArena;
}

namespace zeq::detail
{

// Room for an object of that size and alignment in the arena; throws std::bad_alloc when the arena
// is full. Defined in code built for any processor.
void* arenaPiece(ScratchArena& arena, std::size_t bytes, std::size_t alignment);

// The storage every modal bank processor of lane width W (8 for __m256, 4 for __m128, 1 for
// float) shares, and every operation but process. Modes are stored in blocks of W: states and
// poles of a block lie together as W real parts followed by W imaginary parts, gains in one row
// per channel. One block more than the bank's size is stored, so the count is always padded to
// whole blocks and the last processed block is read whole.
//
// Defined once, in code built for any processor; the processors of each instruction set only
// add process.
template <typename V> class SIMDProcessorBase : public IModalBank
{
public:
    static constexpr int lanes = static_cast<int>(sizeof(V) / sizeof(float));
    // 32, 16 or 4 bytes.
    static constexpr std::size_t alignment = sizeof(V);

    // The arrays come from the arena when there is one (a render clone's), else from the heap.
    SIMDProcessorBase(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes,
                      ScratchArena* arena = nullptr);
    ~SIMDProcessorBase() override;

    SIMDProcessorBase(const SIMDProcessorBase&) = delete;
    SIMDProcessorBase& operator=(const SIMDProcessorBase&) = delete;

    void setNumModes(std::uint32_t n) override;
    void setModeCoefficients(std::uint32_t mode, const double pole[2]) override;
    void setInputGain(std::uint32_t mode, std::uint32_t channel, double gain) override;
    void setOutputGain(std::uint32_t mode, std::uint32_t channel, double gain) override;
    void reset() override;

    // floor(maxModes / W) + 1 blocks of W.
    static std::int32_t paddedModesFor(std::uint32_t maxModes);
    std::int32_t getPaddedModes() const;
    std::uint32_t getNumModes() const;
    // Where mode m's real part lies in the state and pole arrays; its imaginary part is W later.
    static std::uint32_t realIndex(std::uint32_t mode);
    const float* getCoefficients() const;
    const float* getStates() const;
    const float* getInputGains() const;
    const float* getOutputGains() const;

protected:
    std::int32_t numBlocks = 0;
    std::int32_t paddedModes = 0;
    std::int32_t maxModes = 0;
    std::uint32_t numModes = 0;
    float* inputGains = nullptr;
    float* outputGains = nullptr;
    float* states = nullptr;
    float* coefficients = nullptr;
    std::uint32_t numInputs = 0;
    std::uint32_t numOutputs = 0;
    bool inArena = false;
};

// The vector types name the widths only; their aliasing attribute plays no part here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
extern template class SIMDProcessorBase<__m256>;
extern template class SIMDProcessorBase<__m128>;
extern template class SIMDProcessorBase<float>;

using EightLaneBase = SIMDProcessorBase<__m256>;
using FourLaneBase = SIMDProcessorBase<__m128>;
using OneLaneBase = SIMDProcessorBase<float>;
#pragma GCC diagnostic pop

} // namespace zeq::detail
