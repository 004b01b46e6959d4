#include "engine/effects/delay/Buzz.h"

#include "engine/dsp/filters/Cookbook.h"
#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/ArenaShared.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/DspMath.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <limits>

namespace zeq
{

namespace
{

unsigned trashParameterId = 0;
unsigned spreadParameterId = 0;
unsigned delayParameterId = 0;
unsigned feedbackParameterId = 0;
unsigned wetParameterId = 0;
unsigned dryParameterId = 0;
unsigned modeParameterId = 0;
unsigned interpolationParameterId = 0;

constexpr float shortestDelay = 40.0f;
constexpr float longestDelay = 2000.0f;
constexpr double halfPi = 1.5707963267948966;

ParameterDescription<float> percent(const char* name, float value, float high)
{
    return ParameterDescription<float>(String(name), value, {0.0f, high}, NormalizedPercent);
}

void registerBuzzTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    trashParameterId = r.registerFloat(percent("Trash", 0.25f, 1.0f));
    spreadParameterId = r.registerFloat(percent("Spread", 1.0f, 2.0f));
    delayParameterId = r.registerFloat(
        ParameterDescription<float>(String("Delay"), 200.0f, {shortestDelay, longestDelay}, SyncMilliseconds));
    feedbackParameterId = r.registerFloat(percent("Feedback", 0.2f, 1.0f));
    wetParameterId = r.registerFloat(percent("Wet", 0.5f, 1.0f));
    dryParameterId = r.registerFloat(percent("Dry", 0.5f, 1.0f));
    ParameterDescription<int> mode = makeNamedListDescription("DistortionMode", 0, {"Tape", "Tape/Tube", "Analog"});
    mode.displayName = String("Distortion Mode");
    modeParameterId = r.registerInt(mode);
    const ParameterRange<float> glide{0.01f, 1.0f};
    interpolationParameterId = r.registerFloat(ParameterDescription<float>(
        String("InterpolationTime"), 0.1f, glide, Seconds, 0, boost::make_shared<LogMapper>(glide, 0.0)));
}

Buzz& ownerOf(const ElementState& s)
{
    return *static_cast<Buzz*>(s.element);
}

bool hasRate(const BuzzState& s)
{
    return s.getSampleRate() > 0.0f;
}

std::int32_t roundHalfAway(double v)
{
    return static_cast<std::int32_t>(std::round(v));
}

template <float BuzzState::*Field> void store(void*, ElementState& s, float value)
{
    static_cast<BuzzState&>(s).*Field = value;
}

template <float BuzzState::*Field> void storeAndInvalidate(void* element, ElementState& s, float value)
{
    static_cast<BuzzState&>(s).*Field = value;
    static_cast<Buzz*>(element)->invalidateTail();
}

void setTrash(void* element, ElementState& s, float value)
{
    static_cast<BuzzState&>(s).setTrash(value);
    static_cast<Buzz*>(element)->invalidateTail();
}

void setDelay(void* element, ElementState& s, float value)
{
    BuzzState& state = static_cast<BuzzState&>(s);
    state.delay = value;
    if (hasRate(state))
    {
        state.updateWow();
        state.updateTargetDelay();
    }
    static_cast<Buzz*>(element)->invalidateTail();
}

void setInterpolation(void*, ElementState& s, float value)
{
    static_cast<BuzzState&>(s).setInterpolationTime(value);
}

void setMode(void* element, ElementState& s, int value)
{
    static_cast<BuzzState&>(s).setDistortionMode(value);
    static_cast<Buzz*>(element)->invalidateTail();
}

int getMode(void*, const ElementState& s)
{
    return static_cast<const BuzzState&>(s).distortionMode;
}

template <float BuzzState::*Field> ParameterInfo<float>* bind(Buzz& e, unsigned id, void (*set)(void*, ElementState&, float))
{
    return new ParameterInfo<float>(e, id, ParameterGetter<float>(&e, &statefields::get<BuzzState, float, Field>),
                                    ParameterSetter<float>(&e, set));
}

} // namespace

ZEQ_PARAMETER_TABLE(Buzz, &registerBuzzTable);

// ----- state -------------------------------------------------------------------------------------------

BuzzState::BuzzState(Element* owner) noexcept : ProcessingElementState(owner)
{
    setTrash(trash);
    setDistortionMode(distortionMode);
}

