/*
 * Connects the reverb's parameters to the CorvaneNetwork held in each state and hands that network
 * the audio. Registration fills ids with the registry's numbers, and the constructor binds each id
 * to a getter and a setter on one network value. A setter writes its value and may leave mark bits
 * on the network for what has to be worked out again; setters of values that enter getTailLength
 * also invalidate the tail. The tables must therefore be registered before an id is read, and a
 * state has to be prepared before process runs its network.
 */
#include "engine/effects/reverb/Corvane.h"

#include "engine/effects/EffectConventions.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace zeq
{

namespace
{

using State = Corvane::State;
using Net = CorvaneNetwork;

// The values index both names and ids, so a new entry goes before IdCount and its name goes at the
// same position in names.
enum Id : int
{
    ModDepth, ModRate, Diffusion, DiffusionStart, Width, RoomSize, DecayTime, DecayLow, DecayHigh, FreqLow, FreqHigh,
    Shape, Mix, Quality, Mode, Freeze, HiCut, LowCut, Rolloff, DiffusionOnOff, ClearOnChange, PreDelay, MixMode,
    IdCount
};

// Kept in the order of Id. A missing entry would still compile but leave a null pointer at the
// end, which parameterId would hand to strcmp.
constexpr const char* names[IdCount] = {
    "ModDepth", "ModRate", "Diffusion", "DiffusionStart", "Width", "RoomSize", "DecayTime", "DecayLow",
    "DecayHigh", "FreqLow", "FreqHigh", "Shape", "Mix", "Quality", "Mode", "Freeze", "HiCut", "LowCut",
    "Rolloff", "DiffusionOnOff", "ClearOnChange", "PreDelay", "MixMode"};

// Zero until registerCorvaneTable has run; afterwards each slot holds the registry id of the
// parameter with that Id.
std::array<unsigned, IdCount> ids{};

// Position in this list is the local index that toParameterId resolves, so reordering it changes
// which parameter an index reaches. ClearOnChange and MixMode have no position here and cannot be
// reached that way.
constexpr Id localOrder[] = {RoomSize, Shape, Quality, DecayTime, DecayLow, FreqLow, HiCut, DecayHigh, FreqHigh,
                             LowCut, Freeze, ModDepth, ModRate, Mode, DiffusionOnOff, Diffusion, DiffusionStart,
                             Rolloff, Mix, Width, PreDelay};

// The mapper gets the same limits as the description. Each range passed in starts above zero, as a
// logarithmic scale needs; values that may be 0, such as PreDelay, use linearFloat. A null display
// leaves displayName as the constructor set it.
ParameterDescription<float> logFloat(Id id, const char* display, float def, float lo, float hi, ParameterUnit unit)
{
    ParameterDescription<float> d(String(names[id]), def, {lo, hi}, unit, 7,
                                  boost::make_shared<LogMapper>(ParameterRange<float>{lo, hi}, 0.0));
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

String timesText(float v)
{
    return String("x %1").argFloat(v, 2, 'f');
}

// Reads back what timesText writes and also a bare number: "x 2" loses its first two characters
// and becomes "2". The space is part of the prefix, so "x2" reaches toFloat whole. On failure out
// stays untouched, and no range is applied here.
bool parseTimes(const String& text, float& out)
{
    std::string s = text.toStdString();
    if (s.size() >= 2 && s[0] == 'x' && s[1] == ' ')
        s = s.substr(2);
    bool ok = false;
    const float v = String(s).toFloat(&ok);
    if (!ok)
        return false;
    out = v;
    return true;
}

void setTimesText(ParameterDescription<float>& d)
{
    d.formatter = [](const ParameterOwner*, float v) { return timesText(v); };
    d.parser = [](const ParameterOwner*, const String& t, float& v) { return parseTimes(t, v); };
}

// Gives the decay text its scale. An owner that is no Element, or a size that is zero, negative or
// NaN, yields 20, the RoomSize default, so the result is always positive and the decay parser can
// divide by it.
float roomSizeOf(const ParameterOwner* owner)
{
    const auto* e = dynamic_cast<const Element*>(owner);
    if (e == nullptr)
        return 20.0f;
    const float r = e->getFloatParameter(ids[RoomSize]);
    return r > 0.0f ? r : 20.0f;
}

ParameterDescription<int> namedInt(Id id, const char* display, int def, int lo, int hi,
                                   std::initializer_list<const char*> texts)
{
    ParameterDescription<int> d(String(names[id]), def, ParameterRange<int>{lo, hi}, NoUnit, namedListStyle);
    if (display != nullptr)
        d.displayName = String(display);
    std::vector<String> list;
    for (const char* t : texts)
        list.emplace_back(t);
    // The list is captured by value because texts ends with the call while the formatter lives on.
    // Texts count from lo: Quality runs from 2 to 4, so 3 gives index 1, "Medium". A value outside
    // the list is shown as a plain number.
    d.formatter = [list, lo](const ParameterOwner*, int v)
    {
        const int k = v - lo;
        return k >= 0 && k < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(k)] : String::number(v);
    };
    return d;
}

ParameterDescription<bool> boolean(Id id, const char* display, const char* help, bool def)
{
    ParameterDescription<bool> d(String(names[id]), def);
    if (display != nullptr)
        d.displayName = String(display);
    if (help != nullptr)
        d.descriptionText = String(help);
    return d;
}

void registerCorvaneTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids[ModDepth] = r.registerFloat(linearFloat(ModDepth, "Modulation", 4.0f, 0.0f, 20.0f, Cents));
    ParameterDescription<float> rate = logFloat(ModRate, "Mod. Rate", 1.0f, 0.25f, 4.0f, NoUnit);
    setTimesText(rate);
    ids[ModRate] = r.registerFloat(rate);
    ids[Diffusion] = r.registerFloat(linearFloat(Diffusion, nullptr, 0.618f, 0.0f, 1.0f, NormalizedPercent));
    ids[DiffusionStart] = r.registerFloat(linearFloat(DiffusionStart, "Diffusion start", 5.0f, 1.0f, 10.0f, Milliseconds));
    ids[Width] = r.registerFloat(linearFloat(Width, nullptr, 1.0f, 0.0f, 1.0f, NormalizedPercent));
    ParameterDescription<float> room = logFloat(RoomSize, "Room Size", 20.0f, 4.0f, 50.0f, NoUnit);
    room.formatter = [](const ParameterOwner*, float v) { return String("%1 m").argFloat(v, 2, 'f'); };
    ids[RoomSize] = r.registerFloat(room);
    ParameterDescription<float> decay = logFloat(DecayTime, "Decay Time", 1.0f, 0.1f, 10.0f, NoUnit);
    // The parameter is a factor and the text shows seconds, scaled by the room: factor 1 reads as
    // 2 s at 20 m and as 5 s at 50 m. ids[RoomSize] is read when the text is made, not at
    // registration.
    decay.formatter = [](const ParameterOwner* owner, float v)
    { return String("%1 s").argFloat(roomSizeOf(owner) * v * 0.1f, 2, 'f'); };
    decay.parser = [](const ParameterOwner* owner, const String& text, float& v)
    {
        std::string s = text.toStdString();
        // The unit is cut only when it ends the text; anything after it leaves the string whole
        // for toFloat.
        const std::size_t unit = s.find(" s");
        if (unit != std::string::npos && unit + 2 == s.size())
            s = s.substr(0, unit);
        bool ok = false;
        const float seconds = String(s).toFloat(&ok);
        // NaN has to be refused here, since std::clamp would pass it through to the parameter.
        if (!ok || std::isnan(seconds))
            return false;
        v = std::clamp(seconds * 10.0f / roomSizeOf(owner), 0.1f, 10.0f);
        return true;
    };
    ids[DecayTime] = r.registerFloat(decay);
    ParameterDescription<float> low = logFloat(DecayLow, "Bass Decay", 1.0f, 0.1f, 10.0f, NoUnit);
    setTimesText(low);
    ids[DecayLow] = r.registerFloat(low);
    ParameterDescription<float> high = logFloat(DecayHigh, "Hi Decay", 1.0f, 0.1f, 10.0f, NoUnit);
    setTimesText(high);
    ids[DecayHigh] = r.registerFloat(high);
    ids[FreqLow] = r.registerFloat(logFloat(FreqLow, "Bass Xover", 250.0f, 10.0f, 1000.0f, Hertz));
    ids[FreqHigh] = r.registerFloat(logFloat(FreqHigh, "Hi Xover", 12000.0f, 2000.0f, 20000.0f, Hertz));
    ids[Shape] = r.registerFloat(linearFloat(Shape, nullptr, 0.0f, 0.0f, 1.0f, NormalizedPercent));
    ids[Mix] = r.registerFloat(linearFloat(Mix, nullptr, 0.5f, 0.0f, 1.0f, NormalizedPercent));
    ids[Quality] = r.registerInt(namedInt(Quality, "Density", 3, 2, 4, {"Low", "Medium", "High"}));
    ids[Mode] = r.registerInt(namedInt(Mode, nullptr, 1, 0, 2, {"Lo-Fi", "Dark", "Bright"}));
    ParameterDescription<bool> freeze = boolean(Freeze, nullptr, nullptr, false);
    // The bit operators promote to int, so the result is cast back to the width of flags.
    freeze.flags = static_cast<std::uint8_t>(freeze.flags & ~Saved);
    ids[Freeze] = r.registerBool(freeze);
    ids[HiCut] = r.registerBool(boolean(HiCut, "Decay Hi-Cut",
                                        "change High frequency decay filter to a -6dB/octave lowpass filter instead of a shelf",
                                        false));
    ids[LowCut] = r.registerBool(boolean(LowCut, "Decay Low-Cut",
                                         "change Low frequency decay filter to a 6dB/octave highpass filter instead of a shelf",
                                         false));
    ids[Rolloff] = r.registerFloat(logFloat(Rolloff, "Rolloff", 20000.0f, 2000.0f, 20000.0f, Hertz));
    ids[DiffusionOnOff] = r.registerBool(boolean(DiffusionOnOff, "Diffusion On/Off", "Enable diffusion", false));
    ParameterDescription<bool> clear = boolean(ClearOnChange, nullptr, nullptr, true);
    clear.flags = static_cast<std::uint8_t>((clear.flags & ~Saved) | Undocumented);
    ids[ClearOnChange] = r.registerBool(clear);
    ids[PreDelay] = r.registerFloat(linearFloat(PreDelay, "Pre Delay", 0.0f, 0.0f, 100.0f, Milliseconds));
    ids[MixMode] = r.registerInt(namedInt(MixMode, nullptr, 1, 0, 1, {"Linear", "EqualPower"}));
}

// The cast is unchecked: it relies on the element's states being Corvane::State, which the
// constructor's setStates call and State::clone provide.
Net& net(ElementState& s)
{
    return static_cast<State&>(s).network;
}

const Net& net(const ElementState& s)
{
    return static_cast<const State&>(s).network;
}

// Valid only if the pointer was a Corvane* when it became void*, which is why the setters are
// built with &e or this and not with a base pointer.
Corvane* owner(void* e)
{
    return static_cast<Corvane*>(e);
}

// A float field of the network with the marks its setter leaves and whether the tail changes.
template <float Net::*Field, std::uint32_t Marks, bool Tail>
ParameterInfo<float>* floatField(Corvane& e, unsigned id)
{
    // Field, Marks and Tail are template arguments, so the lambdas capture nothing; the element
    // reaches the setter through its void* argument. A field passed with Marks of 0, such as mix,
    // is written without calling mark.
    return new ParameterInfo<float>(
        e, id, ParameterGetter<float>(&e, [](void*, const ElementState& s) { return net(s).*Field; }),
        ParameterSetter<float>(&e,
                               [](void* element, ElementState& s, float v)
                               {
                                   net(s).*Field = v;
                                   if constexpr (Marks != 0)
                                       net(s).mark(Marks);
                                   if constexpr (Tail)
                                       owner(element)->invalidateTail();
                               }));
}

template <bool Net::*Field, std::uint32_t Marks, bool Tail> ParameterInfo<bool>* boolField(Corvane& e, unsigned id)
{
    return new ParameterInfo<bool>(
        e, id, ParameterGetter<bool>(&e, [](void*, const ElementState& s) { return net(s).*Field; }),
        ParameterSetter<bool>(&e,
                              [](void* element, ElementState& s, bool v)
                              {
                                  net(s).*Field = v;
                                  if constexpr (Marks != 0)
                                      net(s).mark(Marks);
                                  if constexpr (Tail)
                                      owner(element)->invalidateTail();
                              }));
}

template <int Net::*Field, std::uint32_t Marks> ParameterInfo<int>* intField(Corvane& e, unsigned id)
{
    // There is no Tail switch as in the float and bool versions, because getTailLength reads none
    // of the int fields. One that lengthened the tail would need it.
    return new ParameterInfo<int>(
        e, id, ParameterGetter<int>(&e, [](void*, const ElementState& s) { return net(s).*Field; }),
        ParameterSetter<int>(&e,
                             [](void*, ElementState& s, int v)
                             {
                                 net(s).*Field = v;
                                 if constexpr (Marks != 0)
                                     net(s).mark(Marks);
                             }));
}

} // namespace

