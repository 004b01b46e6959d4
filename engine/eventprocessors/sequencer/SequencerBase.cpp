/*
 * Runs a sequencer through an audio block: commands are merged into the block's events, the block
 * is cut into spans at the event times, and hooks record and play each span. Commands come through
 * queueEvent, and quantised ones wait in a beat or bar list until the transport reaches that
 * boundary. The position follows the host transport or counts from the beat of the start. Position
 * resets and note-offs are only flagged when asked for and carried out in processEvents, between
 * an event and the span after it, where an output list and a sample offset are at hand.
 */
#include "engine/eventprocessors/sequencer/SequencerBase.h"

#include "engine/elements/ParameterTables.h"
#include "engine/eventprocessors/Groove.h"
#include "engine/eventprocessors/sequencer/SequencerResolution.h"
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zeq
{

namespace sequencerevents
{
// The quantisation travels in port and the argument in target, which is why defer clears port
// before it keeps an event.
EngineEvent make(std::int32_t type, std::uint64_t time, std::int32_t quantisationValue,
                 std::int32_t argumentValue, double offset)
{
    EngineEvent e = makeEvent(type, time);
    e.port = quantisationValue;
    e.target = argumentValue;
    e.writeAt(40, offset);
    return e;
}
} // namespace sequencerevents

namespace
{

struct SequencerTable
{
    unsigned overdub = 0;
    unsigned record = 0;
    unsigned midiInput = 0;
    unsigned midiChannel = 0;
    unsigned groovePath = 0;
    unsigned groovePositionDepth = 0;
    unsigned grooveVelocityDepth = 0;
    unsigned managerPath = 0;
    unsigned resolution = 0;
    unsigned quantize = 0;
};

// Constant initialisation means no later static initialiser can set the ids back to 0 once they
// are registered.
constinit SequencerTable sequencerTable;

// Changes a copy and clears only the Saved bit; the other flags stay as the description set them.
template <typename D> D unsaved(D description)
{
    description.flags = static_cast<uint8_t>(description.flags & ~Saved);
    return description;
}

// Overdub, Record, Resolution and Quantize are registered without the Saved flag; the others keep
// the flags of their descriptions.
void registerSequencerTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    SequencerTable& t = sequencerTable;
    t.overdub = r.registerBool(unsaved(ParameterDescription<bool>(String("Overdub"), true, false, true)));
    t.record = r.registerBool(unsaved(ParameterDescription<bool>(String("Record"), true, false, true)));
    t.midiInput = r.registerInt(ParameterDescription<int>(
        String("MidiInput"), -1, ParameterRange<int>{-1, 15}, NoUnit, 0, false, true));
    t.midiChannel = r.registerInt(ParameterDescription<int>(
        String("MidiChannel"), -1, ParameterRange<int>{-1, 15}, NoUnit, 0, false, true));
    t.groovePath =
        r.registerString(ParameterDescription<String>(String("GroovePath"), String(""), false, true));
    t.groovePositionDepth = r.registerFloat(ParameterDescription<float>(
        String("GroovePositionDepth"), 0.5f, ParameterRange<float>{0.0f, 1.0f}, NoUnit, 0, {}, false, true));
    t.grooveVelocityDepth = r.registerFloat(ParameterDescription<float>(
        String("GrooveVelocityDepth"), 0.0f, ParameterRange<float>{0.0f, 1.0f}, NoUnit, 0, {}, false, true));
    t.managerPath = r.registerString(
        ParameterDescription<String>(String("SequenceableManagerPath"), String(""), false, true));
    ParameterDescription<int> resolution(String("Resolution"), 2, ParameterRange<int>{0, 4}, NoUnit, 0, false,
                                         true);
    resolution.formatter = [](const ParameterOwner*, int value)
    {
        return resolutionName(value);
    };
    resolution.parser = [](const ParameterOwner*, const String& text, int& value)
    {
        // Every text counts as parsed, so what an unknown name becomes is decided by
        // parseResolution alone.
        value = parseResolution(text);
        return true;
    };
    t.resolution = r.registerInt(unsaved(resolution));
    t.quantize = r.registerBool(unsaved(ParameterDescription<bool>(String("Quantize"), true, false, true)));
}

const SequencerTable& table()
{
    // The ids are 0 until registration has run, so each access asks for it first.
    registerParameterTables();
    return sequencerTable;
}

// The context has to be a SequencerBase pointer turned into void, as the constructor passes it. A
// pointer to a derived class could hold another address and must be converted to SequencerBase
// first.
SequencerBase& self(void* context)
{
    return *static_cast<SequencerBase*>(context);
}

double finiteOr(double v, double fallback) noexcept
{
    return std::isfinite(v) ? v : fallback;
}

// Beats per sample of the block's transport; 0 when tempo or rate give none.
double beatsPerSampleOf(const RenderContext& context) noexcept
{
    // At 120 beats per minute and 48000 samples per second this gives 120 / 60 / 48000, or 1/24000
    // beat per sample. A tempo or rate that is zero, negative or not finite gives 0, which callers
    // take as a transport that does not move.
    const double tempo = finiteOr(context.transport.tempo, 0.0);
    const double rate = finiteOr(context.sampleRate, 0.0);
    return tempo > 0.0 && rate > 0.0 ? tempo / 60.0 / rate : 0.0;
}

bool hostLoops(const RenderContext& context) noexcept
{
    return context.transport.looping != 0 && context.transport.playState == 1;
}

} // namespace

