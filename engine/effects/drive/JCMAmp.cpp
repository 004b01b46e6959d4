/*
 * Simulates a two-triode preamp followed by a power stage and a tone stack, one sample at a time
 * in double precision. For each sample a Newton solve finds the four node voltages, and their
 * currents then advance two capacitor charges and the three charges of the tone stack. Control
 * changes mark the state dirty, and the next process() call rebuilds the circuit matrices before
 * it renders. Prepare and restart look for the circuit's resting point first, so that new channels
 * start there. Two channels with separate buffers are solved in turn within one loop.
 */
#include "engine/effects/drive/JCMAmp.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/drive/VoltageText.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/vector/Vector.h"

#include <Eigen/LU>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace zeq
{

namespace
{

// Positions in ampIds, so the order must match the registration list below. The element's alias
// order is a different one.
enum Index : std::size_t
{
    Drive,
    Bass,
    Middle,
    Treble,
    InputVoltage,
    OutputGain
};

std::array<unsigned, 6> ampIds{};

constexpr double inverseTwoLn2 = 0.7213475204444817;
// This is half the square of inverseTwoLn2. With u = inverseTwoLn2 * |x|, the denominator below is
// 1 + u + u * u / 2, the first terms of exp(u).
constexpr double rectifierSquare = 0.26017112262570097;

ParameterDescription<float> control(const char* name)
{
    // The range starts at 0.001, not 0: a drive of 0 would make powerDivisor() 0, and bass 0 with
    // middle 1 would make the tone stack divide by 0.
    return ParameterDescription<float>(String(name), 0.5f, {0.001f, 1.0f}, NormalizedPercent);
}

ParameterDescription<float> logDescription(const char* name, const char* display, float value, float lo, float hi,
                                           ParameterUnit unit)
{
    // The logarithmic mapper takes the same limits as the range, so lo has to be above 0.
    ParameterDescription<float> d(String(name), value, {lo, hi}, unit, 7,
                                  boost::make_shared<LogMapper>(ParameterRange<float>{lo, hi}, 0.0));
    d.displayName = String(display);
    return d;
}

void registerJCMAmpTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ParameterDescription<float> voltage = logDescription("InputVoltage", "Input Voltage", 1.0f, 0.1f, 2.0f, NoUnit);
    useVoltageText(voltage);
    ampIds = {
        r.registerFloat(control("Drive")),
        r.registerFloat(control("Bass")),
        r.registerFloat(control("Middle")),
        r.registerFloat(control("Treble")),
        r.registerFloat(voltage),
        r.registerFloat(logDescription("OutputGain", "Output Gain", 1.0f, 0.1f, 10.0f, Gain)),
    };
}

using State = JCMAmp::State;
using Model = JCMAmp::AmpModel;

} // namespace

ZEQ_PARAMETER_TABLE(JCMAmp, &registerJCMAmpTable);

const std::array<unsigned, 6>& JCMAmp::ids()
{
    registerParameterTables();
    return ampIds;
}

// ----- triode laws -------------------------------------------------------------------------------------

double JCMAmp::softRectifier(double x) noexcept
{
    const double a = std::fabs(x);
    return std::max(x, 0.0) + M_LN2 / (1.0 + inverseTwoLn2 * a + rectifierSquare * x * x);
}

double JCMAmp::softRectifierSlope(double x) noexcept
{
    const double a = std::fabs(x);
    const double den = 1.0 + inverseTwoLn2 * a + rectifierSquare * x * x;
    const double s = x >= 0.0 ? 1.0 : -1.0;
    // The exact derivative of softRectifier, not of the logarithm it approximates, so Newton's
    // Jacobian fits its residual. Both signs of x give 0.5 at 0, and the slope runs towards 1
    // upwards and 0 downwards.
    return 0.5 * (1.0 + s * (1.0 - (1.0 + inverseTwoLn2 * a) / (den * den)));
}

double JCMAmp::Triode::gridCurrent(double vg) const noexcept
{
    if (vg <= 0.0)
        return 0.0;
    // With neither a constant nor a linear term, current and slope both start from 0 at vg = 0 and
    // join the cut-off branch without a kink.
    if (vg <= Vth)
        return a3 * vg * vg * vg + a2 * vg * vg;
    return Gg * std::pow(softRectifier(Cg * vg) / Cg, xi);
}