ElementState* BuzzState::clone(ScratchArena& storage) const
{
    auto* copy = new (storage) BuzzState(*this);
    if (copy != nullptr)
        copy->arena = &storage;
    return copy;
}

float BuzzState::delayMilliseconds() const noexcept
{
    if (element == nullptr)
        return delay;
    return ownerOf(*this).getSync().delayTime(delay, std::numeric_limits<float>::infinity());
}

void BuzzState::setTrash(float value)
{
    trash = value;
    const float t = value;
    k0 = 0.1f + 1.14f * t;
    n0 = static_cast<float>(std::sin(double(k0 * 1.5707964f)));
    k1 = 0.01f + 0.61f * t;
    n1 = static_cast<float>(std::sin(double(k1 * 1.5707964f)));
    e1 = dbToGain(1.8f * t);
    e2 = 1.0f + 6.5f * t;
    updateInputGain();
    updateOutputGain();
}

void BuzzState::updateInputGain()
{
    inputGain = distortionMode == 2 ? dbToGain(20.0f * trash) : 1.0f;
}

void BuzzState::updateOutputGain()
{
    outputGain = distortionMode == 2 ? 1.0f - 0.5f * trash : 1.0f;
}

void BuzzState::setDistortionMode(std::int32_t mode)
{
    distortionMode = mode;
    wowDepth = 0.1f;
    wowPeriod = mode == 1 ? 333.0f : mode == 2 ? 750.0f : 500.0f;
    if (hasRate(*this))
    {
        updateWow();
        updateLoopFilter();
    }
    updateInputGain();
    updateOutputGain();
}

void BuzzState::setInterpolationTime(float seconds)
{
    interpolationTime = seconds;
    if (hasRate(*this))
        glideCoefficient =
            static_cast<float>(std::pow(1.0 / 3.0, 1.0 / (double(getSampleRate()) * double(interpolationTime))));
}

void BuzzState::updateWow()
{
    const double rate = getSampleRate();
    wowIncrement = static_cast<float>(2.0 * 3.141592653589793 / (rate * double(wowPeriod) * 0.001));
    if (hasRate(*this))
    {
        const float ms = std::min(wowDepth, delayMilliseconds());
        wowDepthSamples = ms > 0.0f ? getSampleRate() * ms * 0.001f : 0.0f;
    }
}

void BuzzState::updateTargetDelay()
{
    const float ms = std::clamp(delayMilliseconds(), shortestDelay, longestDelay);
    const float d = std::isnan(ms) ? shortestDelay : ms;
    const float target = getSampleRate() * d * 0.001f + 1.0f;
    for (float& t : targetDelays)
        t = target;
}

void BuzzState::updateLoopFilter()
{
    static constexpr double frequencies[3] = {5500.0, 4000.0, 1500.0};
    static constexpr double qs[3] = {0.38, 0.59, 0.9};
    const int m = std::clamp(distortionMode, 0, 2);
    BiquadTaps taps;
    designLowPass(taps, getSampleRate(), frequencies[m], qs[m]);
    const double values[6] = {taps.b0, taps.b1, taps.b2, taps.a0, taps.a1, taps.a2};
    for (const std::shared_ptr<IIRFilter>& f : loopFilters)
        if (f)
            f->setTaps(values, false);
}

void BuzzState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype never renders: it holds no lines.
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    const std::size_t channels = ownerOf(*this).getChannelCount();
    const std::size_t block = static_cast<std::size_t>(std::max(blockSize, 1));
    bindToArena(wetBuffers, arena);
    bindToArena(wowCounters, arena);
    bindToArena(writePositions, arena);
    bindToArena(currentDelays, arena);
    bindToArena(targetDelays, arena);
    bindToArena(delayBuffers, arena);
    bindToArena(loopFilters, arena);
    wetBuffers.clear();
    wetBuffers.reserve(channels);
    for (std::size_t c = 0; c < channels; ++c)
        wetBuffers.emplace_back(block, 0.0f, ArenaAllocator<float>(arena));
    wowCounters.resize(channels, 0);
    writePositions.resize(channels, 0);
    currentDelays.resize(channels, 0.0f);
    targetDelays.resize(channels, 0.0f);
    delayBuffers.clear();
    delayBuffers.reserve(channels);
    loopFilters.resize(channels);
    setInterpolationTime(interpolationTime);
    const std::size_t n = static_cast<std::size_t>(roundHalfAway(2000.0 * double(sampleRate) * 0.002)) + 1;
    for (std::size_t c = 0; c < channels; ++c)
    {
        loopFilters[c] = makeSharedIn<IIRFilter>(arena, 2u, nullptr, 1u, arena);
        loopFilters[c]->resize(static_cast<std::uint32_t>(block));
        delayBuffers.emplace_back(n, 0.0f, ArenaAllocator<float>(arena));
    }
    setTrash(trash);
    setDistortionMode(distortionMode);
    updateWow();
    reset();
    preparedRate = sampleRate;
    preparedBlock = blockSize;
}