ZEQ_PARAMETER_TABLE(SequencerBase, &registerSequencerTable);

unsigned SequencerBase::overdubId()
{
    return table().overdub;
}
unsigned SequencerBase::recordId()
{
    return table().record;
}
unsigned SequencerBase::midiInputId()
{
    return table().midiInput;
}
unsigned SequencerBase::midiChannelId()
{
    return table().midiChannel;
}
unsigned SequencerBase::groovePathId()
{
    return table().groovePath;
}
unsigned SequencerBase::groovePositionDepthId()
{
    return table().groovePositionDepth;
}
unsigned SequencerBase::grooveVelocityDepthId()
{
    return table().grooveVelocityDepth;
}
unsigned SequencerBase::sequenceableManagerPathId()
{
    return table().managerPath;
}
unsigned SequencerBase::resolutionId()
{
    return table().resolution;
}
unsigned SequencerBase::quantizeId()
{
    return table().quantize;
}

SequencerBase::SequencerBase(const String& typeName, const String& name) : EventProcessor(typeName, name)
{
    // queueEvent and defer fill these lists only up to their capacity, so without room reserved
    // they would drop every event.
    eventQueue.reserve(queueCapacity);
    nextBarEvents.reserve(queueCapacity);
    nextBeatEvents.reserve(queueCapacity);

    using BoolGet = bool (*)(void*, const ParameterOwner&);
    using BoolSet = void (*)(void*, bool);
    using IntGet = int (*)(void*, const ParameterOwner&);
    using IntSet = void (*)(void*, int);
    using FloatGet = float (*)(void*, const ParameterOwner&);
    using FloatSet = void (*)(void*, float);
    using StringGet = void (*)(void*, String&, const ParameterOwner&);
    using StringSet = void (*)(void*, const String&);

    // The lambdas capture nothing and so convert to plain function pointers; the object reaches
    // them as the context. They go through the public setters, so a change by parameter gets the
    // same clamping and hooks as a direct call.
    std::vector<ParameterInfo<bool>*> bools{
        new ParameterInfo<bool>(
            *this, overdubId(),
            ParameterGetter<bool>(
                this, BoolGet([](void* c, const ParameterOwner&) { return self(c).isOverdub(); })),
            ParameterSetter<bool>(this, BoolSet([](void* c, bool v) { self(c).setOverdub(v); }))),
        new ParameterInfo<bool>(
            *this, recordId(),
            ParameterGetter<bool>(
                this, BoolGet([](void* c, const ParameterOwner&) { return self(c).isRecording(); })),
            ParameterSetter<bool>(this, BoolSet([](void* c, bool v) { self(c).setRecord(v); }))),
        new ParameterInfo<bool>(
            *this, quantizeId(),
            ParameterGetter<bool>(
                this, BoolGet([](void* c, const ParameterOwner&) { return self(c).isQuantize(); })),
            ParameterSetter<bool>(this, BoolSet([](void* c, bool v) { self(c).setQuantize(v); })))};
    std::vector<ParameterInfo<int>*> ints{
        new ParameterInfo<int>(
            *this, midiInputId(),
            ParameterGetter<int>(
                this, IntGet([](void* c, const ParameterOwner&) { return self(c).getMidiInput(); })),
            ParameterSetter<int>(this, IntSet([](void* c, int v) { self(c).setMidiInput(v); }))),
        new ParameterInfo<int>(
            *this, midiChannelId(),
            ParameterGetter<int>(
                this, IntGet([](void* c, const ParameterOwner&) { return self(c).getMidiChannel(); })),
            ParameterSetter<int>(this, IntSet([](void* c, int v) { self(c).setMidiChannel(v); }))),
        new ParameterInfo<int>(
            *this, resolutionId(),
            ParameterGetter<int>(
                this, IntGet([](void* c, const ParameterOwner&) { return self(c).getResolution(); })),
            ParameterSetter<int>(this, IntSet([](void* c, int v) { self(c).setResolution(v); })))};
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(
            *this, groovePositionDepthId(),
            ParameterGetter<float>(
                this, FloatGet([](void* c, const ParameterOwner&)
                               { return static_cast<float>(self(c).getGroovePositionDepth()); })),
            ParameterSetter<float>(this,
                                   FloatSet([](void* c, float v) { self(c).setGroovePositionDepth(v); }))),
        new ParameterInfo<float>(
            *this, grooveVelocityDepthId(),
            ParameterGetter<float>(
                this, FloatGet([](void* c, const ParameterOwner&)
                               { return static_cast<float>(self(c).getGrooveVelocityDepth()); })),
            ParameterSetter<float>(this,
                                   FloatSet([](void* c, float v) { self(c).setGrooveVelocityDepth(v); })))};
    std::vector<ParameterInfo<String>*> strings{
        new ParameterInfo<String>(
            *this, groovePathId(),
            ParameterGetter<String>(this, StringGet([](void* c, String& out, const ParameterOwner&)
                                                    { out = self(c).getGroovePath(); })),
            ParameterSetter<String>(this,
                                    StringSet([](void* c, const String& v) { self(c).setGroovePath(v); }))),
        new ParameterInfo<String>(
            *this, sequenceableManagerPathId(),
            ParameterGetter<String>(this, StringGet([](void* c, String& out, const ParameterOwner&)
                                                    { out = self(c).getSequenceableManagerPath(); })),
            ParameterSetter<String>(
                this, StringSet([](void* c, const String& v) { self(c).setSequenceableManagerPath(v); })))};
    registerParameters(String("SequencerBase"), &floats, &bools, &ints, &strings);
}

