#include "engine/effects/eq/HighpassFilterRL.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/ScratchArena.h"
#include "utils/simd/SimdBatch.h"
#include "utils/vector/DspMath.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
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
        const double k = resistances.k;
        v = (static_cast<double>(gi) * static_cast<double>(x[i]) / k) * k;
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

// The saturating law for the two lanes of a pair in one register: the operations of
// LawConstants in the same order, so each lane holds the bits the scalar form gives.
using Pair = simd::Doubles<simd::BaselineArch>;

Pair powerPair(Pair x, int n) noexcept
{
    if (n == 5)
    {
        const Pair x2 = x * x;
        return x2 * x2 * x;
    }
    if (n < 0)
        return Pair(1.0) / powerPair(x, -n);
    Pair result(1.0);
    for (Pair square = x; n != 0; n >>= 1, square *= square)
        if ((n & 1) != 0)
            result *= square;
    return result;
}

struct SaturatingPair
{
    explicit SaturatingPair(const LawConstants& c) noexcept
        : linear(c.linear), scale(c.scale), inverseN(c.inverseN), area(c.area),
          nScale(static_cast<double>(c.n) * c.scale), n(c.n)
    {
    }

    void currentAndEnergy(Pair phi, Pair& i, Pair& w) const noexcept
    {
        const Pair x = scale * phi;
        const Pair xn = powerPair(x, n);
        i = phi * linear + inverseN * xn;
        w = area * xn * x + phi * phi * Pair(0.5) * linear;
    }

    void atFlux(Pair phi, Pair& i, Pair& w, Pair& s) const noexcept
    {
        const Pair x = scale * phi;
        const Pair below = powerPair(x, n - 1);
        const Pair xn = below * x;
        i = phi * linear + inverseN * xn;
        w = area * xn * x + phi * phi * Pair(0.5) * linear;
        s = linear + nScale * below * inverseN;
    }

    Pair linear, scale, inverseN, area, nScale;
    int n;
};

Pair pairOf(double a, double b) noexcept
{
    alignas(16) const double lanes[2] = {a, b};
    return Pair::load_aligned(lanes);
}

} // namespace

void Self::render(State& s, Channel& ch, int law, float* x, unsigned frames) noexcept
{
    const double fs = s.sampleRate;
    const double resistance = inductorResistance[s.inductorIndex()];
    Lane lane(ch, law, x);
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
    if (law == ModelC && first.constants.n == second.constants.n)
    {
        // Both lanes in one register; a lane whose step falls below epsilon (the averaged
        // current's other form) takes that iteration alone, as render would.
        const SaturatingPair pair(first.constants);
        const Pair sampleRate(fs), half(0.5);
        alignas(16) double out[2];
        for (unsigned i = 0; i < frames; ++i)
        {
            first.readInputs(i, resistance);
            second.readInputs(i, resistance);
            const Pair flux = pairOf(first.record.flux, second.record.flux);
            const Pair v = pairOf(first.v, second.v), rs = pairOf(first.rs, second.rs);
            Pair i0, energyAtPhi, s0;
            pair.atFlux(flux, i0, energyAtPhi, s0);
            const Pair guess = (v - rs * i0) / (sampleRate + half * rs * s0);
            guess.store_aligned(out);
            first.delta = std::isfinite(out[0]) ? out[0] : a.delta;
            second.delta = std::isfinite(out[1]) ? out[1] : b.delta;
            energyAtPhi.store_aligned(out);
            first.energyAtPhi = out[0];
            second.energyAtPhi = out[1];
            first.done = second.done = false;
            for (int iteration = 0; iteration < maxIterations && !(first.done && second.done); ++iteration)
            {
                if ((!first.done && !(std::fabs(first.delta) >= epsilon)) ||
                    (!second.done && !(std::fabs(second.delta) >= epsilon)))
                {
                    if (!first.done)
                        first.iterate(fs);
                    if (!second.done)
                        second.iterate(fs);
                    continue;
                }
                const Pair delta = pairOf(first.delta, second.delta);
                Pair current, w;
                pair.currentAndEnergy(flux + delta, current, w);
                const Pair change = w - energyAtPhi;
                const Pair squared = delta * delta;
                const Pair correction = delta * (v * delta - sampleRate * squared - rs * change) /
                                        (sampleRate * squared + rs * (current * delta - change));
                const Pair next = delta + correction;
                alignas(16) double steps[2];
                next.store_aligned(out);
                correction.store_aligned(steps);
                for (int lane = 0; lane < 2; ++lane)
                {
                    Lane& l = lane == 0 ? first : second;
                    if (l.done)
                        continue;
                    if (!std::isfinite(out[lane]))
                    {
                        l.done = true;
                        continue;
                    }
                    l.delta = out[lane];
                    l.done = !(std::fabs(steps[lane]) > tolerance);
                }
            }
            first.finish(i, fs);
            second.finish(i, fs);
        }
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
