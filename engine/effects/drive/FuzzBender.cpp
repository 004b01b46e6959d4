#include "engine/effects/drive/FuzzBender.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/drive/VoltageText.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"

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

enum Index : std::size_t
{
    Fuzz,
    Gate,
    Pinch,
    Slim,
    InputVoltage,
    DCVoltage,
    Volume
};

std::array<unsigned, 7> fuzzIds{};

ParameterDescription<float> control(const char* name, float value)
{
    return ParameterDescription<float>(String(name), value, {0.0f, 1.0f}, NormalizedPercent);
}

void registerFuzzBenderTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ParameterDescription<float> voltage(String("InputVoltage"), 0.02f, {0.01f, 2.0f}, NoUnit, 7,
                                        boost::make_shared<LogMapper>(ParameterRange<float>{0.01f, 2.0f}, 0.0));
    voltage.displayName = String("Input Voltage");
    useVoltageText(voltage);
    ParameterDescription<float> dc(String("DCVoltage"), 9.0f, {1.0f, 9.0f}, NoUnit);
    dc.displayName = String("DC Voltage");
    ParameterDescription<float> volume(String("Volume"), 1.0f, {0.0f, 1.0f}, Gain, 7,
                                       boost::make_shared<LogMapper>(ParameterRange<float>{0.0f, 1.0f}, 0.0001));
    fuzzIds = {
        r.registerFloat(control("Fuzz", 0.0f)),  r.registerFloat(control("Gate", 1.0f)),
        r.registerFloat(control("Pinch", 0.0f)), r.registerFloat(control("Slim", 0.0f)),
        r.registerFloat(voltage),                r.registerFloat(dc),
        r.registerFloat(volume),
    };
}

using State = FuzzBender::State;
using Model = FuzzBender::CircuitModel;

// Every control marks the circuit for a rebuild at the next block.
template <float State::*Field> ParameterInfo<float>* bind(Element& element, unsigned id)
{
    return bindStateFieldDirty<State, float, Field, &State::dirty>(element, id);
}

} // namespace

ZEQ_PARAMETER_TABLE(FuzzBender, &registerFuzzBenderTable);

const std::array<unsigned, 7>& FuzzBender::ids()
{
    registerParameterTables();
    return fuzzIds;
}

// ----- circuit -----------------------------------------------------------------------------------------

void Model::setup(double sampleRate) noexcept
{
    T = 1.0 / sampleRate;
    c = T / (2.0 * C1);
    d = T / (2.0 * C2);
    e = T / (2.0 * C3);
    const double fz = fuzz > 0.99 ? 0.99 : (!(fuzz >= 0.01) ? 0.01 : fuzz);
    Ra = fz * R1k;
    Rb = (1.0 - fz) * R1k;
    Rg = 470.0 * std::pow(R33k * 0.002127659574468085, gate);
    Rp = R100k * std::pow(5.0, pinch);
    Rs = R500k * std::pow(100.0, -slim);
    const double Q = (d + Ra) * (c + Rp + Rb) + d * Ra;
    const double N1 = (d + Ra) * (Rp + Rb) + d * Ra;
    const double N2 = (d + Ra) * Rb + d * Ra;
    const double S = R470 + Rs + e;
    const double n1 = N1 / Q, n2 = N2 / Q;

    K << -Rg - c * n1, -c * n1, Rg, Rg + c * n2,
         -c * n1, -c * n1, 0.0, c * n2,
         Rg, 0.0, -R470 * (Rs + e) / S - Rg - R8k2, -Rg,
         Rg + c * n2, c * n2, -Rg, -Rg - (Rp + c) * n2;
    E << n1, -1.0, -n1, c * Ra / Q, 0.0,
         n1, 0.0, -n1, c * Ra / Q, 0.0,
         0.0, R470 / S, 0.0, 0.0, -R470 / S,
         -n2, 1.0, n2, -Ra * (c + Rp) / Q, 0.0;
    Di << n1, n1, 0.0, -n2,
          -c * Ra / Q, -c * Ra / Q, 0.0, Ra * (c + Rp) / Q,
          0.0, 0.0, R470 / S, 0.0,
          0.0, 0.0, R470 * Rs / S, 0.0;
    Du << (d + Ra) / Q, 0.0, -(d + Ra) / Q, -Ra / Q, 0.0,
          Ra / Q, 0.0, -Ra / Q, -(Rp + Rb + Ra + c) / Q, 0.0,
          0.0, 1.0 / S, 0.0, 0.0, -1.0 / S,
          0.0, Rs / S, 0.0, 0.0, -Rs / S;

    vLim = Vt * std::log1p(0.02 / Is);
    limSlope = (Is / Vt) * std::exp(vLim / Vt);
}

