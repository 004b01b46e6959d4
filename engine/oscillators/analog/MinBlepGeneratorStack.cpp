/*
 * Runs eight generators as one stereo oscillator voice, mixing those that are not bypassed through
 * their own gain and pan. A table of parameter ids, thirteen per generator, links the registry,
 * the bindings made in the constructor and the names and numbers of older documents. The bindings
 * write into the voice state, which trigger, setPitch and render then work from. Generators are
 * rendered in ascending order because the first one fills the sync list handed to the rest.
 */
#include "engine/oscillators/analog/MinBlepGeneratorStack.h"

#include "engine/containers/BusMixer.h"
#include "engine/containers/ModulationStream.h"
#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/elements/StateRestart.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/StateBindings.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <tinyxml2.h>
#include <typeinfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

namespace zeq
{

namespace
{

constexpr int G = MinBlepGeneratorStack::generatorCount;

// Ids as the registry returned them, indexed by generator from 0. An entry is 0 until
// registerStackTable has run, and getParameterIdByName uses 0 for a name that matches nothing.
struct StackTable
{
    unsigned waveform[G] = {}, pwm[G] = {}, invPhase[G] = {}, freeRunning[G] = {}, startPhase[G] = {},
             bypass[G] = {}, octave[G] = {}, coarseTune[G] = {}, fineTune[G] = {}, syncMode[G] = {},
             gain[G] = {}, pan[G] = {}, pitch[G] = {};
    // Param0 .. Param103: 8 groups of 13 in the older documents' order.
    unsigned generic[G * MinBlepGeneratorStack::parametersPerGenerator] = {};
};

// Constant initialisation zeroes the table before any dynamic initialiser runs, so ids written by
// an early registration cannot be wiped by a later construction of this object.
constinit StackTable stackParameters;

// Readers of the ids come through here rather than touching stackParameters, so that registration
// is requested first; an early reader would otherwise find zeros.
const StackTable& stackTable()
{
    registerParameterTables();
    return stackParameters;
}

using Mapper = boost::shared_ptr<ParameterMapper>;

// Names count generators from 1 while the code counts from 0: "Pwm%1" with g = 2 becomes "Pwm3".
String numbered(const char* pattern, int g)
{
    return String(pattern).arg(g + 1);
}

// The complement is computed as an int, hence the cast back to eight bits. Returning d lets the
// call stand inside the argument of registerFloat.
template <typename D> D& clearFlag(D& d, std::uint8_t bit)
{
    d.flags = static_cast<std::uint8_t>(d.flags & ~bit);
    return d;
}

// Works in two passes: the first registers the parameters and keeps their ids, the second arranges
// those ids in the older order. The two orders differ, gain being registered eleventh but placed
// third, so the order of registration can change without disturbing the older numbers.
void registerStackTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    StackTable& t = stackParameters;
    for (int g = 0; g < G; ++g)
    {
        {
            ParameterDescription<int> d(numbered("Waveform%1", g), MinBlepGeneratorState::Sine,
                                        ParameterRange<int>{1, 6}, NoUnit, namedValuesStyle);
            d.displayName = numbered("Waveform %1", g);
            d.formatter = [](const ParameterOwner*, int v)
            {
                static const char* const texts[] = {"None", "Saw", "Square", "Triangle", "Sine", "Noise", "Pulse"};
                // The value is the index, so the texts must follow the waveform numbering. Index 0
                // has a text although the range begins at 1, and readXml passes 0 when GenWaveForm
                // is missing. Values outside 0 to 6 give an empty text instead of a read past the
                // array.
                return String(v >= 0 && v <= 6 ? texts[v] : "");
            };
            t.waveform[g] = registry.registerInt(d);
        }
        {
            // A pulse width of 0 or 1 would be a constant level, so the range stops just short of
            // both ends.
            ParameterDescription<float> d(numbered("Pwm%1", g), 0.5f, ParameterRange<float>{0.01f, 0.99f},
                                          NormalizedPercent);
            d.displayName = numbered("Pwm %1", g);
            t.pwm[g] = registry.registerFloat(d);
        }
        {
            ParameterDescription<bool> d(numbered("InvPhase%1", g), false);
            d.displayName = numbered("Inverse Phase %1", g);
            t.invPhase[g] = registry.registerBool(d);
        }
        {
            ParameterDescription<bool> d(numbered("FreeRunning%1", g), false);
            d.displayName = numbered("Free Running %1", g);
            t.freeRunning[g] = registry.registerBool(d);
        }
        {
            ParameterDescription<float> d(numbered("StartPhase%1", g), 0.0f, ParameterRange<float>{0.0f, 1.0f},
                                          NormalizedPercent);
            d.displayName = numbered("Start Phase %1", g);
            t.startPhase[g] = registry.registerFloat(d);
        }
        {
            ParameterDescription<bool> d(numbered("Bypass%1", g), true);
            d.displayName = numbered("Bypass %1", g);
            t.bypass[g] = registry.registerBool(d);
        }
        {
            ParameterDescription<int> d(numbered("Octave%1", g), 0, ParameterRange<int>{-2, 2});
            d.displayName = numbered("Octave %1", g);
            t.octave[g] = registry.registerInt(d);
        }
        {
            ParameterDescription<int> d(numbered("CoarseTune%1", g), 0, ParameterRange<int>{-12, 12}, Semitones);
            d.displayName = numbered("Coarse Tune %1", g);
            t.coarseTune[g] = registry.registerInt(d);
        }
        {
            ParameterDescription<int> d(numbered("FineTune%1", g), 0, ParameterRange<int>{-100, 100}, Cents);
            d.displayName = numbered("Fine Tune %1", g);
            t.fineTune[g] = registry.registerInt(d);
        }
        {
            ParameterDescription<bool> d(numbered("SyncMode%1", g), false);
            d.displayName = numbered("Sync Mode %1", g);
            t.syncMode[g] = registry.registerBool(d);
        }
        {
            // Level: modulation multiplies it, one value per frame; not limited to its range.
            ParameterDescription<float> d(numbered("Gain%1", g), 1.0f, ParameterRange<float>{0.0f, 1.0f}, Gain, 0,
                                          Mapper(new DummyMapper()));
            d.displayName = numbered("Gain %1", g);
            makeMultiplicative(d, true);
            // The three mapper pointers share one object, so a change made through one of them
            // would show in all.
            d.controlMapper = d.secondaryMapper = d.mapper;
            t.gain[g] = registry.registerFloat(clearFlag(d, RangeChecked));
        }
        {
            // Pan: added modulation, one value per frame; the editors map it linearly.
            ParameterDescription<float> d(numbered("Pan%1", g), 0.0f, ParameterRange<float>{-1.0f, 1.0f}, Pan, 0,
                                          Mapper(new DummyMapper(ParameterRange<float>{-1.0f, 1.0f})));
            d.displayName = numbered("Pan %1", g);
            d.modulationResolution = 1;
            // The two editor pointers share this linear mapper, while d.mapper remains the
            // DummyMapper passed above.
            const Mapper linear(new LinearParameterMapper(ParameterRange<float>{-1.0f, 1.0f}));
            d.controlMapper = linear;
            d.secondaryMapper = linear;
            t.pan[g] = registry.registerFloat(clearFlag(d, RangeChecked));
        }
        {
            // Semitones without a range of their own; modulation moves them over four octaves each way.
            ParameterDescription<float> d(numbered("Pitch%1", g), 0.0f, ParameterRange<float>{1.0f, 0.0f}, NoUnit,
                                          0, Mapper(new DummyMapper(ParameterRange<float>{-48.0f, 48.0f})));
            d.displayName = numbered("Pitch %1", g);
            // The declared range runs from 1 down to 0 and so spans nothing; the slider has to be
            // given limits of its own.
            d.sliderRange = ParameterRange<float>{-48.0f, 48.0f};
            d.controlMapper = d.secondaryMapper = d.mapper;
            t.pitch[g] = registry.registerFloat(clearFlag(d, RangeChecked));
        }
    }
    for (int g = 0; g < G; ++g)
    {
        // The place in this list is part of the older format: the number is 13 * g plus the place.
        // Param28 is 13 * 2 + 2, the gain of the third generator. Moving an entry would send old
        // numbers to other parameters.
        const unsigned group[MinBlepGeneratorStack::parametersPerGenerator] = {
            t.waveform[g],   t.pwm[g],         t.gain[g],       t.pan[g],        t.pitch[g],
            t.octave[g],     t.coarseTune[g],  t.fineTune[g],   t.syncMode[g],   t.freeRunning[g],
            t.startPhase[g], t.invPhase[g],    t.bypass[g]};
        std::copy(std::begin(group), std::end(group), t.generic + g * MinBlepGeneratorStack::parametersPerGenerator);
    }
}

using S = MinBlepGeneratorStackState;

// A parameter bound to one field of generator `unit`'s record.
template <typename V, auto field> ParameterInfo<V>* bindGenerator(ParameterOwner& owner, unsigned id, unsigned unit)
{
    using F = typename stateBinding::Member<decltype(field)>::Field;
    // The field is a template argument and the generator arrives as i, so the lambdas capture
    // nothing, convert to plain function pointers and need no context, hence the nullptr. The
    // casts to S are unchecked: the owner's states must be MinBlepGeneratorStackState objects. The
    // setter converts to the field's own type, which may differ from V.
    auto* info = new ParameterInfo<V>(
        owner, id,
        ParameterGetter<V>(nullptr, +[](void*, const ElementState& s, unsigned i) -> V
                           { return stateBinding::toValue<V>(static_cast<const S&>(s).generators[i].*field); }),
        ParameterSetter<V>(nullptr, +[](void*, ElementState& s, unsigned i, V v)
                           { static_cast<S&>(s).generators[i].*field = static_cast<F>(v); }));
    // Stores the generator's number with the info; the accessors have no other link to the record
    // they should index.
    info->setIndices(1, static_cast<std::uint16_t>(unit));
    return info;
}

// An index outside 0 to 7 goes to the nearer end: -1 gives the first generator and 8 the last, so
// the table is not read out of bounds.
int checkedGenerator(int g)
{
    return std::clamp(g, 0, G - 1);
}

} // namespace

