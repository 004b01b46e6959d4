#pragma once

#include "engine/processing/modulation/ControlSignalSource.h"

#include <vector>

namespace zeq
{

// A smooth pulse per voice: the difference of two falling exponentials, scaled so that its peak
// is 1. The decay time sets the fall, the attack (a fraction of it) how early the peak comes. The
// key's release does not touch it.
class AttackDecayEnv : public ControlSignalSource
{
public:
    class State : public ControlSignalSourceState
    {
    public:
        explicit State(Element* owner) noexcept : ControlSignalSourceState(owner) {}
        State(const State& other) noexcept = default;

        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;
        void prepare(float sampleRate, int blockSize) override;

        // Both factors and the gain from the times; keepGainFromRising: the gain only falls.
        void computeCoefficients(float sampleRate, bool keepGainFromRising) noexcept;

        float attack = 0.1f;
        float decayTime = 0.3f;
        float attackFactor32 = 0.0f;
        float decayFactor32 = 0.0f;
        float attackLevel = 0.0f;
        float decayLevel = 0.0f;
        float normGain = 0.0f;
    };

    explicit AttackDecayEnv(const String& elementName = String(""));
    ~AttackDecayEnv() override;

    static unsigned attackId();
    static unsigned decayTimeId();

    unsigned toParameterId(unsigned index) const override;
    bool wantsVoiceStart(RenderContext& context) override;
    bool wantsVoiceEnd(RenderContext& context) override;
    using ControlSignalSource::startVoice;
    void startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset) override;
    using ControlSignalSource::renderControl;
    void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames,
                       bool wholeSpan) override;

private:
    std::vector<ParameterInfo<float>*> floatInfos;
};

} // namespace zeq