double Model::junction(double x) const noexcept
{
    return x < vLim ? Is * std::expm1(x / Vt) : 0.02 + (x - vLim) * limSlope;
}

double Model::junctionSlope(double x) const noexcept
{
    return x < vLim ? (Is / Vt) * std::exp(x / Vt) : limSlope;
}

Eigen::Vector4d Model::portCurrents(const Eigen::Vector4d& x) const noexcept
{
    const double r = 1.0 + 1.0 / betaR, f = 1.0 + 1.0 / betaF;
    const double gA1 = junction(x[0]), gB1 = junction(x[1]), gA2 = junction(x[2]), gB2 = junction(x[3]);
    return {r * gA1 - gB1, -gA1 + f * gB1, r * gA2 - gB2, -gA2 + f * gB2};
}

Eigen::Matrix4d Model::portJacobian(const Eigen::Vector4d& x) const noexcept
{
    const double r = 1.0 + 1.0 / betaR, f = 1.0 + 1.0 / betaF;
    const double sA1 = junctionSlope(x[0]), sB1 = junctionSlope(x[1]);
    const double sA2 = junctionSlope(x[2]), sB2 = junctionSlope(x[3]);
    Eigen::Matrix4d j;
    j << r * sA1, -sB1, 0.0, 0.0,
         -sA1, f * sB1, 0.0, 0.0,
         0.0, 0.0, r * sA2, -sB2,
         0.0, 0.0, -sA2, f * sB2;
    return j;
}

Eigen::Matrix4d Model::weightedJacobian(const Eigen::Vector4d& x) const noexcept
{
    const Eigen::Matrix4d j = portJacobian(x);
    // Column by column in the order of the full product (K.col(0) j(0, c) + K.col(1) j(1, c) ...),
    // each transistor's block only.
    Eigen::Matrix4d kj;
    kj.col(0) = K.col(0) * j(0, 0) + K.col(1) * j(1, 0);
    kj.col(1) = K.col(0) * j(0, 1) + K.col(1) * j(1, 1);
    kj.col(2) = K.col(2) * j(2, 2) + K.col(3) * j(3, 2);
    kj.col(3) = K.col(2) * j(2, 3) + K.col(3) * j(3, 3);
    return kj;
}

