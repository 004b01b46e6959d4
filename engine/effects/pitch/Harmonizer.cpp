/*
 * Mixes several pitch-shifted copies of the input, one ShifterCore per voice, in place of the
 * input itself. Parameter setters store their value in the state; updateCores turns detune and
 * grain size into a ratio and a length for the cores, while process reads the gains and switches
 * directly. The prototype state holds values but prepares no cores. A clone gets its cores in
 * prepare, or has them reused by restartFrom if they still fit.
 */
#include "engine/effects/pitch/Harmonizer.h"

#include "engine/effects/EffectConventions.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

constexpr std::size_t voices = Harmonizer::voiceCount;
// Grouped by kind, not in the order of registration: the switches, then the detunes, then the
// gains, each indexed by voice, and the grain size last. The constructor reads the ids by the same
// layout, so both must change together.
std::array<unsigned, 3 * voices + 1> ids{};

// These bound the parameter and also size the cores' grain room in grainRoomAt, so the room
// follows when the range is changed.
constexpr float shortestGrainMs = 10.0f;
constexpr float longestGrainMs = 60.0f;

ParameterDescription<float> floatRow(const String& name, float value, float low, float high, ParameterUnit unit,
                                     const String& display)
{
    ParameterDescription<float> d(name, value, {low, high}, unit, 0, {}, false, false, 32);
    d.displayName = display;
    return d;
}

// Registered voice by voice (Enabled, Detune, Gain), the grain size last.
void registerHarmonizerTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    for (std::size_t v = 0; v < voices; ++v)
    {
        const auto index = static_cast<unsigned>(v);
        // Voice 0 alone starts switched on. Names count from 0 as well.
        ParameterDescription<bool> enabled(String("Enabled%1").argUInt(index), v == 0);
        enabled.displayName = String("Voice %1").argUInt(index);
        ids[v] = r.registerBool(enabled);
        ids[voices + v] = r.registerFloat(floatRow(String("Detune%1").argUInt(index), 0.0f, -12.0f, 12.0f,
                                                   Semitones, String("Detune %1").argUInt(index)));
        ids[2 * voices + v] = r.registerFloat(floatRow(String("Gain%1").argUInt(index), 0.0f, -40.0f, 0.0f,
                                                       Decibels, String("Gain %1").argUInt(index)));
    }
    ids[3 * voices] = r.registerFloat(floatRow(String("GrainSize"), 20.0f, shortestGrainMs, longestGrainMs,
                                               Milliseconds, String("Window Size")));
}

using State = Harmonizer::State;

State& stateOf(ElementState& s)
{
    // An unchecked cast: the bindings must be handed a Harmonizer::State.
    return static_cast<State&>(s);
}

const State& stateOf(const ElementState& s)
{
    return static_cast<const State&>(s);
}

// The modulo keeps any index inside the arrays; an index past the last voice wraps round to the
// first ones.
bool getEnabled(void*, const ElementState& s, unsigned v) { return stateOf(s).enabled[v % voices]; }
void setEnabled(void*, ElementState& s, unsigned v, bool value)
{
    stateOf(s).enabled[v % voices] = value;
    stateOf(s).updateCores();
}

float getDetune(void*, const ElementState& s, unsigned v) { return stateOf(s).detune[v % voices]; }
void setDetune(void*, ElementState& s, unsigned v, float value)
{
    // Stored first, since updateCores recomputes the ratios from these values.
    stateOf(s).detune[v % voices] = value;
    stateOf(s).updateCores();
}

float getGain(void*, const ElementState& s, unsigned v) { return stateOf(s).gain[v % voices]; }
// Needs no updateCores, because process reads the gain anew for each block.
void setGain(void*, ElementState& s, unsigned v, float value) { stateOf(s).gain[v % voices] = value; }

float getGrainSize(void*, const ElementState& s) { return stateOf(s).grainSize; }
void setGrainSize(void*, ElementState& s, float value)
{
    stateOf(s).grainSize = value;
    stateOf(s).updateCores();
}

