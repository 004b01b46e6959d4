#pragma once

#include "engine/dsp/core/LinearRamp.h"
#include "engine/processing/modulation/RestartableSource.h"

#include <cstdint>
#include <vector>

namespace zeq
{

// A random walk: once per 32 frames the walk steps along or against its direction (the bias
// favouring one side), bounces off the ends of its range (-1..1, or 0..1 when unipolar) turning
// its direction, and the output follows the walk through a linear smoother.
class Drunk : public RestartableSource
{
public:
    class State : public RestartableState
    {
    public:
        explicit State(Element* owner) noexcept;
        // A voice's copy: the walk and the parameters, the direction +1, the smoother starting at
        // the copied state's output, and a generator word of its own.
        State(const State& other) noexcept;

        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        float initialValue = 0.0f;
        float rate = 100.0f;
        float step = 4.0f;
        float direction = 1.0f;
        float walk = 0.0f;
        float bias = 0.0f;
        LinearRamp smoother{0.0f};
        std::uint32_t word = 0;
    };

    explicit Drunk(const String& elementName = String(""));
    ~Drunk() override;

    // A walk value that left the range, reflected back into it; each reflection turns the direction.
    static float bounce(float value, float low, float& direction) noexcept;
    // Milliseconds since the process started, the seed of each generator word.
    static std::uint32_t elapsedMilliseconds() noexcept;

    static unsigned initialValueId();
    static unsigned biasId();
    static unsigned stepId();
    static unsigned rateId();
    static unsigned triggerModeId();
    static unsigned bipolarId();

    unsigned toParameterId(unsigned index) const override;
    using RestartableSource::renderControl;
    void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames,
                       bool wholeSpan) override;
};

} // namespace zeq