double JCMAmp::Triode::gridSlope(double vg) const noexcept
{
    if (vg <= 0.0)
        return 0.0;
    if (vg <= Vth)
        return (3.0 * a3 * vg + 2.0 * a2) * vg;
    // Chain rule on the power law: the Cg from the inner argument cancels the division by Cg.
    return std::pow(softRectifier(Cg * vg) / Cg, xi - 1.0) * softRectifierSlope(Cg * vg) * xi * Gg;
}

double JCMAmp::Triode::cathodeCurrent(double vg, double vp) const noexcept
{
    // The plate voltage counts 1/mu as much as the grid's. With a mu of 100, vg = -1 and vp = 200
    // act like 1 V of drive.
    return G * std::pow(softRectifier(C * (vg + vp / mu)) / C, gamma);
}

double JCMAmp::Triode::cathodePlateSlope(double vg, double vp) const noexcept
{
    const double x = C * (vg + vp / mu);
    // The slope against the plate voltage. The slope against the grid voltage is mu times this,
    // which is how the Jacobians obtain it.
    return std::pow(softRectifier(x) / C, gamma - 1.0) * softRectifierSlope(x) * gamma * G / mu;
}

// ----- circuit -----------------------------------------------------------------------------------------

void Model::rebuild() noexcept
{
    // Needs fs and the controls set beforehand and has to run again when fs, drive, bass or middle
    // changes. Treble is in none of these matrices; finishSample() applies it directly.
    const double D = drive;
    // The 0.5 comes from the midpoint rule: the capacitor voltage in the equation is the old one
    // plus half of this sample's change, and solving for that change moves the half into the
    // divisor.
    const double ha = R820a * C330u * fs + 0.5;
    const double ka = 0.5 / ha;
    const double hb = (R100ka + R1M) * C22n * fs + 0.5;
    const double kb = fs * C22n / hb;
    const double Rpar = R100ka * R1M / (R100ka + R1M);

    // K turns the currents (grid and plate of triode 1, then of triode 2) into node voltages in
    // the same order. The node equations are v = K * i + E * u.
    K << -R68k - R820a * ka, -R820a * ka, 0.0, 0.0,
         -R820a * ka, -R820a * ka - Rpar * R100ka / (2.0 * hb * R1M) - Rpar, -kb * R100ka * R1M * D, 0.0,
         0.0, -kb * R100ka * R1M * D, ((D - D / (2.0 * hb) - 1.0) * (R1M / R100ka) - 1.0) * D * Rpar - R470k - R820b,
         -R820b,
         0.0, 0.0, -R820b, -R820b - R100kb;
    // The columns of E follow u: the two supplies, the scaled input, and the voltages of the two
    // preamp capacitors.
    E << 0.0, 0.0, 1.0, ka - 1.0, 0.0,
         (C22n * R1M * fs + 0.5) / hb, 0.0, 0.0, ka - 1.0, kb * R100ka,
         kb * R1M * D, 0.0, 0.0, 0.0, -kb * R1M * D,
         0.0, 1.0, 0.0, 0.0, 0.0;
    M.setZero();
    // M acts on the four currents followed by the five entries of u, so columns 7 and 8 are the
    // capacitor voltages. M * w divided by fs is the charge each capacitor gains in one sample.
    M(0, 0) = R820a * C330u * fs / ha;
    M(0, 1) = R820a * C330u * fs / ha;
    M(0, 7) = -fs * C330u / ha;
    M(1, 1) = -kb * R100ka;
    M(1, 2) = kb * R1M * D;
    M(1, 4) = kb;
    M(1, 8) = -kb;

    const double h0 = R22k * middle;
    const double l = 1.0 / ((R220k + h0) * R33k + R220k * h0);
    const double dd = R33k * l;
    const double hh = (h0 + R33k) * l;
    const double bb = 1.0 / (R1Mt * bass + (1.0 - middle) * R22k);
    Eigen::Matrix3d A;
    A << -hh, hh, -dd,
         hh, -(hh + bb), bb + dd,
         -dd, bb + dd, -(R220k * l + dd + bb);
    const Eigen::Vector3d Bv(dd, -dd, R220k * l + dd);
    // Each column is divided by its capacitance because the tone stack's state holds charges,
    // while the conductances above act on voltages.
    A.col(0) /= C470p;
    A.col(1) /= C22na;
    A.col(2) /= C22nb;
    // Midpoint step solved in advance: dx = (A * (x + dx / 2) + Bv * y) / fs becomes dx = (At * x
    // + Bt * y) / fs, with no solve left for each sample.
    const Eigen::Matrix3d H = (Eigen::Matrix3d::Identity() - A / (2.0 * fs)).inverse();
    At = H * A;
    Bt = H * Bv;
}

