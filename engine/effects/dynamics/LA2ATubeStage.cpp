/*
 * Runs the two-triode make-up amplifier as a reduced circuit and designs the fixed filters used in
 * its place. prepare() sets the rate, reduces the network and designs both treble filters; step()
 * or stepPair() then solves one sample and reads the output from the current through the last
 * capacitor. The port law shared by step() and settle() leaves its results in the members first
 * and second, so one stage cannot be solved from two threads at once. A changed treble capacitor
 * takes effect in step() only after rebuild().
 */
#include "engine/effects/dynamics/LA2ATubeStage.h"

#include "engine/effects/dynamics/PortHamiltonianPair.h"

namespace zeq
{

namespace
{

// Indices are the 4 storages, 2 inputs (4, 5), 4 triode ports (6 to 9) and 12 linear elements (10
// to 21), so {6, 12} and {7, 12} tie the first triode's grid and plate to the 1500 ohm entry,
// diagonal[0].
constexpr InterconnectionEntry tubeEntries[] = {
    {0, 8, 1},    {0, 16, 1},   {1, 11, 1},   {1, 17, 1},  {2, 18, 1},  {2, 19, -1}, {2, 20, -1}, {3, 21, 1},
    {4, 6, -1},   {5, 7, -1},   {5, 8, -1},   {5, 9, -1},  {5, 11, -1}, {5, 16, -1}, {5, 17, -1}, {6, 12, -1},
    {7, 12, -1},  {7, 14, -1},  {8, 13, -1},  {8, 14, -1}, {9, 13, -1}, {9, 15, -1}, {10, 17, 1}, {10, 20, 1},
    {10, 21, -1}, {11, 15, -1}, {12, 18, -1}, {14, 16, 1}, {15, 17, 1},
};

constexpr double capacitance[3] = {2e-8, 1e-7, 1.7e-6}; // C1, C2 and C4; C3 is the treble capacitor

} // namespace

LA2ATubeStage::LA2ATubeStage() noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        circuit.x(i) = startCharges[static_cast<std::size_t>(i)];
        circuit.w(i) = startGuess[static_cast<std::size_t>(i)];
    }
    rebuild();
}

void LA2ATubeStage::rebuild() noexcept
{
    const Circuit::Interconnection s = Circuit::interconnection(tubeEntries);
    Circuit::LinearLaw z = Circuit::LinearLaw::Zero();
    z(0, 1) = 1.0; // the 1:1 transformer
    z(1, 0) = -1.0;
    // The first four entries are resistances, the rest conductances, following the places they
    // hold in tubeEntries.
    const double diagonal[10] = {1500.0,         2700.0,          220000.0,      220000.0,
                                 1.0 / 470000.0, 1.0 / 470000.0,  1.0 / 68000.0, 1.0 / 33000.0,
                                 1.0 / 100000.0, 1.0 / outputLoad};
    for (int i = 0; i < 10; ++i)
        z(i + 2, i + 2) = diagonal[i];
    // The treble capacitor is storage 2, so capacitance[2] belongs to storage 3. settle() builds
    // the same list, and the two must stay in step.
    const Circuit::Storages q(1.0 / capacitance[0], 1.0 / capacitance[1], 1.0 / trebleCapacitance,
                              1.0 / capacitance[2]);
    circuit.reduce(s, z, q, fs);
}

void LA2ATubeStage::prepare(double rate) noexcept
{
    // The rate goes in first, because rebuild() passes fs to the reduction.
    fs = rate;
    rebuild();
    h1.setCoefficients(trebleOnFilter(rate));
    h2.setCoefficients(trebleOffFilter(rate));
}

// The return type is deduced, so this definition has to stand above step() and settle(), which
// call it. The partials are filled row by row; the zero blocks say that neither triode's current
// depends directly on the other's voltages.
auto LA2ATubeStage::portLaw() noexcept
{
    return [this](const Circuit::Vec4& w, Circuit::Vec4& z, Circuit::Mat4& p, bool partials)
    {
        TriodeModel::evaluatePair(first, w(0), w(1), second, w(2), w(3), partials);
        z << first.Ig, first.Ip, second.Ig, second.Ip;
        if (partials)
        {
            p << first.dIgdVgk, first.dIgdVpk, 0.0, 0.0, first.dIpdVgk, first.dIpdVpk, 0.0, 0.0, 0.0, 0.0,
                second.dIgdVgk, second.dIgdVpk, 0.0, 0.0, second.dIpdVgk, second.dIpdVpk;
        }
    };
}

