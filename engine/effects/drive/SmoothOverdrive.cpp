/*
 * Applies a soft clipper with a dry/wet mix, using gains worked out ahead of time. A changed value
 * leads through updateFactors to updateOwnFactors, and the kernel then only reads the finished
 * factors. The frame base calls that kernel from its process, at the plain or the raised rate.
 */
#include "engine/effects/drive/SmoothOverdrive.h"

#include "engine/elements/ParameterTables.h"
#include "utils/vector/DspMath.h"

#include <typeinfo>

namespace zeq
{

namespace
{

OverdriveParameterIds table;

void registerSmoothOverdriveTable()
{
    registerOverdriveTable(table);
}

} // namespace

ZEQ_PARAMETER_TABLE(SmoothOverdrive, &registerSmoothOverdriveTable);

// The table has static storage, which matters because OverdriveFrame keeps a reference to it
// rather than a copy.
const OverdriveParameterIds& SmoothOverdrive::parameterIds()
{
    registerParameterTables();
    return table;
}

// ----- state -------------------------------------------------------------------------------------------

SmoothOverdriveState::SmoothOverdriveState(Element* owner) noexcept : OverdriveFrameState(owner)
{
    // Called from this constructor's body because a virtual call made in the base constructor
    // would not reach this class's updateOwnFactors.
    updateFactors();
}

SmoothOverdriveState::SmoothOverdriveState(const SmoothOverdriveState& other, ScratchArena* arena) noexcept
    : OverdriveFrameState(other, arena)
{
    updateFactors();
}

ElementState* SmoothOverdriveState::clone(ScratchArena& arena) const
{
    return new (arena) SmoothOverdriveState(*this, &arena);
}

bool SmoothOverdriveState::restartable() const
{
    return typeid(*this) == typeid(SmoothOverdriveState);
}

// The cast is unchecked, so the prototype has to be a SmoothOverdriveState.
bool SmoothOverdriveState::restartFrom(const ElementState& prototype)
{
    if (!restartFrame(static_cast<const SmoothOverdriveState&>(prototype)))
        return false;
    return true;
}

void SmoothOverdriveState::updateOwnFactors() noexcept
{
    // Trash at 0.5 adds 15 dB ahead of the clipper.
    trashGainFactor = dbToGain(30.0f * normalisedInRange(trash, trashMinimum, trashMaximum));
    // A mix of 100 gives a wet factor of about 0.5, not 1.
    wetFactor = mix * 0.01f * dbToGain(-6.0f);
}

// ----- element -----------------------------------------------------------------------------------------

SmoothOverdrive::SmoothOverdrive(const String& name)
    : OverdriveFrame("SmoothOverdrive", "Overdrive", name, parameterIds(),
                     [](Element* owner) -> OverdriveFrameState* { return new SmoothOverdriveState(owner); })
{
}

SmoothOverdrive::~SmoothOverdrive()
{
    emitDestroyed();
}

void SmoothOverdrive::runKernel(RenderContext&, OverdriveFrameState& state, float** work, std::uint32_t count,
                                std::uint32_t samples)
{
    const auto& s = static_cast<const SmoothOverdriveState&>(state);
    const float gIn = s.inputGainFactor, gOd = s.overdriveGainFactor, gTrash = s.trashGainFactor;
    const float gOut = s.outputGainFactor, wet = s.wetFactor, dry = s.dryFactor;
    for (std::uint32_t c = 0; c < count; ++c)
    {
        float* x = work[c];
        if (gTrash == 1.0f)
        {
            // No clipping: a multiply-add the compiler can vectorise.
            for (std::uint32_t i = 0; i < samples; ++i)
                x[i] = (x[i] * gIn * gOd * wet + x[i] * gIn * dry) * gOut;
            continue;
        }
        for (std::uint32_t i = 0; i < samples; ++i)
        {
            const float u = x[i] * gIn;
            const float v = u * gOd * gTrash;
            // Both branches equal v / (1 + |v|): 3 gives 0.75 and -3 gives -0.75. Choosing by sign
            // keeps each denominator at 1 or more, so there is no division by zero.
            const float clipped = v > 0.0f ? 1.0f - 1.0f / (v + 1.0f) : 1.0f / (1.0f - v) - 1.0f;
            x[i] = (clipped * wet + u * dry) * gOut;
        }
    }
}

} // namespace zeq
