#include "engine/effects/modulation/Flanger.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/modulation/ModulationLfo.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

unsigned speedParameterId = 0;
unsigned feedbackParameterId = 0;
unsigned delayTimeParameterId = 0;
unsigned depthParameterId = 0;
unsigned mixParameterId = 0;

void registerFlangerTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    speedParameterId = r.registerFloat(ParameterDescription<float>(String("Speed"), 0.8f, {0.01f, 10.0f}, SyncHertz));
    feedbackParameterId =
        r.registerFloat(ParameterDescription<float>(String("Feedback"), 0.0f, {0.0f, 1.0f}, NormalizedPercent));
    ParameterDescription<float> delay(String("DelayTime"), 0.2f, {0.0f, 1.0f}, Seconds);
    delay.displayName = String("Delay Time");
    delayTimeParameterId = r.registerFloat(delay);
    depthParameterId = r.registerFloat(ParameterDescription<float>(String("Depth"), 0.08f, {0.0f, 1.0f}, NormalizedPercent));
    mixParameterId = r.registerFloat(ParameterDescription<float>(String("Mix"), 1.0f, {0.0f, 1.0f}, NormalizedPercent));
}

using State = FlangerState;

// A setter that also drops the cached tail, which the value enters.
template <float State::*Field> void setTailValue(void* element, ElementState& state, float value)
{
    static_cast<State&>(state).*Field = value;
    static_cast<Flanger*>(element)->invalidateTail();
}

template <float State::*Field> ParameterInfo<float>* bindTailValue(Flanger& element, unsigned id)
{
    return new ParameterInfo<float>(element, id, ParameterGetter<float>(&element, &statefields::get<State, float, Field>),
                                    ParameterSetter<float>(&element, &setTailValue<Field>));
}

} // namespace

ZEQ_PARAMETER_TABLE(Flanger, &registerFlangerTable);

// ----- state -------------------------------------------------------------------------------------------

FlangerState::FlangerState(Element* owner) noexcept : ProcessingElementState(owner)
{
    setupTableLfo(lfo, 2, rate);
}

FlangerState::FlangerState(const FlangerState& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), rate(other.rate), feedback(other.feedback), delayTime(other.delayTime),
      depth(other.depth), mix(other.mix), lfo(other.lfo), lines(arena)
{
    lines.resize(other.lines.size());
    for (std::size_t c = 0; c < lines.size(); ++c)
        lines[c] = other.lines[c];
}

ElementState* FlangerState::clone(ScratchArena& arena) const
{
    return new (arena) FlangerState(*this, &arena);
}

void FlangerState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    lfo.setSampleRate(sampleRate);
    if (element != nullptr && element->getPrototypeState() == this)
        return;
    const unsigned n = getBusChannelCount(0);
    const std::int32_t length = Flanger::lineLength(sampleRate);
    lines.resize(0);
    lines.resize(n);
    for (unsigned c = 0; c < n; ++c)
        lines[c] = makeBoostSharedIn<SimpleDelayLine>(lines.getArena(), length, length, lines.getArena());
}

void FlangerState::reset()
{
    for (const boost::shared_ptr<SimpleDelayLine>& line : lines)
        if (line)
        {
            std::fill(line->buffer.begin(), line->buffer.end(), 0.0f);
            line->position = 0;
        }
}

// ----- element -----------------------------------------------------------------------------------------

unsigned Flanger::speedId()
{
    registerParameterTables();
    return speedParameterId;
}

unsigned Flanger::feedbackId()
{
    registerParameterTables();
    return feedbackParameterId;
}

unsigned Flanger::delayTimeId()
{
    registerParameterTables();
    return delayTimeParameterId;
}

unsigned Flanger::depthId()
{
    registerParameterTables();
    return depthParameterId;
}

unsigned Flanger::mixId()
{
    registerParameterTables();
    return mixParameterId;
}

std::int32_t Flanger::lineLength(float sampleRate) noexcept
{
    return static_cast<std::int32_t>(std::ceil(sampleRate * 0.044f));
}

std::int32_t Flanger::tailFor(float feedback, float delayTime, float sampleRate) noexcept
{
    if (feedback == 1.0f || std::isnan(feedback))
        return -1;
    const double t = -4.5 / std::log10(static_cast<double>(feedback)) * static_cast<double>(delayTime) *
                     static_cast<double>(sampleRate);
    // Above 1 (reachable only past the range) the repeats grow: no end either.
    if (!(t >= 0.0) || t >= 2147483648.0)
        return t == 0.0 ? 0 : -1;
    return static_cast<std::int32_t>(t);
}

