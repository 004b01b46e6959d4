#include "engine/effects/dynamics/FeedbackCompressor.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/dynamics/DynamicsConventions.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/elements/StateRestart.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

struct FeedbackCompressorIds
{
    unsigned threshold = 0, ratio = 0, knee = 0, dynamicRange = 0, attack = 0, release = 0, makeup = 0, mix = 0,
             outputGain = 0, inputGain = 0;
};

FeedbackCompressorIds ids;

ParameterDescription<float> named(ParameterDescription<float> d, const char* displayName)
{
    if (displayName != nullptr)
        d.displayName = String(displayName);
    return d;
}

void registerFeedbackCompressorTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.threshold = r.registerFloat(named(dynamicsFloat("Threshold", -10.0f, -100.0f, 0.0f, Decibels), "Threshold"));
    ids.ratio = r.registerFloat(dynamicsFloat("Ratio", 4.0f, 2.0f, 20.0f, NoUnit, 0, dynamicsLogMapper(2.0f, 20.0f)));
    ids.knee = r.registerFloat(named(dynamicsFloat("Knee", 10.0f, 1.0f, 30.0f, Decibels), "Knee"));
    ids.dynamicRange =
        r.registerFloat(named(dynamicsFloat("DynamicRange", 100.0f, 10.0f, 100.0f, Decibels), "Dynamic Range"));
    ids.attack =
        r.registerFloat(dynamicsFloat("Attack", 0.0f, 0.0f, 100.0f, Milliseconds, 0, dynamicsLogMapper(0.0f, 100.0f, 1.0)));
    ids.release = r.registerFloat(
        dynamicsFloat("Release", 100.0f, 50.0f, 1000.0f, Milliseconds, 0, dynamicsLogMapper(50.0f, 1000.0f, 100.0)));
    ids.makeup = r.registerFloat(named(dynamicsFloat("Makeup", 0.5f, 0.0f, 1.0f, NormalizedPercent), "Makeup"));
    ids.mix = r.registerFloat(named(dynamicsFloat("Mix", 1.0f, 0.0f, 1.0f, NormalizedPercent), "Mix"));
    ids.outputGain = r.registerFloat(named(dynamicsFloat("OutputGain", 0.0f, -40.0f, 40.0f, Decibels), "Output Gain"));
    ids.inputGain = r.registerFloat(named(dynamicsFloat("InputGain", 0.0f, -40.0f, 40.0f, Decibels), "Input Gain"));
}

const FeedbackCompressorIds& compressorIds()
{
    registerParameterTables();
    return ids;
}

using State = FeedbackCompressor::State;

constexpr double ln2 = 0.69314718055994529;
constexpr double c1 = 0.72134752044448169;
constexpr double c2 = 0.26017112262570097;

// A smooth stand-in for ln(1 + e^a).
inline double softPlus(double a) noexcept
{
    return std::max(a, 0.0) + ln2 / (1.0 + c1 * std::fabs(a) + c2 * a * a);
}

// The slope term of softPlus that the Newton divisor uses.
inline double slopeTerm(double a) noexcept
{
    const double A = 1.0 + c1 * std::fabs(a);
    const double B = A + c2 * a * a;
    return (1.0 - A / (B * B)) * (a >= 0.0 ? 1.0 : -1.0);
}

} // namespace

ZEQ_PARAMETER_TABLE(FeedbackCompressor, &registerFeedbackCompressorTable);

unsigned FeedbackCompressor::thresholdId() { return compressorIds().threshold; }
unsigned FeedbackCompressor::ratioId() { return compressorIds().ratio; }
unsigned FeedbackCompressor::kneeId() { return compressorIds().knee; }
unsigned FeedbackCompressor::dynamicRangeId() { return compressorIds().dynamicRange; }
unsigned FeedbackCompressor::attackId() { return compressorIds().attack; }
unsigned FeedbackCompressor::releaseId() { return compressorIds().release; }
unsigned FeedbackCompressor::makeupId() { return compressorIds().makeup; }
unsigned FeedbackCompressor::mixId() { return compressorIds().mix; }
unsigned FeedbackCompressor::outputGainId() { return compressorIds().outputGain; }
unsigned FeedbackCompressor::inputGainId() { return compressorIds().inputGain; }

// ----- state -------------------------------------------------------------------------------------------

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    reset();
}

void State::reset()
{
    // At the detector's floor: from 0 dB a fresh detector would release over the first tenths of
    // a second and press quiet material down as if it had been loud.
    detector.state = FeedbackCompressor::detectorFloorDb;
}

