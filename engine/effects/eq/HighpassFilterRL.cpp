#include "engine/effects/eq/HighpassFilterRL.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/elements/StateRestart.h"
#include "utils/render/ScratchArena.h"
#include "utils/simd/SimdBatch.h"
#include "utils/vector/DspMath.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

namespace zeq
{

const HighpassFilterRLProcessor::Inductor HighpassFilterRLProcessor::inductors[inductorCount] = {
    {0.85f, 2.33f, 5, 3.77e-05f, 150, 3.729882f, 0.04446879f, 1.0004902f},
    {1.49f, 2.82f, 5, 4.78e-05f, 150, 16.979733f, 0.06886432f, 1.0002034f},
    {0.7f, 7.0f, 5, 3.11e-05f, 150, 0.002263362f, 0.0022167915f, 1.001f},
    {0.7f, 3.5f, 5, 3.11e-05f, 150, 0.02243997f, 0.0087517f, 1.0040915f},
};

const double HighpassFilterRLProcessor::inductorResistance[inductorCount] = {330.9, 432.7, 2200.0, 2200.0};

namespace
{

using Self = HighpassFilterRLProcessor;

struct RlIds
{
    unsigned highPass = 0, drive = 0, inputGain = 0, outputGain = 0, model = 0, inductor = 0;
};

RlIds ids;

ParameterDescription<float> level(const char* name, float minimum)
{
    return ParameterDescription<float>(String(name), 0.0f, ParameterRange<float>{minimum, 30.0f}, Decibels);
}

// A list whose value text is held to the list: a value beyond either end shows the end's name.
ParameterDescription<int> list(const char* name, int defaultValue, int minimum, int maximum,
                               std::vector<const char*> names)
{
    ParameterDescription<int> d = makeNamedListDescription(name, defaultValue, {});
    d.minimum = minimum;
    d.maximum = maximum;
    d.formatter = [names](const ParameterOwner*, int v)
    { return String(names[static_cast<std::size_t>(std::clamp(v, 0, static_cast<int>(names.size()) - 1))]); };
    return d;
}

void registerRlTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    const ParameterRange<float> range{1.0f, 500.0f};
    ParameterDescription<float> hp(String("HighPass"), 1.0f, range, Hertz, 7, boost::make_shared<LogMapper>(range, 1.0));
    ids.highPass = r.registerFloat(hp);
    ids.drive = r.registerFloat(level("Drive", 0.0f));
    ids.inputGain = r.registerFloat(level("InputGain", -30.0f));
    ids.outputGain = r.registerFloat(level("OutputGain", -30.0f));
    ids.model = r.registerInt(list("Model", 1, 1, 2, {"Lin", "Model C", "Model I"}));
    ids.inductor =
        r.registerInt(list("Inductor", 2, 2, 3, {"Custom 1", "Custom 2", "Fasel Red", "Fasel Yellow"}));
}

const RlIds& rlIds()
{
    registerParameterTables();
    return ids;
}

constexpr double epsilon = 9.999999974752427e-7;    // 1e-6 in single precision
constexpr double tolerance = 1.0000000116860974e-7; // 1e-7 in single precision
constexpr int maxIterations = 10;

// x^n for a small integer n by multiplication (the sign of an odd power follows x); the general
// power function costs several times the whole Newton step.
double power(double x, int n) noexcept
{
    if (n == 5)
    {
        const double x2 = x * x;
        return x2 * x2 * x;
    }
    if (n < 0)
        return 1.0 / power(x, -n);
    double result = 1.0;
    for (double square = x; n != 0; n >>= 1, square *= square)
        if ((n & 1) != 0)
            result *= square;
    return result;
}

// The constants of one law and inductor, in double precision from the single-precision table.
struct LawConstants
{
    int law;
    double inverseL;
    // Saturating law: i = phi linear + (1/N) (scale phi)^n, W = ... + area (scale phi)^(n+1).
    double linear;
    double scale;
    double inverseN;
    double area;
    int n;
    // Hyperbolic law: i = (d/e) (phi/e - tanh(phi / (c e))).
    double d, e, ce;

