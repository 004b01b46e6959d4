/*
 * Turns MIDI controller, aftertouch and pitch bend messages into a smoothed control signal with
 * one value per 32 frames. handleEvents copies a block's messages into the block arena, and
 * renderControl then walks that copy for a slice, picks messages with accepts, converts them with
 * eventValue and glides the state's current value towards its target. The copy, its count and its
 * block stamp belong to the element and serve whichever state is rendered, while target, current
 * and triggerKey belong to one state. The type also decides polarity and whether voices get their
 * own state.
 */
#include "engine/processing/modulation/MidiEventModulation.h"

#include "engine/elements/ParameterTables.h"

#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/events/MidiNames.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zeq
{

namespace
{

constexpr float inverse127 = 0.007874016f;
constexpr float bendUpStep = 6.104260683e-05f; // nearest to 0.5 / 8191

struct MidiSourceTable
{
    unsigned type = 0, subType = 0;
};

// constinit guarantees that the ids are initialised before any dynamic initialiser runs, so a
// registration during start-up is not overwritten later.
constinit MidiSourceTable midiSourceParameters;

String typeText(const ParameterOwner*, int value)
{
    switch (value)
    {
    case MidiEventModulation::PolyAfterTouch:
        return String("PolyAfterTouch");
    case MidiEventModulation::Controller:
        return String("MIDI CC");
    case MidiEventModulation::ChannelAfterTouch:
        return String("ChanAfterTouch");
    case MidiEventModulation::PitchBend:
        return String("PitchBend");
    default:
        return String();
    }
}

String subTypeText(const ParameterOwner* owner, int value)
{
    // A null owner, or one of another class, also passes the next test, and the number is then
    // formatted as a controller. Text is withheld only from a source known to be of another type.
    const auto* source = dynamic_cast<const MidiEventModulation*>(owner);
    if (source != nullptr && source->getType() != MidiEventModulation::Controller)
        return String();
    if (value >= 0 && value <= 127)
        return midiControllerName(static_cast<unsigned>(value));
    // Outside the 128 named controllers: the generic form, never an index past the table.
    return String("CC#%1").arg(value);
}

void registerMidiSourceTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    ParameterDescription<int> type(String("Type"), 176, NoUnit, 0, false, true);
    type.formatter = &typeText;
    midiSourceParameters.type = registry.registerInt(type);
    ParameterDescription<int> subType(String("SubType"), 1, NoUnit, 0, false, true);
    subType.formatter = &subTypeText;
    midiSourceParameters.subType = registry.registerInt(subType);
}

// Runs the table registration before handing out the ids, so callers need not care whether it has
// happened yet.
const MidiSourceTable& midiSourceTable()
{
    registerParameterTables();
    return midiSourceParameters;
}

MidiEventModulation& self(void* context)
{
    return *static_cast<MidiEventModulation*>(context);
}

// Kinds not listed, pitch bend among them, are bipolar. eventValue relies on the polarity to
// choose between 0..1 and -1..1.
int32_t polarityOf(int32_t type) noexcept
{
    switch (type)
    {
    case MidiEventModulation::PolyAfterTouch:
    case MidiEventModulation::Controller:
    case MidiEventModulation::ProgramChange:
    case MidiEventModulation::ChannelAfterTouch:
        return ControlSignalSource::Unipolar;
    default:
        return ControlSignalSource::Bipolar;
    }
}

// Kinds other than a controller start at 0, which for a bipolar pitch bend is the centre position.
// A controller starts at its default value, scaled from 0..127 to 0..1.
float initialValueOf(int32_t type, int32_t controller) noexcept
{
    if (type != MidiEventModulation::Controller)
        return 0.0f;
    return static_cast<float>(defaultControllerValue(static_cast<unsigned>(controller) & 0xffu)) * inverse127;
}

bool startsWith(const String& text, const char* prefix) noexcept
{
    // The length is compared first, so memcmp does not read past the end of a shorter text.
    const std::size_t n = std::strlen(prefix);
    return text.length() >= n && std::memcmp(text.c_str(), prefix, n) == 0;
}

// The kind and controller a name designates; false for no MIDI name.
bool parseSourceName(const String& name, int32_t& type, int32_t& controller)
{
    controller = 0;
    if (name == String("@PitchBend"))
        type = MidiEventModulation::PitchBend;
    else if (name == String("@PolyAfterTouch"))
        type = MidiEventModulation::PolyAfterTouch;
    else if (name == String("@ChanAfterTouch"))
        type = MidiEventModulation::ChannelAfterTouch;
    else if (startsWith(name, "@MIDI CC ") || startsWith(name, "@Midi CC "))
    {
        type = MidiEventModulation::Controller;
        bool ok = false;
        // Both accepted prefixes are 9 characters long, so the number starts at index 9. "@MIDI CC
        // 300" wraps to controller 44, and text that is not a number gives controller 0.
        const unsigned number = name.mid(9).toUInt(&ok, 10);
        controller = ok ? static_cast<int32_t>(number % 256u) : 0;
    }
    else
        return false;
    return true;
}

} // namespace

