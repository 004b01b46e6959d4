#pragma once

#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <Eigen/Core>

#include <array>
#include <cstdint>

namespace zeq
{

// "Tube Amp": a two-triode preamplifier solved by Newton iteration on its four node voltages, a
// fixed mapping of the second plate voltage for the power stage, and a passive three-capacitor
// tone stack (Bass, Middle, Treble) integrated with a bilinear step; per channel and sample in
// double precision.
class JCMAmp : public BasicProcessingElement
{
public:
    struct Triode
    {
        double C = 2.51835218, G = 0.00204327746, mu = 100.600754, gamma = 1.12481189;
        double Cg = 14.9999955, Gg = 0.000546750751, xi = 1.19062311;
        double a3 = -0.003997385171411201, a2 = 0.0026522077061442873, Vth = 0.3;

        double gridCurrent(double vg) const noexcept;
        double gridSlope(double vg) const noexcept;
        double cathodeCurrent(double vg, double vp) const noexcept;
        // d Ik / d vp; d Ik / d vg is mu times it.
        double cathodePlateSlope(double vg, double vp) const noexcept;
    };

    // The soft rectifier of the triode laws and the slope the solver takes for it.
    static double softRectifier(double x) noexcept;
    static double softRectifierSlope(double x) noexcept;

    using Vector5 = Eigen::Matrix<double, 5, 1>;
    using Matrix4x5 = Eigen::Matrix<double, 4, 5>;
    using Matrix2x9 = Eigen::Matrix<double, 2, 9>;

    class AmpModel
    {
    public:
        static constexpr int maxIterations = 10;
        static constexpr double tolerance = 1e-7;

        // K, E and M of the preamp and the tone-stack matrices for the controls.
        void rebuild() noexcept;
        // Currents (Ig1, Ip1, Ig2, Ip2) of the node voltages and their Jacobian.
        Eigen::Vector4d currents(const Eigen::Vector4d& voltages) const noexcept;
        Eigen::Matrix4d currentJacobian(const Eigen::Vector4d& voltages) const noexcept;
        // Newton on the node voltages for the sources; the iterations done (1 to maxIterations).
        // startCurrents, when given, are currents(v) at the starting voltages (the previous
        // sample's last evaluation), so that they are not worked out twice.
        int solve(const Vector5& sources, const Eigen::Vector4d* startCurrents = nullptr) noexcept;
        // K times the current Jacobian at the node voltages, leaving out its ten entries that are
        // zero by construction: K is finite, so each left-out term adds a signed zero, which the
        // identity less this product no longer shows. I - K J(v) keeps its bits.
        Eigen::Matrix4d weightedJacobian(const Eigen::Vector4d& voltages) const noexcept;
        // currents() and weightedJacobian() at once, to the same bits.
        void currentsAndJacobian(const Eigen::Vector4d& voltages, Eigen::Vector4d& currents,
                                 Eigen::Matrix4d& weighted) const noexcept;
        // Moves the circuit to its rest point for the controls with no input: the node voltages and
        // capacitor charges at which nothing charges any more, and the tone stack settled on the
        // power stage's output. Needs rebuild() first; false (state unchanged) when it finds none.
        bool settle() noexcept;
        // One Newton step from the node voltages towards the sources' solution (p = E u), the
        // n-th of its solve; step receives it.
        void iterate(const Eigen::Vector4d& p, Eigen::Vector4d& step, int n,
                     const Eigen::Vector4d* startCurrents) noexcept;
        double processSample(double x) noexcept;
        // What a sample does after its solve: charges, tone stack, output.
        double finishSample(const Vector5& sources, Eigen::Vector4d& endCurrents) noexcept;
        // process() on two channels at once, their Newton iterations in turn so that neither waits
        // on the other: each renders the bits it renders alone.
        static void processPair(AmpModel& first, AmpModel& second, float* buffer1, float* buffer2,
                                std::uint32_t frames) noexcept;
        // The same, starting from startCurrents (currents(v) now, or null) and leaving the currents
        // at the voltages it ends with in endCurrents.
        double processSample(double x, const Eigen::Vector4d* startCurrents, Eigen::Vector4d& endCurrents) noexcept;
        void process(float* buffer, std::uint32_t frames) noexcept;
        bool isFinite() const noexcept;
        // The power-stage divisor max(min(116, 1043 D), min(1043 D, 69)).
        double powerDivisor() const noexcept;

        double drive = 0.5, treble = 0.5, bass = 0.5, middle = 0.5;
        Triode triode1, triode2;
        double R68k = 68000.0, R470k = 470000.0, R820a = 820.0, R820b = 820.0;
        double R100ka = 100000.0, R100kb = 100000.0, R1M = 1000000.0, C330u = 0.00033, C22n = 2.2e-8;
        double fs = 48000.0;
        double qa = 0.0002, qb = 2.7e-6;
        Eigen::Vector4d v = Eigen::Vector4d::Zero();
        double dqa = 0.0, dqb = 0.0;
        Eigen::Matrix4d K = Eigen::Matrix4d::Zero();
        Matrix4x5 E = Matrix4x5::Zero();
        Matrix2x9 M = Matrix2x9::Zero();
        double Vs1 = 250.0, Vs2 = 260.0, powerSupply = 260.0;
        double R33k = 33000.0, R220k = 220000.0, R1Mt = 1000000.0, R22k = 22000.0;
        double C470p = 4.7e-10, C22na = 2.2e-8, C22nb = 2.2e-8;
        Eigen::Vector3d x = Eigen::Vector3d::Zero();
        Eigen::Vector3d dx = Eigen::Vector3d::Zero();
        Eigen::Matrix3d At = Eigen::Matrix3d::Zero();
        Eigen::Vector3d Bt = Eigen::Vector3d::Zero();
        // The last sample's solve: iterations done and the size of its last step (above the
        // tolerance when the iteration limit ended it).
        int lastIterations = 0;
        double lastStepNorm = 0.0;
        // Set by the first sample processed: a model that never ran may still be moved to rest.
        bool running = false;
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

        // A model as a new channel starts: at rest for the controls and rate of the last prepare.
        AmpModel prototype() const noexcept;

        float inputVoltage = 1.0f;
        float drive = 0.5f;
        float bass = 0.5f;
        float middle = 0.5f;
        float treble = 0.5f;
        float outputGain = 1.0f;
        bool dirty = true;
        Triode triode;
        // The prototype as prepare settled it.
        AmpModel rest;
        bool restSettled = false;
        ArenaVector<AmpModel> models;
        // The rest point a restart last worked out, with the triode, controls (their bits) and rate
        // it was found for: a restart for the same ones takes it instead of settling again.
        AmpModel settledRest;
        Triode settledTriode;
        std::array<float, 4> settledControls{};
        double settledRate = 0.0;
        bool settledOk = false;
        bool settledValid = false;
    };

    explicit JCMAmp(const String& name = String(""));
    ~JCMAmp() override;

    // Registry ids of "Drive", "Bass", "Middle", "Treble", "InputVoltage", "OutputGain".
    static const std::array<unsigned, 6>& ids();

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 6> aliases{};
};

} // namespace zeq