// Names registerStackTable as the function that fills this class's table; nothing else here calls
// it.
ZEQ_PARAMETER_TABLE(MinBlepGeneratorStack, &registerStackTable);

// These lookups need no instance: each requests registration through stackTable and clamps g, so
// the result is an entry of the table whatever g is.
unsigned MinBlepGeneratorStack::waveformId(int g) { return stackTable().waveform[checkedGenerator(g)]; }
unsigned MinBlepGeneratorStack::pwmId(int g) { return stackTable().pwm[checkedGenerator(g)]; }
unsigned MinBlepGeneratorStack::invPhaseId(int g) { return stackTable().invPhase[checkedGenerator(g)]; }
unsigned MinBlepGeneratorStack::freeRunningId(int g) { return stackTable().freeRunning[checkedGenerator(g)]; }
unsigned MinBlepGeneratorStack::startPhaseId(int g) { return stackTable().startPhase[checkedGenerator(g)]; }
unsigned MinBlepGeneratorStack::bypassId(int g) { return stackTable().bypass[checkedGenerator(g)]; }
unsigned MinBlepGeneratorStack::octaveId(int g) { return stackTable().octave[checkedGenerator(g)]; }
unsigned MinBlepGeneratorStack::coarseTuneId(int g) { return stackTable().coarseTune[checkedGenerator(g)]; }
unsigned MinBlepGeneratorStack::fineTuneId(int g) { return stackTable().fineTune[checkedGenerator(g)]; }
unsigned MinBlepGeneratorStack::syncModeId(int g) { return stackTable().syncMode[checkedGenerator(g)]; }
unsigned MinBlepGeneratorStack::gainId(int g) { return stackTable().gain[checkedGenerator(g)]; }
unsigned MinBlepGeneratorStack::panId(int g) { return stackTable().pan[checkedGenerator(g)]; }
unsigned MinBlepGeneratorStack::pitchId(int g) { return stackTable().pitch[checkedGenerator(g)]; }

