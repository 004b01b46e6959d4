/*
 * Wraps the string-reverb network as an effect element with four registered parameters. Setters
 * write straight into the network inside a State and leave change marks, which the network picks
 * up at its next process call. The element's own process only forwards channels and the render
 * arena. A State is either cloned into an arena or restarted in place from a prototype, and the
 * prototype itself never builds delay lines.
 */
#include "engine/effects/reverb/PianoVerb.h"

#include "engine/effects/EffectConventions.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <boost/make_shared.hpp>

#include <array>
#include <cstring>
#include <typeinfo>

namespace zeq
{

namespace
{

using State = PianoVerb::State;
using Net = PianoVerbNetwork;

// Index into names and ids alike, and the order in which toParameterId hands out registry ids, so
// a new entry goes into names at the same position.
enum Id : int
{
    Mix, DecayTime, Width, Pedal, IdCount
};

constexpr const char* names[IdCount] = {"Mix", "DecayTime", "Width", "Pedal"};

std::array<unsigned, IdCount> ids{};

ParameterDescription<float> percent(Id id, float def, std::int32_t style)
{
    return ParameterDescription<float>(String(names[id]), def, {0.0f, 1.0f}, NormalizedPercent, style);
}

// The registration order differs from Id's order; that works because each result is stored under
// its own enumerator.
void registerPianoVerbTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids[Width] = r.registerFloat(percent(Width, 1.0f, 0));
    ParameterDescription<float> decay(String(names[DecayTime]), 30.0f, {1.0f, 120.0f}, Seconds, 7,
                                      boost::make_shared<LogMapper>(ParameterRange<float>{1.0f, 120.0f}, 0.0));
    decay.displayName = String("Decay Time");
    ids[DecayTime] = r.registerFloat(decay);
    ids[Pedal] = r.registerFloat(percent(Pedal, 0.0f, 3));
    ids[Mix] = r.registerFloat(percent(Mix, 0.15f, 0));
}

Net& net(ElementState& s)
{
    return static_cast<State&>(s).network;
}

// The value is stored before the mark is set, so a process call that sees the mark also sees the
// value. Mix passes 0 for Changes and needs no mark, because the network reads it afresh for each
// chunk.
template <float Net::*Field, std::uint32_t Changes> ParameterInfo<float>* field(PianoVerb& e, Id id)
{
    return new ParameterInfo<float>(
        e, ids[id],
        ParameterGetter<float>(&e, [](void*, const ElementState& s) { return static_cast<const State&>(s).network.*Field; }),
        ParameterSetter<float>(&e,
                               [](void*, ElementState& s, float v)
                               {
                                   net(s).*Field = v;
                                   if constexpr (Changes != 0)
                                       net(s).mark(Changes);
                               }));
}

} // namespace

ZEQ_PARAMETER_TABLE(PianoVerb, &registerPianoVerbTable);

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype holds values but never renders, so it skips building the 36 lines.
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    network.prepare(getSampleRate(), blockSize, getBusChannelCount(0));
}

void State::reset()
{
    network.reset();
}

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, arena);
}

bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    // Restarting reuses the existing buffers, so rate, channel count and the size of the per-line
    // gains must match what was prepared. isPrepared is tested first because line(0) needs a
    // filled list.
    if (element == nullptr || !network.isPrepared() || network.sampleRate != getSampleRate() ||
        network.getChannelCount() != getBusChannelCount(0) ||
        network.line(0).outputGains.size() != network.getChannelCount())
        return false;
    const auto& from = static_cast<const State&>(prototype);
    restartValuesFrom(from);
    // The network's restartFrom leaves the block size alone, so it is set here.
    network.blockSize = getBlockSize();
    network.restartFrom(from.network);
    return true;
}

unsigned PianoVerb::parameterId(const char* name)
{
    registerParameterTables();
    for (int i = 0; i < IdCount; ++i)
        if (std::strcmp(names[i], name) == 0)
            return ids[static_cast<std::size_t>(i)];
    return 0;
}

PianoVerb::PianoVerb(const String& name) : BasicProcessingElement(String("PianoVerb"), name)
{
    registerParameterTables();
    // The pedal's controller connection lives in the envelope of "Pedal": make sure parameters get theirs.
    modulation::installModulation();
    setStates(new State(this), new State(this));
    // Pedal marks two changes: its 0.5 threshold switches the strings' decay, and its value scales
    // the input gain.
    std::vector<ParameterInfo<float>*> floats{
        field<&Net::width, Net::ChangeWidth>(*this, Width),
        field<&Net::mix, 0>(*this, Mix),
        field<&Net::pedal, Net::ChangeDecay | Net::ChangePedal>(*this, Pedal),
        field<&Net::decayTime, Net::ChangeDecay>(*this, DecayTime),
    };
    registerParameters(String("PianoVerb"), &floats, nullptr, nullptr, nullptr);

    // Connects the pedal by default: the source name becomes "@MIDI CC 64", with a ratio of 1.
    ConnectionRequest sustain;
    sustain.parameterIndex = ids[Pedal];
    sustain.sourceName = String("@MIDI CC %1").argInt(pedalController, 10);
    sustain.ratio = 1.0f;
    sustain.mode = 1;
    sustain.saved = true;
    addConnection(sustain, false);
}

PianoVerb::~PianoVerb()
{
    emitDestroyed();
}

unsigned PianoVerb::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, static_cast<std::size_t>(IdCount),
                           [](std::size_t k) { return ids[k]; });
}

std::int32_t PianoVerb::getTailLength()
{
    return -1;
}

// The silence flag is left as the caller set it. The network itself limits the channel count to
// the number it was prepared for.
void PianoVerb::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    static_cast<State&>(state).network.process(context.getRenderArena(), channels, getChannelCount(), frames);
}

} // namespace zeq
