/*
 * Connects a granular network to the element's parameters, state handling and render call. Setters
 * write a value into the state and have the network reapply its parameters, while process hands
 * the block to the network together with render memory. Most values live only in the network; the
 * tuning values are also kept in the state, because coarse and fine are merged into one figure in
 * cents. The network gets its memory in State::prepare, which leaves the prototype without any,
 * and restartFrom reuses that memory only while the sample rate, block size and channel count
 * still match.
 */
#include "engine/effects/pitch/Granulizer.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// These hold 0 until the table is registered. Code outside the registration reads them through the
// static id functions, which register first.
unsigned coarseTuneParameterId = 0;
unsigned fineTuneParameterId = 0;
unsigned detuneSpreadParameterId = 0;
unsigned delayParameterId = 0;
unsigned delaySpreadParameterId = 0;
unsigned periodParameterId = 0;
unsigned jitterParameterId = 0;
unsigned densityParameterId = 0;
unsigned mixParameterId = 0;
unsigned feedbackParameterId = 0;
unsigned directionParameterId = 0;
unsigned densityCompensationParameterId = 0;

// Indexed by the Direction value, so the order must follow the numbers the network uses.
const char* const directionTexts[4] = {"Forward", "Backward", "Alternate", "Random"};

// Builds a linear row; a null display leaves the display name as the description sets it.
ParameterDescription<float> floatRow(const char* name, float value, float low, float high, ParameterUnit unit,
                                     const char* display)
{
    ParameterDescription<float> d(String(name), value, {low, high}, unit);
    if (display != nullptr)
        d.displayName = String(display);
    return d;
}

// Like floatRow but with a logarithmic mapping. The offset matters for a range that starts at 0,
// where a logarithm has no value: Delay passes 0.001, while Period and Density start above 0 and
// pass 0.
ParameterDescription<float> logRow(const char* name, float value, float low, float high, ParameterUnit unit,
                                   double offset, const char* display)
{
    ParameterDescription<float> d(String(name), value, {low, high}, unit, 7,
                                  boost::make_shared<LogMapper>(ParameterRange<float>{low, high}, offset));
    if (display != nullptr)
        d.displayName = String(display);
    return d;
}

void registerGranulizerTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    coarseTuneParameterId =
        registry.registerInt(ParameterDescription<int>(String("CoarseTune"), 0, ParameterRange<int>{-12, 12}, Semitones));
    fineTuneParameterId = registry.registerFloat(floatRow("FineTune", 0.0f, -100.0f, 100.0f, Cents, nullptr));
    detuneSpreadParameterId =
        registry.registerFloat(floatRow("DetuneSpread", 0.0f, 0.0f, 100.0f, Cents, "Detune Spread"));
    // The upper ends of Delay, DelaySpread, Period and Density reappear in Granulizer::limits,
    // from which the network is prepared, so raise them in both places.
    delayParameterId = registry.registerFloat(logRow("Delay", 0.001f, 0.0f, 2.0f, Seconds, 0.001, "Delay"));
    delaySpreadParameterId =
        registry.registerFloat(floatRow("DelaySpread", 0.001f, 0.0f, 0.005f, Seconds, "Delay Spread"));
    periodParameterId = registry.registerFloat(logRow("Period", 0.05f, 0.01f, 2.0f, Seconds, 0.0, "Period"));
    jitterParameterId = registry.registerFloat(floatRow("Jitter", 0.0f, 0.0f, 1.0f, NormalizedPercent, "Jitter"));
    densityParameterId = registry.registerFloat(logRow("Density", 1.0f, 1.0f, 10.0f, NoUnit, 0.0, nullptr));
    mixParameterId = registry.registerFloat(floatRow("Mix", 1.0f, 0.0f, 1.0f, NormalizedPercent, "Mix"));
    feedbackParameterId = registry.registerFloat(floatRow("Feedback", 0.0f, 0.0f, 1.0f, NormalizedPercent, nullptr));
    ParameterDescription<int> direction(String("Direction"), 0, ParameterRange<int>{0, 3});
    // The range test guards the array index; any other value is shown as a plain number.
    direction.formatter = [](const ParameterOwner*, int v)
    { return v >= 0 && v <= 3 ? String(directionTexts[v]) : String::number(v); };
    directionParameterId = registry.registerInt(direction);
    ParameterDescription<float> compensation =
        floatRow("DensityCompensation", 0.5f, 0.0f, 1.0f, NormalizedPercent, "Density Compensation");
    compensation.descriptionText = String("Determines the compromise between DC and white noise density gain "
                                          "compensation. 0% = DC, 100% = white noise");
    densityCompensationParameterId = registry.registerFloat(compensation);
}