    LawConstants(int which, const Self::Inductor& l) noexcept
        : law(which), inverseL(1.0 / static_cast<double>(l.l)), n(l.n)
    {
        const double a = l.a, bigA = l.bigA, bigN = l.bigN;
        linear = 1.0 / (bigA * bigN * bigN);
        scale = a / (bigN * bigA);
        inverseN = 1.0 / bigN;
        area = bigA / ((static_cast<double>(l.n) + 1.0) * a);
        d = l.d;
        e = l.e;
        ce = static_cast<double>(l.c) * e;
    }

    double current(double phi) const noexcept;
    double energy(double phi) const noexcept;
    double slope(double phi) const noexcept;
    // The current and W at one flux, sharing their power or exponential.
    void currentAndEnergy(double phi, double& i, double& w) const noexcept;
    // The current, W and slope at one flux, sharing them likewise.
    void atFlux(double phi, double& i, double& w, double& s) const noexcept;
};

// ln cosh x without overflow: |x| + ln(1 + e^(-2|x|)) - ln 2.
double logCosh(double x) noexcept
{
    const double a = std::fabs(x);
    return a + std::log1p(std::exp(-2.0 * a)) - 0.6931471805599453;
}

// 1 / cosh^2 x, 0 where cosh overflows.
double sech2(double x) noexcept
{
    const double a = std::fabs(x);
    if (a > 350.0)
        return 0.0;
    const double c = std::cosh(a);
    return 1.0 / (c * c);
}

double LawConstants::current(double phi) const noexcept
{
    switch (law)
    {
    case Self::Linear:
        return phi * inverseL;
    case Self::ModelC:
        return phi * linear + inverseN * power(scale * phi, n);
    case Self::ModelI:
        return (d / e) * (phi / e - std::tanh(phi / ce));
    default:
        return 0.0;
    }
}

double LawConstants::energy(double phi) const noexcept
{
    switch (law)
    {
    case Self::Linear:
        return phi * phi * 0.5 * inverseL;
    case Self::ModelC:
        return area * power(scale * phi, n + 1) + phi * phi * 0.5 * linear;
    case Self::ModelI:
        return d * (phi * phi / (2.0 * e * e) - (ce / e) * logCosh(phi / ce));
    default:
        return 0.0;
    }
}

double LawConstants::slope(double phi) const noexcept
{
    switch (law)
    {
    case Self::Linear:
        return inverseL;
    case Self::ModelC:
        return linear + (static_cast<double>(n) * scale) * power(scale * phi, n - 1) * inverseN;
    case Self::ModelI:
        return d / (e * e) - d / (ce * e) * sech2(phi / ce);
    default:
        return 0.0;
    }
}

void LawConstants::currentAndEnergy(double phi, double& i, double& w) const noexcept
{
    switch (law)
    {
    case Self::ModelC:
    {
        const double x = scale * phi;
        const double xn = power(x, n);
        i = phi * linear + inverseN * xn;
        w = area * xn * x + phi * phi * 0.5 * linear;
        return;
    }
    case Self::ModelI:
    {
        // tanh |u| = (1 - t) / (1 + t) and ln cosh u = |u| + ln(1 + t) - ln 2, with t = e^(-2|u|).
        const double u = phi / ce;
        const double a = std::fabs(u);
        const double t = std::exp(-2.0 * a);
        const double tanhA = (1.0 - t) / (1.0 + t);
        i = (d / e) * (phi / e - (u < 0.0 ? -tanhA : tanhA));
        w = d * (phi * phi / (2.0 * e * e) - (ce / e) * (a + std::log1p(t) - 0.6931471805599453));
        return;
    }
    default:
        i = current(phi);
        w = energy(phi);
        return;
    }
}

void LawConstants::atFlux(double phi, double& i, double& w, double& s) const noexcept
{
    switch (law)
    {
    case Self::ModelC:
    {
        const double x = scale * phi;
        const double below = power(x, n - 1);
        const double xn = below * x;
        i = phi * linear + inverseN * xn;
        w = area * xn * x + phi * phi * 0.5 * linear;
        s = linear + (static_cast<double>(n) * scale) * below * inverseN;
        return;
    }
    case Self::ModelI:
    {
        // As currentAndEnergy, with 1 / cosh^2 u = 4 t / (1 + t)^2 from the same t.
        const double u = phi / ce;
        const double a = std::fabs(u);
        const double t = std::exp(-2.0 * a);
        const double tanhA = (1.0 - t) / (1.0 + t);
        i = (d / e) * (phi / e - (u < 0.0 ? -tanhA : tanhA));
        w = d * (phi * phi / (2.0 * e * e) - (ce / e) * (a + std::log1p(t) - 0.6931471805599453));
        s = d / (e * e) - d / (ce * e) * (4.0 * t / ((1.0 + t) * (1.0 + t)));
        return;
    }
    default:
        i = current(phi);
        w = energy(phi);
        s = slope(phi);
        return;
    }
}

// The averaged current over the step delta from phi (whose W is given) and its derivative in
// delta.
void averaged(const LawConstants& k, double phi, double energyAtPhi, double delta, double& mean,
              double& meanSlope) noexcept
{
    if (std::fabs(delta) >= epsilon)
    {
        double i = 0.0, w = 0.0;
        k.currentAndEnergy(phi + delta, i, w);
        const double inverse = 1.0 / delta;
        mean = (w - energyAtPhi) * inverse;
        meanSlope = (i - mean) * inverse;
    }
    else
    {
        // Below epsilon the quotient would lose itself in rounding (and be 0/0 at 0).
        mean = k.current(phi + 0.5 * delta);
        meanSlope = 0.5 * k.slope(phi + 0.5 * delta);
    }
}

template <typename T, T Self::State::*Field> void setAndGains(void*, ElementState& state, ParameterArg<T> value)
{
    auto& s = static_cast<Self::State&>(state);
    s.*Field = value;
    s.setGains();
}

template <typename T, T Self::State::*Field> void setAndReload(void*, ElementState& state, ParameterArg<T> value)
{
    auto& s = static_cast<Self::State&>(state);
    s.*Field = value;
    s.reloadLaws();
}

void setHighPass(void*, ElementState& state, float hz)
{
    static_cast<Self::State&>(state).setHighPass(hz);
}

template <typename T, T Self::State::*Field, void (*Setter)(void*, ElementState&, ParameterArg<T>)>
ParameterInfo<T>* bind(Element& element, unsigned id)
{
    return new ParameterInfo<T>(element, id,
                                ParameterGetter<T>(&element, &statefields::get<Self::State, T, Field>),
                                ParameterSetter<T>(&element, Setter));
}

} // namespace