// ----- the voice ------------------------------------------------------------------------------------

MinBlepGeneratorStackState::MinBlepGeneratorStackState(Element* owner) noexcept : OscillatorState(owner)
{
    // Fills the generator records and the arrays beside them. The records hold what a generator
    // renders from; the arrays hold what the stack applies itself: gain, pan, bypass and the start
    // phase before any free-running offset.
    for (int g = 0; g < generatorCount; ++g)
    {
        // The flag is true for the first generator alone, the one render counts on to fill the
        // sync list.
        MinBlepGeneratorState::initVoice(generators[g], g == 0);
        gain[g] = 1.0f;
        startPhase[g] = 0.0f;
        pan[g] = 0.0f;
        // A new state has one generator sounding and seven bypassed, so an untouched stack plays
        // as a single oscillator.
        bypass[g] = g != 0;
        freeRunning[g] = false;
    }
}

ElementState* MinBlepGeneratorStackState::clone(ScratchArena& arena) const
{
    // The copy lives in the arena's memory and must not be used beyond it.
    return new (arena) MinBlepGeneratorStackState(*this);
}

bool MinBlepGeneratorStackState::restartable() const
{
    // The exact type is compared, so a derived state is refused: restartFrom works on this type
    // and knows nothing of fields a subclass might add.
    return typeid(*this) == typeid(MinBlepGeneratorStackState);
}