bool BuzzState::restartable() const
{
    return typeid(*this) == typeid(BuzzState);
}

bool BuzzState::restartFrom(const ElementState& prototype)
{
    if (element == nullptr)
        return false;
    const std::size_t channels = ownerOf(*this).getChannelCount();
    const float rate = element->getSampleRate();
    if (!(rate > 0.0f) || rate != preparedRate || element->getBlockSize() != preparedBlock ||
        wetBuffers.size() != channels || delayBuffers.size() != channels || loopFilters.size() != channels ||
        wowCounters.size() != channels || writePositions.size() != channels || currentDelays.size() != channels ||
        targetDelays.size() != channels)
        return false;
    for (const std::shared_ptr<IIRFilter>& f : loopFilters)
        if (!f)
            return false;
    const auto& from = static_cast<const BuzzState&>(prototype);
    restartValuesFrom(from);
    dry = from.dry;
    inputGain = from.inputGain;
    wet = from.wet;
    outputGain = from.outputGain;
    delay = from.delay;
    wowPeriod = from.wowPeriod;
    wowDepth = from.wowDepth;
    wowDepthSamples = from.wowDepthSamples;
    wowIncrement = from.wowIncrement;
    feedback = from.feedback;
    distortionMode = from.distortionMode;
    trash = from.trash;
    k0 = from.k0;
    n0 = from.n0;
    k1 = from.k1;
    n1 = from.n1;
    e1 = from.e1;
    e2 = from.e2;
    spread = from.spread;
    interpolationTime = from.interpolationTime;
    glideCoefficient = from.glideCoefficient;
    // What prepare leaves, the lines' samples aside: they read silence past the mark.
    for (StateVector<float>& b : wetBuffers)
        vecClear(static_cast<std::uint32_t>(b.size()), b.data());
    setInterpolationTime(interpolationTime);
    setTrash(trash);
    setDistortionMode(distortionMode);
    updateWow();
    startOver();
    markStart = writePositions.empty() ? 0 : writePositions[0];
    written = 0;
    return true;
}

void BuzzState::reset()
{
    for (StateVector<float>& b : delayBuffers)
        vecClear(static_cast<std::uint32_t>(b.size()), b.data());
    written = INT32_MAX;
    startOver();
}

void BuzzState::startOver() noexcept
{
    std::fill(wowCounters.begin(), wowCounters.end(), 0u);
    const float ms = std::clamp(delayMilliseconds(), shortestDelay, longestDelay);
    const float d = getSampleRate() * (std::isnan(ms) ? shortestDelay : ms) * 0.001f + 1.0f;
    const std::int32_t position = roundHalfAway(d);
    for (std::size_t c = 0; c < currentDelays.size(); ++c)
    {
        currentDelays[c] = d;
        targetDelays[c] = d;
        const auto n = static_cast<std::int32_t>(c < delayBuffers.size() ? delayBuffers[c].size() : 0);
        writePositions[c] = n > 0 ? position % n : 0;
    }
    for (const std::shared_ptr<IIRFilter>& f : loopFilters)
        if (f)
            f->resetDelayLine();
}

// ----- element -----------------------------------------------------------------------------------------

unsigned Buzz::trashId() { registerParameterTables(); return trashParameterId; }
unsigned Buzz::spreadId() { registerParameterTables(); return spreadParameterId; }
unsigned Buzz::delayId() { registerParameterTables(); return delayParameterId; }
unsigned Buzz::feedbackId() { registerParameterTables(); return feedbackParameterId; }
unsigned Buzz::wetId() { registerParameterTables(); return wetParameterId; }
unsigned Buzz::dryId() { registerParameterTables(); return dryParameterId; }
unsigned Buzz::distortionModeId() { registerParameterTables(); return modeParameterId; }
unsigned Buzz::interpolationTimeId() { registerParameterTables(); return interpolationParameterId; }

