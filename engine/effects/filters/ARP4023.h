#pragma once

#include "engine/dsp/filters/FirstOrder.h"
#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/effects/filters/KeyTrackedFilter.h"

#include <array>
#include <cstdint>

namespace zeq
{

// "VCF-4023": two OTA-driven integrators with a diode-limited resonance feedback and op-amp
// outputs on +-15 V rails, per channel a two-voltage model integrated by the implicit midpoint
// rule and solved by Newton iteration, optionally at an integer oversampling factor, behind a
// DC tracker and ahead of an output high-pass.
class ARP4023 : public KeyTrackedFilter<ARP4023, 9>
{
public:
    // The model's supply rails, in volts.
    static constexpr double rail = 15.0;
    // The Newton iteration applies at most this many steps per sample.
    static constexpr int maxNewtonSteps = 10;

    struct Channel
    {
        // The run in place, then the output high-pass over it.
        void process(float* buffer, std::uint32_t n) noexcept;
        // One model step from (V0, V1) with model input x; returns the Newton steps applied.
        int step(double x) noexcept;
        void clear() noexcept;

        bool opaSaturation = true;
        bool otaSaturation = true;
        bool altOutput = false;
        double cutoff = 1000.0;
        double resonance = 0.7;
        double highPass = 0.0;
        double V0 = 0.0;
        double V1 = 0.0;
        std::array<double, 2> B{};
        std::array<double, 4> P{};
        std::array<double, 4> K{};
        std::uint32_t row = 0;
        double W = 0.0;
        double L = 0.0;
        OnePoleFilter dcTracker;
        // In double: its poles sit a few hertz above 0 at model rates up to 768 kHz.
        GlidingBiquad<double> highPassFilter;
    };

    class State : public ChannelFilterState<State, Channel>
    {
    public:
        explicit State(Element* owner) noexcept : ChannelFilterState(owner) { resonance = 0.7f; }

        void updateCoefficients() noexcept;
        // The factor the model runs at: Oversampling held to 1..4.
        int factor() const noexcept;

        float voltageReference = 5.0f;
        std::int32_t oversampling = 1;
        float highPass = 0.0f;
        bool opaSaturation = false;
        bool otaSaturation = true;
        bool altOutput = false;
    };

    explicit ARP4023(const String& name = String(""));
    ~ARP4023() override;

    static unsigned voltageReferenceId();
    static unsigned oversamplingId();
    static unsigned highPassCutoffId();
    static unsigned otaSaturationId();
    static unsigned opaSaturationId();
    static unsigned altOutputId();

    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