bool MinBlepGeneratorStackState::restartFrom(const ElementState& prototype)
{
    // The cast is not checked at run time; the prototype must itself be a
    // MinBlepGeneratorStackState.
    return restartAsCopy(*this, static_cast<const MinBlepGeneratorStackState&>(prototype));
}

void MinBlepGeneratorStackState::prepare(float sampleRate, int blockSize)
{
    OscillatorState::prepare(sampleRate, blockSize);
    // A rate that is zero, negative or not a number fails the comparison, and the generators get
    // 44100 instead. The base class has already been given the rate as it came.
    for (MinBlepGeneratorState& r : generators)
        MinBlepGeneratorState::prepare(r, sampleRate > 0.0f ? sampleRate : 44100.0f);
}

void MinBlepGeneratorStackState::trigger(RenderContext&)
{
    // A state can be built with a null owner; a free-running generator then falls back to its
    // plain start phase.
    auto* stack = static_cast<MinBlepGeneratorStack*>(element);
    for (int g = 0; g < generatorCount; ++g)
    {
        float phase = startPhase[g];
        // The sum can pass 1 and is folded into one cycle: an offset of 0.7 and a start phase of
        // 0.5 give 0.2. Each free-running generator draws its own offset, so equal start phases do
        // not tie generators together.
        if (freeRunning[g] && stack != nullptr)
            phase = std::fmod(stack->nextFreeRunningOffset() + startPhase[g], 1.0f);
        // The result goes into the record, not back into the state's startPhase array, so the
        // parameter keeps its value and offsets do not add up from note to note. It must be stored
        // before resetVoice, which is given nothing but the record.
        generators[g].startPhase = phase;
        MinBlepGeneratorState::resetVoice(generators[g]);
    }
}

// ----- the element ------------------------------------------------------------------------------------