ZEQ_PARAMETER_TABLE(Corvane, &registerCorvaneTable);

// ----- state -------------------------------------------------------------------------------------------

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype state stops here, so its network is never prepared and only carries values.
    // The negated comparison also turns away a NaN rate.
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
    // An exact type match, so a class derived from State answers false: restartFrom below knows
    // nothing of members such a class adds.
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    // The network goes first because it can refuse, given this state's rate, block size and
    // channel count. On false the parameter values have not been taken over from the prototype.
    if (element == nullptr ||
        !network.restartFrom(from.network, getSampleRate(), getBlockSize(), getBusChannelCount(0)))
        return false;
    restartValuesFrom(from);
    return true;
}

// ----- element -----------------------------------------------------------------------------------------

unsigned Corvane::parameterId(const char* name)
{
    // Registration comes before the search because the ids are zero until then. The comparison is
    // case sensitive, name must not be null, and an unknown name returns 0.
    registerParameterTables();
    for (int i = 0; i < IdCount; ++i)
        if (std::strcmp(names[i], name) == 0)
            return ids[static_cast<std::size_t>(i)];
    return 0;
}

Corvane::Corvane(const String& name) : BasicProcessingElement(String("Corvane"), name)
{
    // Must come before the first use of ids below: each ParameterInfo is given the number found
    // there at that moment.
    registerParameterTables();
    setStates(new State(this), new State(this));
    constexpr std::uint32_t modulation = Net::MarkModulation;
    constexpr std::uint32_t decay = Net::MarkDecay;
    auto* room = new ParameterInfo<float>(
        *this, ids[RoomSize], ParameterGetter<float>(this, [](void*, const ElementState& s) { return net(s).roomSize; }),
        ParameterSetter<float>(this,
                               [](void* element, ElementState& s, float v)
                               {
                                   net(s).roomSize = v;
                                   net(s).mark(Net::MarkLengths);
                                   // The decay factor keeps its value, but its text in seconds
                                   // depends on the room, so listeners to DecayTime are told as
                                   // well.
                                   owner(element)->emitParameterChanged(ids[DecayTime]);
                                   owner(element)->invalidateTail();
                               }));
    // The diffuser chains are built again by the next process, in storage reserved at prepare,
    // whatever thread applies the value.
    auto* start = new ParameterInfo<float>(
        *this, ids[DiffusionStart],
        ParameterGetter<float>(this, [](void*, const ElementState& s) { return net(s).diffusionStart.load(std::memory_order_relaxed); }),
        ParameterSetter<float>(this,
                               [](void*, ElementState& s, float v)
                               {
                                   // The field is atomic and so does not fit floatField's plain
                                   // member pointer, hence the written-out pair. Relaxed order
                                   // makes the value itself whole and orders nothing else around
                                   // it.
                                   net(s).diffusionStart.store(v, std::memory_order_relaxed);
                                   net(s).mark(Net::MarkDiffusers | Net::MarkDiffusion);
                               }));
    auto* onOff = new ParameterInfo<bool>(
        *this, ids[DiffusionOnOff],
        ParameterGetter<bool>(this, [](void*, const ElementState& s) { return net(s).diffusionOn.load(std::memory_order_relaxed); }),
        ParameterSetter<bool>(this,
                              [](void*, ElementState& s, bool v)
                              {
                                  // Leaves the same two marks as DiffusionStart, so switching
                                  // diffusion also has the chains built again.
                                  net(s).diffusionOn.store(v, std::memory_order_relaxed);
                                  net(s).mark(Net::MarkDiffusers | Net::MarkDiffusion);
                              }));
    // Goes through the network's own accessors instead of a field, so no mark is left from here.
    auto* rolloff = new ParameterInfo<float>(
        *this, ids[Rolloff], ParameterGetter<float>(this, [](void*, const ElementState& s) { return net(s).getRolloff(); }),
        ParameterSetter<float>(this, [](void*, ElementState& s, float v) { net(s).setRolloff(v); }));
    auto* pre = new ParameterInfo<float>(
        *this, ids[PreDelay], ParameterGetter<float>(this, [](void*, const ElementState& s) { return net(s).preDelay * 1000.0f; }),
        ParameterSetter<float>(this,
                               [](void* element, ElementState& s, float v)
                               {
                                   // The parameter is in milliseconds and the network keeps
                                   // seconds: 100 is stored as 0.1, the unit getTailLength adds
                                   // up.
                                   net(s).preDelay = v * 0.001f;
                                   owner(element)->invalidateTail();
                               }));
    // The last template argument is true just for fields that getTailLength reads; room and pre
    // invalidate the tail in their own setters. The crossovers shape the decay but are not in that
    // formula, so they pass false. A field added to the formula needs its flag changed here.
    std::vector<ParameterInfo<float>*> floats{
        floatField<&Net::modulationDepth, modulation, false>(*this, ids[ModDepth]),
        floatField<&Net::modulationRate, modulation, false>(*this, ids[ModRate]),
        floatField<&Net::diffusion, Net::MarkDiffusion, false>(*this, ids[Diffusion]),
        start,
        floatField<&Net::width, Net::MarkOutputTaps, false>(*this, ids[Width]),
        room,
        floatField<&Net::decayTime, decay, true>(*this, ids[DecayTime]),
        floatField<&Net::lowDecay, decay, true>(*this, ids[DecayLow]),
        floatField<&Net::highDecay, decay, true>(*this, ids[DecayHigh]),
        floatField<&Net::lowCrossover, decay, false>(*this, ids[FreqLow]),
        floatField<&Net::highCrossover, decay, false>(*this, ids[FreqHigh]),
        floatField<&Net::shape, Net::MarkLengths, false>(*this, ids[Shape]),
        floatField<&Net::mix, 0, false>(*this, ids[Mix]),
        rolloff,
        pre,
    };
    std::vector<ParameterInfo<int>*> ints{
        intField<&Net::quality, Net::MarkQuality>(*this, ids[Quality]),
        intField<&Net::mode, Net::MarkMode>(*this, ids[Mode]),
        intField<&Net::mixMode, 0>(*this, ids[MixMode]),
    };
    // Both cuts invalidate the tail because each one takes its band's decay factor out of the
    // length, and freeze because it makes the length -1.
    std::vector<ParameterInfo<bool>*> bools{
        boolField<&Net::freeze, decay, true>(*this, ids[Freeze]),
        boolField<&Net::highCut, decay, true>(*this, ids[HiCut]),
        boolField<&Net::lowCut, decay, true>(*this, ids[LowCut]),
        onOff,
        boolField<&Net::clearOnChange, 0, false>(*this, ids[ClearOnChange]),
    };
    registerParameters(String("Corvane"), &floats, &bools, &ints, nullptr);
    // Follows registerParameters because it sets the value through the id bound there.
    setBoolParameter(ids[ClearOnChange], true);
}