ZEQ_PARAMETER_TABLE(HighpassFilterRLProcessor, &registerRlTable);

unsigned Self::highPassId() { return rlIds().highPass; }
unsigned Self::driveId() { return rlIds().drive; }
unsigned Self::inputGainId() { return rlIds().inputGain; }
unsigned Self::outputGainId() { return rlIds().outputGain; }
unsigned Self::modelId() { return rlIds().model; }
unsigned Self::inductorId() { return rlIds().inductor; }

double Self::current(int law, const Inductor& l, double phi) noexcept
{
    return LawConstants(law, l).current(phi);
}

double Self::energy(int law, const Inductor& l, double phi) noexcept
{
    return LawConstants(law, l).energy(phi);
}

double Self::slope(int law, const Inductor& l, double phi) noexcept
{
    return LawConstants(law, l).slope(phi);
}

Self::Resistances Self::resistances(const Inductor& l, double resistance, float cutoff) noexcept
{
    const double rb = static_cast<double>(l.l) * 6.283185307179586 * static_cast<double>(cutoff);
    const double ra = static_cast<double>(static_cast<float>(resistance));
    const double k = ra / (ra + rb);
    return {rb, k, k * rb};
}

// ----- state -------------------------------------------------------------------------------------------

Self::State::State(Element* owner) : ProcessingElementState(owner)
{
    reloadLaws();
}