using State = Granulizer::State;
using Network = GranulizerNetwork;

Network& networkOf(ElementState& s)
{
    return static_cast<State&>(s).network;
}

// Reads one network field chosen at compile time, so a single template serves every parameter
// stored directly in the network. The element pointer is there only to fit the getter's signature.
template <typename T, T Network::*Field> T get(void*, const ElementState& s)
{
    return static_cast<const State&>(s).network.*Field;
}

// Every change reapplies all parameters (and restarts the delay glide from where it is).
template <typename T, T Network::*Field> void set(void* element, ElementState& s, T value)
{
    // The value must be stored before applyParameters, which works from the network's fields. The
    // tail is invalidated whichever field changed, since delay, period and feedback all enter
    // getTailLength.
    networkOf(s).*Field = value;
    networkOf(s).applyParameters();
    static_cast<Granulizer*>(element)->invalidateTail();
}

// Merges both tuning values into cents: a coarse tune of 3 and a fine tune of -25 give 275. Each
// setter stores its own value first, so the other one is kept. The tail length does not depend on
// tuning and is left alone.
void retune(State& s)
{
    s.network.tuneCents = static_cast<float>(s.coarseTune) * 100.0f + s.fineTune;
    s.network.applyParameters();
}

int getCoarse(void*, const ElementState& s) { return static_cast<const State&>(s).coarseTune; }
void setCoarse(void*, ElementState& s, int value)
{
    static_cast<State&>(s).coarseTune = value;
    retune(static_cast<State&>(s));
}

float getFine(void*, const ElementState& s) { return static_cast<const State&>(s).fineTune; }
void setFine(void*, ElementState& s, float value)
{
    static_cast<State&>(s).fineTune = value;
    retune(static_cast<State&>(s));
}

float getDetuneSpread(void*, const ElementState& s) { return static_cast<const State&>(s).detuneSpread; }
void setDetuneSpread(void*, ElementState& s, float value)
{
    // Kept twice: the state's copy is what the getter returns, the network's copy is what
    // applyParameters can see. Both must be written together.
    static_cast<State&>(s).detuneSpread = value;
    networkOf(s).detuneSpread = value;
    networkOf(s).applyParameters();
}

} // namespace

ZEQ_PARAMETER_TABLE(Granulizer, &registerGranulizerTable);

// ----- state -------------------------------------------------------------------------------------------

ElementState* State::clone(ScratchArena& storage) const
{
    // The network is copied along with the values; the null test covers an arena that could not
    // supply the memory.
    auto* copy = new (storage) State(*this);
    if (copy != nullptr)
        copy->arena = &storage; // its history and grains are made there when it is prepared
    return copy;
}