ZEQ_PARAMETER_TABLE(MidiEventModulation, &registerMidiSourceTable);

unsigned MidiEventModulation::typeId()
{
    return midiSourceTable().type;
}

unsigned MidiEventModulation::subTypeId()
{
    return midiSourceTable().subType;
}

// ----- state ---------------------------------------------------------------------------------------------

MidiEventModulationState::MidiEventModulationState(Element* owner, float initialValue) noexcept
    : ControlSignalSourceState(owner), target(initialValue), current(initialValue), initial(initialValue)
{
}

MidiEventModulationState::MidiEventModulationState(const MidiEventModulationState& other) noexcept
    : ControlSignalSourceState(other), target(other.target), current(other.current), initial(other.initial),
      jump(other.jump), triggerKey(other.triggerKey)
{
}

ElementState* MidiEventModulationState::clone(ScratchArena& arena) const
{
    return new (arena) MidiEventModulationState(*this);
}

// Puts the state back to its initial value and arms jump, so a message on the first frame is taken
// over at once instead of being glided to. A trigger that is not a note leaves the key at -1,
// which makes accepts refuse polyphonic aftertouch.
void MidiEventModulationState::start(const EngineEvent& trigger, unsigned)
{
    target = initial;
    current = initial;
    jump = 1;
    triggerKey = isNote(trigger) ? trigger.data1 : -1;
}

// ----- names ---------------------------------------------------------------------------------------------

String MidiEventModulation::sourceName(std::int32_t type, std::int32_t controller, bool display)
{
    switch (type)
    {
    case PolyAfterTouch:
        return String(display ? "Poly Aftertouch" : "@PolyAfterTouch");
    case Controller:
        return String(display ? "MIDI CC %1" : "@MIDI CC %1").argInt(controller, 10);
    case ChannelAfterTouch:
        return String(display ? "Channel Aftertouch" : "@ChanAfterTouch");
    case PitchBend:
        return String(display ? "Pitch Bend" : "@PitchBend");
    default:
        return String();
    }
}

// Parses and rebuilds the name, so variants end up in one spelling: "@Midi CC 7" becomes "@MIDI CC
// 7". A name that cannot be parsed gives an empty string.
String MidiEventModulation::canonicalSourceName(const String& name)
{
    int32_t type = 0, controller = 0;
    return parseSourceName(name, type, controller) ? sourceName(type, controller, false) : String();
}

// Returns a new object that the caller receives as a raw pointer, or null when the name is no MIDI
// source.
MidiEventModulation* MidiEventModulation::fromSourceName(const String& name)
{
    int32_t type = 0, controller = 0;
    if (!parseSourceName(name, type, controller))
        return nullptr;
    return new MidiEventModulation(type, controller);
}

// ----- construction --------------------------------------------------------------------------------------

MidiEventModulation::MidiEventModulation(std::int32_t sourceType, std::int32_t sourceController)
    : ControlSignalSource(String("MidiEventModulation"),
                          sourceName(sourceType, sourceController & 0xff, false), polarityOf(sourceType)),
      type(sourceType), controller(sourceController & 0xff)
{
    const float initial = initialValueOf(type, controller);
    // Both states start from the same initial value, so no glide is pending before a message
    // arrives.
    setSourceStates(new MidiEventModulationState(this, initial), new MidiEventModulationState(this, initial));
    const MidiSourceTable& t = midiSourceTable();
    intInfos.push_back(new ParameterInfo<int>(*this, t.type,
                                              {this,
                                               +[](void* c, const ParameterOwner&)
                                               {
                                                   return self(c).getType();
                                               }},
                                              {this, +[](void* c, int v)
                                                     {
                                                         self(c).setType(v);
                                                     }}));
    intInfos.push_back(new ParameterInfo<int>(*this, t.subType,
                                              {this,
                                               +[](void* c, const ParameterOwner&)
                                               {
                                                   return self(c).getController();
                                               }},
                                              {this, +[](void* c, int v)
                                                     {
                                                         self(c).setController(v);
                                                     }}));
    // The list is passed by address, so both bindings are added to it before this call.
    registerParameters(String("MidiEventModulation"), nullptr, nullptr, &intInfos, nullptr);
    setDisplayName(sourceName(type, controller, true));
    setProcessingFlag(ReceivesEventBlocks, true);
    applyKind();
}