Eigen::Vector4d Model::currents(const Eigen::Vector4d& n) const noexcept
{
    const double ig1 = triode1.gridCurrent(n[0]), ig2 = triode2.gridCurrent(n[2]);
    // The cathode current is the sum of grid and plate currents, so the plate current is what
    // remains after the grid's share.
    return {ig1, triode1.cathodeCurrent(n[0], n[1]) - ig1, ig2, triode2.cathodeCurrent(n[2], n[3]) - ig2};
}

Eigen::Matrix4d Model::currentJacobian(const Eigen::Vector4d& n) const noexcept
{
    const double g1 = triode1.gridSlope(n[0]), p1 = triode1.cathodePlateSlope(n[0], n[1]);
    const double g2 = triode2.gridSlope(n[2]), p2 = triode2.cathodePlateSlope(n[2], n[3]);
    Eigen::Matrix4d j;
    // Each triode depends on its own two voltages alone, which leaves the off-diagonal blocks 0.
    // weightedJacobian() relies on this pattern to skip products.
    j << g1, 0.0, 0.0, 0.0,
         triode1.mu * p1 - g1, p1, 0.0, 0.0,
         0.0, 0.0, g2, 0.0,
         0.0, 0.0, triode2.mu * p2 - g2, p2;
    return j;
}

Eigen::Matrix4d Model::weightedJacobian(const Eigen::Vector4d& n) const noexcept
{
    const double g1 = triode1.gridSlope(n[0]), p1 = triode1.cathodePlateSlope(n[0], n[1]);
    const double g2 = triode2.gridSlope(n[2]), p2 = triode2.cathodePlateSlope(n[2], n[3]);
    const double k1 = triode1.mu * p1 - g1, k2 = triode2.mu * p2 - g2;
    // Column by column in the order of the full product: K.col(0) j(0, c) + K.col(1) j(1, c) ...
    Eigen::Matrix4d kj;
    kj.col(0) = K.col(0) * g1 + K.col(1) * k1;
    kj.col(1) = K.col(1) * p1;
    kj.col(2) = K.col(2) * g2 + K.col(3) * k2;
    kj.col(3) = K.col(3) * p2;
    return kj;
}

void Model::currentsAndJacobian(const Eigen::Vector4d& n, Eigen::Vector4d& i, Eigen::Matrix4d& kj) const noexcept
{
    // currents() and weightedJacobian() in one pass: each triode's rectified cathode drive once.
    double ik[2], pk[2];
    const Triode* triodes[2] = {&triode1, &triode2};
    for (int t = 0; t < 2; ++t)
    {
        // Triode t has its grid voltage at entry 2t and its plate voltage at 2t + 1.
        const Triode& d = *triodes[t];
        const double vg = n[2 * t], vp = n[2 * t + 1];
        const double x = d.C * (vg + vp / d.mu);
        const double r = softRectifier(x) / d.C;
        ik[t] = d.G * std::pow(r, d.gamma);
        pk[t] = std::pow(r, d.gamma - 1.0) * softRectifierSlope(x) * d.gamma * d.G / d.mu;
    }
    const double ig1 = triode1.gridCurrent(n[0]), ig2 = triode2.gridCurrent(n[2]);
    i = Eigen::Vector4d(ig1, ik[0] - ig1, ig2, ik[1] - ig2);
    const double g1 = triode1.gridSlope(n[0]), p1 = pk[0];
    const double g2 = triode2.gridSlope(n[2]), p2 = pk[1];
    const double k1 = triode1.mu * p1 - g1, k2 = triode2.mu * p2 - g2;
    kj.col(0) = K.col(0) * g1 + K.col(1) * k1;
    kj.col(1) = K.col(1) * p1;
    kj.col(2) = K.col(2) * g2 + K.col(3) * k2;
    kj.col(3) = K.col(3) * p2;
}

