#include "engine/effects/eq/HighpassFilterRL.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/ScratchArena.h"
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

// The averaged current over the step delta from phi and its derivative in delta.
void averaged(int law, const Self::Inductor& l, double phi, double delta, double& mean, double& meanSlope) noexcept
{
    if (std::fabs(delta) >= epsilon)
    {
        mean = (Self::energy(law, l, phi + delta) - Self::energy(law, l, phi)) / delta;
        meanSlope = (Self::current(law, l, phi + delta) - mean) / delta;
    }
    else
    {
        // Below epsilon the quotient would lose itself in rounding (and be 0/0 at 0).
        mean = Self::current(law, l, phi + 0.5 * delta);
        meanSlope = 0.5 * Self::slope(law, l, phi + 0.5 * delta);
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
    switch (law)
    {
    case Linear:
        return phi / static_cast<double>(l.l);
    case ModelC:
    {
        const double a = l.a, bigA = l.bigA, bigN = l.bigN;
        return phi / (bigA * bigN * bigN) + (1.0 / bigN) * std::pow(a * phi / (bigN * bigA), static_cast<double>(l.n));
    }
    case ModelI:
    {
        const double d = l.d, e = l.e, c = l.c;
        return (d / e) * (phi / e - std::tanh(phi / (c * e)));
    }
    default:
        return 0.0;
    }
}

double Self::energy(int law, const Inductor& l, double phi) noexcept
{
    switch (law)
    {
    case Linear:
        return phi * phi / (2.0 * static_cast<double>(l.l));
    case ModelC:
    {
        const double a = l.a, bigA = l.bigA, bigN = l.bigN, n = l.n;
        return bigA / ((n + 1.0) * a) * std::pow(a * phi / (bigN * bigA), n + 1.0) + phi * phi / (2.0 * bigA * bigN * bigN);
    }
    case ModelI:
    {
        const double d = l.d, e = l.e, c = l.c;
        return d * (phi * phi / (2.0 * e * e) - c * logCosh(phi / (c * e)));
    }
    default:
        return 0.0;
    }
}

double Self::slope(int law, const Inductor& l, double phi) noexcept
{
    switch (law)
    {
    case Linear:
        return 1.0 / static_cast<double>(l.l);
    case ModelC:
    {
        const double a = l.a, bigA = l.bigA, bigN = l.bigN, n = l.n;
        return 1.0 / (bigA * bigN * bigN) + (n * a / (bigN * bigA)) * std::pow(a * phi / (bigN * bigA), n - 1.0) / bigN;
    }
    case ModelI:
    {
        const double d = l.d, e = l.e, c = l.c;
        return d / (e * e) - d / (c * e * e) * sech2(phi / (c * e));
    }
    default:
        return 0.0;
    }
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

void Self::render(State& s, Channel& ch, int law, float* x, unsigned frames) noexcept
{
    const double fs = s.sampleRate;
    const double resistance = inductorResistance[s.inductorIndex()];
    LawRecord& record = ch.laws[static_cast<std::size_t>(law)];
    const Inductor& l = record.inductor;
    for (unsigned i = 0; i < frames; ++i)
    {
        const float fc = ch.frequency.current();
        const float gi = ch.inputGain.current();
        const float go = ch.outputGain.current();
        const Resistances r = resistances(l, resistance, fc);
        const double k = r.k;
        const double v = (static_cast<double>(gi) * static_cast<double>(x[i]) / k) * k;

        double delta = ch.delta;
        for (int iteration = 0; iteration < maxIterations; ++iteration)
        {
            double mean = 0.0, meanSlope = 0.0;
            averaged(law, l, record.flux, delta, mean, meanSlope);
            const double correction = (v - fs * delta - r.rs * mean) / (fs + r.rs * meanSlope);
            const double next = delta + correction;
            // A step beyond the doubles (a core driven far past saturation) keeps the last one.
            if (!std::isfinite(next))
                break;
            delta = next;
            if (!(std::fabs(correction) > tolerance))
                break;
        }
        ch.delta = delta;
        record.flux += delta;
        x[i] = static_cast<float>(static_cast<double>(go) * delta * fs);
        ch.frequency.advance(1);
        ch.inputGain.advance(1);
        ch.outputGain.advance(1);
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
    for (unsigned c = 0; c < count; ++c)
        render(s, s.channels[c], law, buffers[c], frames);
}

} // namespace zeq