ElementState* Self::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

bool Self::State::restartable() const
{
    return typeid(*this) == typeid(State);
}

bool Self::State::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

int Self::State::inductorIndex() const noexcept
{
    return std::clamp(inductor, 0, inductorCount - 1);
}

void Self::State::reloadLaws() noexcept
{
    const Inductor& selected = inductors[inductorIndex()];
    for (Channel& c : channels)
    {
        c.delta = 0.0;
        for (LawRecord& r : c.laws)
        {
            r.flux = 0.0;
            r.inductor = selected;
        }
    }
}

void Self::State::setHighPass(float hz) noexcept
{
    highPass = hz;
    if (sampleRate > 0.0)
    {
        const auto frames = static_cast<std::int32_t>(0.1 * sampleRate);
        for (Channel& c : channels)
        {
            c.delta = 0.0;
            c.frequency.setTarget(hz, frames);
        }
    }
}

void Self::State::setGains() noexcept
{
    const float drive = dbToGain(driveDb);
    inputTarget = dbToGain(inputGainDb) * drive;
    outputTarget = dbToGain(outputGainDb) / drive;
    if (sampleRate > 0.0)
    {
        const auto frames = static_cast<std::int32_t>(0.1 * sampleRate);
        for (Channel& c : channels)
        {
            c.inputGain.setTarget(inputTarget, frames);
            c.outputGain.setTarget(outputTarget, frames);
        }
    }
}

void Self::State::prepare(float rate, int blockSize)
{
    ProcessingElementState::prepare(rate, blockSize);
    sampleRate = static_cast<double>(rate);
    for (Channel& c : channels)
    {
        c.frequency.reset(highPass);
        c.inputGain.reset(inputTarget);
        c.outputGain.reset(outputTarget);
    }
}

void Self::State::reset()
{
    ProcessingElementState::reset();
    reloadLaws();
}

// ----- render ------------------------------------------------------------------------------------------

namespace
{

// One channel's solve for one sample at a time: set up, Newton steps, finish.
struct Lane
{
    Self::Channel& channel;
    Self::LawRecord& record;
    const LawConstants constants;
    float* x;
    double rs = 0.0, v = 0.0, delta = 0.0, energyAtPhi = 0.0;
    float go = 0.0f;
    bool done = false;
    float cutoff = -1.0f;
    Self::Resistances resistances{};

    Lane(Self::Channel& c, int law, float* buffer)
        : channel(c), record(c.laws[static_cast<std::size_t>(law)]), constants(law, record.inductor), x(buffer)
    {
    }

    void begin(unsigned i, double resistance, double fs) noexcept
    {
        readInputs(i, resistance);
        // The solve starts from one Newton step away from a zero step, the mean current
        // linearised at the present flux: on a driven signal it lands far nearer the root than
        // the last sample's step, which leaves Newton one or two corrections to make.
        double i0 = 0.0, s0 = 0.0;
        constants.atFlux(record.flux, i0, energyAtPhi, s0);
        const double guess = (v - rs * i0) / (fs + 0.5 * rs * s0);
        delta = std::isfinite(guess) ? guess : channel.delta;
        done = false;
    }

    // This sample's gains, resistances and source voltage.
    void readInputs(unsigned i, double resistance) noexcept
    {
        const double driven = readGains(i, resistance);
        v = (driven / resistances.k) * resistances.k;
    }