void Model::iterate(const Eigen::Vector4d& p, Eigen::Vector4d& step, int n,
                    const Eigen::Vector4d* startCurrents) noexcept
{
    Eigen::Vector4d i;
    Eigen::Matrix4d kj;
    // Given currents belong to the voltages before the first step, so just iteration 0 may use
    // them; after that v has moved.
    if (n == 0 && startCurrents != nullptr)
    {
        i = *startCurrents;
        kj = weightedJacobian(v);
    }
    else
    {
        currentsAndJacobian(v, i, kj);
    }
    const Eigen::Matrix4d J = Eigen::Matrix4d::Identity() - kj;
    // The residual is how far v is from the voltages its own currents produce. One Newton step is
    // subtracted from v in place, so v is both the iterate and the next sample's starting point.
    const Eigen::Vector4d F = v - (K * i + p);
    step = J.inverse() * F;
    v -= step;
}

int Model::solve(const Vector5& u, const Eigen::Vector4d* startCurrents) noexcept
{
    const Eigen::Vector4d p = E * u;
    // A first step of length 1 lets the loop begin. A step that turns NaN fails the comparison and
    // ends it.
    Eigen::Vector4d step(1.0, 0.0, 0.0, 0.0);
    int n = 0;
    while (step.norm() > tolerance && n < maxIterations)
    {
        iterate(p, step, n, startCurrents);
        ++n;
    }
    lastStepNorm = step.norm();
    return n;
}

double Model::powerDivisor() const noexcept
{
    // Works out as the smaller of 116 and 1043 * drive: at drive 0.5 it is 116, at drive 0.05 it
    // is 52.15.
    return std::max(std::min(260.0 - 144.0, 1043.0 * drive), std::min(1043.0 * drive, 69.0));
}

// Newton on six unknowns at once, starting from the present state. It needs the matrices of
// rebuild(), and on false it leaves voltages and charges as they were.
bool Model::settle() noexcept
{
    // Unknowns: the four node voltages and the voltages Va, Vb of the two preamp capacitors.
    // Equations: the node equations with no input, and no charge increment on either capacitor
    // (its row divided by the capacitance, so that every row reads in volts).
    using Vector6 = Eigen::Matrix<double, 6, 1>;
    using Matrix6 = Eigen::Matrix<double, 6, 6>;
    Vector6 z;
    z << v, qa / C330u, qb / C22n;
    bool converged = false;
    for (int n = 0; n < 200 && !converged; ++n)
    {
        const Eigen::Vector4d nodes = z.head<4>();
        Vector5 u;
        u << Vs1, Vs2, 0.0, z[4], z[5];
        const Eigen::Vector4d i = currents(nodes);
        const Eigen::Matrix4d di = currentJacobian(nodes);
        Eigen::Matrix<double, 9, 1> w;
        w << i, u;
        Vector6 F;
        // A 6-vector of residuals in volts: four node equations, then each capacitor's charge
        // increment over its capacitance.
        F << nodes - K * i - E * u, (M * w).cwiseQuotient(Eigen::Vector2d(C330u, C22n));
        Matrix6 J = Matrix6::Zero();
        // The upper rows differentiate the node equations by node voltages and then by Va and Vb.
        // The lower rows do the same for the charge increments, where each capacitor's own voltage
        // enters through one entry of M.
        J.topLeftCorner<4, 4>() = Eigen::Matrix4d::Identity() - K * di;
        J.block<4, 1>(0, 4) = -E.col(3);
        J.block<4, 1>(0, 5) = -E.col(4);
        const Eigen::Matrix<double, 2, 4> dq = M.leftCols<4>() * di;
        J.block<1, 4>(4, 0) = dq.row(0) / C330u;
        J.block<1, 4>(5, 0) = dq.row(1) / C22n;
        J(4, 4) = M(0, 7) / C330u;
        J(5, 5) = M(1, 8) / C22n;
        Vector6 step = J.fullPivLu().solve(F);
        if (!step.allFinite())
            return false;
        // Steps of at most 10 V keep the iterate where the triode laws are meant to be used.
        const double largest = step.cwiseAbs().maxCoeff();
        // The whole step is scaled, so its direction is kept: a largest entry of 40 V scales all
        // six by 0.25.
        if (largest > 10.0)
            step *= 10.0 / largest;
        z -= step;
        // Tested with the step's size before scaling, so a capped step cannot count as converged.
        // The limit is relative: with a largest voltage of 250 it is 2.5e-8.
        converged = largest < 1e-10 * std::max(1.0, z.cwiseAbs().maxCoeff());
    }
    if (!converged || !z.allFinite())
        return false;
    v = z.head<4>();
    qa = z[4] * C330u;
    qb = z[5] * C22n;
    dqa = dqb = 0.0;
    // The tone stack rests where its charges no longer move on the power stage's steady output.
    const Eigen::Vector4d i = currents(v);
    const double y = (powerSupply - R100kb * i[3] - 144.0) / powerDivisor();
    // At rest dx is 0, so At * x = -Bt * y. If the solution is not finite, the tone stack keeps
    // its present charges and the settling still counts.
    const Eigen::Vector3d rest = At.fullPivLu().solve(-Bt * y);
    if (rest.allFinite())
        x = rest;
    dx.setZero();
    return true;
}

