/*
 * Turns script events into a control signal by driving a linear ramp. handleEvents copies the
 * block's events that carry this source's id into arena memory and stamps them with the block
 * counter. renderControl then applies those that fall in its span and address its voice, and
 * writes the ramp's value at 32-frame steps. It has to run after handleEvents in the same block,
 * as a differing stamp makes it ignore the copy. The ramp lives in the state, so a glide carries
 * on across blocks.
 */
#include "engine/processing/modulation/ScriptEventModulation.h"

#include "engine/elements/ParameterTables.h"
#include "engine/events/EngineEventList.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/elements/StateRestart.h"
#include "engine/processing/modulation/SourceParameters.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace zeq
{

namespace
{

// Where the fields sit in the event record, past its two data words.
constexpr std::size_t voiceFlagAt = 48;
// toEvent and fromEvent share these offsets, so both sides move together when one changes. The
// flags take one byte, the floats four.
constexpr std::size_t targetAt = 52;
constexpr std::size_t timeAt = 56;
constexpr std::size_t startValueAt = 60;
constexpr std::size_t startFlagAt = 64;

struct ScriptTable
{
    unsigned eventId = 0, bipolar = 0;
};

constinit ScriptTable scriptParameters;

void registerScriptTable()
{
    // The range matches the clamp in setEventId.
    ParameterDescription<int> id(String("EventId"), 0, ParameterRange<int>{0, 127}, NoUnit, 0, false, false);
    id.displayName = String("Event Id");
    // The id lives on the source, and other sources may still drive it.
    id.flags = static_cast<std::uint8_t>(id.flags | ElementLevel | Modulable);
    scriptParameters.eventId = ParameterRegistry::instance().registerInt(id);
    scriptParameters.bipolar = registerSourceSwitch("Bipolar", true);
}

// Makes sure registration has run before the ids are read.
const ScriptTable& scriptTable()
{
    registerParameterTables();
    return scriptParameters;
}

ScriptEventModulation& self(void* c)
{
    return *static_cast<ScriptEventModulation*>(c);
}

// Ramp lengths in whole frames, held to what a ramp can count.
std::int32_t rampFrames(float timeMs, float sampleRate) noexcept
{
    // Rounds to the nearest frame: 10 ms at 44100 gives 441, and 0.01 ms gives 0. The negated test
    // also catches NaN, which fails any comparison.
    const float frames = std::floor(timeMs * 0.001f * sampleRate + 0.5f);
    if (!(frames > 0.0f))
        return 0;
    // 2147483520 is the largest float below 2^31. Converting a float of 2^31 or more to a 32-bit
    // integer is undefined, so long ramps stop at the integer maximum.
    return frames >= 2147483520.0f ? std::numeric_limits<std::int32_t>::max()
                                   : static_cast<std::int32_t>(frames);
}

} // namespace

ZEQ_PARAMETER_TABLE(ScriptEventModulation, &registerScriptTable);

unsigned ScriptEventModulation::eventIdId()
{
    return scriptTable().eventId;
}
unsigned ScriptEventModulation::bipolarId()
{
    return scriptTable().bipolar;
}

// ----- the event -----------------------------------------------------------------------------------------

EngineEvent ScriptModulationEvent::toEvent() const
{
    EngineEvent e;
    e.type = type;
    e.time = frame;
    e.data1 = eventId;
    e.data2 = voiceId;
    e.writeAt(voiceFlagAt, static_cast<std::uint8_t>(toVoice ? 1 : 0));
    e.writeAt(targetAt, value);
    e.writeAt(timeAt, timeMs);
    e.writeAt(startValueAt, startValue);
    e.writeAt(startFlagAt, static_cast<std::uint8_t>(hasStart ? 1 : 0));
    return e;
}

ScriptModulationEvent ScriptModulationEvent::fromEvent(const EngineEvent& e)
{
    ScriptModulationEvent s;
    s.frame = e.time;
    s.eventId = e.data1;
    s.voiceId = e.data2;
    s.toVoice = (e.readAt<std::uint8_t>(voiceFlagAt) & 1) != 0;
    s.value = e.readAt<float>(targetAt);
    s.timeMs = e.readAt<float>(timeAt);
    s.startValue = e.readAt<float>(startValueAt);
    s.hasStart = (e.readAt<std::uint8_t>(startFlagAt) & 1) != 0;
    return s;
}

// ----- state ---------------------------------------------------------------------------------------------

ElementState* ScriptEventModulationState::clone(ScratchArena& arena) const
{
    return new (arena) ScriptEventModulationState(*this);
}

bool ScriptEventModulationState::restartable() const
{
    // A derived state does not match and so is not reported as restartable.
    return typeid(*this) == typeid(ScriptEventModulationState);
}

bool ScriptEventModulationState::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

// Does nothing and does not call the base, so the ramp keeps its value here.
void ScriptEventModulationState::start(const EngineEvent&, unsigned) {}

// ----- construction ------------------------------------------------------------------------------------

ScriptEventModulation::ScriptEventModulation(const String& elementName)
    : ControlSignalSource(String("ScriptEventModulation"), elementName, Bipolar)
{
    setSourceStates(new ScriptEventModulationState(this), new ScriptEventModulationState(this));
    setDisplayType(String("Script Event Modulation"));
    const ScriptTable& t = scriptTable();
    intInfos.push_back(new ParameterInfo<int>(*this, t.eventId,
                                              {this,
                                               +[](void* c, const ParameterOwner&)
                                               {
                                                   return static_cast<int>(self(c).getEventId());
                                               }},
                                              {this, +[](void* c, int v)
                                                     {
                                                         self(c).setEventId(v);
                                                     }}));
    boolInfos.push_back(new ParameterInfo<bool>(*this, t.bipolar,
                                                {this,
                                                 +[](void* c, const ParameterOwner&)
                                                 {
                                                     return self(c).getBipolar();
                                                 }},
                                                {this, +[](void* c, bool v)
                                                       {
                                                           self(c).setBipolar(v);
                                                       }}));
    registerParameters(String("ScriptEventModulation"), nullptr, &boolInfos, &intInfos, nullptr);
    setProcessingFlag(ReceivesEventBlocks, true);
    setPolyphonic(true);
}

ScriptEventModulation::~ScriptEventModulation() = default;

void ScriptEventModulation::setEventId(std::int32_t id) noexcept
{
    eventId.store(std::clamp<std::int32_t>(id, 0, 127), std::memory_order_relaxed);
}

void ScriptEventModulation::setBipolar(bool on)
{
    bipolar.store(on, std::memory_order_relaxed);
    setPolarity(on ? Bipolar : Unipolar);
}

unsigned ScriptEventModulation::toParameterId(unsigned index) const
{
    // Index first gives the event id and first + 1 the polarity; others pass through unchanged.
    const unsigned first = Element::genericParameterId(0);
    if (first == 0 || index < first || index - first >= 2)
        return index;
    return index == first ? eventIdId() : bipolarId();
}

// ----- events --------------------------------------------------------------------------------------------

void ScriptEventModulation::handleEvents(RenderContext& context, const EngineEventList& list, unsigned frames)
{
    ControlSignalSource::handleEvents(context, list, frames);
    // Cleared before the early returns below, so a block without matching events, or with a full
    // arena, leaves no old pointer behind.
    events = nullptr;
    eventCount = 0;
    eventBlock = context.blockCounter;
    // Read once, as the id is atomic and may change meanwhile: with a second read the two passes
    // could disagree, and the copy could outgrow the memory sized by the first.
    const std::int32_t id = getEventId();
    std::size_t count = 0;
    for (const EngineEvent& e : list)
        if (e.type == ScriptModulationEvent::type && e.data1 == id)
            ++count;
    if (count == 0)
        return;
    void* memory = context.getBlockArena().allocate(count * sizeof(EngineEvent));
    if (memory == nullptr)
        return; // the arena is full: this block's events are lost, nothing is allocated
    auto* copy = static_cast<EngineEvent*>(memory);
    std::size_t i = 0;
    for (const EngineEvent& e : list)
        if (e.type == ScriptModulationEvent::type && e.data1 == id)
            copy[i++] = e;
    events = copy;
    eventCount = static_cast<std::uint32_t>(count);
}

bool ScriptEventModulation::appliesTo(RenderContext& context, const ScriptModulationEvent& event) const
{
    // An event not bound to a voice applies to whichever voice is rendering. A bound one needs a
    // current voice with the same id, so it is dropped when there is none.
    if (!event.toVoice)
        return true;
    std::int32_t id = 0;
    return modulation::currentVoiceId(context, id) && id == event.voiceId;
}

// ----- render --------------------------------------------------------------------------------------------

void ScriptEventModulation::renderControl(RenderContext& context, ControlSignalSourceState& base, int frames,
                                          bool wholeSpan)
{
    auto& s = static_cast<ScriptEventModulationState&>(base);
    LinearRamp& ramp = s.ramp;
    // The stamp guards the events pointer, whose memory belongs to the block that filled it.
    const bool haveEvents = eventBlock == context.blockCounter && eventCount != 0;
    // An idle ramp without events needs one value for the whole span. wasConstant takes the
    // previous flag before constant is overwritten, here and below.
    if (!ramp.isRamping() && !haveEvents && wholeSpan)
    {
        setFirstValue(s, ramp.current());
        s.wasConstant = s.constant;
        s.constant = 1;
        return;
    }
    s.wasConstant = s.constant;
    s.constant = 0;

    // Event values are held to the current polarity, so -0.5 becomes 0 when unipolar; NaN becomes
    // 0.
    const float low = isBipolar() ? -1.0f : 0.0f;
    const auto inRange = [low](float v)
    {
        return std::isnan(v) ? 0.0f : std::clamp(v, low, 1.0f);
    };
    // Start of this span on the clock that event times use, so a block rendered in several spans
    // can sort its events among them.
    const std::uint64_t pos = context.blockOffset + static_cast<std::uint64_t>(s.renderOffset);
    const float sampleRate = getSampleRate() > 0.0f ? getSampleRate() : context.sampleRate;
    float* out = valueAt(s, context);
    int k = 0;
    // n runs ahead of c when an event falls inside a 32-frame step: the slot is already written,
    // but the ramp has stopped at the event. With 64 frames and an event at 40, the second slot
    // leaves n = 64 and c = 40.
    int n = 0; // frames with slots written
    int c = 0; // frames the ramp was advanced
    bool applied = false;
    if (haveEvents)
        for (std::uint32_t i = 0; i < eventCount; ++i)
        {
            const EngineEvent& e = events[i];
            // The end is exclusive, so an event on the border belongs to the next span and is not
            // applied twice.
            if (e.time < pos || e.time >= pos + static_cast<std::uint64_t>(frames))
                continue;
            const ScriptModulationEvent event = ScriptModulationEvent::fromEvent(e);
            if (!appliesTo(context, event))
                continue;
            applied = true;
            const int at = static_cast<int>(e.time - pos);
            // Brings the ramp up to the event, or to the end of the written slots if that comes
            // first. After the event at 40, one at 50 advances it by 10. This relies on events
            // arriving in time order, as an earlier one would make the step negative.
            if (n > c)
            {
                const int step = std::min(at - c, n - c);
                ramp.advance(step);
                c += step;
            }
            // Slots before the event hold the ramp as it was. An event at frame 0 skips this loop,
            // so the first slot already shows its effect.
            while (n < at)
            {
                out[k++] = ramp.current();
                const int span = std::min(32, frames - n);
                const int step = std::min(span, at - n);
                ramp.advance(step);
                c += step;
                n += span;
            }
            // Without a start value the glide sets off from wherever the ramp stands.
            if (event.hasStart)
                ramp.reset(inRange(event.startValue));
            const float v = inRange(event.value);
            // A time of zero, below zero or NaN jumps straight to the target.
            if (event.timeMs > 0.0f)
                ramp.setTarget(v, rampFrames(event.timeMs, sampleRate));
            else
                ramp.reset(v);
        }
    // Events may exist and still miss this span or voice. No slot has been written then, so an
    // idle ramp can still report a constant.
    if (!applied && wholeSpan && !ramp.isRamping())
    {
        setFirstValue(s, ramp.current());
        s.constant = 1;
        return;
    }
    // Catches up on the rest of a step that an event split: 64 - 40 = 24 frames in the example
    // above.
    if (n > c)
        ramp.advance(n - c);
    while (n < frames)
    {
        out[k++] = ramp.current();
        const int span = std::min(32, frames - n);
        ramp.advance(span);
        n += span;
    }
    // The closing slot sits on the 32-frame grid: after 100 frames it looks 28 ahead, to 128, and
    // after 64 it looks 0 ahead. Peeking rather than advancing leaves the ramp at the span's true
    // end for the next render.
    out[k] = ramp.peek((32 - frames % 32) % 32);
}

} // namespace zeq
