/*
 * Clips all channels of a sample frame together once the loudest of them passes a threshold. Trash
 * lowers that threshold and raises the make-up gain, both computed when a value changes and not in
 * the audio loop. The kernel is called by the frame base's process and overwrites the channels
 * with the mix of wet and dry.
 */
#include "engine/effects/drive/StraightFuzz.h"

#include "engine/elements/ParameterTables.h"
#include "utils/vector/DspMath.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

OverdriveParameterIds table;

void registerStraightFuzzTable()
{
    registerOverdriveTable(table);
}

} // namespace

ZEQ_PARAMETER_TABLE(StraightFuzz, &registerStraightFuzzTable);

const OverdriveParameterIds& StraightFuzz::parameterIds()
{
    registerParameterTables();
    return table;
}

// ----- state -------------------------------------------------------------------------------------------

StraightFuzzState::StraightFuzzState(Element* owner) noexcept : OverdriveFrameState(owner)
{
    updateFactors();
}

StraightFuzzState::StraightFuzzState(const StraightFuzzState& other, ScratchArena* arena) noexcept
    : OverdriveFrameState(other, arena)
{
    // The copy constructor does not carry over the threshold and make-up gain, so they are
    // computed again from the copied values.
    updateFactors();
}

ElementState* StraightFuzzState::clone(ScratchArena& arena) const
{
    return new (arena) StraightFuzzState(*this, &arena);
}

bool StraightFuzzState::restartable() const
{
    return typeid(*this) == typeid(StraightFuzzState);
}

bool StraightFuzzState::restartFrom(const ElementState& prototype)
{
    if (!restartFrame(static_cast<const StraightFuzzState&>(prototype)))
        return false;
    return true;
}

// Trash at 0.5 puts the threshold at -24 dB and the make-up gain at +17.5 dB.
void StraightFuzzState::updateOwnFactors() noexcept
{
    const float t = normalisedInRange(trash, trashMinimum, trashMaximum);
    clipThreshold = dbToGain(-48.0f * t);
    makeUpGain = dbToGain(35.0f * t);
    wetFactor = mix * 0.01f * dbToGain(-3.0f);
}

// ----- element -----------------------------------------------------------------------------------------

StraightFuzz::StraightFuzz(const String& name)
    : OverdriveFrame("StraightFuzz", "Fuzz", name, parameterIds(),
                     [](Element* owner) -> OverdriveFrameState* { return new StraightFuzzState(owner); })
{
}

StraightFuzz::~StraightFuzz()
{
    emitDestroyed();
}

void StraightFuzz::runKernel(RenderContext&, OverdriveFrameState& state, float** work, std::uint32_t count,
                             std::uint32_t samples)
{
    const auto& s = static_cast<const StraightFuzzState&>(state);
    const float gIn = s.inputGainFactor, gOd = s.overdriveGainFactor, gOut = s.outputGainFactor;
    const float dry = s.dryFactor, threshold = s.clipThreshold;
    const float clippedGain = s.makeUpGain * s.wetFactor;
    // Samples form the outer loop because the level must be taken from all channels before any of
    // them is overwritten.
    for (std::uint32_t i = 0; i < samples; ++i)
    {
        float level = 0.0f;
        for (std::uint32_t c = 0; c < count; ++c)
            level = std::max(level, std::fabs(work[c][i] * gOd * gIn));
        // With unity gains and a threshold of 0.25, a frame of 0.5 and -0.1 becomes 0.25 and -0.25
        // before the mix: the quiet channel is raised too. A level equal to the threshold still
        // passes unclipped.
        const bool clipping = level > threshold;
        for (std::uint32_t c = 0; c < count; ++c)
        {
            const float x = work[c][i];
            float g = x * gOd;
            if (clipping)
                g = g > 0.0f ? threshold : -threshold;
            // The make-up gain is part of clippedGain, so it also applies to frames that were not
            // clipped.
            work[c][i] = (clippedGain * g + x * dry) * gOut;
        }
    }
}

} // namespace zeq