double Model::processSample(double in) noexcept
{
    Eigen::Vector4d unused;
    return processSample(in, nullptr, unused);
}

double Model::processSample(double in, const Eigen::Vector4d* startCurrents, Eigen::Vector4d& endCurrents) noexcept
{
    Vector5 u;
    // The charges become voltages here, so the solve sees the capacitors as the previous sample
    // left them.
    u << Vs1, Vs2, 0.4 * in, qa / C330u, qb / C22n;
    lastIterations = solve(u, startCurrents);
    return finishSample(u, endCurrents);
}

double Model::finishSample(const Vector5& u, Eigen::Vector4d& endCurrents) noexcept
{
    // Expects v to hold the solved voltages for this same u. The currents go back to the caller,
    // as v does not change again before the next solve.
    const Eigen::Vector4d i = currents(v);
    endCurrents = i;
    Eigen::Matrix<double, 9, 1> w;
    w << i, u;
    const Eigen::Vector2d dq = M * w / fs;
    dqa = dq[0];
    dqb = dq[1];
    qa += dqa;
    qb += dqb;

    // The supply less the drop across R100kb is the second triode's plate side; shifted and
    // divided, it drives the tone stack. settle() has to use the same formula for its resting
    // point to hold.
    const double y = (powerSupply - R100kb * i[3] - 144.0) / powerDivisor();
    dx = (At * x + Bt * y) / fs;
    x += dx;
    const double m = middle, b = bass, t = treble;
    // Charge change per sample times fs is a current, and the sum over the resistances is the
    // output voltage.
    return fs * (dx[0] * (R220k * t + (1.0 - m) * R22k + b * R1Mt + R22k * m) +
                 dx[1] * (R22k * m + (1.0 - m) * R22k + b * R1Mt) + dx[2] * R22k * m);
}

void Model::process(float* buffer, std::uint32_t frames) noexcept
{
    // Marks a circuit with a history: a later prepare keeps its charges instead of putting it at
    // rest.
    running = true;
    // The currents at the voltages each sample ends with start the next sample's solve.
    Eigen::Vector4d currentsAtV;
    // The first sample of a block has no stored currents and works them out itself. Afterwards one
    // vector serves as input and output, since the solve has read it before finishSample()
    // overwrites it.
    for (std::uint32_t k = 0; k < frames; ++k)
        buffer[k] = static_cast<float>(
            processSample(static_cast<double>(buffer[k]), k > 0 ? &currentsAtV : nullptr, currentsAtV));
}