    // The gains and resistances alone; returns the input times its gain, which the source
    // voltage divides by k and multiplies by it again.
    double readGains(unsigned i, double resistance) noexcept
    {
        const float fc = channel.frequency.current();
        const float gi = channel.inputGain.current();
        go = channel.outputGain.current();
        // The resistances change only while the frequency glides.
        if (fc != cutoff)
        {
            cutoff = fc;
            resistances = Self::resistances(record.inductor, resistance, fc);
        }
        rs = resistances.rs;
        return static_cast<double>(gi) * static_cast<double>(x[i]);
    }

    void iterate(double fs) noexcept
    {
        double correction;
        if (std::fabs(delta) >= epsilon)
        {
            // With the quotients mean = D / delta and its slope (i - mean) / delta (D the
            // change of W over the step), the correction (v - fs delta - Rs mean) /
            // (fs + Rs slope) multiplied out over delta^2: one division instead of three.
            double i = 0.0, w = 0.0;
            constants.currentAndEnergy(record.flux + delta, i, w);
            const double change = w - energyAtPhi;
            const double squared = delta * delta;
            correction = delta * (v * delta - fs * squared - rs * change) / (fs * squared + rs * (i * delta - change));
        }
        else
        {
            double mean = 0.0, meanSlope = 0.0;
            averaged(constants, record.flux, energyAtPhi, delta, mean, meanSlope);
            correction = (v - fs * delta - rs * mean) / (fs + rs * meanSlope);
        }
        const double next = delta + correction;
        // A step beyond the doubles (a core driven far past saturation) keeps the last one.
        if (!std::isfinite(next))
        {
            done = true;
            return;
        }
        delta = next;
        done = !(std::fabs(correction) > tolerance);
    }

    void finish(unsigned i, double fs) noexcept
    {
        channel.delta = delta;
        record.flux += delta;
        x[i] = static_cast<float>(static_cast<double>(go) * delta * fs);
        channel.frequency.advance(1);
        channel.inputGain.advance(1);
        channel.outputGain.advance(1);
    }
};

// The saturating law (power 5) for two lanes in one register. Each lane is computed by the same
// operations whatever the other lane does, so a channel solved alone (both lanes fed the same)
// holds the bits it gets in a pair.
using Pair = simd::Doubles<simd::BaselineArch>;
using PairMask = simd::DoubleMask<simd::BaselineArch>;

Pair pairOf(double a, double b) noexcept
{
    return Pair(_mm_set_pd(b, a));
}

struct SaturatingLanes
{
    SaturatingLanes(const LawConstants& a, const LawConstants& b, double fs) noexcept
        : linear(pairOf(a.linear, b.linear)), scale(pairOf(a.scale, b.scale)),
          inverseN(pairOf(a.inverseN, b.inverseN)), area(pairOf(a.area, b.area)),
          nScale(pairOf(static_cast<double>(a.n) * a.scale, static_cast<double>(b.n) * b.scale)), sampleRate(fs)
    {
        const Pair s2 = scale * scale, s3 = s2 * scale, s4 = s2 * s2;
        c1 = Pair(2.5) * scale;
        c2 = Pair(10.0 / 3.0) * s2;
        c3 = Pair(2.5) * s3;
        c4 = s4;
        c5 = s4 * scale * Pair(1.0 / 6.0);
    }

    // W at a flux, in the order the scalar law uses.
    Pair energy(Pair phi) const noexcept
    {
        const Pair x = scale * phi;
        const Pair x2 = x * x;
        const Pair xn = x2 * x2 * x;
        return area * xn * x + phi * phi * Pair(0.5) * linear;
    }

