#pragma once

#include "engine/dsp/filters/FirstOrder.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// A distortion on a circuit model: a soft-limiting drive stage feeds, through a coupling
// capacitor and a resistor, a node loaded by a capacitor and two anti-parallel diodes. The node
// voltage, one backward-Euler step per sample solved by Newton's method, is the output, after a
// 1 Hz DC blocker and the output gain. Asymmetry makes the diode of negative voltages steeper.
class DiodeClipper : public BasicProcessingElement
{
public:
    static constexpr std::size_t maxChannels = 12;
    static constexpr int maxNewtonRounds = 10;

    // What the circuit carries from sample to sample in one channel.
    struct Record
    {
        double h = 0.0; // coupling-capacitor voltage
        double l = 0.0; // node voltage
    };

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // The five values; blockers and records start at zero until prepared.
        State(const State& other) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        float tone = 20000.0f;   // Hz
        float highPass = 1.0f;   // Hz
        float drive = 0.0f;      // dB
        float asymmetry = 0.0f;  // the diodes' steepness ratio is 10^asymmetry
        float outputGain = 0.0f; // dB
        std::array<Record, maxChannels> records{};
        std::array<OnePoleFilter, maxChannels> blockers{};
    };

    // The settings of one channel's solver.
    struct Circuit
    {
        double a = 0.0;     // node corner, 2 pi Tone / fs
        double b = 0.0;     // coupling corner, 2 pi HighPass / fs
        double gain = 1.0;  // drive stage gain
        double alpha = 1.0; // steepness of the negative diode
    };

    explicit DiodeClipper(const String& name = String(""));
    ~DiodeClipper() override;

    static unsigned driveId();
    static unsigned toneId();
    static unsigned highPassId();
    static unsigned asymmetryId();
    static unsigned outputGainId();

    static Circuit circuitFor(const State& state, float sampleRate) noexcept;
    // Runs n samples through the circuit in place; returns the most Newton rounds one sample took.
    static int solve(const Circuit& circuit, Record& record, float* buffer, std::uint32_t n) noexcept;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 5> aliases{};
};

} // namespace zeq