void Model::processPair(AmpModel& first, AmpModel& second, float* buffer1, float* buffer2,
                        std::uint32_t frames) noexcept
{
    first.running = second.running = true;
    AmpModel* const models[2] = {&first, &second};
    float* const buffers[2] = {buffer1, buffer2};
    Eigen::Vector4d currentsAtV[2];
    for (std::uint32_t k = 0; k < frames; ++k)
    {
        // Both inputs are read before either output is written, so the two buffers must be
        // different ones.
        Vector5 u[2];
        Eigen::Vector4d p[2];
        Eigen::Vector4d step[2];
        int n[2] = {0, 0};
        for (int c = 0; c < 2; ++c)
        {
            AmpModel& m = *models[c];
            u[c] << m.Vs1, m.Vs2, 0.4 * static_cast<double>(buffers[c][k]), m.qa / m.C330u, m.qb / m.C22n;
            p[c] = m.E * u[c];
            step[c] = Eigen::Vector4d(1.0, 0.0, 0.0, 0.0);
        }
        // solve() on both, an iteration of each in turn.
        for (bool going = true; going;)
        {
            going = false;
            // Each channel has its own step and count and the same stopping test as solve(), so
            // one that converges early simply waits while the other goes on.
            for (int c = 0; c < 2; ++c)
                if (step[c].norm() > tolerance && n[c] < maxIterations)
                {
                    models[c]->iterate(p[c], step[c], n[c], k > 0 ? &currentsAtV[c] : nullptr);
                    ++n[c];
                    going = true;
                }
        }
        for (int c = 0; c < 2; ++c)
        {
            AmpModel& m = *models[c];
            m.lastStepNorm = step[c].norm();
            m.lastIterations = n[c];
            buffers[c][k] = static_cast<float>(m.finishSample(u[c], currentsAtV[c]));
        }
    }
}

bool Model::isFinite() const noexcept
{
    return std::isfinite(qa) && std::isfinite(qb) && v.allFinite() && x.allFinite();
}

// ----- state -------------------------------------------------------------------------------------------

Model State::prototype() const noexcept
{
    // Without a settled resting point the model has default charges and the state's triode, but no
    // rate or controls; callers set those.
    if (restSettled)
        return rest;
    Model m;
    m.triode1 = triode;
    m.triode2 = triode;
    return m;
}

State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), inputVoltage(other.inputVoltage), drive(other.drive), bass(other.bass),
      middle(other.middle), treble(other.treble), outputGain(other.outputGain), dirty(true), triode(other.triode),
      rest(other.rest), restSettled(other.restSettled), models(arena)
{
    // Copies the number of channels, not their charges: each starts from the prototype, and the
    // dirty flag makes the next block rebuild its matrices.
    models.resize(other.models.size(), prototype());
}

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // A circuit that starts away from its rest point thumps as it settles: new channels start at
    // rest for the controls they will run with.
    restSettled = false;
    Model m = prototype();
    m.fs = getSampleRate();
    m.drive = drive;
    m.treble = treble;
    m.bass = bass;
    m.middle = middle;
    m.rebuild();
    // If no rest point is found, restSettled stays false and new channels start from the default
    // circuit.
    if (m.fs > 0.0 && m.settle())
    {
        rest = m;
        restSettled = true;
    }
    models.resize(getBusChannelCount(0), prototype());
    for (Model& model : models)
    {
        // Channels that have already rendered keep their charges and just take the new rate; the
        // dirty flag below has their matrices rebuilt for it.
        if (!model.running)
            model = prototype();
        model.fs = getSampleRate();
    }
    dirty = true;
}

bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// A copy's values and channels, then the prepare within the channels there are: the circuit
// settles at rest for the controls as at a prepare.
bool State::restartFrom(const ElementState& source)
{
    const auto& from = static_cast<const State&>(source);
    const std::size_t n = getBusChannelCount(0);
    const std::size_t copied = from.models.size();
    // Refuses before anything is changed if the channels at hand are too few or the source has
    // more than are needed.
    if (models.size() < n || copied > n)
        return false;
    restartValuesFrom(from);
    inputVoltage = from.inputVoltage;
    drive = from.drive;
    bass = from.bass;
    middle = from.middle;
    treble = from.treble;
    outputGain = from.outputGain;
    dirty = true;
    triode = from.triode;
    rest = from.rest;
    restSettled = from.restSettled;
    models.resize(copied);
    models.fill(prototype());
    // The prepare's steps, the rest point taken from the last restart's when it was found for
    // the same triode, controls and rate.
    restSettled = false;
    const double rate = getSampleRate();
    const std::array<float, 4> controls{drive, treble, bass, middle};
    // Compared bit by bit, so any difference in triode or controls settles anew. A failed attempt
    // is remembered too, through settledOk, and is not repeated for the same values.
    if (!(settledValid && settledRate == rate &&
          std::memcmp(&settledTriode, &triode, sizeof(Triode)) == 0 &&
          std::memcmp(settledControls.data(), controls.data(), sizeof(controls)) == 0))
    {
        Model m = prototype();
        m.fs = rate;
        m.drive = drive;
        m.treble = treble;
        m.bass = bass;
        m.middle = middle;
        m.rebuild();
        settledOk = m.fs > 0.0 && m.settle();
        if (settledOk)
            settledRest = m;
        settledTriode = triode;
        settledControls = controls;
        settledRate = rate;
        settledValid = true;
    }
    if (settledOk)
    {
        rest = settledRest;
        restSettled = true;
    }
    models.resize(n, prototype());
    for (Model& model : models)
    {
        if (!model.running)
            model = prototype();
        model.fs = rate;
    }
    dirty = true;
    return true;
}