Corvane::~Corvane()
{
    // Sent from this destructor's body, while the members and base classes are still intact.
    emitDestroyed();
}

unsigned Corvane::toParameterId(unsigned index) const
{
    // Position 0 of localOrder gives the id of RoomSize and position 20, the last, that of
    // PreDelay.
    return mapGenericAlias(index, std::size(localOrder),
                           [](std::size_t k) { return ids[static_cast<std::size_t>(localOrder[k])]; });
}

void Corvane::writeAttributes(tinyxml2::XMLElement& node, int& version)
{
    BasicProcessingElement::writeAttributes(node, version);
    // Set after the base call so that 1 is the version the caller gets, whatever the base left
    // there. readAttributes treats 0 as the older kind of document.
    version = 1;
}

bool Corvane::readAttributes(tinyxml2::XMLElement& node, int version)
{
    // The base reads first, so that the linear mode set below replaces the EqualPower default and
    // is not overwritten by it.
    const bool ok = BasicProcessingElement::readAttributes(node, version);
    // Documents from before the version attribute mixed linearly.
    if (ok && version == 0)
        setIntParameter(ids[MixMode], 0);
    return ok;
}

// Returns the tail in frames, or -1 where no count can be given: without a shared state, while
// frozen, or when the length does not fit the return type.
std::int32_t Corvane::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    if (s == nullptr)
        return -1;
    const Net& n = s->network;
    if (n.freeze)
        return -1;
    // The slowest band decides, and the middle band counts as 1, so shorter bass or treble never
    // shortens the tail. A band switched to a cut has no shelf decay and counts as 1 too: lowDecay
    // 3 gives 3, but 1 with lowCut on.
    const float m = std::max({1.0f, n.lowCut ? 1.0f : n.lowDecay, n.highCut ? 1.0f : n.highDecay});
    // Twice the time shown as Decay Time, plus the pre-delay. With the defaults this is (1 * 1 * 2
    // * 2 + 0) = 4 seconds, or 192000 frames at 48 kHz.
    const float tail = (n.decayTime * m * (n.roomSize * 0.1f) * 2.0f + n.preDelay) * getSampleRate();
    // The limit is the largest float below 2^31; converting anything past the int32 range would be
    // undefined. Written as a negation so that NaN also returns -1.
    if (!(tail < 2147483520.0f))
        return -1;
    return static_cast<std::int32_t>(tail);
}

void Corvane::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    // Runs the network of the state passed in, not the shared one, so a voice's clone keeps its
    // own reverb. The silence flag is unnamed and never written, so the caller keeps the value it
    // had.
    static_cast<State&>(state).network.process(context.getRenderArena(), channels, getChannelCount(), frames);
}

} // namespace zeq
