/*
 * Chooses, when a bank is built, which instruction-set build of the modal processor it gets, then
 * forwards every bank operation to that processor. The requested family is first lowered to one
 * the CPU can run, and that family's factory makes the processor on the heap or in a given arena.
 * When the factory returns null, a bank that writes zeros takes its place, so the forwarding
 * methods can use the pointer without a check.
 */
#include "engine/oscillators/modal/ModalBank.h"

#include "engine/oscillators/modal/ModalBankFamilies.h"
#include "utils/render/ArenaAllocator.h"

namespace zeq
{

namespace
{

using Factory = IModalBank* (*)(std::uint32_t, std::uint32_t, std::uint32_t, ScratchArena*);

// Hands out an address without asking what the CPU supports, so the family passed in must already
// have been lowered by widestRun.
Factory factoryOf(ModalBankFamily family)
{
    switch (family)
    {
    case ModalBankFamily::Avx2:
        return &modalbank::avx2::makeProcessor;
    case ModalBankFamily::Avx:
        return &modalbank::avx::makeProcessor;
    case ModalBankFamily::Sse:
        return &modalbank::sse::makeProcessor;
    case ModalBankFamily::Scalar:
        break;
    }
    // Placed after the switch so that Scalar and a value outside the enumerators both end here.
    return &modalbank::scalar::makeProcessor;
}

// What a bank asked for a channel layout no processor has does: nothing but silence.
class SilentBank final : public IModalBank
{
public:
    explicit SilentBank(std::uint32_t outputs) : numOutputs(outputs) {}
    void setNumModes(std::uint32_t) override {}
    void setModeCoefficients(std::uint32_t, const double[2]) override {}
    void setInputGain(std::uint32_t, std::uint32_t, double) override {}
    void setOutputGain(std::uint32_t, std::uint32_t, double) override {}
    void reset() override {}
    void process(float* const* outputs, const float* const*, std::uint32_t numFrames) override
    {
        // Zeros are written, not skipped, because process promises to overwrite its outputs and
        // the caller's buffers may hold old samples.
        for (std::uint32_t c = 0; c < numOutputs; ++c)
            for (std::uint32_t f = 0; f < numFrames; ++f)
                outputs[c][f] = 0.0f;
    }

private:
    std::uint32_t numOutputs;
};

// Steps down one enumerator at a time, which relies on their being declared from narrowest to
// widest. Asked for Avx2 on a CPU with AVX but no FMA, it fails the first test, moves to Avx and
// returns that.
ModalBankFamily widestRun(ModalBankFamily family)
{
    for (;;)
    {
        // Scalar ends the walk by itself, so the cast below cannot go under the first enumerator.
        if (ModalBank::runs(family) || family == ModalBankFamily::Scalar)
            return family;
        family = static_cast<ModalBankFamily>(static_cast<int>(family) - 1);
    }
}

} // namespace

bool ModalBank::runs(ModalBankFamily family)
{
    switch (family)
    {
    case ModalBankFamily::Avx2:
        // AVX2 and FMA are separate CPU features, so both are tested.
        return supportedSimdLevel() == SimdLevel::Avx2 && cpuHasFma();
    case ModalBankFamily::Avx:
        return cpuHasAvx();
    case ModalBankFamily::Sse:
        return supportedSimdLevel() != SimdLevel::Scalar;
    case ModalBankFamily::Scalar:
        break;
    }
    return true;
}

// Example: with the baseline level forced on an AVX2 machine, supportedSimdLevel() still reports
// Avx2, so the middle entry gives Sse.
ModalBankFamily ModalBank::familyFor(SimdLevel level)
{
    // A processor with AVX2 but no FMA would stop at the first fused instruction: it takes AVX.
    // At the baseline AVX still runs when the processor has it and the level is its own (one
    // with AVX but not AVX2), never when a lower level is forced.
    const SimdKernelSet<ModalBankFamily (*)()> choice{
        [] { return ModalBankFamily::Scalar; },
        [] { return supportedSimdLevel() == SimdLevel::Baseline && cpuHasAvx() ? ModalBankFamily::Avx
                                                                                  : ModalBankFamily::Sse; },
        [] { return cpuHasFma() ? ModalBankFamily::Avx2 : ModalBankFamily::Avx; }};
    return choice.forLevel(level)();
}

const char* ModalBank::familyName(ModalBankFamily family)
{
    switch (family)
    {
    case ModalBankFamily::Avx2:
        return "avx2";
    case ModalBankFamily::Avx:
        return "avx";
    case ModalBankFamily::Sse:
        return "sse";
    case ModalBankFamily::Scalar:
        break;
    }
    return "scalar";
}

ModalBank::ModalBank(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes)
    : ModalBank(numInputs, numOutputs, maxModes, familyFor(activeSimdLevel()))
{
}

ModalBank::ModalBank(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes,
                     ModalBankFamily wanted)
    : family(widestRun(wanted))
{
    // Reads the member, which the initializer list has already lowered, and not the wanted
    // argument. The null arena goes with the plain reset below, which will delete the processor.
    IModalBank* made = factoryOf(family)(numInputs, numOutputs, maxModes, nullptr);
    if (made != nullptr)
        processor.reset(made);
    else
        processor = std::make_shared<SilentBank>(numOutputs);
    processor->reset();
}

ModalBank::ModalBank(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes, ScratchArena& arena)
    : family(widestRun(familyFor(activeSimdLevel())))
{
    // The processor is destroyed in place when the bank goes; the arena keeps its memory.
    const ArenaAllocator<IModalBank> inArena(&arena);
    // The allocator given as third argument puts the shared pointer's control block in the arena
    // too, so the arena must outlive the bank.
    if (IModalBank* made = factoryOf(family)(numInputs, numOutputs, maxModes, &arena))
        processor = std::shared_ptr<IModalBank>(made, [](IModalBank* p) { p->~IModalBank(); }, inArena);
    else
        processor = std::allocate_shared<SilentBank>(ArenaAllocator<SilentBank>(&arena), numOutputs);
    processor->reset();
}

ModalBank::~ModalBank() = default;

void ModalBank::setNumModes(std::uint32_t n)
{
    processor->setNumModes(n);
}
void ModalBank::setModeCoefficients(std::uint32_t mode, const double pole[2])
{
    processor->setModeCoefficients(mode, pole);
}
void ModalBank::setInputGain(std::uint32_t mode, std::uint32_t channel, double gain)
{
    processor->setInputGain(mode, channel, gain);
}
void ModalBank::setOutputGain(std::uint32_t mode, std::uint32_t channel, double gain)
{
    processor->setOutputGain(mode, channel, gain);
}
void ModalBank::reset()
{
    processor->reset();
}
void ModalBank::process(float* const* outputs, const float* const* inputs, std::uint32_t numFrames)
{
    // Buffers go through unchecked; either kind of processor overwrites the outputs.
    processor->process(outputs, inputs, numFrames);
}

} // namespace zeq
