#pragma once

#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <Eigen/Core>

#include <array>
#include <cstdint>

namespace zeq
{

// "Fuzz Bender": a two-transistor fuzz solved as a nonlinear circuit, per channel and sample in
// double precision. Three capacitors (kept as charges) and two transistors (four junction
// voltages, Ebers-Moll transport form): each sample the junction voltages come from a Newton
// solve of a 4 x 4 system, then the charges take one midpoint step.
class FuzzBender : public BasicProcessingElement
{
public:
    using Matrix4x5 = Eigen::Matrix<double, 4, 5>;
    using Vector5 = Eigen::Matrix<double, 5, 1>;

    class CircuitModel
    {
    public:
        static constexpr int maxIterations = 6;
        static constexpr double tolerance = 1e-5;
        // Further steps when the first maxIterations end without convergence.
        static constexpr int rescueIterations = 32;
        // Volts: a Newton step this small is at the rounding level of the node equations (resistances
        // of 1e5 times milliamps); the iterate is the solution.
        static constexpr double roundingStep = 1e-9;

        // The derived resistances and the matrices for the controls at the rate.
        void setup(double sampleRate) noexcept;
        // Newton from the previous junction voltages; the iteration index it stopped at (1 to
        // iterations): the first at which the largest step fell to tol times the first step's.
        // startCurrents, when given, are portCurrents(v) at the starting voltages (the previous
        // sample's last evaluation), so that they are not worked out twice.
        int solve(const Vector5& u, int iterations, double tol,
                  const Eigen::Vector4d* startCurrents = nullptr) noexcept;
        // J^-1 F by partial pivoting: the operations of Eigen's PartialPivLU on a fixed 4 x 4
        // system in the same order (so its bits), without its general-size blocks and its norm.
        static Eigen::Vector4d solveLinear(Eigen::Matrix4d j, Eigen::Vector4d f) noexcept;
        void process(float* buffer, std::uint32_t frames) noexcept;
        // process() on two channels at once, their Newton iterations in turn so that neither waits
        // on the other: each renders the bits it renders alone.
        static void processPair(CircuitModel& first, CircuitModel& second, float* buffer1, float* buffer2,
                                std::uint32_t frames) noexcept;
        // Charges cleared, then frames zero samples to settle at the operating point.
        void warmUp(double sampleRate, std::uint32_t frames = 1024) noexcept;
        // Moves the circuit to its operating point with no input, where no capacitor current
        // flows (the charges of a warm-up that never ends); setup for the rate first. Where no
        // such point is found, warms up from cleared charges instead.
        void settle(double sampleRate) noexcept;
        // Newton on the junction voltages and capacitor voltages of that point; false (state
        // unchanged) when it does not converge.
        bool solveRest() noexcept;
        bool isFinite() const noexcept;

        // Port currents of the four junction voltages, and their Jacobian.
        Eigen::Vector4d portCurrents(const Eigen::Vector4d& voltages) const noexcept;
        Eigen::Matrix4d portJacobian(const Eigen::Vector4d& voltages) const noexcept;
        // K times the port Jacobian, leaving out the terms of its eight entries that are zero by
        // construction: K is finite, so each adds a signed zero, which the identity less this
        // product no longer shows. I - K J(v) keeps its bits.
        Eigen::Matrix4d weightedJacobian(const Eigen::Vector4d& voltages) const noexcept;
        double junction(double v) const noexcept;
        double junctionSlope(double v) const noexcept;

        // Controls.
        double fuzz = 1.0, gate = 1.0, pinch = 0.0, volume = 1.0, slim = 0.0, inputVoltage = 1.0, vcc = 9.0;
        // Components.
        double C1 = 2.2e-7, C2 = 2e-5, C3 = 1e-8;
        double R33k = 33000.0, R470 = 470.0, R8k2 = 8200.0, R100k = 100000.0, R1k = 1000.0, R500k = 500000.0;
        double Is = 1e-14, Vt = 0.026, betaF = 300.0, betaR = 4.0;
        // The supply the circuit sees: it follows vcc at most this fast, since a step of the supply
        // charges the capacitors to the new operating point with a thump.
        static constexpr double supplySlew = 200.0; // volts per second: the whole range in 40 ms
        double supply = 9.0;
        // Derived by setup.
        double Ra = 0.0, Rb = 0.0, Rg = 0.0, Rp = 0.0, Rs = 0.0;
        double c = 0.0, d = 0.0, e = 0.0;
        double vLim = 0.0, limSlope = 0.0;
        Eigen::Matrix4d K = Eigen::Matrix4d::Zero();
        Matrix4x5 E = Matrix4x5::Zero();
        Eigen::Matrix4d Di = Eigen::Matrix4d::Zero();
        Matrix4x5 Du = Matrix4x5::Zero();
        // State.
        double q1 = 0.0, q2 = 0.0, q3 = 0.0;
        Eigen::Vector4d v = Eigen::Vector4d::Zero();
        double lastInput = 0.0;
        double T = 0.0;
        // Iterations the last sample's solve took in all (above maxIterations when it went on).
        int lastIterations = 0;
    };

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        State(const State& other, ScratchArena* arena = nullptr) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;
        // The seven controls into a channel model.
        void copyControls(CircuitModel& model) const noexcept;

        float inputVoltage = 0.02f;
        float dcVoltage = 9.0f;
        float volume = 1.0f;
        float fuzz = 1.0f;
        float gate = 1.0f;
        float slim = 0.0f;
        float pinch = 0.0f;
        bool dirty = false;
        ArenaVector<CircuitModel> models;
        // The circuit a restart last settled, with the controls (their bits) and the rate it
        // settled for: a restart for the same ones takes it instead of settling again.
        CircuitModel settled;
        std::array<float, 7> settledControls{};
        double settledRate = 0.0;
        bool settledValid = false;
    };

    explicit FuzzBender(const String& name = String(""));
    ~FuzzBender() override;

    // Registry ids of "Fuzz", "Gate", "Pinch", "Slim", "InputVoltage", "DCVoltage", "Volume".
    static const std::array<unsigned, 7>& ids();

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 7> aliases{};
};

} // namespace zeq