SequencerBase::~SequencerBase()
{
    // The groove's signals may still reach this object from another thread until cut here.
    disconnectAll();
}

void SequencerBase::setMidiInput(int port) noexcept
{
    // Besides 0 to 15 the value -1 is kept: 20 becomes 15 and -5 becomes -1.
    midiInput = std::clamp(port, -1, 15);
}

void SequencerBase::setMidiChannel(int channel) noexcept
{
    midiChannel = std::clamp(channel, -1, 15);
}

void SequencerBase::setGroovePositionDepth(double depth)
{
    // NaN is caught first because std::clamp would hand it back unchanged.
    groovePositionDepth = std::isnan(depth) ? 0.0 : std::clamp(depth, 0.0, 1.0);
    groovePositionDepthChanged();
}

void SequencerBase::setGrooveVelocityDepth(double depth)
{
    grooveVelocityDepth = std::isnan(depth) ? 0.0 : std::clamp(depth, 0.0, 1.0);
    grooveVelocityDepthChanged();
}

void SequencerBase::setResolution(int value)
{
    // Stored without a range check; the hook runs even when the value is the same as before.
    resolution = value;
    resolutionChanged();
}

double SequencerBase::getStepsPerWholeNote() const noexcept
{
    return stepsPerWholeNote(resolution);
}

// ----- lifecycle ---------------------------------------------------------------------------------

