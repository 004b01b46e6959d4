#pragma once

#include "engine/dsp/core/LinearRamp.h"
#include "engine/dsp/filters/Biquad.h"
#include "engine/dsp/filters/Butterworth.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zeq
{

// A steep Butterworth low- or high-pass of order 4, 8 or 16 with a click-free soft bypass that
// fades to the dry signal while the filter keeps running.
class BrickwallFilter : public BasicProcessingElement
{
public:
    // The widest bus has 12 channels; each has a cascade of its own.
    static constexpr std::size_t maxChannels = 12;

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner);
        State(const State& other) = default;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // Order 4, 8 or 16 from the slope; the cascades of the prepared channels take the design
        // at once, keeping their histories. Clears dirty.
        void design() noexcept;
        // Starts the fade to the dry signal (on) or back to the filtered one (off): over a tenth
        // of a second once audio ran or while a fade still moves, else at once.
        void setSoftBypass(bool on) noexcept;

        static int orderOf(std::int32_t slope) noexcept;

        float freq = 20000.0f;
        std::int32_t slope = 2;
        std::int32_t type = 0;
        std::array<BiquadCascade, maxChannels> cascades;
        std::array<BiquadCoeffs, BiquadCascade::inlineSections> coefficients{};
        std::size_t coefficientCount = 0;
        bool softBypass = false;
        LinearRamp mix{1.0f}; // the wet share
        bool started = false;
        bool dirty = true;
        std::size_t channels = 0; // prepared for bus 0, at most maxChannels
    };

    explicit BrickwallFilter(const String& name = String(""));
    ~BrickwallFilter() override;

    static unsigned typeId();
    static unsigned slopeId();
    static unsigned softBypassId();

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 4> aliases{};
};

} // namespace zeq
