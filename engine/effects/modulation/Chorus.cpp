#include "engine/effects/modulation/Chorus.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/modulation/ModulationLfo.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

unsigned speedParameterId = 0;
unsigned delayTimeParameterId = 0;
unsigned depthParameterId = 0;
unsigned mixParameterId = 0;

void registerChorusTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    speedParameterId = r.registerFloat(ParameterDescription<float>(String("Speed"), 0.8f, {0.01f, 10.0f}, SyncHertz));
    ParameterDescription<float> delay(String("DelayTime"), 0.01f, {0.0f, 1.0f}, Seconds);
    delay.displayName = String("Delay Time");
    delayTimeParameterId = r.registerFloat(delay);
    depthParameterId = r.registerFloat(ParameterDescription<float>(String("Depth"), 0.38f, {0.0f, 1.0f}, NormalizedPercent));
    mixParameterId = r.registerFloat(ParameterDescription<float>(String("Mix"), 1.0f, {0.0f, 1.0f}, NormalizedPercent));
}

// The line is read before it is written, so a delay of 0 reads its oldest sample.
float readLinear(SimpleDelayLine& line, float delay) noexcept
{
    const std::int32_t length = line.length;
    double p = static_cast<double>(line.position) - static_cast<double>(delay);
    if (p < 0.0)
        p += static_cast<double>(length);
    if (!(p >= 0.0 && p < static_cast<double>(length)))
        p = 0.0; // a delay outside the line (not a number included)
    const std::int32_t n = static_cast<std::int32_t>(p);
    const float frac = static_cast<float>(p) - static_cast<float>(n);
    const float a = line.buffer[static_cast<std::size_t>(n)];
    const float b = line.buffer[n + 1 < length ? static_cast<std::size_t>(n + 1) : 0];
    return a + (b - a) * frac;
}

void writeAndAdvance(SimpleDelayLine& line, float x) noexcept
{
    line.buffer[static_cast<std::size_t>(line.position)] = x;
    if (++line.position >= line.length)
        line.position = 0;
}

} // namespace

ZEQ_PARAMETER_TABLE(Chorus, &registerChorusTable);

// ----- state -------------------------------------------------------------------------------------------

ChorusState::ChorusState(const ChorusState& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), rate(other.rate), delayTime(other.delayTime), depth(other.depth),
      mix(other.mix), voices(arena)
{
    voices.resize(other.voices.size());
    for (std::size_t c = 0; c < voices.size(); ++c)
        voices[c] = other.voices[c];
}

ElementState* ChorusState::clone(ScratchArena& arena) const
{
    return new (arena) ChorusState(*this, &arena);
}

void ChorusState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    const unsigned n = getBusChannelCount(0);
    voices.resize(0);
    voices.resize(n);
    const std::int32_t length = Chorus::lineLength(sampleRate);
    for (unsigned h = 0; h < n; ++h)
        for (unsigned k = 0; k < 2; ++k)
        {
            voices[h].lines[k] = makeBoostSharedIn<SimpleDelayLine>(voices.getArena(), length, length, voices.getArena());
            auto lfo = makeBoostSharedIn<LFOHelper>(voices.getArena());
            lfo->setSampleRate(sampleRate);
            lfo->waveform = 2;
            lfo->table = waveTables[2];
            // Quarter-cycle steps in stereo; in mono the second voice's full cycle wraps to 0.
            const double phase = static_cast<double>(h + 2 * k) / (2.0 * static_cast<double>(n)) * 4294967296.0;
            lfo->phase = static_cast<std::uint32_t>(static_cast<std::uint64_t>(phase));
            voices[h].lfos[k] = lfo;
        }
}

void ChorusState::reset()
{
    for (ChorusVoices& v : voices)
        for (const boost::shared_ptr<SimpleDelayLine>& line : v.lines)
            if (line)
            {
                std::fill(line->buffer.begin(), line->buffer.end(), 0.0f);
                line->position = 0;
            }
}

// ----- element -----------------------------------------------------------------------------------------

unsigned Chorus::speedId()
{
    registerParameterTables();
    return speedParameterId;
}

unsigned Chorus::delayTimeId()
{
    registerParameterTables();
    return delayTimeParameterId;
}