template <typename T, typename G, typename S>
ParameterInfo<T>* voiceBinding(Element& element, unsigned id, unsigned voice, G getter, S setter)
{
    auto* info = new ParameterInfo<T>(element, id, ParameterGetter<T>(&element, getter),
                                      ParameterSetter<T>(&element, setter));
    // Gives the binding the voice that the getter and setter receive as v, so one pair of
    // functions serves all voices.
    info->setIndices(1, static_cast<std::uint16_t>(voice));
    return info;
}

// The cores' bound on delays and their grain room at a rate.
std::uint32_t coreDelayAt(float sampleRate)
{
    // A zero, negative, NaN or infinite rate counts as 0, which keeps the conversion to an integer
    // defined. At 48000 Hz the bound is 24000 samples, half a second.
    const double rate = sampleRate > 0.0f && std::isfinite(sampleRate) ? sampleRate : 0.0;
    return static_cast<std::uint32_t>(std::floor(0.5 * rate));
}

std::uint32_t grainRoomAt(float sampleRate)
{
    const double rate = sampleRate > 0.0f && std::isfinite(sampleRate) ? sampleRate : 0.0;
    const auto shortest = static_cast<float>(shortestGrainMs * rate * 0.001);
    const auto longest = static_cast<float>(longestGrainMs * rate * 0.001);
    // At 48000 Hz the lengths are 480 and 2880 samples. The last two arguments equal the ratios
    // updateCores computes at -12 and +12 semitones, so a wider detune range has to widen them
    // too.
    return ShifterCore::roomForGrains(shortest, longest, 0.5f, 2.0f);
}

} // namespace

ZEQ_PARAMETER_TABLE(Harmonizer, &registerHarmonizerTable);

// ----- state -------------------------------------------------------------------------------------------

ElementState* State::clone(ScratchArena& storage) const
{
    // The values are copied with the state. If the arena has no room, the null is handed on to the
    // caller.
    auto* copy = new (storage) State(*this);
    if (copy != nullptr)
        copy->arena = &storage; // its cores are made there when it is prepared
    return copy;
}

void State::prepare(float sampleRate, int blockSize)
{
    // The base comes first: updateCores below does nothing until the state counts as prepared, and
    // it needs the sample rate.
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype never renders: it holds no lines, so its clones copy none.
    if (element == nullptr || element->getPrototypeState() == this)
        return;
    const std::uint32_t maxDelay = coreDelayAt(sampleRate);
    const std::uint32_t room = grainRoomAt(sampleRate);
    for (ShifterCore& core : cores)
        core.prepare(getBusChannelCount(0), static_cast<std::uint32_t>(std::max(blockSize, 1)), maxDelay, room,
                     arena);
    // Last, so that the cores just prepared receive the ratio and grain length of the current
    // settings.
    updateCores();
}

void State::reset()
{
    // Clears the cores alone; the parameter values stay.
    for (ShifterCore& core : cores)
        core.reset();
}

bool State::restartable() const
{
    // Compares the exact dynamic type: restartFrom copies the fields of this class, so a derived
    // state, which may hold more, answers false.
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    if (element == nullptr || element->getPrototypeState() == this)
        return false;
    const float rate = getSampleRate();
    const auto block = static_cast<std::uint32_t>(std::max(getBlockSize(), 1));
    // All cores are checked before anything is written, so a false return leaves the state as it
    // was. The sizes are computed as in prepare; if the two differed, cores could be refused or
    // reused wrongly.
    for (const ShifterCore& core : cores)
        if (!core.fits(getBusChannelCount(0), block, coreDelayAt(rate), grainRoomAt(rate)))
            return false;
    const auto& from = static_cast<const State&>(prototype);
    restartValuesFrom(from);
    grainSize = from.grainSize;
    enabled = from.enabled;
    detune = from.detune;
    gain = from.gain;
    for (std::size_t v = 0; v < cores.size(); ++v)
        cores[v].restartFrom(from.cores[v]);
    // Needed after the copy, since the ratios and the length derive from the values just taken
    // over.
    updateCores();
    return true;
}