    // Where the solve of a sample starts: F(d) = fs d + Rs mean(d) - V is, for this law, a
    // polynomial in d whose coefficients come from the flux alone. Two Halley steps on it (from 0,
    // then from the first result) land within the stopping tolerance on a driven signal, so one
    // correction of the averaged-current solve is left to make. A Halley denominator is held to
    // at least half the Newton one, so a step never exceeds twice Newton's.
    Pair start(Pair phi, Pair v, Pair rs) const noexcept
    {
        const Pair rsN = rs * inverseN;
        const Pair x0 = scale * phi, x02 = x0 * x0, x03 = x02 * x0, x04 = x02 * x02;
        const Pair a0 = (rs * linear * phi - v) + (rsN * x0) * x04;
        const Pair a1 = (sampleRate + rs * (Pair(0.5) * linear)) + (rsN * c1) * x04;
        const Pair a2 = (rsN * c2) * x03;
        const Pair a3 = (rsN * c3) * x02;
        const Pair a4 = (rsN * c4) * x0;
        const Pair a5 = rsN * c5;
        const Pair half(0.5);
        const Pair a11 = a1 * a1;
        const Pair g = -(a0 * a1) / (a11 - xsimd::min(a0 * a2, half * a11));
        const Pair g2 = g * g, g4 = g2 * g2;
        const Pair f = (a0 + a1 * g) + (a2 + a3 * g) * g2 + (a4 + a5 * g) * g4;
        const Pair slope = (a1 + Pair(2.0) * a2 * g) + (Pair(3.0) * a3 + Pair(4.0) * a4 * g) * g2 + Pair(5.0) * a5 * g4;
        const Pair bend = (a2 + Pair(3.0) * a3 * g) + (Pair(6.0) * a4 + Pair(10.0) * a5 * g) * g2;
        const Pair s2 = slope * slope;
        return g - (f * slope) / (s2 - xsimd::min(f * bend, half * s2));
    }