namespace
{

// The partial-pivoting solve on N systems at once, each step for every system before the next step,
// so that the divisions of independent systems overlap; each system gets the operations it would
// get alone.
template <int N> void solveLinearN(Eigen::Matrix4d (&as)[N], Eigen::Vector4d (&bs)[N]) noexcept
{
    // Factorisation: the largest magnitude of the column at or below the diagonal (the first of
    // equals) is the pivot; its row is swapped up whole, the column below it divided by it and
    // the rest of the lower right corner updated. The last pivot is taken as it stands.
    int swaps[N][3];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
#pragma GCC unroll 2
        for (int m = 0; m < N; ++m)
        {
            Eigen::Matrix4d& a = as[m];
            int pivot = k;
            double biggest = std::abs(a(k, k));
#pragma GCC unroll 3
            for (int i = k + 1; i < 4; ++i)
            {
                const double score = std::abs(a(i, k));
                if (score > biggest)
                {
                    biggest = score;
                    pivot = i;
                }
            }
            swaps[m][k] = pivot;
            if (biggest != 0.0)
            {
                if (pivot != k)
#pragma GCC unroll 4
                    for (int c = 0; c < 4; ++c)
                        std::swap(a(k, c), a(pivot, c));
                const double diagonal = a(k, k);
#pragma GCC unroll 3
                for (int i = k + 1; i < 4; ++i)
                    a(i, k) /= diagonal;
            }
#pragma GCC unroll 3
            for (int c = k + 1; c < 4; ++c)
#pragma GCC unroll 3
                for (int i = k + 1; i < 4; ++i)
                    a(i, c) -= a(k, c) * a(i, k);
        }
#pragma GCC unroll 2
    for (int m = 0; m < N; ++m)
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k)
            std::swap(bs[m](k), bs[m](swaps[m][k]));
    // The unit lower and the upper triangle in turn, each row's products summed as a pair tree
    // (e0 + (e1 + e2)), each line for every system before the next line.
#pragma GCC unroll 2
    for (int m = 0; m < N; ++m)
        bs[m](1) -= as[m](1, 0) * bs[m](0);
#pragma GCC unroll 2
    for (int m = 0; m < N; ++m)
        bs[m](2) -= as[m](2, 0) * bs[m](0) + as[m](2, 1) * bs[m](1);
#pragma GCC unroll 2
    for (int m = 0; m < N; ++m)
        bs[m](3) -= as[m](3, 0) * bs[m](0) + (as[m](3, 1) * bs[m](1) + as[m](3, 2) * bs[m](2));
#pragma GCC unroll 2
    for (int m = 0; m < N; ++m)
        bs[m](3) /= as[m](3, 3);
#pragma GCC unroll 2
    for (int m = 0; m < N; ++m)
        bs[m](2) -= as[m](2, 3) * bs[m](3);
#pragma GCC unroll 2
    for (int m = 0; m < N; ++m)
        bs[m](2) /= as[m](2, 2);
#pragma GCC unroll 2
    for (int m = 0; m < N; ++m)
        bs[m](1) -= as[m](1, 2) * bs[m](2) + as[m](1, 3) * bs[m](3);
#pragma GCC unroll 2
    for (int m = 0; m < N; ++m)
        bs[m](1) /= as[m](1, 1);
#pragma GCC unroll 2
    for (int m = 0; m < N; ++m)
        bs[m](0) -= as[m](0, 1) * bs[m](1) + (as[m](0, 2) * bs[m](2) + as[m](0, 3) * bs[m](3));
#pragma GCC unroll 2
    for (int m = 0; m < N; ++m)
        bs[m](0) /= as[m](0, 0);
}

} // namespace

Eigen::Vector4d Model::solveLinear(Eigen::Matrix4d a, Eigen::Vector4d b) noexcept
{
    Eigen::Matrix4d as[1] = {a};
    Eigen::Vector4d bs[1] = {b};
    solveLinearN<1>(as, bs);
    return bs[0];
}

int Model::solve(const Vector5& u, int iterations, double tol, const Eigen::Vector4d* startCurrents) noexcept
{
    const Eigen::Vector4d p = E * u;
    double first = 0.0;
    for (int n = 0; n < iterations; ++n)
    {
        const Eigen::Vector4d currents =
            n == 0 && startCurrents != nullptr ? *startCurrents : portCurrents(v);
        const Eigen::Vector4d F = v - K * currents - p;
        const Eigen::Matrix4d J = Eigen::Matrix4d::Identity() - weightedJacobian(v);
        const Eigen::Vector4d step = solveLinear(J, F);
        v -= step;
        const double s = step.cwiseAbs().maxCoeff();
        // A start that was already the solution gives steps at the rounding level, whose ratio
        // says nothing: a step below roundingStep ends the solve as well.
        if (n == 0)
            first = s;
        else if (s <= tol * first || s < roundingStep)
            return n;
    }
    return iterations;
}