void State::updateCores()
{
    // A setter called before prepare just stores its value; prepare calls this again and passes it
    // on.
    if (!isPrepared())
        return;
    // Milliseconds to samples: 20 ms at 48000 Hz is 960.
    const auto length = static_cast<float>(static_cast<double>(grainSize) * getSampleRate() * 0.001);
    for (std::size_t v = 0; v < voices; ++v)
    {
        // Semitones to a frequency ratio: 12 gives 2, -12 gives 0.5 and 7 about 1.498.
        cores[v].setRatio(static_cast<float>(std::exp2(static_cast<double>(detune[v]) / 12.0)));
        cores[v].setGrainLength(length);
    }
}

// ----- element -----------------------------------------------------------------------------------------

const std::array<unsigned, 3 * voices + 1>& Harmonizer::parameterIds()
{
    // Registration fills ids, so it has to run before they are handed out.
    registerParameterTables();
    return ids;
}

Harmonizer::Harmonizer(const String& name) : BasicProcessingElement(String("Harmonizer"), name)
{
    setDisplayType(String("Harmonizer"));
    setStates(new State(this), new State(this));
    const auto& p = parameterIds();
    std::vector<ParameterInfo<float>*> floats;
    std::vector<ParameterInfo<bool>*> bools;
    for (unsigned v = 0; v < voices; ++v)
    {
        // The id and the voice index must name the same voice; a mismatch would tie one voice's
        // parameter to another's value.
        bools.push_back(voiceBinding<bool>(*this, p[v], v, &getEnabled, &setEnabled));
        floats.push_back(voiceBinding<float>(*this, p[voices + v], v, &getDetune, &setDetune));
        floats.push_back(voiceBinding<float>(*this, p[2 * voices + v], v, &getGain, &setGain));
    }
    floats.push_back(new ParameterInfo<float>(*this, p[3 * voices], ParameterGetter<float>(this, &getGrainSize),
                                              ParameterSetter<float>(this, &setGrainSize)));
    registerParameters(String("Harmonizer"), &floats, &bools, nullptr, nullptr);
}

Harmonizer::~Harmonizer()
{
    // Called while this class's own members still exist; they are gone once the base destructor
    // runs.
    emitDestroyed();
}

unsigned Harmonizer::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, parameterIds());
}

std::int32_t Harmonizer::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void Harmonizer::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                         bool&)
{
    State& s = static_cast<State&>(state);
    ScratchArena& arena = context.getRenderArena();
    ScopedArenaMark mark(arena);
    // Core 0 sets the channel width for the block. Buffers have that width, while count limits the
    // output to channels that the element also has.
    const std::uint32_t width = s.cores[0].getChannelCount();
    const std::uint32_t count = std::min(getChannelCount(), width);
    // dry keeps the input for all voices, as the output is cleared below; work is the buffer a
    // core shifts in place. If either is null, the channels still hold the input, because nothing
    // has been cleared yet.
    float** dry = copyForCore(arena, s.cores[0], channels, getChannelCount(), frames);
    float** work = copyForCore(arena, s.cores[0], dry, width, frames);
    if (dry == nullptr || work == nullptr)
        return;
    // The input is not part of the mix, so with all voices off these channels are silent.
    for (std::uint32_t c = 0; c < count; ++c)
        std::fill(channels[c], channels[c] + frames, 0.0f);
    for (std::size_t v = 0; v < voices; ++v)
    {
        // A voice that is off neither reads input nor moves on: it resumes where it stopped.
        if (!s.enabled[v] || s.cores[v].getChannelCount() != width)
            continue;
        // Refilled for each voice, since the previous one left its shifted signal here.
        for (std::uint32_t c = 0; c < width; ++c)
            std::copy(dry[c], dry[c] + frames, work[c]);
        s.cores[v].process(work, frames);
        // Decibels to amplitude: 0 gives 1, -20 gives 0.1, and the lowest setting, -40, gives 0.01
        // rather than silence.
        const float g = std::pow(10.0f, s.gain[v] * 0.05f);
        for (std::uint32_t c = 0; c < count; ++c)
        {
            float* out = channels[c];
            const float* in = work[c];
            for (unsigned k = 0; k < frames; ++k)
                out[k] += in[k] * g;
        }
    }
}

} // namespace zeq