    Pair linear, scale, inverseN, area, nScale;
    Pair sampleRate;
    Pair c1, c2, c3, c4, c5;
};

// Two channels' saturating solves side by side (second null: one channel, fed to both lanes).
// The gains, resistances and source voltages of a run of samples are read first; while a
// sample's correction is computed, the next sample's start is computed from the flux it is about
// to reach, which keeps the start off the chain of divisions from sample to sample.
void solveSaturating(Lane& first, Lane* second, double resistance, double fs, unsigned frames) noexcept
{
    constexpr unsigned run = 128;
    alignas(16) double voltages[2 * (run + 1)];
    alignas(16) double series[2 * (run + 1)];
    alignas(16) float outputGains[2 * run];
    alignas(16) double dividers[2 * run];
    const SaturatingLanes law(first.constants, second != nullptr ? second->constants : first.constants, fs);
    const Pair sampleRate(fs), half(0.5), epsilonPair(epsilon), tolerancePair(tolerance);
    const Pair linear = law.linear, scale = law.scale, inverseN = law.inverseN, area = law.area, nScale = law.nScale;
    Lane* lanes[2] = {&first, second};
    Pair flux = pairOf(first.record.flux, second != nullptr ? second->record.flux : first.record.flux);
    Pair stored = pairOf(first.channel.delta, second != nullptr ? second->channel.delta : first.channel.delta);
    alignas(16) double out[2];
    for (unsigned at = 0; at < frames; at += run)
    {
        const unsigned count = std::min(run, frames - at);
        for (int l = 0; l < 2; ++l)
        {
            Lane* lane = lanes[l];
            if (lane == nullptr)
            {
                for (unsigned j = 0; j < count; ++j)
                {
                    voltages[2 * j + 1] = voltages[2 * j];
                    dividers[2 * j + 1] = dividers[2 * j];
                    series[2 * j + 1] = series[2 * j];
                    outputGains[2 * j + 1] = outputGains[2 * j];
                }
                continue;
            }
            for (unsigned j = 0; j < count; ++j)
            {
                voltages[2 * j + l] = lane->readGains(at + j, resistance);
                dividers[2 * j + l] = lane->resistances.k;
                series[2 * j + l] = lane->rs;
                outputGains[2 * j + l] = lane->go;
                lane->channel.frequency.advance(1);
                lane->channel.inputGain.advance(1);
                lane->channel.outputGain.advance(1);
            }
        }
        // The source voltages as readInputs forms them, two lanes per division.
        for (unsigned j = 0; j < count; ++j)
        {
            const Pair k = Pair::load_aligned(dividers + 2 * j);
            ((Pair::load_aligned(voltages + 2 * j) / k) * k).store_aligned(voltages + 2 * j);
        }
        // The slot past the run only feeds a start that is never used.
        voltages[2 * count] = voltages[2 * count + 1] = 0.0;
        series[2 * count] = series[2 * count + 1] = 0.0;
        Pair guess = law.start(flux, Pair::load_aligned(voltages), Pair::load_aligned(series));
        for (unsigned j = 0; j < count; ++j)
        {
            const Pair v = Pair::load_aligned(voltages + 2 * j), rs = Pair::load_aligned(series + 2 * j);
            const Pair nextV = Pair::load_aligned(voltages + 2 * j + 2), nextRs = Pair::load_aligned(series + 2 * j + 2);
            const Pair energyAtPhi = law.energy(flux);
            Pair delta = xsimd::select(xsimd::isfinite(guess), guess, stored);
            Pair nextGuess = guess;
            PairMask active(true);
            for (int iteration = 0; iteration < maxIterations; ++iteration)
            {
                // The averaged-current correction, as Lane::iterate forms it.
                const Pair phi = flux + delta;
                const Pair x = scale * phi;
                const Pair x2 = x * x;
                const Pair below = x2 * x2;
                const Pair xn = below * x;
                const Pair i = phi * linear + inverseN * xn;
                const Pair w = area * xn * x + phi * phi * half * linear;
                const Pair change = w - energyAtPhi;
                const Pair squared = delta * delta;
                Pair correction =
                    delta * (v * delta - sampleRate * squared - rs * change) / (sampleRate * squared + rs * (i * delta - change));
                const PairMask small = !(xsimd::abs(delta) >= epsilonPair);
                if (xsimd::any(small && active))
                {
                    // Below epsilon the averaged current comes from the law at the step's middle.
                    const Pair middle = flux + half * delta;
                    const Pair y = scale * middle;
                    const Pair y2 = y * y;
                    const Pair y4 = y2 * y2;
                    const Pair mean = middle * linear + inverseN * (y4 * y);
                    const Pair meanSlope = half * (linear + nScale * y4 * inverseN);
                    correction =
                        xsimd::select(small, (v - sampleRate * delta - rs * mean) / (sampleRate + rs * meanSlope), correction);
                }
                nextGuess = xsimd::select(active, law.start(phi, nextV, nextRs), nextGuess);
                const Pair next = delta + correction;
                // A step beyond the doubles (a core driven far past saturation) keeps the last one.
                const PairMask moved = active && xsimd::isfinite(next);
                delta = xsimd::select(moved, next, delta);
                active = moved && (xsimd::abs(correction) > tolerancePair);
                if (!xsimd::any(active))
                    break;
            }
            stored = delta;
            flux = flux + delta;
            guess = nextGuess;
            delta.store_aligned(out);
            const unsigned i = at + j;
            first.x[i] = static_cast<float>(static_cast<double>(outputGains[2 * j]) * out[0] * fs);
            if (second != nullptr)
                second->x[i] = static_cast<float>(static_cast<double>(outputGains[2 * j + 1]) * out[1] * fs);
        }
    }
    flux.store_aligned(out);
    first.record.flux = out[0];
    if (second != nullptr)
        second->record.flux = out[1];
    stored.store_aligned(out);
    first.channel.delta = out[0];
    if (second != nullptr)
        second->channel.delta = out[1];
}

// The fast saturating solve covers the tables' power 5; another power takes the general path.
bool saturatingLanes(const Lane& lane) noexcept
{
    return lane.constants.law == Self::ModelC && lane.constants.n == 5;
}

} // namespace

