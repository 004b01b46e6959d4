#include "engine/omblix/OmblixProcessor.h"

#include "engine/parameters/TempoSync.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <array>

namespace zeq
{

OmblixProcessor::OmblixProcessor(const String& name) : TapeProductProcessor("Omblix", name)
{
    bindParameters({makeSyncToHostInfo()});
    // What a new element plays is what its descriptions say (the heads' sync multiples 1..4
    // among them), not the states' construction values.
    TapeBinding<OmblixProcessor>::applyDefaults(*this);
}

void OmblixProcessor::runKernel(RenderContext& context, State& state, unsigned frames, float** channels,
                                std::size_t count)
{
    runOmblixBlock(*this, context.transport.tempo, context.getRenderArena(), state, frames, channels, count);
}

TapeRowMask OmblixProcessor::applyMultiplier(OmblixProcessor& p, State& state, float value)
{
    state.multiplier = value;
    if (!p.getSyncToHost())
        state.applyHeadTimes(false, p.getTempo());
    return 0;
}

TapeRowMask OmblixProcessor::applySyncNote(OmblixProcessor& p, State& state, int value)
{
    state.syncNote = value;
    if (p.getSyncToHost())
        state.applyHeadTimes(true, p.getTempo());
    return 0;
}

TapeRowMask OmblixProcessor::applyNoiseSync(OmblixProcessor& p, State& state, bool value)
{
    state.setNoiseSyncWith(value, [&p] { return p.unsyncRandom.next(); });
    return 0;
}

// The switch arrives with the element's values lock held (set at once, or taken from the queue
// at the start of a block), so the converted values go into both states at once, without the
// glide a queued change would take: the next block applies all four head times in the new form
// and every head stays where it was.
void OmblixProcessor::syncToHostSwitched(bool on)
{
    const State& s = getPrototype();
    const float tempo = getTempo();
    if (on)
    {
        // The largest note that fits into the shortest head time; every head keeps its time as
        // multiples of it (as far as 1..16 allows).
        float shortest = s.headTimes[0];
        for (std::size_t k = 1; k < omblixHeadCount; ++k)
            if (s.headTimes[k] < shortest)
                shortest = s.headTimes[k];
        const int note = beatsToSyncIndex(tempo * shortest * oneSixtieth);
        const float noteBeats = syncNoteMultiplier(note);
        std::array<float, omblixHeadCount> multiples{};
        for (std::size_t k = 0; k < omblixHeadCount; ++k)
        {
            float m = s.headTimes[k] * tempo * oneSixtieth / noteBeats;
            if (!(m >= 1.0f))
                m = 1.0f;
            multiples[k] = std::min(m, 16.0f);
        }
        for (std::size_t k = 0; k < omblixHeadCount; ++k)
            setFloatParameter(omblixParameterId(omblixDelaySyncParam(k)), multiples[k]);
        setIntParameter(omblixParameterId(OmblixParam::MultiplierSync), note);
    }
    else
    {
        // Back in seconds with the multiplier at 1: every head stays where it was.
        const float noteBeats = syncNoteMultiplier(s.syncNote);
        std::array<float, omblixHeadCount> times{};
        for (std::size_t k = 0; k < omblixHeadCount; ++k)
            times[k] = omblixLimitHeadTime(noteBeats * s.headSyncMultiples[k] * (59.999996f / tempo));
        setFloatParameter(omblixParameterId(OmblixParam::Multiplier), 1.0f);
        for (std::size_t k = 0; k < omblixHeadCount; ++k)
            setFloatParameter(omblixParameterId(omblixDelayParam(k)), times[k]);
    }
    syncSwitchCount.fetch_add(1, std::memory_order_relaxed);
}

} // namespace zeq
