#pragma once

#include "engine/dsp/filters/FirstOrder.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// A tilt equaliser: one first-order shelf per channel, -Tilt dB at DC and +Tilt dB at Nyquist
// around the pivot "Freq".
class TiltFilter : public BasicProcessingElement
{
public:
    static constexpr int maxChannels = 12;

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        State(const State& other) noexcept = default;

        // Cleared sections and the coefficients for the rate.
        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // The coefficients of pivot and tilt into every section, their state values kept;
        // nothing while the rate is 0.
        void update() noexcept;

        float pivot = 1000.0f;
        float tilt = 0.0f;
        std::array<OnePoleSection, maxChannels> sections{};
    };

    explicit TiltFilter(const String& name = String(""));
    ~TiltFilter() override;

    // The shelf of gain 1/g at DC and g at Nyquist, g = 10^(tilt / 20), around the pivot; a pivot
    // at or above half the rate is taken at 0.49 of the rate, so the section stays stable. No
    // tilt gives the identity.
    static OnePoleCoeffs design(float pivot, float tiltDb, float sampleRate) noexcept;

    // Registry id of "Tilt".
    static unsigned tiltId();

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 2> aliases{};
};

} // namespace zeq