Buzz::Buzz(const String& name) : BasicProcessingElement(String("Buzz"), name)
{
    using S = BuzzState;
    registerParameterTables();
    setDisplayType(String("Analog Omblix"));
    setStates(new S(this), new S(this));
    ParameterInfo<float>* delay = bind<&S::delay>(*this, delayParameterId, &setDelay);
    sync.govern(delay, shortestDelay, longestDelay);
    std::vector<ParameterInfo<float>*> floats{
        bind<&S::trash>(*this, trashParameterId, &setTrash),
        bind<&S::spread>(*this, spreadParameterId, &store<&S::spread>),
        delay,
        bind<&S::feedback>(*this, feedbackParameterId, &storeAndInvalidate<&S::feedback>),
        bind<&S::wet>(*this, wetParameterId, &store<&S::wet>),
        bind<&S::dry>(*this, dryParameterId, &store<&S::dry>),
        bind<&S::interpolationTime>(*this, interpolationParameterId, &setInterpolation)};
    std::vector<ParameterInfo<bool>*> bools{sync.bind(*this)};
    std::vector<ParameterInfo<int>*> ints{new ParameterInfo<int>(*this, modeParameterId, ParameterGetter<int>(this, &getMode),
                                                                 ParameterSetter<int>(this, &setMode))};
    registerParameters(String("Buzz"), &floats, &bools, &ints, nullptr);
}

Buzz::~Buzz()
{
    emitDestroyed();
}

unsigned Buzz::toParameterId(unsigned index) const
{
    const unsigned list[] = {delayParameterId, feedbackParameterId,  trashParameterId,
                             spreadParameterId, modeParameterId, interpolationParameterId,
                             dryParameterId, wetParameterId};
    return mapGenericAlias(index, list);
}

bool Buzz::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    if (version != -1)
        return true;
    struct Legacy
    {
        const char* attribute;
        unsigned id;
        float scale;
    };
    const Legacy floats[] = {{"BuzzDelay", delayParameterId, 1.0f},    {"BuzzFeedback", feedbackParameterId, 0.01f},
                             {"BuzzSpread", spreadParameterId, 1.0f},  {"BuzzTrash", trashParameterId, 1.0f},
                             {"BuzzWetOut", wetParameterId, 0.01f},    {"BuzzDryOut", dryParameterId, 0.01f}};
    for (const Legacy& l : floats)
        if (const std::optional<float> v = parseXmlFloat(node.Attribute(l.attribute)))
            setFloatParameter(l.id, *v * l.scale);
    if (const std::optional<int> v = parseXmlInt(node.Attribute("BuzzDistortionMode")))
        setIntParameter(modeParameterId, *v);
    return true;
}

std::int32_t Buzz::getTailLength()
{
    const auto* s = static_cast<const BuzzState*>(getSharedState());
    if (s == nullptr)
        return -1;
    const double rate = getSampleRate();
    const float d = sync.isOn() ? TempoSyncSwitch::beatsToSeconds(s->delay, sync.getTempo()) : s->delay * 0.001f;
    if (s->feedback == 1.0f)
        return -1;
    if (s->feedback == 0.0f)
        return static_cast<std::int32_t>(std::trunc(double(d) * rate));
    const float sum = s->feedback + s->trash;
    if (!(sum < 1.0f))
        return -1;
    const double n = -4.5 / std::log10(double(sum)) * double(d) * rate;
    if (!(n < 2147483648.0))
        return -1;
    return static_cast<std::int32_t>(std::trunc(n));
}

float Buzz::shape(const BuzzState& s, float b) noexcept
{
    switch (s.distortionMode)
    {
    case 1:
    {
        double d = std::sin(double(b) * halfPi * double(s.k1)) / double(s.n1);
        if (s.e1 != 1.0f)
        {
            const double v = double(s.e1) * d;
            d = v > 0.0 ? 1.0 - 1.0 / (v + 1.0) : 1.0 / (1.0 - v) - 1.0;
        }
        return static_cast<float>(d);
    }
    case 2:
    {
        // The loop inverts the polarity on every pass.
        const float p = std::pow(std::atan(std::pow(std::fabs(b), s.e2)), 1.0f / s.e2);
        return b >= 0.0f ? -p : p;
    }
    default:
        return static_cast<float>(std::sin(double(b) * halfPi * double(s.k0)) / double(s.n0));
    }
}

