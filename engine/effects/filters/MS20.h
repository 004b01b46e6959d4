#pragma once

#include "engine/effects/filters/KeyTrackedFilter.h"
#include "engine/parameters/ParameterDescription.h"

#include <array>
#include <cstdint>

namespace zeq
{

// "VCF-20": a two-capacitor filter stage whose resonance is fed back through a diode limiter,
// per channel integrated by the implicit midpoint rule at two sub-steps per sample and solved by
// Newton iteration. "Morph" routes the input between the stage's high-pass input (0) and its
// low-pass input (1).
class MS20 : public KeyTrackedFilter<MS20, 6>
{
public:
    // One stage: the two capacitor voltages, the last accepted increment (the next iteration's
    // start) and the last inputs.
    struct Channel
    {
        // One integration step with input u1 into the first capacitor and u2 at the output node;
        // returns the output-node voltage at the step's midpoint. appliedSteps counts the Newton
        // steps the solve applied.
        double step(double u1, double u2) noexcept;
        // substeps integration steps of one sample; the mean of their outputs over the reference.
        float processSample(double u1, double u2) noexcept;
        void clear() noexcept;
        // Cutoff, resonance, reference voltage and trim into the coefficients (the model rate is
        // twice sampleRate).
        void design(double cutoffHz, double q, double reference, float trim, float sampleRate) noexcept;

        double referenceVoltage = 1.0;
        double cutoff = 1000.0;
        double resonance = 0.5;
        double C = 2.2e-9;
        double Rp = 8200.0;
        double Rq = 10000.0;
        double tolerance = 1e-6;
        std::int32_t maxIterations = 20;
        std::int32_t substeps = 2;
        double e = 2.087344;
        double f = 2.568901;
        double x0 = 0.0, x1 = 0.0;
        double d0 = 0.0, d1 = 0.0;
        double p1 = 0.0, p2 = 0.0;
        std::array<double, 2> B{-1.0, 1.0};
        std::array<double, 4> A{-1.0, 0.0, 1.0, -1.0};
        std::array<double, 4> Bj{0.0, -1.0, 0.0, 1.0};
        std::array<double, 4> I{1.0, 0.0, 0.0, 1.0};
        double k = 0.0;
        double g = 0.0;
        std::int32_t appliedSteps = 0;
    };

    // The diode-limiter pair (e, f) for a trim of 0..1, between the rows of the trim table.
    static std::array<double, 2> trimPair(float trim) noexcept;

    class State : public ChannelFilterState<State, Channel>
    {
    public:
        using ChannelFilterState::ChannelFilterState;

        void updateCoefficients() noexcept;

        float morph = 1.0f;
        float resonanceTrim = 0.5f;
        float referenceVoltage = 1.0f;
    };

    explicit MS20(const String& name = String(""));
    ~MS20() override;

    static unsigned resonanceTrimId();
    static unsigned referenceVoltageId();
    static unsigned morphId();
    // "ReferenceVoltage" with its texts and parser, shared with the dual filter.
    static ParameterDescription<float> referenceVoltageDescription();

    // "500 mV" below 1 V, "2.50 V" from 1 V on.
    static String referenceVoltageToText(float volts);
    // "500 mV", "0.5 V", "0.5", and a bare number above 5 as millivolts ("500").
    static bool textToReferenceVoltage(const String& text, float& volts);
    // "37%", with " (HP)" at 0% and " (LP)" at 100%.
    static String morphToText(float morph);

    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
