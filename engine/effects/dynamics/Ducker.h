#pragma once

#include "engine/dsp/dynamics/EnvelopeFollower.h"
#include "engine/dsp/dynamics/HoldGate.h"
#include "engine/effects/dynamics/SideChainDynamics.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Lowers its main input while a side-chain signal is present: the filtered side-chain level
// drives a hysteresis gate with hold, and the gate, smoothed over Attack and Decay, sets how far
// the main input is ducked, on a linear ("GainScale" 0) or a decibel scale. It starts in the
// ducking state after every prepare. Other effects build one as a child and drive it through its
// parameters.
class Ducker : public SideChainDynamics
{
public:
    // Copies the nine values; the gate, filters and followers come from prepare.
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        State(const State& other, ScratchArena* arena = nullptr) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // The gain the last processed frame received; 1 while the element is not prepared.
        float currentGain() const noexcept;

        float threshold = -10.0f;
        float attack = 1.0f;
        float hold = 1.0f;
        float decay = 200.0f;
        float attenuation = 20.0f;
        float lowCut = 1.0f;
        float highCut = 20000.0f;
        float hysteresis = 6.0f;
        std::int32_t gainScale = 0; // 0 linear, any other value decibels
        HoldGate gate;
        DetectorFilters filters;
        EnvelopeFollower levelFollower;
        EnvelopeFollower gainFollower;
    };

    explicit Ducker(const String& name = String(""));
    ~Ducker() override;

    // Registry ids of the eight floats in registration order, then "GainScale".
    static const std::array<unsigned, 9>& ids();

    // The gain of the linear law at a ducking amount, and of the decibel law.
    static float linearGain(float amount, float attenuationDb) noexcept;
    static float decibelGain(float amount, float attenuationDb) noexcept;

    unsigned toParameterId(unsigned index) const override;
    void processSpan(RenderContext& context, ProcessingElementState& state, unsigned frames) override;
};

} // namespace zeq