void SequencerBase::initialize()
{
    EventProcessor::initialize();
    // A repeated call starts by cutting the signals of the former groove, so one that is no longer
    // used cannot call back into this sequencer.
    if (groove != nullptr)
    {
        groove->getSignals().destroyed.disconnect(this, &SequencerBase::onGrooveDestroyed);
        groove->grooveChanged.disconnect(this, &SequencerBase::onGrooveChanged);
        groove = nullptr;
    }
    // An empty path, a path that finds nothing and an element of another type all leave the groove
    // null.
    if (!groovePath.isEmpty())
        groove = dynamic_cast<Groove*>(findElement(groovePath));
    if (groove != nullptr)
    {
        groove->getSignals().destroyed.connect(this, &SequencerBase::onGrooveDestroyed);
        groove->grooveChanged.connect(this, &SequencerBase::onGrooveChanged);
    }
    // Called with or without a groove, so that anything derived from the former one can be renewed
    // or dropped.
    grooveChanged();
    // The engine has no sequenceable manager type yet: a manager path leaves the sequencer on
    // its own, as a path that finds nothing does.
}

void SequencerBase::prepare()
{
    EventProcessor::prepare();
    // Reserving no more than the present capacity changes nothing, so events already waiting
    // survive another prepare.
    eventQueue.reserve(queueCapacity);
    nextBarEvents.reserve(queueCapacity);
    nextBeatEvents.reserve(queueCapacity);
}

void SequencerBase::onGrooveDestroyed(Element*)
{
    // Cleared before the hook runs, so the hook finds no groove instead of one being destroyed.
    groove = nullptr;
    grooveChanged();
}

void SequencerBase::onGrooveChanged()
{
    grooveChanged();
}

void SequencerBase::updateBypassState(EventProcessorState&, bool bypassed)
{
    // The transport may have moved on during the bypass, so the position is worked out anew in the
    // next processed block.
    if (!bypassed)
        positionResetPending = true;
}

void SequencerBase::queueEvent(const EngineEvent& event)
{
    // Filling only to the capacity keeps push_back from allocating on the audio thread; an event
    // beyond it is counted and lost.
    if (eventQueue.size() < eventQueue.capacity())
        eventQueue.push_back(event);
    else
        countDropped();
}

// ----- hooks -------------------------------------------------------------------------------------

void SequencerBase::sendNoteOff(int note, EngineEventList& list, std::uint64_t time)
{
    // The event carries the sequencer's own port and channel settings, either of which may be -1.
    EngineEvent e = makeEvent(NoteOffEvent, time);
    e.port = midiInput;
    e.channel = midiChannel;
    e.target = -1;
    e.data1 = note;
    e.data2 = 0;
    e.noteGain = 1.0f;
    append(list, e);
}

// Empty defaults, called by processEvents in this order: beginBlock, then for each span of a
// playing sequencer recordSpan (only while recording) and playSpan, and endBlock last. The span
// hooks take the length first and the offset in the block second. A position reset calls
// updateTiming before the new position is set and locate after it.
void SequencerBase::onStop() {}
void SequencerBase::onStart(RenderContext&, const EngineEvent&, int) {}
void SequencerBase::updateTiming(RenderContext&) {}
void SequencerBase::locate(EngineEventList&, std::uint64_t) {}
void SequencerBase::beginBlock(RenderContext&, unsigned) {}
void SequencerBase::playSpan(RenderContext&, EngineEventList&, unsigned, unsigned) {}
void SequencerBase::recordSpan(RenderContext&, EngineEventList&, unsigned, unsigned) {}
void SequencerBase::endBlock() {}
void SequencerBase::grooveChanged() {}
void SequencerBase::groovePositionDepthChanged() {}
void SequencerBase::grooveVelocityDepthChanged() {}

void SequencerBase::resolutionChanged()
{
    resolutionChangedSignal.emit();
}

// ----- operations --------------------------------------------------------------------------------

bool SequencerBase::append(EngineEventList& list, const EngineEvent& event)
{
    if (list.push_back(event))
        return true;
    countDropped();
    return false;
}

