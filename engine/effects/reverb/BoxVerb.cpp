/*
 * Connects the parameters of a room reverb to a BoxVerbNetwork, which does the signal processing.
 * Room size, absorption, crossovers and source placement are kept in the State and copied into the
 * network, while the remaining values live in the network itself. Setters that affect derived data
 * mark which parts of the network have changed. Source values are only stored, because process
 * turns them into positions before it runs the network in place. The network must have been
 * configured by State::prepare, and restartFrom reuses it only if rate and channel counts still
 * match.
 */
#include "engine/effects/reverb/BoxVerb.h"

#include "engine/effects/EffectConventions.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <boost/make_shared.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace zeq
{

namespace
{

using State = BoxVerb::State;
using Net = BoxVerbNetwork;

// These values index both names and ids, and toParameterId counts in the same order. An entry
// added or moved here needs the same change in names.
enum Id : int
{
    RoomWidth, RoomHeight, RoomDepth, DecayTime, AbsorbtionLow, AbsorbtionMid, AbsorbtionHigh, FreqLow, FreqHigh,
    Mix, PreDelay, Diffusion, EarlyGain, LateGain, SourceAzimuth, SourceDistance, SourceElevation, SourceWidth,
    IdCount
};

constexpr const char* names[IdCount] = {
    "RoomWidth", "RoomHeight", "RoomDepth", "DecayTime", "AbsorbtionLow", "AbsorbtionMid", "AbsorbtionHigh",
    "FreqLow", "FreqHigh", "Mix", "PreDelay", "Diffusion", "EarlyGain", "LateGain", "SourceAzimuth",
    "SourceDistance", "SourceElevation", "SourceWidth"};

// Zeros until registerBoxVerbTable has run, which is why the constructor and parameterId trigger
// registration before reading it.
std::array<unsigned, IdCount> ids{};

ParameterDescription<float> logFloat(Id id, const char* display, float def, float lo, float hi, ParameterUnit unit)
{
    ParameterDescription<float> d(String(names[id]), def, {lo, hi}, unit, 7,
                                  boost::make_shared<LogMapper>(ParameterRange<float>{lo, hi}, 0.0));
    // With a null display name the description keeps the one it was constructed with.
    if (display != nullptr)
        d.displayName = String(display);
    return d;
}

ParameterDescription<float> linearFloat(Id id, const char* display, float def, float lo, float hi, ParameterUnit unit)
{
    ParameterDescription<float> d(String(names[id]), def, {lo, hi}, unit, 0);
    if (display != nullptr)
        d.displayName = String(display);
    return d;
}

ParameterDescription<float> roomFloat(Id id, const char* display, float def)
{
    // Room sizes share one logarithmic range of 0.1 to 50, and the formatter adds the metre sign
    // that NoUnit leaves out.
    ParameterDescription<float> d = logFloat(id, display, def, 0.1f, 50.0f, NoUnit);
    d.formatter = [](const ParameterOwner*, float v) { return String("%1 m").argFloat(v, 2, 'f'); };
    return d;
}

void registerBoxVerbTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids[RoomWidth] = r.registerFloat(roomFloat(RoomWidth, "Room Width", 4.0f));
    ids[RoomHeight] = r.registerFloat(roomFloat(RoomHeight, "Room Height", 2.7f));
    ids[RoomDepth] = r.registerFloat(roomFloat(RoomDepth, "Room Depth", 5.0f));
    ids[DecayTime] = r.registerFloat(logFloat(DecayTime, "Decay Time", 1.0f, 0.1f, 10.0f, NoUnit));
    ids[AbsorbtionLow] = r.registerFloat(linearFloat(AbsorbtionLow, nullptr, 0.1f, 0.001f, 0.999f, NoUnit));
    ids[AbsorbtionMid] = r.registerFloat(linearFloat(AbsorbtionMid, nullptr, 0.017f, 0.001f, 0.999f, NoUnit));
    ids[AbsorbtionHigh] = r.registerFloat(linearFloat(AbsorbtionHigh, nullptr, 0.2f, 0.001f, 0.999f, NoUnit));
    ids[FreqLow] = r.registerFloat(logFloat(FreqLow, "Bass Xover", 250.0f, 10.0f, 1000.0f, Hertz));
    ids[FreqHigh] = r.registerFloat(logFloat(FreqHigh, "Hi Xover", 2000.0f, 2000.0f, 20000.0f, Hertz));
    ids[Mix] = r.registerFloat(linearFloat(Mix, nullptr, 1.0f, 0.0f, 1.0f, NormalizedPercent));
    ids[PreDelay] = r.registerFloat(linearFloat(PreDelay, "Pre Delay", 0.0f, 0.0f, 100.0f, Milliseconds));
    ids[Diffusion] = r.registerFloat(linearFloat(Diffusion, nullptr, 1.0f, 0.0f, 1.0f, NormalizedPercent));
    ids[EarlyGain] = r.registerFloat(linearFloat(EarlyGain, nullptr, 1.0f, 0.0f, 1.0f, Gain));
    ids[LateGain] = r.registerFloat(linearFloat(LateGain, nullptr, 1.0f, 0.0f, 1.0f, Gain));
    ids[SourceAzimuth] = r.registerFloat(linearFloat(SourceAzimuth, "Source Azimuth", 0.0f, -180.0f, 180.0f, NoUnit));
    ids[SourceDistance] = r.registerFloat(linearFloat(SourceDistance, "Source Distance", 0.5f, 0.0f, 1.0f, NoUnit));
    ids[SourceElevation] =
        r.registerFloat(linearFloat(SourceElevation, "Source Elevation", 0.5f, 0.0f, 1.0f, NoUnit));
    ids[SourceWidth] = r.registerFloat(linearFloat(SourceWidth, "Source Width", 90.0f, 0.0f, 180.0f, NoUnit));
}

State& st(ElementState& s)
{
    return static_cast<State&>(s);
}

const State& st(const ElementState& s)
{
    return static_cast<const State&>(s);
}

BoxVerb* owner(void* e)
{
    return static_cast<BoxVerb*>(e);
}

enum class Kind
{
    Room,       // the room reaches the network with every update and a new decay announced
    Absorption, // the five absorption values reach the network together
    Source,     // read by every process
};

// Binds a parameter to a field of the State. The field and its kind are template arguments because
// the lambdas capture nothing, and the kind selects at compile time what follows the store.
template <float State::*Field, Kind K> ParameterInfo<float>* stateField(BoxVerb& e, Id id)
{
    return new ParameterInfo<float>(
        e, ids[id], ParameterGetter<float>(&e, [](void*, const ElementState& s) { return st(s).*Field; }),
        ParameterSetter<float>(&e,
                               [](void* element, ElementState& s, float v)
                               {
                                   st(s).*Field = v;
                                   if constexpr (K == Kind::Room)
                                   {
                                       // The copy comes before the announcement, so a listener
                                       // that reads the decay time back finds the new room already
                                       // in the network.
                                       st(s).copyRoom();
                                       owner(element)->emitParameterChanged(ids[DecayTime]);
                                   }
                                   else if constexpr (K == Kind::Absorption)
                                       st(s).copyAbsorption();
                               }));
}

// Binds a parameter to a field of the network itself, with no second copy in the State. Changes
// names the derived parts to mark; 0, as for Diffusion, means that storing the value is all the
// setter does.
template <float Net::*Field, std::uint32_t Changes> ParameterInfo<float>* netField(BoxVerb& e, Id id)
{
    return new ParameterInfo<float>(
        e, ids[id], ParameterGetter<float>(&e, [](void*, const ElementState& s) { return st(s).network.*Field; }),
        ParameterSetter<float>(&e,
                               [](void*, ElementState& s, float v)
                               {
                                   st(s).network.*Field = v;
                                   if constexpr (Changes != 0)
                                       st(s).network.mark(Changes);
                               }));
}

} // namespace