void Buzz::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    BuzzState& s = static_cast<BuzzState&>(state);
    const float tempo = context.transport.tempo;
    if (tempo != sync.getTempo())
    {
        sync.noteTempo(tempo);
        s.updateTargetDelay();
    }
    if (channels == nullptr)
        return;
    const std::size_t count = std::min<std::size_t>({getChannelCount(), s.delayBuffers.size(), s.wetBuffers.size(),
                                                     s.loopFilters.size()});
    if (count == 0 || s.wetBuffers[0].empty())
        return;
    const unsigned chunk = static_cast<unsigned>(s.wetBuffers[0].size());
    const float g = 1.0f - s.glideCoefficient;
    for (unsigned start = 0; start < frames; start += chunk)
    {
        const unsigned len = std::min(chunk, frames - start);
        // A restarted line reads silence where it was not written since.
        const bool marked = s.written != INT32_MAX;
        for (std::size_t c = 0; c < count; ++c)
        {
            float* in = channels[c] + start;
            float* wet = s.wetBuffers[c].data();
            StateVector<float>& line = s.delayBuffers[c];
            const auto n = static_cast<std::int32_t>(line.size());
            IIRFilter* filter = s.loopFilters[c].get();
            std::uint32_t counter = s.wowCounters[c];
            std::int32_t w = s.writePositions[c];
            float current = s.currentDelays[c];
            const float target = s.targetDelays[c];
            std::int32_t written = s.written;
            auto at = [&](std::int32_t i)
            {
                if (i < 0)
                    i = i + n < 0 ? 0 : i + n;
                else if (i >= n)
                    i = i - n >= n ? 0 : i - n;
                if (marked)
                {
                    std::int32_t since = i - s.markStart;
                    if (since < 0)
                        since += n;
                    if (since >= written)
                        return 0.0f;
                }
                return line[static_cast<std::size_t>(i)];
            };
            for (unsigned j = 0; j < len; ++j)
            {
                const float wow = std::sin(static_cast<float>(counter) * s.wowIncrement) * s.wowDepthSamples;
                ++counter;
                float r = wow + (static_cast<float>(w) - current);
                if (r < 0.0f)
                    r += static_cast<float>(n);
                r = std::max(r, 0.0f);
                const auto k = static_cast<std::int32_t>(r);
                const float f = r - static_cast<float>(k);
                const float xm1 = at(k - 1), x0 = at(k), x1 = at(k + 1), x2 = at(k + 2);
                current = 1.0f / ((1.0f / target - 1.0f / current) * g + 1.0f / current);
                const float a = x2 - x1 - xm1 + x0;
                const float y = x0 + (x1 - xm1) * f + (xm1 - x0 - a) * f * f + a * f * f * f;
                const float b = in[j] * s.inputGain + y * s.feedback;
                float d = shape(s, b);
                if (filter != nullptr)
                    d = filter->processSample(d);
                line[static_cast<std::size_t>(w)] = d;
                if (++w >= n)
                    w = 0;
                if (marked)
                    ++written;
                wet[j] = y;
            }
            s.wowCounters[c] = counter;
            s.writePositions[c] = w;
            s.currentDelays[c] = current;
        }
        if (marked)
        {
            const auto n = static_cast<std::int64_t>(s.delayBuffers[0].size());
            const std::int64_t now = static_cast<std::int64_t>(s.written) + len;
            s.written = now >= n ? INT32_MAX : static_cast<std::int32_t>(now);
        }
        if (count == 2 && getChannelCount() == 2)
        {
            float* l = s.wetBuffers[0].data();
            float* r = s.wetBuffers[1].data();
            for (unsigned j = 0; j < len; ++j)
            {
                const float sum = l[j] + r[j];
                const float side = (l[j] - r[j]) * s.spread;
                l[j] = (sum + side) * 0.5f;
                r[j] = (sum - side) * 0.5f;
            }
        }
        const float wetGain = s.wet * s.outputGain;
        for (std::size_t c = 0; c < count; ++c)
        {
            float* in = channels[c] + start;
            vecScale(len, in, s.dry);
            vecAddScaled(in, s.wetBuffers[c].data(), wetGain, len);
        }
    }
}

} // namespace zeq
