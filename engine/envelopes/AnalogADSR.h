#pragma once

#include "engine/dsp/core/LinearRamp.h"
#include "engine/processing/modulation/ControlSignalSource.h"

#include <cstdint>
#include <vector>

namespace zeq
{

// An ADSR shaped like an analog generator's: the attack charges toward a target above the top and
// stops there, decay and release fall exponentially. Key and velocity scale the attack and decay
// times, velocity scales the level over a dynamic range, punch holds the peak a while, and the
// attack/decay mode ignores sustain and release.
class AnalogADSR : public ControlSignalSource
{
public:
    enum EnvelopeStage : std::int32_t
    {
        Idle = 0,
        Attack = 1,
        Decay = 2,
        Sustain = 3,
        Release = 4
    };

    enum Mode : std::int32_t
    {
        RetriggerMode = 0,
        LegatoMode = 1
    };

    class State : public ControlSignalSourceState
    {
    public:
        explicit State(Element* owner) noexcept : ControlSignalSourceState(owner) {}
        State(const State& other) noexcept;

        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;
        void prepare(float sampleRate, int blockSize) override;

        float attackTime = 0.001f;
        float decayTime = 0.05f;
        float sustainLevel = 1.0f;
        float releaseTime = 0.01f;
        float attackCoef = 1.0f;
        float decayCoef = 1.0f;
        float releaseCoef = 1.0f;
        std::int32_t envelopeStage = Idle;
        float value = 0.0f;
        float manualTrigger = 0.0f;
        std::int32_t heldCount = 0;
        bool attackDecayMode = false;
        std::int32_t key = 60;
        std::int32_t velocity = 0;
        float keyToDecay = 0.0f;
        float keyToAttack = 0.0f;
        float velToDecay = 0.0f;
        float velToAttack = 0.0f;
        float dynamicRange = 0.0f;
        float velocityGain = 1.0f;
        float punch = 0.0f;
        LinearRamp sustainRamp{0.0f};
    };

    explicit AnalogADSR(const String& elementName = String(""));
    ~AnalogADSR() override;

    static unsigned attackTimeId();
    static unsigned decayTimeId();
    static unsigned keyToDecayId();
    static unsigned keyToAttackId();
    static unsigned velToDecayId();
    static unsigned punchId();
    static unsigned velToAttackId();
    static unsigned dynamicRangeId();
    static unsigned sustainLevelId();
    static unsigned releaseTimeId();
    static unsigned manualTriggerId();
    static unsigned triggerModeId();
    static unsigned invertVelocityId();
    static unsigned attackDecayModeId();

    // The per-period factor of a time: 1 - (2/3)^(1 / periods), 1 for a time of 0 or less.
    static float coefficient(float seconds, float sampleRate) noexcept;

    std::int32_t getTriggerMode() const noexcept { return triggerMode; }
    void setTriggerMode(std::int32_t mode);
    bool getInvertVelocity() const noexcept { return invertVelocity; }
    void setInvertVelocity(bool on) noexcept { invertVelocity = on; }

    // The three factors and the velocity gain from the state's times, key and velocity.
    void computeAttack(State& s) const noexcept;
    void computeDecay(State& s) const noexcept;
    void computeRelease(State& s) const noexcept;
    void computeVelocityGain(State& s) const noexcept;

    unsigned toParameterId(unsigned index) const override;
    bool wantsVoiceStart(RenderContext& context) override;
    bool wantsVoiceEnd(RenderContext& context) override;
    using ControlSignalSource::startVoice;
    void startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset) override;
    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    void endVoice(RenderContext& context, const EngineEvent& event) override;
    using ControlSignalSource::renderControl;
    void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames,
                       bool wholeSpan) override;

private:
    float rate() const noexcept;
    void goToRelease(State& s) const noexcept;

    std::int32_t triggerMode = RetriggerMode;
    bool invertVelocity = false;
    std::vector<ParameterInfo<float>*> floatInfos;
    std::vector<ParameterInfo<int>*> intInfos;
    std::vector<ParameterInfo<bool>*> boolInfos;
};

} // namespace zeq