MinBlepGeneratorStack::MinBlepGeneratorStack()
    : Oscillator(String("MinBlepGeneratorStack"), String(""), new MinBlepGeneratorStackState(nullptr),
                 new MinBlepGeneratorStackState(nullptr)),
      phaseSeed(static_cast<std::uint32_t>(std::clock()))
{
    const StackTable& t = stackTable();
    std::vector<ParameterInfo<float>*> floats;
    std::vector<ParameterInfo<int>*> ints;
    std::vector<ParameterInfo<bool>*> bools;
    for (int g = 0; g < G; ++g)
    {
        const auto u = static_cast<unsigned>(g);
        // Fields inside a generator's record are bound with bindGenerator, the arrays of the
        // stack's state with bindStateUnit; both take the generator's number as the unit.
        ints.push_back(bindGenerator<int, &MinBlepGeneratorState::waveform>(*this, t.waveform[g], u));
        floats.push_back(bindGenerator<float, &MinBlepGeneratorState::pulseWidth>(*this, t.pwm[g], u));
        bools.push_back(bindGenerator<bool, &MinBlepGeneratorState::inverted>(*this, t.invPhase[g], u));
        bools.push_back(bindStateUnit<bool, &S::freeRunning>(*this, t.freeRunning[g], u));
        floats.push_back(bindStateUnit<float, &S::startPhase>(*this, t.startPhase[g], u));
        bools.push_back(bindStateUnit<bool, &S::bypass>(*this, t.bypass[g], u));
        ints.push_back(bindGenerator<int, &MinBlepGeneratorState::octave>(*this, t.octave[g], u));
        ints.push_back(bindGenerator<int, &MinBlepGeneratorState::coarseTune>(*this, t.coarseTune[g], u));
        ints.push_back(bindGenerator<int, &MinBlepGeneratorState::fineTune>(*this, t.fineTune[g], u));
        bools.push_back(bindGenerator<bool, &MinBlepGeneratorState::sync>(*this, t.syncMode[g], u));
        // Gain and pan infos are kept as well as listed, because render needs them to fetch their
        // modulation streams.
        gainInfos[u] = bindStateUnit<float, &S::gain>(*this, t.gain[g], u);
        floats.push_back(gainInfos[u]);
        panInfos[u] = bindStateUnit<float, &S::pan>(*this, t.pan[g], u);
        floats.push_back(panInfos[u]);
        floats.push_back(bindGenerator<float, &MinBlepGeneratorState::pitchOffset>(*this, t.pitch[g], u));
    }
    // The infos were collected by value type because registration takes one list per type; the
    // call comes after the loop, when the lists are complete.
    registerParameters(String("MinBlepGeneratorStack"), &floats, &bools, &ints, nullptr);
    setDisplayType(String("Analog Stack"));
}

MinBlepGeneratorStack::~MinBlepGeneratorStack()
{
    // Announced from this destructor while the stack's own members still exist; by the time a base
    // destructor runs they are gone.
    emitDestroyed();
}

float MinBlepGeneratorStack::nextFreeRunningOffset() noexcept
{
    // Unsigned arithmetic wraps modulo 2^32, which keeps the sequence going without overflow. The
    // seed belongs to the stack, so its voices draw from one shared sequence.
    phaseSeed = phaseSeed * 1664525u + 1013904223u;
    // Dividing by 2^32 maps a seed of 2147483648 to 0.5. The narrowing to float can round the very
    // highest seeds up to exactly 1, which the fmod in trigger folds back into the cycle.
    return static_cast<float>(static_cast<double>(phaseSeed) * (1.0 / 4294967296.0));
}

unsigned MinBlepGeneratorStack::toParameterId(unsigned id) const
{
    // The table passed here holds the targets of the older numbers: entry 14 is 13 + 1, the pulse
    // width of the second generator.
    return mapGenericParameter(id, stackTable().generic);
}

