#pragma once

#include "engine/dsp/filters/StateVariableFilter.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// The trapezoidal state-variable filter with five responses and an optional soft saturation of
// its two integrator states. It retunes at once: every setter and voice start updates the
// cores, so there is no dirty flag.
class SVF : public BasicProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // Copies the values; as many cores as other has, cleared, in arena (the heap when null),
        // with the damping of the resonance. Their cutoff comes with the following prepare.
        State(const State& other, ScratchArena* arena = nullptr);

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // Every core takes the key-tracked cutoff, held to half the rate.
        void updateCutoff() noexcept;
        // Every core takes the damping 1 - resonance.
        void updateDamping() noexcept;

        float cutoff = 1000.0f;
        float resonance = 0.0f;
        std::int32_t filterMode = SvfCore::LowPass;
        std::int32_t driveMode = 0;
        float note = 60.0f;
        float keyTracking = 0.0f;
        ArenaVector<SvfCore> cores;
    };

    explicit SVF(const String& name = String(""));
    ~SVF() override;

    static unsigned filterModeId();
    static unsigned driveModeId();

    unsigned toParameterId(unsigned index) const override;
    void startVoice(RenderContext& context, const EngineEvent& event) override;
    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    void takeNote(RenderContext& context, const EngineEvent& event);

    std::array<unsigned, 5> aliases{};
};

} // namespace zeq