void Model::process(float* buffer, std::uint32_t frames) noexcept
{
    // The currents at the voltages each sample ends with start the next sample's solve.
    Eigen::Vector4d currents;
    bool haveCurrents = false;
    for (std::uint32_t k = 0; k < frames; ++k)
    {
        lastInput = static_cast<double>(buffer[k]) * inputVoltage;
        if (supply != vcc)
            supply += std::clamp(vcc - supply, -supplySlew * T, supplySlew * T);
        Vector5 u;
        u << lastInput, supply, q1 / C1, q2 / C2, q3 / C3;
        lastIterations = solve(u, maxIterations, tolerance, haveCurrents ? &currents : nullptr);
        // Six Newton steps do not always reach the solution after a fast input step; the
        // currents of such an iterate charge the capacitors into a runaway, so the solve goes on
        // from where it stopped, a bounded number of steps more.
        if (lastIterations == maxIterations)
            lastIterations += solve(u, rescueIterations, tolerance);
        currents = portCurrents(v);
        haveCurrents = true;
        const Eigen::Vector4d y = Du * u + Di * currents;
        q1 += T * y[0];
        q2 += T * y[1];
        q3 += T * y[2];
        buffer[k] = static_cast<float>(y[3] * volume);
    }
}

void Model::processPair(Model& first, Model& second, float* buffer1, float* buffer2, std::uint32_t frames) noexcept
{
    Model* const models[2] = {&first, &second};
    float* const buffers[2] = {buffer1, buffer2};
    Eigen::Vector4d currents[2];
    bool haveCurrents = false;
    for (std::uint32_t k = 0; k < frames; ++k)
    {
        Vector5 u[2];
        Eigen::Vector4d p[2];
        for (int c = 0; c < 2; ++c)
        {
            Model& m = *models[c];
            m.lastInput = static_cast<double>(buffers[c][k]) * m.inputVoltage;
            if (m.supply != m.vcc)
                m.supply += std::clamp(m.vcc - m.supply, -supplySlew * m.T, supplySlew * m.T);
            u[c] << m.lastInput, m.supply, m.q1 / m.C1, m.q2 / m.C2, m.q3 / m.C3;
            p[c] = m.E * u[c];
        }
        // solve() on both, an iteration of each in turn (the first maxIterations).
        double firstStep[2] = {0.0, 0.0};
        int result[2] = {-1, -1};
        for (int n = 0; n < maxIterations && (result[0] < 0 || result[1] < 0); ++n)
        {
            // Each part of the step for both before the next part.
            const bool run[2] = {result[0] < 0, result[1] < 0};
            Eigen::Vector4d F[2], step[2];
            Eigen::Matrix4d J[2];
            for (int c = 0; c < 2; ++c)
                if (run[c])
                {
                    Model& m = *models[c];
                    const Eigen::Vector4d i = n == 0 && haveCurrents ? currents[c] : m.portCurrents(m.v);
                    F[c] = m.v - m.K * i - p[c];
                }
            for (int c = 0; c < 2; ++c)
                if (run[c])
                    J[c] = Eigen::Matrix4d::Identity() - models[c]->weightedJacobian(models[c]->v);
            if (run[0] && run[1])
            {
                solveLinearN<2>(J, F);
                step[0] = F[0];
                step[1] = F[1];
            }
            else
            {
                for (int c = 0; c < 2; ++c)
                    if (run[c])
                        step[c] = solveLinear(J[c], F[c]);
            }
            for (int c = 0; c < 2; ++c)
                if (run[c])
                {
                    models[c]->v -= step[c];
                    const double s = step[c].cwiseAbs().maxCoeff();
                    if (n == 0)
                        firstStep[c] = s;
                    else if (s <= tolerance * firstStep[c] || s < roundingStep)
                        result[c] = n;
                }
        }
        for (int c = 0; c < 2; ++c)
        {
            Model& m = *models[c];
            m.lastIterations = result[c] >= 0 ? result[c] : maxIterations;
            if (m.lastIterations == maxIterations)
                m.lastIterations += m.solve(u[c], rescueIterations, tolerance);
            currents[c] = m.portCurrents(m.v);
            const Eigen::Vector4d y = m.Du * u[c] + m.Di * currents[c];
            m.q1 += m.T * y[0];
            m.q2 += m.T * y[1];
            m.q3 += m.T * y[2];
            buffers[c][k] = static_cast<float>(y[3] * m.volume);
        }
        haveCurrents = true;
    }
}

