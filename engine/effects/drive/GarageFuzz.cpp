/*
 * Saturates each sample with tanh and mixes the result with the dry signal, both after the input
 * gain. The state turns the control values into linear factors, and the kernel reads just those
 * factors. It also remembers the drive gain of the block before, so that a changed gain is ramped
 * over one block for all channels together. Prepare and restart set that remembered gain to the
 * current one, so they must run before the first block if it is not to glide up from 0.
 */
#include "engine/effects/drive/GarageFuzz.h"

#include "engine/elements/ParameterTables.h"
#include "utils/render/RenderContext.h"
#include "utils/vector/Vector.h"

#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// Filled by the registration function below; parameterIds() has the tables registered before it
// hands out this reference.
OverdriveParameterIds table;

void registerGarageFuzzTable()
{
    registerOverdriveTable(table);
}

} // namespace

ZEQ_PARAMETER_TABLE(GarageFuzz, &registerGarageFuzzTable);

const OverdriveParameterIds& GarageFuzz::parameterIds()
{
    registerParameterTables();
    return table;
}

// ----- state -------------------------------------------------------------------------------------------

GarageFuzzState::GarageFuzzState(Element* owner) noexcept : OverdriveFrameState(owner)
{
    updateFactors();
}

GarageFuzzState::GarageFuzzState(const GarageFuzzState& other, ScratchArena* arena) noexcept
    : OverdriveFrameState(other, arena)
{
    updateFactors();
}

ElementState* GarageFuzzState::clone(ScratchArena& arena) const
{
    return new (arena) GarageFuzzState(*this, &arena);
}

bool GarageFuzzState::restartable() const
{
    // The exact type is asked for, since restartFrom copies what this class knows of and would
    // miss the fields of a derived one.
    return typeid(*this) == typeid(GarageFuzzState);
}

bool GarageFuzzState::restartFrom(const ElementState& prototype)
{
    // A refused frame restart returns before the remembered gain is touched.
    if (!restartFrame(static_cast<const GarageFuzzState&>(prototype)))
        return false;
    previousOverdriveGainFactor = overdriveGainFactor;
    return true;
}

void GarageFuzzState::prepare(float sampleRate, int blockSize)
{
    OverdriveFrameState::prepare(sampleRate, blockSize);
    // The first block after preparing runs at the drive it was prepared with.
    previousOverdriveGainFactor = overdriveGainFactor;
}

void GarageFuzzState::updateOwnFactors() noexcept
{
    // Trash at the middle of its range normalises to 0.5 and gives 1 + 9 * 0.5 = 5.5.
    trashFactor = 1.0f + 9.0f * normalisedInRange(trash, trashMinimum, trashMaximum);
    wetFactor = mix * 0.01f;
}

// ----- element -----------------------------------------------------------------------------------------

GarageFuzz::GarageFuzz(const String& name)
    : OverdriveFrame("GarageFuzz", "Analog Crunch", name, parameterIds(),
                     [](Element* owner) -> OverdriveFrameState* { return new GarageFuzzState(owner); })
{
}

GarageFuzz::~GarageFuzz()
{
    emitDestroyed();
}

void GarageFuzz::runKernel(RenderContext& context, OverdriveFrameState& state, float** work, std::uint32_t count,
                           std::uint32_t samples)
{
    auto& s = static_cast<GarageFuzzState&>(state);
    const float gIn = s.inputGainFactor, gOut = s.outputGainFactor, wet = s.wetFactor, dry = s.dryFactor;
    const float trash = s.trashFactor * 0.5f;
    const float drive = s.overdriveGainFactor;

    // One ramp over the oversampled block serves every channel; it stops one step short of the
    // new gain, which the next block runs at.
    const float* ramp = nullptr;
    if (drive != s.previousOverdriveGainFactor)
    {
        // Without room in the arena the ramp stays null and the block runs at the new gain at
        // once.
        auto* r = static_cast<float*>(context.getRenderArena().allocate(samples * sizeof(float)));
        if (r != nullptr)
        {
            const float previous = s.previousOverdriveGainFactor;
            // From gain 1 to 2 over 4 samples the step is 0.25, so the ramp reads 1, 1.25, 1.5,
            // 1.75.
            vecRamp(r, previous, (drive - previous) / static_cast<float>(samples), samples);
            ramp = r;
        }
        // Stored even when no ramp was made, or the next block would glide from a gain no longer
        // in use.
        s.previousOverdriveGainFactor = drive;
    }

    for (std::uint32_t c = 0; c < count; ++c)
    {
        float* x = work[c];
        if (ramp != nullptr)
            for (std::uint32_t i = 0; i < samples; ++i)
            {
                const float u = x[i] * gIn;
                x[i] = (std::tanh(u * ramp[i] * trash) * wet + u * dry) * gOut;
            }
        else
            for (std::uint32_t i = 0; i < samples; ++i)
            {
                const float u = x[i] * gIn;
                x[i] = (std::tanh(u * drive * trash) * wet + u * dry) * gOut;
            }
    }
}

} // namespace zeq