void Self::render(State& s, Channel& ch, int law, float* x, unsigned frames) noexcept
{
    const double fs = s.sampleRate;
    const double resistance = inductorResistance[s.inductorIndex()];
    Lane lane(ch, law, x);
    if (saturatingLanes(lane))
    {
        solveSaturating(lane, nullptr, resistance, fs, frames);
        return;
    }
    for (unsigned i = 0; i < frames; ++i)
    {
        lane.begin(i, resistance, fs);
        for (int iteration = 0; iteration < maxIterations && !lane.done; ++iteration)
            lane.iterate(fs);
        lane.finish(i, fs);
    }
}

void Self::renderPair(State& s, Channel& a, Channel& b, int law, float* xa, float* xb, unsigned frames) noexcept
{
    // Two independent channels solved side by side: the processor overlaps their dependency
    // chains. Each lane does exactly what render does alone.
    const double fs = s.sampleRate;
    const double resistance = inductorResistance[s.inductorIndex()];
    Lane first(a, law, xa);
    Lane second(b, law, xb);
    if (saturatingLanes(first) && saturatingLanes(second))
    {
        solveSaturating(first, &second, resistance, fs, frames);
        return;
    }
    for (unsigned i = 0; i < frames; ++i)
    {
        first.begin(i, resistance, fs);
        second.begin(i, resistance, fs);
        for (int iteration = 0; iteration < maxIterations && !(first.done && second.done); ++iteration)
        {
            if (!first.done)
                first.iterate(fs);
            if (!second.done)
                second.iterate(fs);
        }
        first.finish(i, fs);
        second.finish(i, fs);
    }
}

// ----- element -----------------------------------------------------------------------------------------

Self::HighpassFilterRLProcessor(const String& name) : BasicProcessingElement(String("HighpassFilterRL"), name)
{
    const RlIds& t = rlIds();
    setDisplayType(String("Magnetic Bass Shaper"));
    setStates(new State(this), new State(this));
    using S = State;
    std::vector<ParameterInfo<float>*> floats{
        bind<float, &S::inputGainDb, &setAndGains<float, &S::inputGainDb>>(*this, t.inputGain),
        bind<float, &S::driveDb, &setAndGains<float, &S::driveDb>>(*this, t.drive),
        bind<float, &S::highPass, &setHighPass>(*this, t.highPass),
        bind<float, &S::outputGainDb, &setAndGains<float, &S::outputGainDb>>(*this, t.outputGain)};
    std::vector<ParameterInfo<int>*> ints{
        bind<std::int32_t, &S::law, &setAndReload<std::int32_t, &S::law>>(*this, t.model),
        bind<std::int32_t, &S::inductor, &setAndReload<std::int32_t, &S::inductor>>(*this, t.inductor)};
    registerParameters(String("HighpassFilterRL"), &floats, nullptr, &ints, nullptr);
    aliases = {t.inputGain, t.drive, t.highPass, t.model, t.inductor, t.outputGain};
}

Self::~HighpassFilterRLProcessor()
{
    emitDestroyed();
}

unsigned Self::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t Self::getTailLength()
{
    return 0;
}

void Self::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** buffers, bool& inputSilent)
{
    inputSilent = false;
    if (buffers == nullptr)
        return;
    State& s = static_cast<State&>(state);
    const int law = s.law;
    if (law < 0 || law > 2 || !(s.sampleRate > 0.0))
        return;
    // Twelve channel records: a wider bus passes its further channels unchanged.
    const unsigned count = std::min<unsigned>(getChannelCount(), State::maxChannels);
    unsigned c = 0;
    for (; c + 1 < count; c += 2)
        renderPair(s, s.channels[c], s.channels[c + 1], law, buffers[c], buffers[c + 1], frames);
    if (c < count)
        render(s, s.channels[c], law, buffers[c], frames);
}

} // namespace zeq