// onStart runs only on the change from stopped to playing and still sees playing as 0. A start
// while playing skips it but asks for a position reset all the same, so the sequence jumps to its
// new place.
void SequencerBase::start(RenderContext& context, const EngineEvent& event, int restart)
{
    if (playing == 0)
        onStart(context, event, restart);
    positionResetPending = true;
    playing = 1;
}

void SequencerBase::stop(RenderContext&, const EngineEvent&)
{
    if (playing == 0)
        return;
    // Cleared before the hook, so onStop sees a stopped sequencer.
    playing = 0;
    onStop();
    // There is no output list here, so the note-offs wait for processEvents, which sends them at
    // the offset of the stop event.
    if (midiState.hasHeldNotes())
        noteOffsPending = true;
}

// Sends one note-off for each key that is held or sustained, however often it was struck, then
// clears the note state. A second call at the same offset therefore finds nothing left to send.
void SequencerBase::sendHeldNoteOffs(EngineEventList& list, std::uint64_t time)
{
    for (int note = 0; note < 128; ++note)
    {
        const MidiState::Note& n = midiState.getNote(static_cast<unsigned>(note));
        if (n.heldCount > 0 || n.sustained != 0)
            sendNoteOff(note, list, time);
    }
    midiState.resetNotes();
    noteOffsPending = false;
}

// Either way the note state is cleared and no note-offs stay pending.
void SequencerBase::sendAllNotesOff(EngineEventList& list, std::uint64_t time)
{
    if (midiState.hasHeldNotes())
        sendHeldNoteOffs(list, time);
    else
    {
        midiState.resetNotes();
        noteOffsPending = false;
    }
}

// The position is set first, so listeners and locate find the new one, and old notes end before
// locate can add events. A reset that is still pending replaces this position in processEvents.
void SequencerBase::setPosition(double beats, EngineEventList& list, std::uint64_t time)
{
    position = beats;
    sendAllNotesOff(list, time);
    positionChanged.emit(position);
    locate(list, time);
}

// Works out where the position would be after the frames without changing it. It wraps only when
// it starts inside the host's loop, give or take a sample: in a loop from 0 to 4, half a beat
// before the end plus one beat gives 4.5 and wraps to 0.5. From outside the loop it runs straight
// on.
double SequencerBase::advancePosition(RenderContext& context, double from, unsigned frames) const
{
    const double bps = beatsPerSampleOf(context);
    double p = from + frames * bps;
    const TransportInfo& t = context.transport;
    if (hostLoops(context) && t.loopEnd > t.loopStart && from >= t.loopStart - bps && from <= t.loopEnd + bps)
        while (p >= t.loopEnd - bps)
            p -= t.loopEnd - t.loopStart;
    return p;
}

void SequencerBase::defer(const EngineEvent& event)
{
    EngineEvent copy = event;
    // The time is set on release. Port is cleared so that the released event counts as
    // unquantised; otherwise handleEvent would defer it again.
    copy.time = 0;
    copy.port = 0;
    // A quantisation of 1 waits for the next beat, any other non-zero one for the next bar.
    std::vector<EngineEvent>& list =
        sequencerevents::quantisation(event) == 1 ? nextBeatEvents : nextBarEvents;
    if (list.size() < list.capacity())
        list.push_back(copy);
    else
        countDropped();
}

void SequencerBase::handleEvent(RenderContext& context, const EngineEvent& event, double blockStartBeat)
{
    using namespace sequencerevents;
    const std::int32_t type = event.type;
    // Only these commands can wait for a beat or bar; a positionReset or any other event acts at
    // its own time.
    const bool quantisable =
        (type >= managerStart && type <= recordOff) || type == sequencerevents::selectSequence;
    if (quantisable && quantisation(event) != 0)
    {
        defer(event);
        return;
    }
    // Relies on beatsPerSample, which processEvents sets for the block before it handles events.
    const double eventBeat =
        blockStartBeat + static_cast<double>(static_cast<std::uint32_t>(event.time)) * beatsPerSample;
    switch (type)
    {
    case managerStart:
    case transportStart:
    {
        const int restart = argument(event);
        // A start without restart ties the position to the host transport; a restart counts from
        // startBeat instead.
        followTransport = restart == 0;
        startBeat = eventBeat;
        const double offset = finiteOr(startOffset(event), 0.0);
        // Moving the start back makes the sequence begin part way in: a restart at beat 8 with
        // offset 2 gives startBeat 6, so resetPosition arrives at 2. An offset larger than the
        // start beat gives startBeat 0.
        if (restart != 0 && offset != 0.0)
            startBeat = offset > startBeat ? 0.0 : startBeat - offset;
        start(context, event, restart);
        break;
    }
    case managerStop:
    case transportStop:
        startBeat = eventBeat;
        stop(context, event);
        // Recording ends even when the sequencer was already stopped and stop did nothing.
        record = false;
        break;
    case recordOn:
        record = true;
        storeSnapshot(context, event);
        break;
    case recordOff:
        record = false;
        break;
    case positionReset:
        positionResetPending = true;
        break;
    // The qualified name is needed because inside the class the plain one finds the member
    // function, not the event type.
    case sequencerevents::selectSequence:
        this->selectSequence(argument(event));
        break;
    default:
        break;
    }
}

