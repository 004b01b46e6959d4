/*
 * Steps the gain-control loop of the levelling amplifier sample by sample: the key is squashed by
 * a tanh, drives a triode circuit, and its plate signal lights a two-state photocell whose
 * resistance sets the attenuator's gain. rebuild() reduces the network to the matrices K and D;
 * step() and stepPair() rewrite the cell-dependent entries before each solve. The cell states are
 * held twice, as circuit.x(5) and x(6) and as a and b, copied after the solve, so a sample works
 * with the conductances left by the one before. A new rate, potentiometer, presence or limit
 * resistor value needs rebuild() first.
 */
#include "engine/effects/dynamics/LA2ASideChain.h"

#include "engine/effects/dynamics/PortHamiltonianPair.h"

#include "utils/simd/SimdBatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zeq
{

namespace
{

// Indices count the 7 storages (0 to 6), the 2 inputs (7, 8), the 4 nonlinear ports (9 to 12) and
// the 14 linear elements (13 to 26). Linear element n of rebuild() is thus index 13 + n: {5, 15}
// ties the first cell state to z(2, 2), which is diagonal[0]. Reordering diagonal means
// renumbering these entries.
constexpr InterconnectionEntry sideChainEntries[] = {
    {0, 11, 1},  {0, 12, 1},  {0, 22, -1}, {1, 12, -1}, {1, 23, 1},  {2, 12, -1},  {2, 23, 1},  {2, 24, -1},
    {3, 12, -1}, {3, 14, -1}, {3, 23, 1},  {3, 26, -1}, {4, 12, -1}, {4, 14, -1},  {4, 23, 1},  {4, 25, -1},
    {4, 26, -1}, {5, 10, -1}, {5, 15, -1}, {6, 10, -1}, {6, 16, -1}, {7, 19, -1},  {7, 20, -1}, {8, 23, -1},
    {9, 13, 1},  {11, 21, 1}, {17, 19, 1}, {18, 19, 1}, {18, 20, 1}, {20, 21, -1},
};

// 10^(k/18), k = 0 .. 27.
std::array<double, 28> knotTable()
{
    std::array<double, 28> k{};
    // Eighteen knots to the decade: k = 0 gives 1, k = 18 gives 10 and k = 27 about 31.6. The
    // threshold of 4 that makeCell() sets falls between knots 10 (3.59) and 11 (4.08).
    for (std::size_t i = 0; i < k.size(); ++i)
        k[i] = std::pow(10.0, static_cast<double>(i) / 18.0);
    return k;
}

// Only the classic cell's light curve is known; the other cells share it with their own offsets,
// rates and dark lights. It meets the classic cell's dark light at the threshold; for the others
// the step there stays below 3e-8 of light, small against the curve's range.
constexpr std::array<double, 28> classicCurve{
    4.153244321198074e-05,  -1.465052947162149e-05, 3.366730318236671e-06,  -1.417419972852746e-06,
    3.810044653551621e-07,  -1.915790314469182e-07, 3.26047681803977e-08,   -2.991121585186892e-08,
    -2.164076141424897e-09, -6.625727473008061e-09, -1.982699961237113e-09, 3.167282450923772e-10,
    6.561012647008051e-09,  2.158496727856278e-08,  6.113678607476592e-08,  1.634714298944564e-07,
    4.170696578353384e-07,  1.003093369118273e-06,  2.23833258649239e-06,   4.569104405314116e-06,
    8.332693358478607e-06,  1.287903694759095e-05,  1.534113815747387e-05,  1.195984761009469e-05,
    3.107995640190697e-06,  -5.553785243377485e-06, -9.754447966451289e-06, -1.579848288439251e-05};

OptoCellType makeCell(double rateA, double rateB, double rateCross, double dark)
{
    return OptoCellType{0.0005,   rateA, rateB, rateCross, 1.0,         1.0,         10.0,
                        150000.0, 4.0,   dark,  0.1,       knotTable(), classicCurve};
}

// Whether two cells share knots and weights (every cell type does): their lanes then read one curve.
bool shareCurve(const OptoCellType& first, const OptoCellType& second) noexcept
{
    // The comparison is bit for bit. A false answer costs speed only, since lightLanes() then
    // loads each lane's own knots and weights.
    return &first == &second ||
           (std::memcmp(first.knots.data(), second.knots.data(), sizeof first.knots) == 0 &&
            std::memcmp(first.coefficients.data(), second.coefficients.data(), sizeof first.coefficients) == 0);
}

// light() of two cells, one per lane, to rounding: the offsets scaled by the width's reciprocal
// and the terms summed in four interleaved partial sums (the roots are the cost; the sums' order
// only moves the last bits).
circuitlanes::Lanes lightLanes(const OptoCellType& first, const OptoCellType& second, bool shared,
                               circuitlanes::Lanes d) noexcept
{
    using circuitlanes::Lanes;
    using circuitlanes::pair;
    const Lanes dark = pair(first.dark, second.dark);
    // A NaN drive compares false and so gets the dark light, as in light(). With both lanes below
    // threshold the 28 roots are skipped; with one lit, both are computed and select() puts the
    // dark light back in the other.
    const auto lit = d >= pair(first.threshold, second.threshold);
    if (!xsimd::any(lit))
        return dark;
    const Lanes one(1.0);
    const Lanes scale = one / pair(first.width, second.width);
    Lanes sums[4] = {Lanes(0.0), Lanes(0.0), Lanes(0.0), Lanes(0.0)};
    for (std::size_t k = 0; k < 28; k += 4)
        for (std::size_t i = 0; i < 4; ++i)
        {
            const std::size_t j = k + i;
            const Lanes knot = shared ? Lanes(first.knots[j]) : pair(first.knots[j], second.knots[j]);
            const Lanes weight =
                shared ? Lanes(first.coefficients[j]) : pair(first.coefficients[j], second.coefficients[j]);
            const Lanes t = (d - knot) * scale;
            sums[i] += weight * xsimd::sqrt(t * t + one);
        }
    return xsimd::select(lit, (sums[0] + sums[1]) + (sums[2] + sums[3]), dark);
}

// Built at load, never changed.
const OptoCellType cellTypes[optoCellTypeCount] = {
    makeCell(3859.1590044902105, 187233.38756141203, 486527.8705682194, 9.137357626608222e-09),
    makeCell(20422.881149739, 407291.94514570636, 0.0, 3.008462656512584e-09),
    makeCell(37885.987339563646, 253643.2324253766, 4200.73280665608, 2.3500886183911926e-09),
    makeCell(5414.250168178439, 28097.323760304425, 43172.53987697168, 1.3424540301555828e-10),
    makeCell(12040.903545231997, 103425.963148963, 196273.08995754988, 2.3687121608780004e-08),
    makeCell(22425.974902036705, 129269.01861722184, 0.0, 5.299447098598004e-10),
    makeCell(17345.175296613983, 75767.1987127779, 17406.307196937385, 6.600127421159396e-09),
};

} // namespace

// Out-of-range indices are clamped, so -1 gives type 0 and 9 gives type 6.
const OptoCellType& optoCellType(int k) noexcept
{
    return cellTypes[std::clamp(k, 0, optoCellTypeCount - 1)];
}

// Type 4 has to agree with the default of cellIndex. The states are set before rebuild(), which
// reads a and b through the conductances and the resistance.
LA2ASideChain::LA2ASideChain() noexcept : cell(cellTypes[4])
{
    resetStates();
    for (int i = 0; i < 4; ++i)
        circuit.w(i) = startGuess[static_cast<std::size_t>(i)];
    rebuild();
}

// Swaps the cell's constants only: the states a and b carry over, and the next step picks up the
// new cell through refreshCellEntries().
void LA2ASideChain::loadType(int k) noexcept
{
    cellIndex = std::clamp(k, 0, optoCellTypeCount - 1);
    cell = cellTypes[cellIndex];
}

// Sets both copies of the cell states, x(5) and x(6) from the zeros that end startCharges, a and b
// directly; they must agree, since the next sample reads a and b for its conductances. The port
// unknowns w stay as the last solve left them.
void LA2ASideChain::resetStates() noexcept
{
    for (int i = 0; i < 7; ++i)
        circuit.x(i) = startCharges[static_cast<std::size_t>(i)];
    circuit.dx.setZero();
    a = 0.0;
    b = 0.0;
}

// The offset keeps this conductance above zero in a fully dark cell: with a = b = 0,
// responsiveness 1 and type 4 it is 0.0005 * 12040.9, about 6.02, while conductanceB() gives 0.
double LA2ASideChain::conductanceA() const noexcept
{
    return responsiveness * ((a + cell.offset - b) * cell.rateA + cell.rateCross * b);
}

double LA2ASideChain::conductanceB() const noexcept
{
    return responsiveness * ((b - a) * cell.rateB + cell.rateCross * a);
}

// The states' conductance in series with Rs, all in parallel with Rp. At a = b = 0 tiny makes y
// 1e16 instead of infinite and the result is Rp, 150000 ohms; with a + b = 0.001, y is 1000 and
// the result about 1003 ohms.
double LA2ASideChain::resistance() const noexcept
{
    const double y = 1.0 / (cell.wa * a + cell.wb * b + tiny);
    return (cell.Rs + y) * cell.Rp / (cell.Rp + y + cell.Rs + tiny);
}

double LA2ASideChain::light(double d) const noexcept
{
    // Written as a negated >= so that a NaN drive also takes the dark branch.
    if (!(d >= cell.threshold))
        return cell.dark;
    // The square roots two knots at a time; the sum then taken knot by knot in order, so the
    // result has the bits of the plain loop.
    using Lanes = simd::Doubles<simd::BaselineArch>;
    alignas(16) double roots[28];
    const Lanes drive(d), width(cell.width), one(1.0);
    for (std::size_t k = 0; k < 28; k += 2)
    {
        const Lanes t = (drive - Lanes::load_unaligned(cell.knots.data() + k)) / width;
        xsimd::sqrt(t * t + one).store_aligned(roots + k);
    }
    double sum = 0.0;
    for (std::size_t k = 0; k < 28; ++k)
        sum += cell.coefficients[k] * roots[k];
    return sum;
}

void LA2ASideChain::stepPair(LA2ASideChain& first, LA2ASideChain& second, double key1, double key2,
                             double& resistance1, double& resistance2) noexcept
{
    using namespace circuitlanes;
    const bool both = &first != &second;
    // The tanh bounds the drive to +-61.5 V: a key of 1 at unit input gain gives 61.5 * tanh(0.1),
    // about 6.13 V.
    const double drive1 = keyScale * std::tanh(0.1 * first.inputGain * key1);
    const Lanes u0 = pair(drive1, both ? keyScale * std::tanh(0.1 * second.inputGain * key2) : drive1);
    // Has to come before the solve, which uses the K and D entries written here. With one channel
    // in both lanes a second call would only repeat the work.
    first.refreshCellEntries();
    if (both)
        second.refreshCellEntries();
    const Lanes r = pair(first.responsiveness, second.responsiveness);
    const OptoCellType& cell1 = first.cell;
    const OptoCellType& cell2 = second.cell;
    const bool shared = shareCurve(cell1, cell2);
    // The triode's currents follow its grid, the plate current its plate too; the light's own
    // slope stays out of the Jacobian, as in step().
    constexpr std::uint16_t pattern = (1u << 10) | (1u << 14) | (1u << 15);
    // Entry p[4 * row + column] is the partial of port current row by port voltage column, so bits
    // 10, 14 and 15 stand for p(2,2), p(3,2) and p(3,3). A partial written in the lambda needs its
    // bit in pattern. The closing arguments match those of step(), as the two must agree.
    solvePair<pattern>(
        first.circuit, second.circuit, u0, Lanes(supply),
        [&](PortLanes& ports, bool partials)
        {
            ports.z[0] = Lanes(0.0);
            ports.z[1] = -r * lightLanes(cell1, cell2, shared, xsimd::abs(ports.w[0]));
            const Lanes vgk = ports.w[2], vpk = ports.w[3];
            // Both sections share the plate, so its root.
            const Lanes root = TriodeModel::plateRootLanes(vpk);
            const TriodeModel::SectionLanes limited =
                TriodeModel::sectionLanes(TriodeModel::limitGridLanes(vgk), vpk, root, partials);
            const TriodeModel::SectionLanes plain = TriodeModel::sectionLanes(vgk, vpk, root, partials);
            ports.z[2] = limited.ig + plain.ig;
            ports.z[3] = limited.ip + plain.ip;
            if (partials)
            {
                // Chain rule: the first section sees the limited grid, so its grid partials carry
                // the limiter's slope. The plate is not limited, so limited.pp goes in unscaled.
                const Lanes slope = TriodeModel::limitGridSlopeLanes(vgk);
                ports.p[10] = limited.gg * slope + plain.gg;
                ports.p[14] = limited.pg * slope + plain.pg;
                ports.p[15] = limited.pp + plain.pp;
            }
        },
        5, false, false);
    const auto finish = [](LA2ASideChain& s)
    {
        s.a = s.circuit.x(5);
        s.b = s.circuit.x(6);
        const double cellResistance = s.resistance();
        s.gain = attenuatorGain(cellResistance, s.limitResistance, s.cell.Rp);
        return cellResistance;
    };
    resistance1 = finish(first);
    resistance2 = both ? finish(second) : resistance1;
}

// The output is taken across the cell, behind the limit resistor. With limit 1 and r = 1000, t is
// about 0.00989; at 150000 ohms it is 0.566, so the gain is about 0.0175. At r equal to parallel
// it is exactly 1.
double LA2ASideChain::attenuatorGain(double r, double limit, double parallel) noexcept
{
    constexpr double o = 100000.0, h = potTotal; // the audio path's series resistor
    const auto t = [&](double q)
    {
        return h * q / ((limit + h + q) * o + limit * h + h * q);
    };
    return t(r) / t(parallel);
}

void LA2ASideChain::rebuild() noexcept
{
    const Circuit::Interconnection s = Circuit::interconnection(sideChainEntries);
    Circuit::LinearLaw z = Circuit::LinearLaw::Zero();
    z(0, 1) = -coupling;
    z(1, 0) = coupling;
    const double t = position;
    // Resistances and conductances are mixed, each in the form its place in sideChainEntries calls
    // for. Only the upper potentiometer arm can reach zero in a divisor, at position 1, and tiny
    // keeps it finite; limitResistance and presence must not be zero.
    const double diagonal[12] = {
        conductanceA(),   conductanceB(),          resistance(),
        seriesResistance, 1.0 / limitResistance,   1.0 / ((1.0 - t) * potTotal + tiny),
        t * potTotal,     1.0 / cathodeResistance, 1.0 / plateLoad,
        1.0 / presence,   1.0 / c4Shunt,           1.0 / c34Shunt};
    for (int i = 0; i < 12; ++i)
        z(i + 2, i + 2) = diagonal[i];
    Circuit::Storages q;
    for (int i = 0; i < 5; ++i)
        q(i) = 1.0 / capacitance[static_cast<std::size_t>(i)];
    // Unit storage for the two cell states, so that x(5) and x(6) are the states themselves and
    // not charges to be divided by a capacitance.
    q(5) = 1.0;
    q(6) = 1.0;
    circuit.reduce(s, z, q, fs);
}

void LA2ASideChain::refreshCellEntries() noexcept
{
    // Columns run through the states (0 to 6), the inputs (7, 8) and the port currents (9 to 12):
    // u7 is the key drive, z10 the light and z11 the grid current.
    constexpr int u7 = 7, z10 = 10, z11 = 11;
    const double g1 = conductanceA();
    const double g2 = conductanceB();
    // Midpoint rule for a state decaying at rate g1: dx * (fs + g1 / 2) = -g1 * x - z(1). A dark
    // type 4 cell at 44100 Hz has g1 = 6.02 and h = 44103.01, so d(5, 5) is about -1.37e-4. The
    // light enters as a negative z(1), hence the minus in d(5, z10) raises the state.
    const double h = g1 / 2.0 + fs;
    const double l = g2 / 2.0 + fs;
    auto& d = circuit.D;
    auto& k = circuit.K;
    d(5, 5) = -g1 / h;
    d(5, z10) = -1.0 / h;
    d(6, 6) = -g2 / l;
    d(6, z10) = -1.0 / l;
    // Row 1 is the sum of the two states' midpoints: x + dx / 2 leaves a factor fs / h on the
    // state, and the light's share, -(1 / h + 1 / l) / 2, is written over a common denominator.
    k(1, 5) = fs / h;
    k(1, 6) = fs / l;
    k(1, z10) = -(g1 / 4.0 + g2 / 4.0 + fs) / (h * l);

    const double r = resistance();
    const double f = fs + 16666.6666666667;
    const double t = position;
    // Exact comparison: these closed forms hold for limit resistors of 1 and 2700 ohms, and with
    // any other value the grid row stays as it was. The coefficients are literals, so a changed
    // element constant does not reach them.
    if (limitResistance == 1.0)
    {
        // The input divider times the potentiometer position. At r = 150000 the cell branch beside
        // 1 Mohm is about 130435 ohms, and over 68000 more this gives 0.657 * t. At r = 1000 it
        // falls to 0.0145 * t, so a lit cell also weakens its own drive.
        k(2, u7) = ((4.938432e15 * r + 3.14441876864e20) * r + 3.14436938433397e20) * t /
                   ((5.274245376e15 * r + 6.71637300490752e20) * r + 2.13820476320262e25);
        k(2, z11) = ((68000.0 * t * r + 4.624068e9 * t - 72624.0 * r - 4624072624.0) * f * 1000000.0 * t -
                     1.2104e12 * r - 7.70678770666667e16) /
                    ((72624.0 * r + 4624072624.0) * f);
    }
    else if (limitResistance == 2700.0)
    {
        k(2, u7) = ((677425514.403292 * r + 46790059368998.6) * r + 1.21394728296296e17) * t /
                   ((723490449.382716 * r + 96036718385514.4) * r + 3.18699828246791e18);
        k(2, z11) =
            ((25.1851851851852 * t * r + 1780592.59259259 * t - 26.8977777777778 * r - 1785216.59259259) * f *
                 1000000.0 * t -
             448296296.296296 * r - 29753609876543.2) /
            ((26.8977777777778 * r + 1785216.59259259) * f);
    }
}

double LA2ASideChain::step(double key) noexcept
{
    const Circuit::Inputs u(keyScale * std::tanh(0.1 * inputGain * key), supply);
    refreshCellEntries();
    const double r = responsiveness;
    circuit.solve(
        u,
        [this, r](const Circuit::Vec4& w, Circuit::Vec4& z, Circuit::Mat4& p, bool partials)
        {
            // This port carries no current whatever its voltage; w(0) only serves to read the
            // light drive, whose sign fabs drops.
            z(0) = 0.0;
            z(1) = -r * light(std::fabs(w(0)));
            triode.evaluateTwoSection(w(2), w(3), partials);
            z(2) = triode.Ig;
            z(3) = triode.Ip;
            if (partials)
            {
                p.setZero();
                p(2, 2) = triode.dIgdVgk;
                p(2, 3) = triode.dIgdVpk;
                p(3, 2) = triode.dIpdVgk;
                p(3, 3) = triode.dIpdVpk;
            }
        },
        5, false, false);
    // The states must be taken over before resistance() is called, since it reads a and b and not
    // the circuit.
    a = circuit.x(5);
    b = circuit.x(6);
    const double cellResistance = resistance();
    gain = attenuatorGain(cellResistance, limitResistance, cell.Rp);
    return cellResistance;
}

} // namespace zeq