GranulizerNetwork::Limits Granulizer::limits() noexcept
{
    // The largest values the network must have room for. The ratios are 2^(-13/12) and 2^(13/12),
    // about 0.472 and 2.119: 12 semitones of coarse tune plus 100 cents of fine tune make 13
    // semitones.
    GranulizerNetwork::Limits l;
    l.maxDelay = 2.0f;
    l.maxDelaySpread = 0.005f;
    l.maxPeriod = 2.0f;
    l.maxDensity = 10.0f;
    l.minRatio = std::exp2(-1.0833334f);
    l.maxRatio = std::exp2(1.0833334f);
    return l;
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // Two minutes of history per channel: the prototype, which never renders, holds none.
    if (element == nullptr || element->getPrototypeState() == this)
        return;
    const std::uint32_t channels = static_cast<const Granulizer*>(element)->getChannelCount();
    // A block size below 1 is raised to 1, which also keeps a negative one from becoming a huge
    // unsigned number. The arena is the one that clone stored.
    network.prepare(sampleRate, static_cast<std::uint32_t>(std::max(blockSize, 1)), Granulizer::limits(), channels,
                    arena);
}

void State::reset()
{
    network.reset();
}

bool State::restartable() const
{
    // Compares exact types, since restartFrom copies only the fields known here.
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    // Without a prepared network there are no buffers to reuse. This holds for the prototype as
    // well, because prepare returns before reaching its network.
    if (element == nullptr || !network.prepared)
        return false;
    const auto& owner = *static_cast<const Granulizer*>(element);
    // The network was prepared for exactly these three figures, so a difference in one of them
    // rules out reuse. The block size gets the same minimum of 1 as in prepare; otherwise a size
    // of 0 would never match. Nothing has been changed yet when this returns false.
    if (network.sampleRate != owner.getSampleRate() ||
        network.blockSize != static_cast<std::uint32_t>(std::max(owner.getBlockSize(), 1)) ||
        network.channels.size() != owner.getChannelCount())
        return false;
    const auto& from = static_cast<const State&>(prototype);
    // The tuning fields lie outside the network and are copied by hand; a new field in State needs
    // a line here too, or it would keep its old value after a restart.
    restartValuesFrom(from);
    coarseTune = from.coarseTune;
    fineTune = from.fineTune;
    detuneSpread = from.detuneSpread;
    network.restartFrom(from.network);
    return true;
}

// ----- element -----------------------------------------------------------------------------------------

#define ZEQ_GRANULIZER_ID(function, variable)                                                                \
    unsigned Granulizer::function()                                                                          \
    {                                                                                                        \
        registerParameterTables();                                                                           \
        return variable;                                                                                     \
    }

// Each expansion defines one static accessor that registers the tables before returning the id, so
// an id can be asked for before any Granulizer exists.
ZEQ_GRANULIZER_ID(coarseTuneId, coarseTuneParameterId)
ZEQ_GRANULIZER_ID(fineTuneId, fineTuneParameterId)
ZEQ_GRANULIZER_ID(detuneSpreadId, detuneSpreadParameterId)
ZEQ_GRANULIZER_ID(delayId, delayParameterId)
ZEQ_GRANULIZER_ID(delaySpreadId, delaySpreadParameterId)
ZEQ_GRANULIZER_ID(periodId, periodParameterId)
ZEQ_GRANULIZER_ID(jitterId, jitterParameterId)
ZEQ_GRANULIZER_ID(densityId, densityParameterId)
ZEQ_GRANULIZER_ID(mixId, mixParameterId)
ZEQ_GRANULIZER_ID(feedbackId, feedbackParameterId)
ZEQ_GRANULIZER_ID(directionId, directionParameterId)
ZEQ_GRANULIZER_ID(densityCompensationId, densityCompensationParameterId)

#undef ZEQ_GRANULIZER_ID