// Sets the position for the given offset in the block, ends held notes there and lets locate
// prepare for playing on. It runs for stopped sequencers too.
void SequencerBase::resetPosition(RenderContext& context, EngineEventList& output, unsigned offset,
                                  double bps, double blockStartBeat)
{
    updateTiming(context);
    positionResetPending = false;
    const TransportInfo& t = context.transport;
    double p;
    if (followTransport)
    {
        p = finiteOr(t.playState == 1 ? t.playPosition : t.songPosition, 0.0);
        // Only a position inside the host's loop, within one sample, is wrapped; one beyond the
        // loop plays on.
        if (hostLoops(context) && t.loopEnd > t.loopStart && p >= t.loopStart - bps && p <= t.loopEnd + bps)
        {
            p += offset * bps;
            // The loop end is taken one sample early because the reset that processEvents adds
            // there is rounded to a whole sample and can fall just short of it. Without the margin
            // such a reset would stay at the end and not go back to the start.
            while (p >= t.loopEnd - bps)
                p -= t.loopEnd - t.loopStart;
        }
        else
        {
            p += offset * bps;
        }
    }
    else
    {
        // Beats passed since the start: a block at beat 10 with startBeat 6 gives 4. The negated
        // test below turns NaN to 0 along with negative results.
        p = blockStartBeat + offset * bps - startBeat;
        if (!(p > 0.0))
            p = 0.0;
    }
    position = p;
    // Note-offs come before locate, so notes that it may start at this offset are not ended by
    // them.
    sendHeldNoteOffs(output, offset);
    positionChanged.emit(position);
    locate(output, offset);
}