ZEQ_PARAMETER_TABLE(BoxVerb, &registerBoxVerbTable);

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype only supplies values, so its network isn't configured. The negated comparison
    // also turns away a NaN rate.
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    const unsigned channels = getBusChannelCount(0);
    // Input and output counts are both the bus width, as process works in place on one set of
    // buffers. restartFrom tests for the same equality.
    network.reconfigure(getSampleRate(), blockSize, channels, channels);
    // Has to follow the configuration, since the loop inside runs over the network's input count.
    placeSources();
}

void State::reset()
{
    network.reset();
}

State::State(const State& other, ScratchArena& arena)
    : ProcessingElementState(other), network(other.network, &arena), roomWidth(other.roomWidth),
      roomHeight(other.roomHeight), roomDepth(other.roomDepth), sourceAzimuth(other.sourceAzimuth),
      sourceDistance(other.sourceDistance), sourceElevation(other.sourceElevation), sourceWidth(other.sourceWidth),
      lowCrossover(other.lowCrossover), highCrossover(other.highCrossover), lowAbsorption(other.lowAbsorption),
      midAbsorption(other.midAbsorption), highAbsorption(other.highAbsorption)
{
}

// The arena is used twice: for the state object and, through the constructor, for the copied
// network. That constructor lists its members by hand, so a new field must be added there and in
// restartFrom, or clones would miss its value.
ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, arena);
}