Flanger::Flanger(const String& name) : BasicProcessingElement(String("Flanger"), name)
{
    registerParameterTables();
    setStates(new State(this), new State(this));
    ParameterInfo<float>* speed = bindStateField<State, float, &State::rate>(*this, speedParameterId);
    sync.govern(speed, 0.01f, 10.0f);
    std::vector<ParameterInfo<float>*> floats{
        speed,
        bindTailValue<&State::feedback>(*this, feedbackParameterId),
        bindTailValue<&State::delayTime>(*this, delayTimeParameterId),
        bindStateField<State, float, &State::depth>(*this, depthParameterId),
        bindStateField<State, float, &State::mix>(*this, mixParameterId),
    };
    std::vector<ParameterInfo<bool>*> bools{sync.bind(*this)};
    registerParameters(String("Flanger"), &floats, &bools, nullptr, nullptr);
    aliases = {speedParameterId, delayTimeParameterId, depthParameterId, feedbackParameterId, mixParameterId};
}

Flanger::~Flanger()
{
    emitDestroyed();
}

unsigned Flanger::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

bool Flanger::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    if (version == -1)
    {
        readLegacyWetMix(*this, node, mixParameterId, true);
        readLegacyFloat(*this, node, "FlangerSpeed", speedParameterId);
        readLegacyFloat(*this, node, "FlangerDepth", depthParameterId);
        readLegacyFloat(*this, node, "FlangerDelayTime", delayTimeParameterId);
        readLegacyFloat(*this, node, "FlangerFeedback", feedbackParameterId);
    }
    return true;
}

std::int32_t Flanger::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    if (s == nullptr)
        return 0;
    return tailFor(s->feedback, s->delayTime, getSampleRate());
}

void Flanger::runLfo(RenderContext& context, State& s)
{
    sync.noteTempo(context.transport.tempo);
    runLfoAt(s.lfo, sync.lfoFrequency(s.rate), s.getSampleRate());
}

void Flanger::processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames)
{
    State& s = static_cast<State&>(state);
    runLfo(context, s);
    s.lfo.skip(frames);
}

void Flanger::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    runLfo(context, s);
    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark mark(arena);
    float* delays = channels != nullptr ? static_cast<float*>(arena.allocate(frames * sizeof(float))) : nullptr;
    if (delays == nullptr)
    {
        s.lfo.skip(frames);
        return;
    }
    const float sr = s.getSampleRate();
    const float width = s.depth * 0.02f;
    const float base = s.delayTime * 0.02f;
    for (unsigned j = 0; j < frames; ++j)
        delays[j] = ((s.lfo.next() + 1.0f) * width * 0.5f + base) * sr;

    const float feedback = s.feedback;
    const float mix = s.mix;
    const std::size_t count = std::min<std::size_t>(s.lines.size(), getChannelCount());
    for (std::size_t c = 0; c < count; ++c)
    {
        if (!s.lines[c] || s.lines[c]->length < 4)
            continue;
        SimpleDelayLine& line = *s.lines[c];
        float* buffer = line.buffer.data();
        const std::int32_t length = line.length;
        float* x = channels[c];
        for (unsigned j = 0; j < frames; ++j)
        {
            double p = static_cast<double>(line.position) - static_cast<double>(delays[j]);
            if (p < 0.0)
                p += static_cast<double>(length);
            if (!(p >= 0.0 && p < static_cast<double>(length)))
                p = 0.0; // a delay outside the line (not a number included)
            const std::int32_t n = static_cast<std::int32_t>(p);
            const float f = static_cast<float>(p) - static_cast<float>(n);
            const float ym1 = buffer[n == 0 ? length - 1 : n - 1];
            const float y0 = buffer[n];
            const float y1 = buffer[n + 1 >= length ? n + 1 - length : n + 1];
            const float y2 = buffer[n + 2 >= length ? n + 2 - length : n + 2];
            const float c1 = 0.5f * (y1 - ym1);
            const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
            const float c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
            const float v = ((c3 * f + c2) * f + c1) * f + y0;
            const float in = x[j];
            buffer[line.position] = v * feedback + in;
            if (++line.position >= length)
                line.position = 0;
            x[j] = in + v * mix;
        }
    }
}

} // namespace zeq
