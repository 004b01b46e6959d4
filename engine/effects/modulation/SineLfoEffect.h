#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/effects/TempoSyncSwitch.h"
#include "engine/effects/modulation/ModulationLfo.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <cstdint>
#include <utility>

namespace zeq
{

// The LFO at hz for the block, then use(curve) with the block's values shape(lfo.next()) in render
// memory. A silent block, or no memory, moves the LFO on without it.
template <typename Shape, typename Use>
void runLfoCurve(RenderContext& context, LFOHelper& lfo, float hz, float sampleRate, unsigned frames,
                 bool silent, Shape&& shape, Use&& use)
{
    runLfoAt(lfo, hz, sampleRate);
    if (silent)
    {
        lfo.skip(frames);
        return;
    }
    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark mark(arena);
    auto* curve = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    if (curve == nullptr)
    {
        lfo.skip(frames);
        return;
    }
    for (unsigned i = 0; i < frames; ++i)
        curve[i] = shape(lfo.next());
    use(curve);
}

// Render state of an effect moved by one sine LFO: depth, rate (Hz, or beats per cycle while
// synced) and the LFO.
class SineLfoState : public ProcessingElementState
{
public:
    SineLfoState(Element* owner, float defaultRate) noexcept;

    // Installs the rate in the LFO; the phase stays.
    void prepare(float sampleRate, int blockSize) override;

    float depth = 1.0f;
    float rate;
    LFOHelper lfo;
};

// An effect moved by the sine LFO of its state, whose rate may follow the host tempo. No tail.
class SineLfoEffect : public BasicProcessingElement
{
public:
    using BasicProcessingElement::BasicProcessingElement;

    TempoSyncSwitch& getSync() noexcept { return sync; }
    std::int32_t getTailLength() override;

protected:
    // The LFO at the block's rate, then use(curve) with the block's LFO values from 0 (its minimum)
    // to 1 in render memory. A silent input, or no memory, moves the LFO on without it.
    template <typename Use>
    void withLfoCurve(RenderContext& context, SineLfoState& s, unsigned frames, bool silent, Use&& use)
    {
        sync.noteTempo(context.transport.tempo);
        runLfoCurve(
            context, s.lfo, sync.lfoFrequency(s.rate), s.getSampleRate(), frames, silent,
            [](float value) { return (value + 1.0f) * 0.5f; }, std::forward<Use>(use));
    }

    TempoSyncSwitch sync{TempoSyncSwitch::Kind::Rate};
};

} // namespace zeq
