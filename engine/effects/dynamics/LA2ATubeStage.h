#pragma once

#include "engine/dsp/core/LinearRamp.h"
#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/effects/dynamics/PortHamiltonianCircuit.h"
#include "engine/effects/dynamics/TriodeModel.h"

#include <array>

namespace zeq
{

// The make-up amplifier of one channel of the optical levelling amplifier: two triode stages
// with a feedback network whose capacitor sets the treble, a 1:1 output transformer and a 1 Mohm
// load. It also carries the drive and makeup values and the two fixed filters that stand in for
// it when the tube model is off.
class LA2ATubeStage
{
public:
    using Circuit = PortHamiltonianCircuit<4, 12>;

    static constexpr double supply = 205.0;
    static constexpr double outputLoad = 1000000.0;
    static constexpr double trebleOnCapacitance = static_cast<double>(3e-10f); // as "Treble" on sets it
    static constexpr std::array<double, 4> startCharges{1.714696048821446e-06, 1.126135493620662e-05,
                                                        7.854049595423333e-11, 4.45062810559729e-07};
    static constexpr std::array<double, 4> startGuess{-0.801271726393764, 84.9335307146762,
                                                      -1.130620692087713, 111.74473032317347};

    LA2ATubeStage() noexcept;

    // K and D for the present treble capacitor; the circuit state is kept.
    void rebuild() noexcept;
    // The rate for the circuit and the substitute filters (designed here, their histories kept).
    void prepare(double rate) noexcept;
    // One sample of the signal input u4 (volts); returns the voltage across the load.
    double step(double input) noexcept;
    // Moves the circuit to its quiescent point with no signal, exactly: the start values are near
    // it only, and the output's 1.7 uF into 1 Mohm takes seconds to settle from there.
    void settle() noexcept;
    // step() on two stages at once, one per vector lane (second may be first itself: then only
    // first is stepped and both outputs are its own). The same iteration with the Jacobian inverted
    // lane by lane: it agrees with step() to rounding.
    static void stepPair(LA2ATubeStage& first, LA2ATubeStage& second, double input1, double input2,
                         double& output1, double& output2) noexcept;

    // The substitute for the circuit with the treble capacitor large (H1) and small (H2), and a
    // meter's ballistic low-pass, designed for the rate by the bilinear transform.
    static BiquadCoeffs trebleOnFilter(double rate) noexcept;
    static BiquadCoeffs trebleOffFilter(double rate) noexcept;
    static BiquadCoeffs meterFilter(double rate) noexcept;

    double fs = 44100.0;
    // As the setters leave them at their defaults (single precision).
    double drive = static_cast<double>(0.00537f);
    double makeup = static_cast<double>(0.00537f);
    double trebleCapacitance = trebleOnCapacitance;
    LinearRamp driveRamp{0.00537f};
    RampedBiquad h1;
    RampedBiquad h2;
    Circuit circuit;
    // Set by the first sample: a stage that never ran may still be moved to its quiescent point.
    bool started = false;
    TriodeModel first;
    TriodeModel second;

private:
    // The two triodes' currents and partials at the port unknowns, as the circuit's solves take them.
    auto portLaw() noexcept;
};

} // namespace zeq