// Matches the channel count and rate to the element's; channels that remain keep their charges.
void State::reset()
{
    if (models.size() != getBusChannelCount(0))
        models.resize(getBusChannelCount(0), prototype());
    for (Model& m : models)
        m.fs = getSampleRate();
}

// ----- element -----------------------------------------------------------------------------------------

JCMAmp::JCMAmp(const String& name) : BasicProcessingElement(String("JCMAmp"), name)
{
    setStates(new State(this), new State(this));
    const std::array<unsigned, 6>& t = ids();
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldDirty<State, float, &State::drive, &State::dirty>(*this, t[Drive]),
        bindStateFieldDirty<State, float, &State::bass, &State::dirty>(*this, t[Bass]),
        bindStateFieldDirty<State, float, &State::middle, &State::dirty>(*this, t[Middle]),
        bindStateFieldDirty<State, float, &State::treble, &State::dirty>(*this, t[Treble]),
        bindStateField<State, float, &State::inputVoltage>(*this, t[InputVoltage]),
        bindStateField<State, float, &State::outputGain>(*this, t[OutputGain]),
    };
    registerParameters(String("JCMAmp"), &floats, nullptr, nullptr, nullptr);
    setDisplayType(String("Tube Amp"));
    aliases = {t[InputVoltage], t[Drive], t[Bass], t[Middle], t[Treble], t[OutputGain]};
}

JCMAmp::~JCMAmp()
{
    emitDestroyed();
}

unsigned JCMAmp::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t JCMAmp::getTailLength()
{
    return tailThousandthOfSecond(getSampleRate());
}

void JCMAmp::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    auto& s = static_cast<State&>(state);
    auto copyControls = [&s](Model& m)
    {
        m.drive = s.drive;
        m.treble = s.treble;
        m.bass = s.bass;
        m.middle = s.middle;
        m.rebuild();
    };
    // Handled before the check for missing channels, so new controls reach the models even in a
    // call without audio.
    if (s.dirty)
    {
        s.dirty = false;
        for (Model& m : s.models)
            copyControls(m);
    }
    if (channels == nullptr)
        return;
    const auto n = std::min<std::size_t>(getChannelCount(), s.models.size());
    for (std::size_t ch = 0; ch < n; ++ch)
    {
        // Channels side by side in pairs (of buffers apart): each renders as it would alone.
        const auto pairedWithNext = [&](std::size_t c) { return c + 1 < n && channels[c] != channels[c + 1]; };
        Model& m = s.models[ch];
        // Pairs start at even channels, and the partner is rendered in this turn. With three
        // separate buffers, 0 and 1 run together and 2 alone; channel 1's own turn then only
        // checks that its circuit is finite.
        if (ch % 2 == 0 && pairedWithNext(ch))
        {
            vecScale(frames, channels[ch], s.inputVoltage);
            vecScale(frames, channels[ch + 1], s.inputVoltage);
            Model::processPair(m, s.models[ch + 1], channels[ch], channels[ch + 1], frames);
            vecScale(frames, channels[ch], s.outputGain);
            vecScale(frames, channels[ch + 1], s.outputGain);
        }
        else if (ch % 2 == 0 || !pairedWithNext(ch - 1))
        {
            vecScale(frames, channels[ch], s.inputVoltage);
            m.process(channels[ch], frames);
            vecScale(frames, channels[ch], s.outputGain);
        }
        // A non-finite input leaves the circuit there for good: start it again as a new channel.
        if (!m.isFinite())
        {
            // The prototype may carry no rate, so the old one is put back before copyControls(),
            // whose rebuild depends on it.
            const double rate = m.fs;
            m = s.prototype();
            m.fs = rate;
            copyControls(m);
        }
    }
}

} // namespace zeq