MidiEventModulation::~MidiEventModulation() = default;

// Polyphony here has to agree with cloneState, which gives out copies for polyphonic aftertouch
// only.
void MidiEventModulation::applyKind()
{
    setPolyphonic(type == PolyAfterTouch);
    setPolarity(polarityOf(type));
}

void MidiEventModulation::setType(std::int32_t value)
{
    type = value;
    applyKind();
    if (isPrepared())
        updateGlide();
}

void MidiEventModulation::setController(std::int32_t value)
{
    controller = value;
    setPolarity(polarityOf(type));
    if (isPrepared())
        updateGlide();
}

// Derives two coefficients for the same exponential glide: after rate / 100 frames, 10 ms, 33% of
// the distance is left. The second covers 32 frames in one step, hence 3200 = 32 x 100. At 48000
// Hz it is about 0.071. Changing one constant alone would make full and partial steps disagree.
void MidiEventModulation::updateGlide()
{
    const float rate = getSampleRate();
    // Without a positive sample rate the previous coefficients stay, and the division below is
    // avoided.
    if (!(rate > 0.0f))
        return;
    glidePerFrame = 1.0f - std::pow(0.33f, 100.0f / rate);
    glidePer32 = 1.0f - std::pow(0.33f, 3200.0f / rate);
}

void MidiEventModulation::prepare()
{
    ControlSignalSource::prepare();
    updateGlide();
}

ElementState* MidiEventModulation::cloneState(ScratchArena& arena)
{
    // Only polyphonic aftertouch follows voices; the other kinds keep their one shared state.
    if (type != PolyAfterTouch)
        return nullptr;
    return ControlSignalSource::cloneState(arena);
}

// ----- events --------------------------------------------------------------------------------------------

void MidiEventModulation::handleEvents(RenderContext& context, const EngineEventList& list, unsigned frames)
{
    ControlSignalSource::handleEvents(context, list, frames);
    // The old copy is dropped before the early returns, so an empty list or a full arena leaves a
    // count of 0 rather than an earlier block's messages.
    events = nullptr;
    eventCount = 0;
    eventBlock = context.blockCounter;
    if (list.empty())
        return;
    void* memory = context.getBlockArena().allocate(list.size() * sizeof(EngineEvent));
    if (memory == nullptr)
        return; // the arena is full: this block's messages are lost, nothing is allocated
    auto* copy = static_cast<EngineEvent*>(memory);
    std::copy(list.begin(), list.end(), copy);
    events = copy;
    eventCount = static_cast<std::uint32_t>(list.size());
}

float MidiEventModulation::eventValue(const EngineEvent& e) const noexcept
{
    float value = 0.0f;
    switch (e.type)
    {
    case PolyAfterTouch:
    case Controller:
        value = static_cast<float>(e.data2) * inverse127;
        break;
    case PitchBend:
    {
        // Two 7-bit halves form an offset from the centre: data2 = 64 with data1 = 0 gives 0, the
        // extremes are -8192 and 8191. The two sides are scaled separately because they differ in
        // length, so that both 0 and 1 are reached and the centre stays at 0.5.
        const auto x = static_cast<float>((e.data2 - 64) * 128 + e.data1);
        value = x >= 0.0f ? 0.5f + x * bendUpStep : 0.5f + x / 16384.0f;
        break;
    }
    default:
        value = static_cast<float>(e.data1) * inverse127;
        break;
    }
    // Stretches 0..1 to -1..1 for a bipolar source, which puts a centred pitch bend at 0.
    return isBipolar() ? 2.0f * value - 1.0f : value;
}

// The message type has to equal the source's type first. A controller then matches by number, and
// polyphonic aftertouch only by the key that started this state, so one key's pressure does not
// move another key's voice.
bool MidiEventModulation::accepts(const EngineEvent& e, const MidiEventModulationState& state) const noexcept
{
    if (e.type != type)
        return false;
    switch (type)
    {
    case Controller:
        return e.data1 == controller;
    case PolyAfterTouch:
        return state.triggerKey >= 0 && e.data1 == state.triggerKey;
    case ChannelAfterTouch:
    case PitchBend:
        return true;
    default:
        return false;
    }
}

// ----- rendering -----------------------------------------------------------------------------------------

namespace
{

// The glide of one state through one slice: slots are written one per 32 frames from the
// slice start; n is the frame of the next slot.
struct Glide
{
    MidiEventModulationState& s;
    float* slots;
    float perFrame;
    float per32;
    int k = 0;
    int n = 0;

    // Measures the movement of the next 32 frames rather than the distance itself. Once it falls
    // below 1e-7 the glide counts as finished and the callers set current to target exactly.
    bool settled() const noexcept { return std::fabs(s.target - s.current) * per32 < 1e-7f; }

