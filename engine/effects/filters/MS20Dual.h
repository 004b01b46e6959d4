#pragma once

#include "engine/effects/filters/MS20.h"

#include <array>
#include <cstdint>

namespace zeq
{

// "VCF-20 Dual": per channel a VCF-20 high-pass stage ("FreqHP", "Q_HP") then a VCF-20 low-pass
// stage ("Freq", "Q"), sharing the trim, the reference voltage and the key tracking.
class MS20Dual : public KeyTrackedFilter<MS20Dual, 7>
{
public:
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // Copies the values and the note; fresh stages as many as other has, in arena (the heap
        // when null).
        State(const State& other, ScratchArena* arena) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;
        void updateCoefficients() noexcept;

        float lowCutoff = 3000.0f;
        float highCutoff = 20.0f;
        float lowResonance = 0.0f;
        float highResonance = 0.0f;
        float resonanceTrim = 0.5f;
        float note = 60.0f;
        float keyTracking = 0.0f;
        float referenceVoltage = 1.0f;
        ArenaVector<MS20::Channel> lowStages;
        ArenaVector<MS20::Channel> highStages;
        bool dirty = true;
    };

    explicit MS20Dual(const String& name = String(""));
    ~MS20Dual() override;

    static unsigned freqHighPassId();
    static unsigned qHighPassId();
    static unsigned resonanceTrimId();
    static unsigned referenceVoltageId();

    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