bool State::restartable() const
{
    // Exact type only, because restartFrom copies just the fields known here.
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    const unsigned channels = getBusChannelCount(0);
    // All conditions are tested before anything is written, so after a false return the state is
    // unchanged and can still be prepared in full.
    if (element == nullptr || !network.isPrepared() || network.sampleRate != getSampleRate() ||
        network.inputCount() != channels || network.outputCount() != channels)
        return false;
    const auto& from = static_cast<const State&>(prototype);
    restartValuesFrom(from);
    roomWidth = from.roomWidth;
    roomHeight = from.roomHeight;
    roomDepth = from.roomDepth;
    sourceAzimuth = from.sourceAzimuth;
    sourceDistance = from.sourceDistance;
    sourceElevation = from.sourceElevation;
    sourceWidth = from.sourceWidth;
    lowCrossover = from.lowCrossover;
    highCrossover = from.highCrossover;
    lowAbsorption = from.lowAbsorption;
    midAbsorption = from.midAbsorption;
    highAbsorption = from.highAbsorption;
    network.restartFrom(from.network);
    // Runs last, so that the positions come from the source values copied above and end up in the
    // restarted network.
    placeSources();
    return true;
}

void State::placeSources()
{
    // Called from prepare, from restartFrom and at the start of each process, which is why the
    // setters of the source values have no need to notify the network.
    for (unsigned i = 0; i < network.inputCount(); ++i)
    {
        const BoxVerbNetwork::Position p =
            BoxVerb::sourcePosition(i, sourceAzimuth, sourceDistance, sourceElevation, sourceWidth);
        network.setSourcePosition(i, p.x, p.y, p.z);
    }
}

void State::copyAbsorption()
{
    // All five values are sent even if only one changed, so the network never holds a mixture of
    // old and new settings. The marks cover the two parts that depend on them.
    network.lowCrossover = lowCrossover;
    network.highCrossover = highCrossover;
    network.lowAbsorption = lowAbsorption;
    network.midAbsorption = midAbsorption;
    network.highAbsorption = highAbsorption;
    network.mark(Net::ChangeDecayFilters | Net::ChangeInputMatrix);
}

void State::copyRoom()
{
    network.roomWidth = roomWidth;
    network.roomHeight = roomHeight;
    network.roomDepth = roomDepth;
    // The dimensions count as affecting everything derived, so a room change is the most expensive
    // update here.
    network.mark(Net::ChangeAll);
}

BoxVerbNetwork::Position BoxVerb::sourcePosition(unsigned i, float azimuth, float distance, float elevation,
                                                 float width) noexcept
{
    // Even inputs go to the negative side and odd ones to the positive, so inputs 0 and 2 share a
    // place.
    const double side = (i & 1u) != 0 ? 1.0 : -1.0;
    // The factor is pi / 360. With azimuth 0, width 90 and distance 0.5, input 0 gets -45 *
    // 0.0087266 = -0.3927 radians, which puts it at x = -0.191 and z = 0.462. Elevation is passed
    // through as the height.
    const auto theta = static_cast<float>((side * width * 0.5 + azimuth) * 0.008726646259971648);
    return {std::sin(theta) * distance, elevation, std::cos(theta) * distance};
}