    static float advance(float current, float target, int frames, float perFrame, float per32) noexcept
    {
        // A full step uses the combined coefficient; shorter stretches are stepped frame by frame.
        // Zero frames return the value unchanged.
        if (frames == 32)
            return current + (target - current) * per32;
        for (int i = 0; i < frames; ++i)
            current += (target - current) * perFrame;
        return current;
    }

    // Writes the slots that lie before frame e and moves current along to e. With e = 40 from the
    // start, slots 0 and 32 are written, the second step covers only 8 frames, and n ends at 64.
    void catchUp(int e) noexcept
    {
        if (!settled())
        {
            while (n < e)
            {
                slots[k++] = s.current;
                s.current = advance(s.current, s.target, std::min(32, e - n), perFrame, per32);
                n += 32;
            }
        }
        else
        {
            s.current = s.target;
            while (n < e)
            {
                slots[k++] = s.current;
                n += 32;
            }
        }
    }
};

} // namespace

void MidiEventModulation::renderControl(RenderContext& context, ControlSignalSourceState& base, int frames,
                                        bool wholeSpan)
{
    auto& s = static_cast<MidiEventModulationState&>(base);
    // The stamp shows whether the copy was made for this block; otherwise the event pointer would
    // refer to an earlier block's arena memory.
    const bool haveEvents = eventBlock == context.blockCounter && eventCount != 0;
    // A state already marked constant, with no messages in this block and the whole span asked
    // for, needs only its first value.
    if (s.constant != 0 && !haveEvents && wholeSpan)
    {
        s.wasConstant = s.constant;
        setFirstValue(s, s.current);
        return;
    }

    // Event times are compared with this absolute position, so a slice in the middle of a block
    // finds its own messages.
    const uint64_t pos = context.blockOffset + static_cast<uint64_t>(s.renderOffset);
    const int count = frames;
    // The buffer needs a slot for each 32 frames begun plus one for the closing value: a slice of
    // 48 frames fills slots for frames 0, 32 and 64.
    Glide g{s, valueAt(s, context), glidePerFrame, glidePer32};
    bool applied = false;
    if (haveEvents)
        for (std::uint32_t i = 0; i < eventCount; ++i)
        {
            const EngineEvent& e = events[i];
            // Both ends are inclusive: a slice of 64 frames from position 128 takes messages at
            // 128 to 192. Testing the range before subtracting keeps the frame offset within
            // 0..count, so the unsigned difference cannot wrap.
            if (e.time < pos || e.time > pos + static_cast<uint64_t>(count) || !accepts(e, s))
                continue;
            applied = true;
            const int at = static_cast<int>(e.time - pos);
            // The slots before the message have to be written with the old target, so this comes
            // before the target changes.
            g.catchUp(at);
            s.target = eventValue(e);
            // n is still 0 only while no slot has been written, which means the message sits on
            // the slice's first frame. The first slot then holds the new value directly.
            if (s.jump != 0 && g.n == 0)
            {
                s.current = s.target;
                s.jump = 0;
            }
            // Brings the value from the message's frame to the next slot. For a message at frame
            // 40 of a 128-frame slice, 24 frames are glided towards the new target, and writing
            // resumes at slot 64.
            if (g.n < count)
                s.current = Glide::advance(s.current, s.target, g.n - at, glidePerFrame, glidePer32);
        }

    s.wasConstant = s.constant;
    if (applied)
    {
        // A message was taken in this slice, so the slots are all filled in and the result is not
        // reported as constant, even if the glide is already settled.
        s.constant = 0;
        if (g.settled())
        {
            s.current = s.target;
            while (g.n < count)
            {
                g.slots[g.k++] = s.current;
                g.n += 32;
            }
        }
        else
            g.catchUp(count);
    }
    else if (g.settled())
    {
        s.current = s.target;
        // With no message and no movement left, one value stands for the slice, and later
        // whole-span renders can take the short way out above.
        s.constant = 1;
        setFirstValue(s, s.current);
        s.jump = 0;
        return;
    }
    else
    {
        s.constant = 0;
        // Glides on to the slice end, where current stays for the next slice. The closing slot
        // looks ahead from there without changing the state: after 48 frames it is advanced by 16,
        // after 64 by none.
        g.catchUp(count);
    }

    // The value at the next 32-frame boundary; the state stays at the slice end.
    g.slots[g.k] = Glide::advance(s.current, s.target, (32 - count % 32) % 32, glidePerFrame, glidePer32);
    // jump lasts for one rendered slice after a start, so later messages are glided to.
    s.jump = 0;
}

} // namespace zeq