// ----- gain computer -----------------------------------------------------------------------------------

FeedbackCompressor::Curve FeedbackCompressor::curveFor(const State& st, float sampleRate) noexcept
{
    Curve c;
    c.threshold = st.threshold;
    c.s = static_cast<double>(std::sqrt(st.ratio - 1.0f));
    c.w = static_cast<double>(st.knee * 0.434294462f);
    c.range = static_cast<double>(st.dynamicRange);
    c.lag = static_cast<double>(st.ratio * st.attack * sampleRate * 0.001f);
    return c;
}

double FeedbackCompressor::curve(const Curve& c, double z) noexcept
{
    const double u = c.s * z / c.w;
    const double v = (c.s * z - c.range / c.s) / c.w;
    return c.s * c.w * (softPlus(u) - softPlus(v));
}

double FeedbackCompressor::feedbackResidual(const Curve& c, double level, double g) noexcept
{
    const double e = static_cast<double>(static_cast<float>(level - g - static_cast<double>(c.threshold))) * c.s;
    const double u = static_cast<double>(static_cast<float>(e)) / c.w;
    const double v = static_cast<double>(static_cast<float>(e - c.range / c.s)) / c.w;
    return c.s * c.w * (softPlus(u) - softPlus(v)) - g;
}

void FeedbackCompressor::computeGainReduction(const Curve& c, float* levels, std::uint32_t n, float& last) noexcept
{
    const double s2 = c.s * c.s;
    const double b = c.lag;
    double l = last;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const double r = levels[i];
        double g = l;
        for (int round = 0; round < maxNewtonRounds; ++round)
        {
            const double e = static_cast<double>(static_cast<float>(r - g - static_cast<double>(c.threshold))) * c.s;
            const double u = static_cast<double>(static_cast<float>(e)) / c.w;
            const double v = static_cast<double>(static_cast<float>(e - c.range / c.s)) / c.w;
            const double F = c.s * c.w * (softPlus(u) - softPlus(v)) - g;
            const double vd = static_cast<double>(static_cast<float>(e - c.range / s2)) / c.w;
            const double divisor = ((slopeTerm(u) + slopeTerm(vd)) * 0.5 + 1.0) * s2 + 1.0 + b;
            const double step = (F - static_cast<double>(static_cast<float>((g - l) * b))) / divisor;
            g = static_cast<double>(static_cast<float>(g + step));
            if (std::fabs(step) < 0.1)
                break;
        }
        if (!std::isfinite(g))
            g = 0.0; // only reachable from a degenerate curve; the signal then passes
        levels[i] = static_cast<float>(g);
        l = g;
    }
    last = static_cast<float>(l);
}

double FeedbackCompressor::makeupDb(const State& st) noexcept
{
    const double T = st.threshold, R = st.ratio, D = st.dynamicRange;
    if (T >= 0.0)
        return 0.0;
    return std::min(T / (R - 1.0) - T, D) * static_cast<double>(st.makeup);
}

// ----- element -----------------------------------------------------------------------------------------

FeedbackCompressor::FeedbackCompressor(const String& name) : BasicProcessingElement(String("FeedbackCompressor"), name)
{
    setDisplayType(String("Feedback Compressor"));
    setStates(new State(this), new State(this));
    const FeedbackCompressorIds& t = compressorIds();
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::threshold>(*this, t.threshold),
        bindStateField<State, float, &State::ratio>(*this, t.ratio),
        bindStateField<State, float, &State::knee>(*this, t.knee),
        bindStateField<State, float, &State::dynamicRange>(*this, t.dynamicRange),
        bindStateField<State, float, &State::attack>(*this, t.attack),
        bindStateField<State, float, &State::release>(*this, t.release),
        bindStateField<State, float, &State::makeup>(*this, t.makeup),
        bindStateField<State, float, &State::mix>(*this, t.mix),
        bindStateField<State, float, &State::outputGain>(*this, t.outputGain),
        bindStateField<State, float, &State::inputGain>(*this, t.inputGain)};
    registerParameters(String("FeedbackCompressor"), &floats, nullptr, nullptr, nullptr);
    aliases = {t.threshold, t.ratio,  t.knee, t.dynamicRange, t.attack,
               t.release,   t.makeup, t.mix,  t.inputGain,    t.outputGain};
}

FeedbackCompressor::~FeedbackCompressor()
{
    emitDestroyed();
}

unsigned FeedbackCompressor::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::uint32_t FeedbackCompressor::feedCapacity() const noexcept
{
    const float rate = getSampleRate();
    return isPrepared() && rate >= 1.0f && rate < 1e9f ? static_cast<std::uint32_t>(rate) : 0;
}