unsigned BoxVerb::parameterId(const char* name)
{
    // Makes sure the ids are filled before the search. Names must match exactly, case included,
    // and an unknown one gives 0.
    registerParameterTables();
    for (int i = 0; i < IdCount; ++i)
        if (std::strcmp(names[i], name) == 0)
            return ids[static_cast<std::size_t>(i)];
    return 0;
}

BoxVerb::BoxVerb(const String& name) : BasicProcessingElement(String("BoxVerb"), name)
{
    // Must come before the first use of ids below; otherwise the parameters would be bound to
    // zeros.
    registerParameterTables();
    setStates(new State(this), new State(this));
    // Decay time touches the same two parts as the absorption values do in copyAbsorption.
    constexpr std::uint32_t decay = Net::ChangeDecayFilters | Net::ChangeInputMatrix;
    // Written out rather than built with netField because of the unit: the parameter is in
    // milliseconds and the network holds a thousandth of it, so 20 is stored as 0.02 and
    // multiplied back by the getter.
    auto* pre = new ParameterInfo<float>(
        *this, ids[PreDelay],
        ParameterGetter<float>(this, [](void*, const ElementState& s) { return st(s).network.preDelay * 1000.0f; }),
        ParameterSetter<float>(this,
                               [](void*, ElementState& s, float v)
                               {
                                   st(s).network.preDelay = v * 0.001f;
                                   st(s).network.mark(Net::ChangeEarlyTaps);
                               }));
    // Room and Absorption entries reach the network through the State's copy methods, netField
    // entries write to it directly, and Source entries wait for the next process. Mix marks three
    // parts, the widest set among the netField entries.
    std::vector<ParameterInfo<float>*> floats{
        stateField<&State::roomWidth, Kind::Room>(*this, RoomWidth),
        stateField<&State::roomHeight, Kind::Room>(*this, RoomHeight),
        stateField<&State::roomDepth, Kind::Room>(*this, RoomDepth),
        netField<&Net::decayTime, decay>(*this, DecayTime),
        stateField<&State::lowAbsorption, Kind::Absorption>(*this, AbsorbtionLow),
        stateField<&State::midAbsorption, Kind::Absorption>(*this, AbsorbtionMid),
        stateField<&State::highAbsorption, Kind::Absorption>(*this, AbsorbtionHigh),
        stateField<&State::lowCrossover, Kind::Absorption>(*this, FreqLow),
        stateField<&State::highCrossover, Kind::Absorption>(*this, FreqHigh),
        netField<&Net::mix, Net::ChangeEarlyTaps | Net::ChangeInputMatrix | Net::ChangeOutputMatrix>(*this, Mix),
        pre,
        netField<&Net::diffusion, 0>(*this, Diffusion),
        netField<&Net::earlyGain, Net::ChangeEarlyTaps>(*this, EarlyGain),
        netField<&Net::lateGain, Net::ChangeOutputMatrix>(*this, LateGain),
        stateField<&State::sourceAzimuth, Kind::Source>(*this, SourceAzimuth),
        stateField<&State::sourceDistance, Kind::Source>(*this, SourceDistance),
        stateField<&State::sourceElevation, Kind::Source>(*this, SourceElevation),
        stateField<&State::sourceWidth, Kind::Source>(*this, SourceWidth),
    };
    registerParameters(String("BoxVerb"), &floats, nullptr, nullptr, nullptr);
}

BoxVerb::~BoxVerb()
{
    emitDestroyed();
}

unsigned BoxVerb::toParameterId(unsigned index) const
{
    // Generic indices count in the order of Id, the order in which ids is laid out.
    return mapGenericAlias(index, static_cast<std::size_t>(IdCount), [](std::size_t k) { return ids[k]; });
}

std::int32_t BoxVerb::getTailLength()
{
    // A fixed value that no parameter influences, so no setter here has to invalidate the tail.
    return -1;
}

void BoxVerb::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    // Done for every block, so a moved source is heard from the next block on without any change
    // mark. It must precede the network's run, which would otherwise use the positions of the
    // block before.
    s.placeSources();
    s.network.process(context.getRenderArena(), channels, getChannelCount(), frames);
}

} // namespace zeq