unsigned MinBlepGeneratorStack::getParameterIdByName(const char* name) const
{
    const unsigned found = Oscillator::getParameterIdByName(name);
    // Current names take precedence, and older ones are tried after the base lookup finds nothing.
    // A null name must leave here, before strncmp reads it.
    if (found != 0 || name == nullptr)
        return found;
    const StackTable& t = stackTable();
    struct Legacy
    {
        const char* prefix;
        const unsigned* ids;
    };
    // No prefix is the beginning of another, so at most one entry can match and their order does
    // not matter.
    const Legacy legacy[] = {{"GenPwm", t.pwm},       {"GenGain", t.gain},     {"GenPan", t.pan},
                             {"GenPitchMod", t.pitch}, {"GenOctave", t.octave}, {"GenCoarse", t.coarseTune},
                             {"GenFine", t.fineTune}};
    for (const Legacy& l : legacy)
    {
        const std::size_t length = std::strlen(l.prefix);
        if (std::strncmp(name, l.prefix, length) != 0)
            continue;
        // The older names count generators from 0; a number outside the eight names nothing.
        const char* rest = name + length;
        // Without digits n stays 0, so a bare "GenPwm" means the first generator. Reading stops at
        // the first character that is not a digit. "GenPan3" gives ids[3], the parameter now named
        // "Pan4".
        long n = 0;
        bool negative = false;
        if (*rest == '-' || *rest == '+')
            negative = *rest++ == '-';
        for (; *rest >= '0' && *rest <= '9'; ++rest)
        {
            n = n * 10 + (*rest - '0');
            // Stopping as soon as n passes 8 keeps a long run of digits from overflowing: n cannot
            // exceed 89 here, and the range check below turns it away.
            if (n > G)
                break;
        }
        // A minus sign is accepted on zero alone: "GenFine-0" is the first generator, "GenFine-1"
        // nothing.
        if (negative && n != 0)
            return 0;
        if (n < 0 || n >= G)
            return 0;
        return l.ids[n];
    }
    return 0;
}

bool MinBlepGeneratorStack::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    // The common part is read first, so the values converted below are written last and stand. Its
    // result is also what the caller gets after a conversion.
    const bool result = ProcessingElement::readXml(node, context, version);
    // Version -1 selects the older layout, with one GenOscillator child per generator; for other
    // versions the common reading is all there is.
    if (version != -1)
        return result;
    int read = 0;
    for (tinyxml2::XMLElement* child = node.FirstChildElement("GenOscillator"); child != nullptr;
         child = child->NextSiblingElement("GenOscillator"))
    {
        // The stack has eight generators: further ones in an older document are left out.
        if (read == G)
            break;
        const int g = read++;
        // A missing attribute reads as 0, not as the registered default: a child without GenGain
        // gets gain 0 rather than 1.
        const double pwm = child->DoubleAttribute("GenPwm", 0.0);
        const double gain = child->DoubleAttribute("GenGain", 0.0);
        const double pan = child->DoubleAttribute("GenPan", 0.0);
        const double fine = child->DoubleAttribute("GenFine", 0.0);
        const int inverted = child->IntAttribute("GenInvPhase", 0);
        const int octave = child->IntAttribute("GenOctave", 0);
        const int coarse = child->IntAttribute("GenCoarse", 0);
        const int waveform = child->IntAttribute("GenWaveForm", 0);
        const int sync = child->IntAttribute("GenSyncMode", 0);
        setIntParameter(waveformId(g), waveform);
        setFloatParameter(pwmId(g), static_cast<float>(pwm));
        setFloatParameter(gainId(g), static_cast<float>(gain));
        setFloatParameter(panId(g), static_cast<float>(pan));
        setIntParameter(octaveId(g), octave);
        setIntParameter(coarseTuneId(g), coarse);
        // The older value is a fraction of a semitone, the parameter whole cents. Rounding matters
        // because 0.29 * 100 comes out just under 29 and truncation would give 28; floor with the
        // added half also takes -0.29 to -29.
        setIntParameter(fineTuneId(g), static_cast<int>(std::floor(fine * 100.0 + 0.5)));
        setBoolParameter(syncModeId(g), sync > 0);
        // No attribute is read for start phase or bypass: a listed generator gets phase 0 and is
        // switched on, whatever the stack held before.
        setFloatParameter(startPhaseId(g), 0.0f);
        setBoolParameter(invPhaseId(g), inverted > 0);
        setBoolParameter(bypassId(g), false);
    }
    // The rest are switched off explicitly, as they may have been on before: three children leave
    // generators 4 to 8 bypassed.
    for (int g = read; g < G; ++g)
        setBoolParameter(bypassId(g), true);
    return result;
}

