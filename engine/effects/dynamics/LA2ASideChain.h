#pragma once

#include "engine/effects/dynamics/PortHamiltonianCircuit.h"
#include "engine/effects/dynamics/TriodeModel.h"

#include <array>

namespace zeq
{

// What sets a photocell's behaviour: its conductance coefficients, the weights of its two states
// in the resistor's conductance, its series and parallel resistances and its light curve.
struct OptoCellType
{
    double offset;
    double rateA;
    double rateB;
    double rateCross;
    double wa;
    double wb;
    double Rs;
    double Rp;
    double threshold; // light drive below which the light is the dark light
    double dark;
    double width;
    std::array<double, 28> knots;
    std::array<double, 28> coefficients;
};

inline constexpr int optoCellTypeCount = 7;

// The cell type k (held at 0 .. 6).
const OptoCellType& optoCellType(int k) noexcept;

// The gain-control circuit of one channel of the optical levelling amplifier: the key voltage
// feeds an input network (series resistor, the light-dependent resistor with the limit resistor,
// the peak-reduction potentiometer) on the grid of a double triode; its plate drives, through a
// coupling network with the presence resistor, a light source; a two-state photocell integrates
// the light, and its states set the light-dependent resistance.
class LA2ASideChain
{
public:
    using Circuit = PortHamiltonianCircuit<7, 14>;

    static constexpr double cathodeResistance = 1000.0;
    static constexpr double plateLoad = 220000.0;
    static constexpr double c4Shunt = 47000.0;
    static constexpr double c34Shunt = 1000000.0;
    static constexpr double potTotal = 1000000.0; // also the attenuator's shunt
    static constexpr double coupling = 22.0;
    static constexpr double supply = 275.0;
    static constexpr double keyScale = 61.5;
    static constexpr double tiny = 1e-16;
    static constexpr std::array<double, 5> capacitance{3e-8, 2e-8, 1e-9, 1e-8, 5e-11};
    static constexpr std::array<double, 7> startCharges{
        2.60051625e-08, 1.6876522e-06, -1.97473415e-14, 2.73795857e-10, -2.145231e-12, 0.0, 0.0};
    static constexpr std::array<double, 4> startGuess{0.4962979041230086, 1.004928350589861e-06,
                                                      -0.8667480190973723, 83.5465853497811};

    LA2ASideChain() noexcept;

    // Copies cell type k (held at 0 .. 6) into the channel.
    void loadType(int k) noexcept;
    // The charges and the cell states back to their start values.
    void resetStates() noexcept;
    void setSampleRate(double rate) noexcept { fs = rate; }
    // K and D for the present element values and cell states.
    void rebuild() noexcept;
    // After a potentiometer or presence change: the same reduction.
    void partialRebuild() noexcept { rebuild(); }
    // One sample of the key; returns the light-dependent resistance afterwards.
    double step(double key) noexcept;
    // step() on two channels at once, one per vector lane (second may be first itself: then only
    // first is stepped). The same iteration with the Jacobian inverted lane by lane: it agrees with
    // step() to rounding. Gives each channel's light-dependent resistance.
    static void stepPair(LA2ASideChain& first, LA2ASideChain& second, double key1, double key2,
                         double& resistance1, double& resistance2) noexcept;
    // The light-dependent resistance at the present cell states.
    double resistance() const noexcept;
    // The cell conductances at the present cell states.
    double conductanceA() const noexcept;
    double conductanceB() const noexcept;
    // The light at a light drive of d (d >= 0).
    double light(double d) const noexcept;
    // Rewrites the entries of K and D that depend on the cell from its present states.
    void refreshCellEntries() noexcept;

    // The audio attenuator's voltage gain with the cell at r ohms: a series resistor, the
    // potentiometer's total as shunt, the limit resistor and the cell as the final shunt,
    // normalised so that a cell at its parallel resistance gives 1.
    static double attenuatorGain(double r, double limit, double parallel) noexcept;

    // The input series resistor of the reduction. The per-sample grid-row entries are the exact
    // forms of a 68 kohm resistor and replace what the reduction gives before every solve, so this
    // value reaches no sample; it stays as the element table has it.
    double seriesResistance = 100000.0;
    double inputGain = 1.0;
    // As the "Compression" setter leaves it at 0 (single precision), so that a new element and
    // one read back from its XML render alike.
    double position = static_cast<double>(0.003f);
    double presence = 1.0;
    double limitResistance = 1.0;
    double responsiveness = 1.0;
    double gain = 1.0; // the attenuator's of the last sample
    double a = 0.0;
    double b = 0.0;
    int cellIndex = 4;
    OptoCellType cell;
    double fs = 44100.0;
    Circuit circuit;
    TriodeModel triode;
};

} // namespace zeq
