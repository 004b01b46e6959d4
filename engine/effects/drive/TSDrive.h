#pragma once

#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// "TS Overdrive": a diode clipping stage simulated in the analogue domain, per channel and
// sample in double precision. The state variables are the voltage across the feedback network
// (drive resistance, feedback capacitor, two anti-parallel diodes) and across the capacitor of
// the branch to ground; a midpoint step, the diode equation solved by Newton iteration.
class TSDrive : public BasicProcessingElement
{
public:
    // One channel's circuit.
    struct ClipperStage
    {
        double Is = 2.52e-9;
        double u = 0.44876543673537506;
        double slope = 1.7605633802816902;
        double Iu = 5.5833654306286044e-05;
        double nVt = 0.04485;
        double Cfb = 5.1e-11;
        double Cg = 4.7e-8;
        double Rmin = 51000.0;
        double Rmax = 500000.0;
        double Rg = 4700.0;
        double kPos = 1.0;
        double kNeg = 1.0;
        int maxIterations = 20;
        double tolerance = 1e-5;
        double drive = 0.5;
        double T = 0.0;
        double vFb = 0.0;
        double vC = 0.0;
        double k1 = 0.0, k2 = 0.0, k3 = 0.0, k4 = 0.0;

        // Iterations the last sample's Newton solve took, and whether its last step was within
        // the tolerance.
        int lastIterations = 0;
        bool lastConverged = true;

        // Drive resistance for the stored drive: Rmin (Rmax / Rmin)^drive.
        double driveResistance() const noexcept;
        void updateSteps() noexcept;
        // Zero state at the period; the steps from the stored components.
        void start(double period) noexcept;
        // The coefficient update for the parameter values.
        void update(float driveValue, float lowFreq, float highFreq, float asymmetry) noexcept;
        double current(double v) const noexcept;
        double slopeAt(double v) const noexcept;
        double processSample(double x) noexcept;
        void process(float* buffer, std::uint32_t frames) noexcept;
        bool isFinite() const noexcept;
    };

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // Copies the six values; as many fresh stages as other has, in arena (the heap when null).
        State(const State& other, ScratchArena* arena = nullptr) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        float drive = 0.0f;
        float inputVoltage = 0.2f;
        float outputGain = 1.0f;
        float lowFreq = 720.0f;
        float highFreq = 61000.0f;
        float asymmetry = 0.0f;
        bool dirty = false;
        ArenaVector<ClipperStage> stages;
    };

    explicit TSDrive(const String& name = String(""));
    ~TSDrive() override;

    // Registry ids of "Drive", "InputVoltage", "OutputGain", "LowFreq", "HighFreq", "Asymmetry".
    static const std::array<unsigned, 6>& ids();

    // 10^(0.05 min(-3 log2(4 v), 0)): unity up to 0.25 V, then -3 dB per doubling.
    static float levelCompensation(float inputVoltage) noexcept;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 6> aliases{};
};

} // namespace zeq