unsigned MinBlepGeneratorStack::getNumChannels()
{
    // render writes outputs[0] and outputs[1] without a check, so this count and render must
    // change together.
    return 2;
}

void MinBlepGeneratorStack::setPitch(OscillatorState& base, RenderContext& context, float x)
{
    auto& state = static_cast<MinBlepGeneratorStackState&>(base);
    // One frequency serves all eight generators; octave, tuning and pitch offsets stay in the
    // records and are not folded in here.
    const float f = keyFrequency(voiceKey(*this, state, x)) * tuningFactor(context);
    for (MinBlepGeneratorState& r : state.generators)
        r.baseFrequency = f;
}

unsigned MinBlepGeneratorStack::render(RenderContext& context, OscillatorState& base, unsigned frames,
                                       float** outputs)
{
    if (frames == 0)
        return 0;
    auto& state = static_cast<MinBlepGeneratorStackState&>(base);
    ScratchArena& arena = context.getRenderArena();
    // The buffers taken from the arena below last until this scope ends, so nothing may keep a
    // pointer to them after the call.
    ScopedArenaMark mark(arena);
    auto* scratch = static_cast<float*>(arena.allocate(sizeof(float) * frames));
    // A master wraps at most once per frame: one entry per frame holds every wrap of the span.
    auto* points = static_cast<MinBlepSyncPoint*>(arena.allocate(sizeof(MinBlepSyncPoint) * (frames + 1)));
    // If either buffer is refused, the span becomes silence and still counts as rendered, rather
    // than being written through a null pointer.
    if (scratch == nullptr || points == nullptr)
    {
        vecClear(frames, outputs[0]);
        vecClear(frames, outputs[1]);
        return frames;
    }
    // The list starts empty on every call, so wraps from an earlier span are not seen again.
    MinBlepSyncList sync{points, frames + 1, 0};
    float* monoChannels[1] = {scratch};
    Bus mono(1, frames, monoChannels);
    mono.setSilent(false);
    Bus out(2, frames, outputs);
    // The caller's buffers are not cleared yet, just marked silent. The mark is still there after
    // the loop if nothing was mixed in, and the last check depends on it.
    out.setSilent(true);

    // The switches are set once for the whole loop; gain and pan are replaced for each generator.
    BusMix mix;
    mix.panOn = true;
    mix.gainOn = true;
    mix.layoutCorrection = false;
    // The order must stay ascending: the first generator's wraps have to be in the list before a
    // synced generator renders the same frames.
    for (int g = 0; g < G; ++g)
    {
        // A bypassed generator is not rendered at all, so its record stays as it was instead of
        // running on unheard.
        if (state.bypass[g])
            continue;
        MinBlepGeneratorState& r = state.generators[g];
        // Generator 1 alone fills the sync list; bypassed, it leaves the list empty.
        MinBlepGeneratorState::render(r, scratch, frames, &sync);
        // state.gain[g] is the value before modulation; renderOffset goes along so that the stream
        // matches this span's place in the block.
        mix.gain = modulationStream(gainInfos[static_cast<std::size_t>(g)], context, state.gain[g], state.renderOffset);
        mix.pan = modulationStream(panInfos[static_cast<std::size_t>(g)], context, state.pan[g], state.renderOffset);
        // The generators share one scratch buffer, so each must be mixed before the next pass
        // overwrites it.
        mixBusInto(mix, mono, out, frames, arena);
    }
    // Still silent means that every generator was bypassed or added nothing; the buffers may hold
    // old samples, so they are zeroed here.
    if (out.isSilent())
    {
        vecClear(frames, outputs[0]);
        vecClear(frames, outputs[1]);
    }
    return frames;
}

} // namespace zeq