unsigned Chorus::depthId()
{
    registerParameterTables();
    return depthParameterId;
}

unsigned Chorus::mixId()
{
    registerParameterTables();
    return mixParameterId;
}

std::int32_t Chorus::lineLength(float sampleRate) noexcept
{
    return static_cast<std::int32_t>(std::ceil(sampleRate * 0.068f));
}

Chorus::Chorus(const String& name) : BasicProcessingElement(String("Chorus"), name)
{
    using State = ChorusState;
    registerParameterTables();
    setStates(new State(this), new State(this));
    ParameterInfo<float>* speed = bindStateField<State, float, &State::rate>(*this, speedParameterId);
    sync.govern(speed, 0.01f, 10.0f);
    std::vector<ParameterInfo<float>*> floats{
        speed,
        bindStateField<State, float, &State::delayTime>(*this, delayTimeParameterId),
        bindStateField<State, float, &State::depth>(*this, depthParameterId),
        bindStateField<State, float, &State::mix>(*this, mixParameterId),
    };
    std::vector<ParameterInfo<bool>*> bools{sync.bind(*this)};
    registerParameters(String("Chorus"), &floats, &bools, nullptr, nullptr);
    aliases = {speedParameterId, delayTimeParameterId, depthParameterId, mixParameterId};
}

Chorus::~Chorus()
{
    emitDestroyed();
}

unsigned Chorus::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

bool Chorus::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    if (version == -1)
    {
        readLegacyWetMix(*this, node, mixParameterId, true);
        readLegacyFloat(*this, node, "ChorusSpeed", speedParameterId);
        readLegacyFloat(*this, node, "ChorusDepth", depthParameterId);
        readLegacyFloat(*this, node, "ChorusDelayTime", delayTimeParameterId);
    }
    return true;
}

std::int32_t Chorus::getTailLength()
{
    return tailTenthOfSecond(getSampleRate());
}

void Chorus::runLfos(RenderContext& context, ChorusState& s)
{
    sync.noteTempo(context.transport.tempo);
    const float hz = sync.lfoFrequency(s.rate);
    for (ChorusVoices& v : s.voices)
        for (const boost::shared_ptr<LFOHelper>& lfo : v.lfos)
            if (lfo)
            {
                lfo->frequency = hz;
                lfo->increment = phaseSteps(16777216.0f / lfo->sampleRate * (hz * 256.0f));
            }
}

void Chorus::processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames)
{
    ChorusState& s = static_cast<ChorusState&>(state);
    runLfos(context, s);
    for (ChorusVoices& v : s.voices)
        for (const boost::shared_ptr<LFOHelper>& lfo : v.lfos)
            if (lfo)
                lfo->skip(frames);
}

void Chorus::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    ChorusState& s = static_cast<ChorusState&>(state);
    runLfos(context, s);
    if (channels == nullptr)
        return;
    const float sr = s.getSampleRate();
    const float base = s.delayTime * 0.05f;
    const float sweep = s.depth * 0.005f;
    const float mix = s.mix;
    const std::size_t count = std::min<std::size_t>(s.voices.size(), getChannelCount());
    for (std::size_t c = 0; c < count; ++c)
    {
        ChorusVoices& v = s.voices[c];
        if (!v.lfos[0] || !v.lfos[1] || !v.lines[0] || !v.lines[1])
            continue;
        LFOHelper& lfo0 = *v.lfos[0];
        LFOHelper& lfo1 = *v.lfos[1];
        SimpleDelayLine& line0 = *v.lines[0];
        SimpleDelayLine& line1 = *v.lines[1];
        float* x = channels[c];
        for (unsigned i = 0; i < frames; ++i)
        {
            const float in = x[i];
            const float d0 = (0.0f * 0.004f + base + sweep * (lfo0.next() + 1.0f)) * sr;
            const float out0 = readLinear(line0, d0);
            writeAndAdvance(line0, in);
            const float d1 = (1.0f * 0.004f + base + sweep * (lfo1.next() + 1.0f)) * sr;
            const float out1 = readLinear(line1, d1);
            writeAndAdvance(line1, in);
            x[i] = in + mix * (out0 + out1);
        }
    }
}

} // namespace zeq