boost::shared_ptr<SignalMonitoringFIFO> FeedbackCompressor::monitor(Feed& feed)
{
    std::lock_guard<std::mutex> guard(feedLock);
    boost::shared_ptr<SignalMonitoringFIFO> fifo = feed.link.getOrCreate(preparedCapacity);
    feed.replacement.reset(); // the display holds it from now on
    return fifo;
}

boost::shared_ptr<SignalMonitoringFIFO> FeedbackCompressor::getLevelMonitor()
{
    return monitor(levelFeed);
}

boost::shared_ptr<SignalMonitoringFIFO> FeedbackCompressor::getGainReductionMonitor()
{
    return monitor(reductionFeed);
}

void FeedbackCompressor::prepare()
{
    BasicProcessingElement::prepare();
    // A held feed is replaced by a new one of the new size rather than resized under a display
    // that may be reading it or a render that may be writing it; the display takes the new one at
    // its next request, and until then this element keeps it fed.
    std::lock_guard<std::mutex> guard(feedLock);
    // Read here, on the preparing thread: the display asks for the size it was given, never the
    // rate a prepare may be writing meanwhile.
    const std::uint32_t capacity = feedCapacity();
    preparedCapacity = capacity;
    for (Feed* feed : {&levelFeed, &reductionFeed})
    {
        if (!feed->link.get() || capacity == 0)
            continue;
        boost::shared_ptr<SignalMonitoringFIFO> fresh(new SignalMonitoringFIFO);
        fresh->resize(capacity);
        feed->link.set(fresh);
        feed->replacement = std::move(fresh);
    }
}

bool FeedbackCompressor::processesWhenBypassed()
{
    return false;
}

std::int32_t FeedbackCompressor::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void FeedbackCompressor::processSilent(RenderContext&, ProcessingElementState&, unsigned frames)
{
    levelFeed.link.pushConstant(-400.0f, frames);
    reductionFeed.link.pushConstant(0.0f, frames);
}

void FeedbackCompressor::process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                                 float** channels, bool&)
{
    if (frames == 0 || channels == nullptr)
        return;
    State& s = static_cast<State&>(state);
    const float fs = getSampleRate();
    const std::uint32_t count = getChannelCount();
    silenceNonFinite(channels, count, frames);
    if (s.inputGain != 0.0f)
    {
        const float g = std::pow(10.0f, s.inputGain / 20.0f);
        for (std::uint32_t c = 0; c < count; ++c)
            vecScale(frames, channels[c], g);
    }

    ScratchArena& arena = context.getRenderArena();
    ScopedArenaMark mark(arena);
    auto* level = static_cast<float*>(arena.allocate(sizeof(float) * frames));
    auto* wet = static_cast<float*>(arena.allocate(sizeof(float) * frames));
    if (level == nullptr || wet == nullptr)
        return;

    for (unsigned i = 0; i < frames; ++i)
    {
        float peak = 0.0f;
        for (std::uint32_t c = 0; c < count; ++c)
            peak = std::max(peak, std::fabs(channels[c][i]));
        level[i] = 20.0f * std::log10(std::max(1e-5f, peak)); // detectorFloorDb at most
    }
    s.detector.releaseCoefficient = thirdAfter(s.release * fs * 0.001f);
    s.detector.attackCoefficient = 0.0f;
    s.detector.processInPlace(level, frames);
    levelFeed.link.push(level, frames);

    computeGainReduction(curveFor(s, fs), level, frames, s.lastReduction);
    reductionFeed.link.push(level, frames);

    for (unsigned i = 0; i < frames; ++i)
        level[i] = static_cast<float>(std::pow(10.0, -static_cast<double>(level[i]) * 0.05));
    const double makeup = makeupDb(s);
    const float makeupGain = makeup != 0.0 ? static_cast<float>(std::pow(10.0, makeup / 20.0)) : 1.0f;
    for (std::uint32_t c = 0; c < count; ++c)
    {
        float* x = channels[c];
        for (unsigned i = 0; i < frames; ++i)
            wet[i] = x[i] * level[i] * makeupGain;
        vecScaleAndAddScaled(frames, wet, s.mix, x, 1.0f - s.mix);
    }
    if (s.outputGain != 0.0f)
    {
        const float g = std::pow(10.0f, s.outputGain / 20.0f);
        for (std::uint32_t c = 0; c < count; ++c)
            vecScale(frames, channels[c], g);
    }
}

} // namespace zeq