Granulizer::Granulizer(const String& name) : BasicProcessingElement(String("Granulizer"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("Granulizer"));
    using F = ParameterInfo<float>;
    using I = ParameterInfo<int>;
    using N = GranulizerNetwork;
    // Binds a getter and a setter to this element. The pointer reaches them as void*, and set
    // casts it back to Granulizer, so it has to be this very type.
    auto row = [this](unsigned id, auto getter, auto setter)
    { return new F(*this, id, ParameterGetter<float>(this, getter), ParameterSetter<float>(this, setter)); };
    // The id functions register the tables on first use, so the constructor needs no separate call
    // for that.
    std::vector<ParameterInfo<float>*> floats{
        row(fineTuneId(), &getFine, &setFine),
        row(detuneSpreadId(), &getDetuneSpread, &setDetuneSpread),
        row(delayId(), &get<float, &N::delay>, &set<float, &N::delay>),
        row(delaySpreadId(), &get<float, &N::delaySpread>, &set<float, &N::delaySpread>),
        row(periodId(), &get<float, &N::period>, &set<float, &N::period>),
        row(jitterId(), &get<float, &N::jitter>, &set<float, &N::jitter>),
        row(densityId(), &get<float, &N::density>, &set<float, &N::density>),
        row(mixId(), &get<float, &N::mix>, &set<float, &N::mix>),
        row(feedbackId(), &get<float, &N::feedback>, &set<float, &N::feedback>),
        row(densityCompensationId(), &get<float, &N::densityCompensation>, &set<float, &N::densityCompensation>),
    };
    // Direction is a std::int32_t in the network but an int parameter; the binding relies on the
    // two being the same type.
    std::vector<ParameterInfo<int>*> ints{
        new I(*this, coarseTuneId(), ParameterGetter<int>(this, &getCoarse), ParameterSetter<int>(this, &setCoarse)),
        new I(*this, directionId(), ParameterGetter<int>(this, &get<std::int32_t, &N::direction>),
              ParameterSetter<int>(this, &set<std::int32_t, &N::direction>)),
    };
    registerParameters(String("Granulizer"), &floats, nullptr, &ints, nullptr);
    // This order belongs to the generic indices and is independent of the lists above: Direction,
    // for example, comes before Feedback. Reordering it would change what toParameterId returns.
    aliases = {coarseTuneId(), fineTuneId(), detuneSpreadId(), delayId(),   delaySpreadId(), periodId(),
               jitterId(),     densityId(),  mixId(),          directionId(), feedbackId(),  densityCompensationId()};
}

Granulizer::~Granulizer()
{
    emitDestroyed();
}

unsigned Granulizer::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

// Estimates in samples how long output continues after the input ends, from the shared state's
// current values. It returns -1 when no finite length fits and 0 when there is no state.
std::int32_t Granulizer::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    if (s == nullptr)
        return 0;
    const GranulizerNetwork& n = s->network;
    // Full feedback never decays, and its logarithm of 0 would be a divisor below.
    if (n.feedback == 1.0f)
        return -1;
    // Solves feedback^n = 10^-4.5, a drop of 90 dB. A feedback of 0.5 needs about 14.95 repeats;
    // with a delay of 0.1 s and a period of 0.05 s the tail is 15.95 x 0.1 + 0.1, about 1.695 s.
    // No feedback leaves one delay plus two periods.
    const double repeats = n.feedback > 0.0f ? -4.5 / std::log10(static_cast<double>(n.feedback)) : 0.0;
    const double tail = std::trunc(((repeats + 1.0) * n.delay + 2.0 * n.period) * s->getSampleRate());
    // Written as a negation so that a result that is not a number also ends here. From 2^31
    // upwards the conversion to 32 bits would be undefined.
    if (!(tail < 2147483648.0))
        return -1;
    return tail > 0.0 ? static_cast<std::int32_t>(tail) : 0;
}

void Granulizer::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                         bool&)
{
    // An empty call returns before the network is touched, so its state does not advance.
    if (channels == nullptr || frames == 0)
        return;
    ScratchArena& arena = context.getRenderArena();
    // Set before the network takes memory from the arena and held until it is done, so that memory
    // serves this block only.
    ScopedArenaMark mark(arena);
    static_cast<State&>(state).network.process(arena, channels, frames, getChannelCount());
}

} // namespace zeq