// Merges waiting commands into the block's events, walks the block span by span, and adds what was
// played at the end. The incoming list is thus both input and result.
void SequencerBase::processEvents(RenderContext& context, EngineEventList& events, unsigned frames)
{
    const double bps = beatsPerSampleOf(context);
    const double tempo = finiteOr(context.transport.tempo, 0.0);
    const double blockStartBeat = finiteOr(context.beatPosition, 0.0);
    // Kept for handleEvent, which turns event times into beats with it.
    beatsPerSample = bps;
    if (context.transport.positionChanged != 0)
        positionResetPending = true;

    beginBlock(context, frames);

    bool sortNeeded = false;
    // Queued events due in this block, in queue order.
    if (!eventQueue.empty())
    {
        sortNeeded = true;
        // Counting stops at the first event that is not due, so nothing overtakes an earlier
        // queued event.
        std::size_t due = 0;
        while (due < eventQueue.size() && eventQueue[due].time < frames)
            ++due;
        for (std::size_t i = 0; i < due; ++i)
            append(events, eventQueue[i]);
        eventQueue.erase(eventQueue.begin(), eventQueue.begin() + static_cast<std::ptrdiff_t>(due));
        // Times count from the start of the coming block: with 512 frames, an event at 700 becomes
        // 188.
        for (EngineEvent& e : eventQueue)
            e.time -= frames;
    }
    // Deferred events, released only here at a block's start.
    auto release = [&](std::vector<EngineEvent>& list, double samplesAhead)
    {
        // The negated comparison refuses NaN as well as negative values, and the upper bound keeps
        // the conversion to 32 bits defined.
        if (list.empty() || !(samplesAhead >= 0.0) || samplesAhead >= 4294967296.0)
            return;
        const auto at = static_cast<std::uint32_t>(samplesAhead);
        // The boundary lies beyond this block, so the events go on waiting.
        if (at >= frames)
            return;
        for (EngineEvent& e : list)
        {
            e.time = at;
            append(events, e);
        }
        // Clearing keeps the capacity on which defer depends.
        list.clear();
        sortNeeded = true;
    };
    release(nextBeatEvents, context.transport.samplesToNextBeat);
    release(nextBarEvents, context.transport.samplesToNextBar);

    // The host's loop end inside this block resets the position there.
    if (hostLoops(context) && bps > 0.0)
    {
        // A loop end exactly at the block's start gives 0 and resets at once; one at the block's
        // end is left to the next block.
        const double d = context.transport.loopEnd - context.transport.playPosition;
        if (d >= 0.0 && d < bps * frames)
        {
            // Rounded to the nearest sample: 0.01 beat at 120 beats per minute and 48000 samples
            // per second is sample 240. Rounding can reach the frame count, hence the test below.
            // Tempo is above 0 here because bps is.
            const double at = std::floor(d * 60.0 / tempo * context.sampleRate + 0.5);
            if (at < frames)
                append(events, makeEvent(sequencerevents::positionReset, static_cast<std::uint64_t>(at)));
            sortNeeded = true;
        }
    }
    if (sortNeeded)
        events.sortByTime();

    // Played events are kept apart until the walk ends, since in the incoming list they would be
    // handled as input and offered to recordSpan.
    EngineEventList output(context.getBlockArena());
    output.reserve(16);

    const double elementRate = getSampleRate();
    // With no tempo or rate the spans are still played but the position stands still.
    const double beatsPerFrame = tempo > 0.0 && elementRate > 0.0 ? tempo / 60.0 / elementRate : 0.0;
    if (frames > 0)
    {
        unsigned o = 0;
        unsigned b = frames;
        std::size_t t = 0;
        // Each pass handles at most one event and plays up to the next. With 512 frames and an
        // event at 100, the first pass plays 0 to 100, the second handles the event with an empty
        // span, and the third plays 100 to 512.
        for (;;)
        {
            if (t < events.size())
            {
                const auto time = static_cast<std::uint32_t>(events[t].time);
                // An event at or before the offset is handled now, and those at the same time
                // follow one per pass before any more frames are played.
                if (time <= o)
                {
                    const EngineEvent e = events[t];
                    handleEvent(context, e, blockStartBeat);
                    ++t;
                }
                // For an event just handled this is not past the offset, so the span is empty and
                // the next pass looks at the following event. An event beyond the block leaves the
                // whole rest as the span.
                b = std::min(frames, time);
            }
            // Served after the event and before the span, so a stop ends its notes at its own
            // offset.
            if (noteOffsPending)
            {
                if (midiState.hasHeldNotes())
                    sendHeldNoteOffs(output, o);
                noteOffsPending = false;
            }
            // A start handled in this pass has its position set here, before the first span is
            // played.
            if (positionResetPending)
                resetPosition(context, output, o, bps, blockStartBeat);
            if (playing == 1 && b > o)
            {
                // Recording comes first and both hooks see the position at the span's start, as it
                // moves on only afterwards.
                if (record)
                    recordSpan(context, events, b - o, o);
                playSpan(context, output, b - o, o);
                position += (b - o) * beatsPerFrame;
            }
            if (b < frames)
            {
                // The offset never goes back, even when an event's time lies before it.
                o = std::max(o, b);
                b = frames;
            }
            else
            {
                break;
            }
        }
    }

    endBlock();
    // The note state follows the output alone, so incoming notes do not count as held by this
    // sequencer. It must be brought up to date before the next block, where a stop or reset asks
    // it which notes to end.
    midiState.handleEvents(context, output);
    for (const EngineEvent& e : output)
        append(events, e);
    // The output was added behind the incoming events, so the list has to be put in time order
    // again.
    events.sortByTime();
    if (playing == 1)
        positionChanged.emit(position);
}

} // namespace zeq
