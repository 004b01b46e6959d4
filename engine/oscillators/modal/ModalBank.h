#pragma once

#include "engine/oscillators/modal/IModalBank.h"
#include "utils/simd/SimdLevel.h"

#include <cstdint>
#include <memory>

namespace zeq
{

class ScratchArena;

// The instruction sets a modal bank's processor is built for.
enum class ModalBankFamily
{
    Scalar,
    Sse,
    Avx,
    Avx2
};

// One modal bank: a processor of the family this machine runs at the engine's SIMD level, to
// which every operation goes. Lowering the level (ZEQ_SIMD, setSimdLevel) before the bank is made
// lowers its family too.
class ModalBank final : public IModalBank
{
public:
    // numInputs and numOutputs are 1 or 2; other counts make a bank that outputs silence.
    ModalBank(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes);
    // A family the processor runs (tests and benchmarks compare them); one it does not run is
    // lowered to the widest one it does.
    ModalBank(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes, ModalBankFamily family);
    // A bank whose processor and its arrays are placed in the arena (a render clone's): it takes no
    // heap memory, and gives back nothing but the arena's.
    ModalBank(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes, ScratchArena& arena);
    ~ModalBank() override;

    void setNumModes(std::uint32_t n) override;
    void setModeCoefficients(std::uint32_t mode, const double pole[2]) override;
    void setInputGain(std::uint32_t mode, std::uint32_t channel, double gain) override;
    void setOutputGain(std::uint32_t mode, std::uint32_t channel, double gain) override;
    void reset() override;
    void process(float* const* outputs, const float* const* inputs, std::uint32_t numFrames) override;

    ModalBankFamily getFamily() const noexcept { return family; }

    // The family a bank takes at a SIMD level: AVX2 with fused multiply-add at the AVX2 level,
    // AVX where the processor has it and the level is not forced below what it supports, SSE at
    // the baseline, the plain processors at the scalar level.
    static ModalBankFamily familyFor(SimdLevel level);
    // Whether this processor runs a family.
    static bool runs(ModalBankFamily family);
    static const char* familyName(ModalBankFamily family);

private:
    std::shared_ptr<IModalBank> processor;
    ModalBankFamily family;
};

} // namespace zeq