void Model::warmUp(double sampleRate, std::uint32_t frames) noexcept
{
    setup(sampleRate);
    supply = vcc;
    q1 = q2 = q3 = 0.0;
    float zeros[64];
    while (frames > 0)
    {
        const std::uint32_t n = std::min<std::uint32_t>(frames, 64);
        std::fill(zeros, zeros + n, 0.0f);
        process(zeros, n);
        frames -= n;
    }
}

bool Model::solveRest() noexcept
{
    // Unknowns: the four junction voltages and the three capacitor voltages. Equations: the
    // junction equations with no input, and no current into any capacitor.
    using Vector7 = Eigen::Matrix<double, 7, 1>;
    using Matrix7 = Eigen::Matrix<double, 7, 7>;
    Vector7 z;
    z << v, q1 / C1, q2 / C2, q3 / C3;
    bool converged = false;
    for (int n = 0; n < 400 && !converged; ++n)
    {
        const Eigen::Vector4d junctions = z.head<4>();
        Vector5 u;
        u << 0.0, supply, z[4], z[5], z[6];
        const Eigen::Vector4d i = portCurrents(junctions);
        const Eigen::Matrix4d di = portJacobian(junctions);
        Vector7 F;
        // The currents in milliamps, of the size of the voltages.
        F << junctions - K * i - E * u, 1000.0 * (Du.topRows<3>() * u + Di.topRows<3>() * i);
        Matrix7 J;
        J.topLeftCorner<4, 4>() = Eigen::Matrix4d::Identity() - K * di;
        J.topRightCorner<4, 3>() = -E.rightCols<3>();
        J.bottomLeftCorner<3, 4>() = 1000.0 * Di.topRows<3>() * di;
        J.bottomRightCorner<3, 3>() = 1000.0 * Du.topRows<3>().rightCols<3>();
        Vector7 step = J.fullPivLu().solve(F);
        if (!step.allFinite())
            return false;
        // A junction rises by at most a tenth of a volt per step: the exponential law is steep.
        const double rise = std::max(-step.head<4>().minCoeff(), 0.0);
        const double largest = step.cwiseAbs().maxCoeff();
        double scale = 1.0;
        if (rise > 0.1)
            scale = 0.1 / rise;
        if (largest * scale > 1.0)
            scale = 1.0 / largest;
        z -= scale * step;
        converged = scale == 1.0 && largest < roundingStep;
    }
    if (!converged || !z.allFinite())
        return false;
    v = z.head<4>();
    q1 = z[4] * C1;
    q2 = z[5] * C2;
    q3 = z[6] * C3;
    return true;
}

void Model::settle(double sampleRate) noexcept
{
    setup(sampleRate);
    supply = vcc;
    if (!solveRest())
    {
        v.setZero();
        warmUp(sampleRate);
    }
}

bool Model::isFinite() const noexcept
{
    return std::isfinite(q1) && std::isfinite(q2) && std::isfinite(q3) && v.allFinite();
}

// ----- state -------------------------------------------------------------------------------------------

State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), inputVoltage(other.inputVoltage), dcVoltage(other.dcVoltage),
      volume(other.volume), fuzz(other.fuzz), gate(other.gate), slim(other.slim), pinch(other.pinch),
      models(arena)
{
    models.resize(other.models.size());
}

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    models.resize(getBusChannelCount(0));
    // A circuit that starts away from its operating point thumps as it settles: every channel
    // starts there, for the controls it will run with.
    if (getSampleRate() > 0.0f)
        for (Model& m : models)
        {
            copyControls(m);
            m.settle(getSampleRate());
        }
    dirty = true;
}

bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// A copy's values and new circuits, prepared within the circuits there are: each settles at its
// operating point as at a prepare. New circuits settle alike, so the one settled last for the
// same controls and rate is taken as it is.
bool State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    const std::size_t n = getBusChannelCount(0);
    if (models.size() < n)
        return false;
    restartValuesFrom(from);
    inputVoltage = from.inputVoltage;
    dcVoltage = from.dcVoltage;
    volume = from.volume;
    fuzz = from.fuzz;
    gate = from.gate;
    slim = from.slim;
    pinch = from.pinch;
    models.resize(n);
    const double rate = getSampleRate();
    if (rate > 0.0 && n > 0)
    {
        const std::array<float, 7> controls{inputVoltage, dcVoltage, volume, fuzz, gate, slim, pinch};
        if (!(settledValid && settledRate == rate &&
              std::memcmp(controls.data(), settledControls.data(), sizeof(controls)) == 0))
        {
            settled = Model{};
            copyControls(settled);
            settled.settle(rate);
            settledControls = controls;
            settledRate = rate;
            settledValid = true;
        }
        models.fill(settled);
    }
    else
        models.fill(Model{});
    dirty = true;
    return true;
}

void State::copyControls(Model& m) const noexcept
{
    m.inputVoltage = inputVoltage;
    m.vcc = dcVoltage;
    m.fuzz = fuzz;
    m.gate = gate;
    m.pinch = pinch;
    m.slim = slim;
    m.volume = volume;
}

void State::reset()
{
    if (models.size() != getBusChannelCount(0))
        models.resize(getBusChannelCount(0));
    if (getSampleRate() > 0.0f)
        for (Model& m : models)
            m.setup(getSampleRate());
}

// ----- element -----------------------------------------------------------------------------------------

FuzzBender::FuzzBender(const String& name) : BasicProcessingElement(String("FuzzBender"), name)
{
    setStates(new State(this), new State(this));
    const std::array<unsigned, 7>& t = ids();
    std::vector<ParameterInfo<float>*> floats{
        bind<&State::fuzz>(*this, t[Fuzz]),
        bind<&State::gate>(*this, t[Gate]),
        bind<&State::pinch>(*this, t[Pinch]),
        bind<&State::slim>(*this, t[Slim]),
        bind<&State::inputVoltage>(*this, t[InputVoltage]),
        bind<&State::dcVoltage>(*this, t[DCVoltage]),
        bind<&State::volume>(*this, t[Volume]),
    };
    registerParameters(String("FuzzBender"), &floats, nullptr, nullptr, nullptr);
    setDisplayType(String("Fuzz Bender"));
    aliases = {t[InputVoltage], t[Fuzz], t[Volume], t[Gate], t[Pinch], t[DCVoltage], t[Slim]};
}

FuzzBender::~FuzzBender()
{
    emitDestroyed();
}

unsigned FuzzBender::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t FuzzBender::getTailLength()
{
    return tailThousandthOfSecond(getSampleRate());
}

void FuzzBender::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    auto& s = static_cast<State&>(state);
    const double rate = getSampleRate();
    if (!(rate > 0.0))
        return;
    if (s.dirty)
    {
        s.dirty = false;
        for (Model& m : s.models)
        {
            s.copyControls(m);
            m.setup(rate);
        }
    }
    if (channels == nullptr)
        return;
    const auto n = std::min<std::size_t>(getChannelCount(), s.models.size());
    for (std::size_t ch = 0; ch < n; ++ch)
    {
        // Channels side by side in pairs (of buffers apart): each renders as it would alone.
        const auto pairedWithNext = [&](std::size_t c) { return c + 1 < n && channels[c] != channels[c + 1]; };
        Model& m = s.models[ch];
        if (ch % 2 == 0 && pairedWithNext(ch))
            Model::processPair(m, s.models[ch + 1], channels[ch], channels[ch + 1], frames);
        else if (ch % 2 == 0 || !pairedWithNext(ch - 1))
            m.process(channels[ch], frames);
        // A non-finite input leaves the circuit there for good: settle it again as prepare does.
        if (!m.isFinite())
        {
            m.v.setZero();
            m.q1 = m.q2 = m.q3 = 0.0;
            m.settle(rate);
        }
    }
}

} // namespace zeq