double LA2ATubeStage::step(double input) noexcept
{
    started = true;
    circuit.solve(Circuit::Inputs(input, supply), portLaw(), 10, true, true);
    // dx(3) is the charge the output capacitor gains in one sample; times fs it is the load
    // current, times 1 Mohm the voltage. At 44100 Hz, 1e-10 C gives 4.41 uA and 4.41 V.
    return outputLoad * fs * circuit.dx(3);
}

void LA2ATubeStage::settle() noexcept
{
    const Circuit::Storages q(1.0 / capacitance[0], 1.0 / capacitance[1], 1.0 / trebleCapacitance,
                              1.0 / capacitance[2]);
    circuit.settle(Circuit::Inputs(0.0, supply), q, portLaw());
}


void LA2ATubeStage::stepPair(LA2ATubeStage& first, LA2ATubeStage& second, double input1, double input2,
                             double& output1, double& output2) noexcept
{
    first.started = second.started = true;
    using namespace circuitlanes;
    // Each triode's grid current follows its grid, its plate current grid and plate.
    constexpr std::uint16_t pattern = (1u << 0) | (1u << 4) | (1u << 5) | (1u << 10) | (1u << 14) | (1u << 15);
    // Bits and p[] entries number the 4 by 4 partials as 4 * row + column, and the two sets must
    // match. The limits at the end repeat those in step().
    solvePair<pattern>(
        first.circuit, second.circuit, pair(input1, input2), Lanes(supply),
        [](PortLanes& ports, bool partials)
        {
            const TriodeModel::SectionLanes a = TriodeModel::sectionLanes(ports.w[0], ports.w[1], partials);
            const TriodeModel::SectionLanes b = TriodeModel::sectionLanes(ports.w[2], ports.w[3], partials);
            ports.z[0] = a.ig;
            ports.z[1] = a.ip;
            ports.z[2] = b.ig;
            ports.z[3] = b.ip;
            ports.p[0] = a.gg;
            ports.p[4] = a.pg;
            ports.p[5] = a.pp;
            ports.p[10] = b.gg;
            ports.p[14] = b.pg;
            ports.p[15] = b.pp;
        },
        10, true, true);
    output1 = outputLoad * first.fs * first.circuit.dx(3);
    output2 = outputLoad * second.fs * second.circuit.dx(3);
}

BiquadCoeffs LA2ATubeStage::trebleOnFilter(double rate) noexcept
{
    // Coefficients run from the highest power of s down, numerator first. The zero constant term
    // blocks DC, and the mid-band gain is about 40212386 / 188508 = 213.
    return BiquadCoeffs::fromAnalogSampled(320.0, 40212385.96594935, 0.0, 1.0, 188508.125586002,
                                           2368705.05626145, 1.0 / rate);
}

BiquadCoeffs LA2ATubeStage::trebleOffFilter(double rate) noexcept
{
    // No squared term in the numerator, so the gain falls off at high frequencies; at DC it is
    // 201061930 / 4737410, about 42.4.
    return BiquadCoeffs::fromAnalogSampled(0.0, 3.2e7, 201061929.829747, 1.0, 150827.863298846,
                                           4737410.11252289, 1.0 / rate);
}

BiquadCoeffs LA2ATubeStage::meterFilter(double rate) noexcept
{
    // Square of 18.85 rad/s, which is 3 Hz. Standing in both numerator and denominator, it makes
    // the DC gain 1, so a steady level reads unchanged.
    constexpr double w0Squared = 355.305758439217;
    return BiquadCoeffs::fromAnalogSampled(0.0, 0.0, w0Squared, 1.0, 31.41592653589793, w0Squared,
                                           1.0 / rate);
}

} // namespace zeq
