/*
 * Provides the common behaviour of sound generators: their parameters, the life of a voice, the
 * rendering of one span and the reading of tuning attributes. The parameter table is filled once
 * at registration, and the id functions and the constructor read it through an accessor that makes
 * sure registration has run. Starting a voice only sets flags and the note in its state; the next
 * process call triggers it, sets the pitch, lets the subclass render into the bus and applies the
 * gain. Edits reach running voices through the dirty flag or through a comparison with the values
 * the state last used. Bus changes are passed to the keygroup when there is one.
 */
#include "engine/synth/Oscillator.h"

#include "engine/containers/ModulationStream.h"
#include "engine/containers/SendGain.h"
#include "engine/elements/ElementSignals.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/VoiceContext.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/RenderThread.h"
#include "utils/vector/Vector.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>

namespace zeq
{

// ----- parameter table ---------------------------------------------------------------------------------

namespace
{

struct OscillatorTable
{
    unsigned baseNote = 0;
    unsigned noteTracking = 0;
    unsigned coarseTune = 0;
    unsigned fineTune = 0;
    unsigned gain = 0;
    unsigned volume = 0;
    unsigned pitch = 0;
    unsigned displayName = 0;
};

// The ids are 0 until registerOscillatorTable fills them. Constant initialization guarantees that
// no later static initializer can reset ids that were registered during startup.
constinit OscillatorTable oscillatorParameters;

// Marks a parameter as saved and held by the element, and takes away the modulable and computed
// flags. Such a parameter has one value for the whole oscillator, so its accessors below work on
// the element and not on a voice state.
template <typename D> void elementLevel(D& description)
{
    description.flags =
        static_cast<uint8_t>((description.flags | ElementLevel | Saved) & ~(Modulable | Computed));
}

void registerOscillatorTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    OscillatorTable& t = oscillatorParameters;

    ParameterDescription<int> baseNote(String("BaseNote"), 60, ParameterRange<int>{0, 127}, MidiKey, 0, false,
                                       true);
    baseNote.displayName = String("Base Note");
    elementLevel(baseNote);
    t.baseNote = registry.registerInt(baseNote);

    ParameterDescription<float> tracking(String("NoteTracking"), 1.0f, ParameterRange<float>{-2.0f, 2.0f},
                                         NoUnit, 0, {}, false, true);
    tracking.displayName = String("Note Tracking");
    elementLevel(tracking);
    t.noteTracking = registry.registerFloat(tracking);

    ParameterDescription<int> coarse(String("CoarseTune"), 0, ParameterRange<int>{-48, 48}, Semitones, 0,
                                     false, true);
    coarse.displayName = String("Coarse Tune");
    elementLevel(coarse);
    t.coarseTune = registry.registerInt(coarse);

    ParameterDescription<int> fine(String("FineTune"), 0, ParameterRange<int>{-100, 100}, Cents, 0, false,
                                   true);
    fine.displayName = String("Fine Tune");
    elementLevel(fine);
    t.fineTune = registry.registerInt(fine);

    const ParameterRange<float> gainRange{0.0f, sendGainMaximum};
    t.gain =
        registry.registerFloat(sendGainDescription(1.0f, "Gain", new CurveMapper(0.8f, 1.0f, gainRange)));
    ParameterDescription<float> volume =
        sendGainDescription(1.0f, "Volume", new CurveMapper(0.8f, 1.0f, gainRange));
    // Set after the helper has built the description, so the parameter is registered under this
    // name whatever the helper chose.
    volume.name = String("Volume");
    t.volume = registry.registerFloat(volume);

    // Modulated on its real value in semitones: a connection of ratio r adds r times its source.
    const ParameterRange<float> pitchRange{-48.0f, 48.0f};
    ParameterDescription<float> pitch(String("Pitch"), 0.0f, pitchRange, Semitones, 0,
                                      boost::shared_ptr<ParameterMapper>(new DummyMapper(pitchRange)));
    // Pitch has two mappers over the same range of -48 to 48 semitones: one for its value and a
    // linear one for its control.
    pitch.controlMapper.reset(new LinearParameterMapper(pitchRange));
    pitch.flags = static_cast<uint8_t>(pitch.flags & ~RangeChecked);
    t.pitch = registry.registerFloat(pitch);
    // Must follow the registration above, since the id is still 0 before it.
    modulation::setOscillatorPitchParameterId(t.pitch);

    ParameterDescription<String> displayName(String("DisplayName"), String(""), false, true);
    elementLevel(displayName);
    t.displayName = registry.registerString(displayName);
}

// Requests registration at each lookup, so an id is valid even when it is asked for early, for
// instance from another static initializer.
const OscillatorTable& oscillatorTable()
{
    registerParameterTables();
    return oscillatorParameters;
}

} // namespace

ZEQ_PARAMETER_TABLE(Oscillator, &registerOscillatorTable);

unsigned Oscillator::baseNoteId()
{
    return oscillatorTable().baseNote;
}
unsigned Oscillator::noteTrackingId()
{
    return oscillatorTable().noteTracking;
}
unsigned Oscillator::coarseTuneId()
{
    return oscillatorTable().coarseTune;
}
unsigned Oscillator::fineTuneId()
{
    return oscillatorTable().fineTune;
}
unsigned Oscillator::gainId()
{
    return oscillatorTable().gain;
}
unsigned Oscillator::volumeId()
{
    return oscillatorTable().volume;
}
unsigned Oscillator::pitchId()
{
    return oscillatorTable().pitch;
}
unsigned Oscillator::displayNameId()
{
    return oscillatorTable().displayName;
}

// Plain functions that the parameter getters and setters are bound to; friendship lets them reach
// the private members. Element parameters use the untyped pointer, while Gain, Volume and Pitch
// ignore it and use the given state. The pointer must have been made from an Oscillator pointer,
// as it is in the constructor, or the cast back would be wrong.
struct OscillatorAccess
{
    static Oscillator& of(void* c) { return *static_cast<Oscillator*>(c); }
    static OscillatorState& st(ElementState& s) { return static_cast<OscillatorState&>(s); }
    static const OscillatorState& st(const ElementState& s) { return static_cast<const OscillatorState&>(s); }

    static int getBaseNote(void* c, const ParameterOwner&) { return of(c).baseNote; }
    static void setBaseNote(void* c, int v) { of(c).baseNote = v; }
    static float getTracking(void* c, const ParameterOwner&) { return of(c).noteTracking; }
    static void setTracking(void* c, float v) { of(c).noteTracking = v; }
    static int getCoarse(void* c, const ParameterOwner&) { return of(c).coarseTune; }
    static void setCoarse(void* c, int v) { of(c).coarseTune = v; }
    static int getFine(void* c, const ParameterOwner&) { return of(c).fineTune; }
    static void setFine(void* c, int v) { of(c).fineTune = v; }
    static float getGain(void*, const ElementState& s) { return st(s).gain; }
    static void setGain(void*, ElementState& s, float v) { st(s).gain = v; }
    static float getVolume(void*, const ElementState& s) { return st(s).volume; }
    static void setVolume(void*, ElementState& s, float v) { st(s).volume = v; }
    static float getPitch(void*, const ElementState& s) { return st(s).pitch; }
    // Only records the value and raises the flag. The subclass hears of it at the voice's next
    // process call, where a render context is at hand.
    static void setPitch(void*, ElementState& s, float v)
    {
        st(s).pitch = v;
        st(s).pitchDirty = 1;
    }
    static void getDisplayName(void* c, String& out, const ParameterOwner&) { out = of(c).displayName; }
    static void setDisplayName(void* c, const String& v) { of(c).displayName = v; }
};

// ----- construction ------------------------------------------------------------------------------------

Oscillator::Oscillator(const String& typeName, const String& name, OscillatorState* prototype,
                       OscillatorState* shared)
    : ProcessingElement(typeName, name)
{
    // Both states are dereferenced at once, so neither may be null. They get their link to the
    // element before they are handed to setStates.
    prototype->element = this;
    shared->element = this;
    setStates(prototype, shared);

    using A = OscillatorAccess;
    const OscillatorTable& t = oscillatorTable();
    // Kept in a member as well as in the list below, because applyGain needs it to find the
    // modulation of the gain.
    gainInfo = new ParameterInfo<float>(*this, t.gain, ParameterGetter<float>(this, &A::getGain),
                                        ParameterSetter<float>(this, &A::setGain));
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(*this, t.noteTracking, ParameterGetter<float>(this, &A::getTracking),
                                 ParameterSetter<float>(this, &A::setTracking)),
        gainInfo,
        new ParameterInfo<float>(*this, t.volume, ParameterGetter<float>(this, &A::getVolume),
                                 ParameterSetter<float>(this, &A::setVolume)),
        new ParameterInfo<float>(*this, t.pitch, ParameterGetter<float>(this, &A::getPitch),
                                 ParameterSetter<float>(this, &A::setPitch))};
    std::vector<ParameterInfo<int>*> ints{
        new ParameterInfo<int>(*this, t.baseNote, ParameterGetter<int>(this, &A::getBaseNote),
                               ParameterSetter<int>(this, &A::setBaseNote)),
        new ParameterInfo<int>(*this, t.coarseTune, ParameterGetter<int>(this, &A::getCoarse),
                               ParameterSetter<int>(this, &A::setCoarse)),
        new ParameterInfo<int>(*this, t.fineTune, ParameterGetter<int>(this, &A::getFine),
                               ParameterSetter<int>(this, &A::setFine))};
    std::vector<ParameterInfo<String>*> strings{
        new ParameterInfo<String>(*this, t.displayName, ParameterGetter<String>(this, &A::getDisplayName),
                                  ParameterSetter<String>(this, &A::setDisplayName))};
    registerParameters(String("Oscillator"), &floats, nullptr, &ints, &strings);
}

Oscillator::~Oscillator()
{
    // Mirrors the connect in takeDeferredRefreshes; oscillators that never called it have nothing
    // to disconnect.
    if (takesRefreshes)
        getSignals().parameterChangedAsync.disconnect(this, &Oscillator::onNotice);
    emitDestroyed();
}

void Oscillator::takeDeferredRefreshes()
{
    // The flag makes repeated calls harmless: a second connection would run onNotice twice for one
    // notice and leave one behind after the single disconnect.
    if (!takesRefreshes)
        getSignals().parameterChangedAsync.connect(this, &Oscillator::onNotice);
    takesRefreshes = true;
}

void Oscillator::refreshForChannelCount()
{
    if (onRenderThread())
    {
        // Only the change that turns the flag on posts a notice, so several changes before the
        // message thread gets to run lead to one rebuild. The notice carries id 0, which onNotice
        // looks for.
        if (!refreshPending.exchange(true))
            if (ElementSignals* signals = findSignals())
                signals->parameterChangedAsync.post(*this, 0);
        return;
    }
    // Cleared before the rebuild, so a change that arrives while the buses are being made posts a
    // new notice instead of being lost.
    refreshPending.store(false);
    if (keygroup == nullptr || !isPrepared())
        return;
    keygroup->refreshOscillatorBuses(*this, true);
}

void Oscillator::onNotice(const Element&, unsigned id)
{
    // Notices for other ids are ignored. If a direct call has already done the refresh, the flag
    // is down and the late notice does nothing.
    if (id == 0 && refreshPending.load())
        refreshForChannelCount();
}

// ----- defaults of the interface -----------------------------------------------------------------------

bool Oscillator::isReady()
{
    return true;
}

unsigned Oscillator::getNumChannels()
{
    return 2;
}

bool Oscillator::releasesOnNoteOff()
{
    return true;
}

bool Oscillator::endsVoiceItself()
{
    return false;
}

void Oscillator::finishVoice(RenderContext&, OscillatorState& state)
{
    state.setFinished();
}

void Oscillator::prepareStreaming() {}

bool Oscillator::setPurged(bool)
{
    return false;
}

bool Oscillator::isPurged()
{
    return false;
}

void Oscillator::triggerState(OscillatorState& state, RenderContext& context)
{
    state.trigger(context);
}

// Does nothing by default, so a generator whose sound does not depend on the note need not
// override it.
void Oscillator::setPitch(OscillatorState&, RenderContext&, float) {}

std::size_t Oscillator::getVoiceArenaBytes()
{
    return 0;
}

// ----- values ------------------------------------------------------------------------------------------

CriticalSection& Oscillator::getVoiceLock()
{
    // The answer depends on the current keygroup and layer: after setKeygroup a different lock may
    // be returned, so a lock taken before it does not protect what comes after.
    if (keygroup != nullptr)
        if (Layer* layer = keygroup->getLayer())
            return layer->getVoiceLock();
    return ownLock;
}

void Oscillator::refreshKeygroupBus()
{
    if (keygroup != nullptr)
        keygroup->refreshOscillatorBuses(*this, false);
}

void Oscillator::refreshOwnBus()
{
    // In a keygroup the bus is the keygroup's: it follows a new channel count.
    if (keygroup != nullptr)
    {
        keygroup->refreshOscillatorBuses(*this, false);
        return;
    }
    ScopedCriticalSection voices(getVoiceLock());
    refreshOutputBus();
}

float Oscillator::getPitchOffset() const
{
    // With a keygroup offset of 2, CoarseTune -1 and FineTune 50 the result is 2 - 1 + 0.5 = 1.5
    // semitones. NoteTracking and BaseNote are not part of it.
    const float group = keygroup != nullptr ? keygroup->getPitchOffset() : 0.0f;
    return group + static_cast<float>(coarseTune) + static_cast<float>(fineTune) * 0.01f;
}

void Oscillator::setBaseNote(int note)
{
    setIntParameter(baseNoteId(), note);
}

OscillatorState* Oscillator::stateIn(RenderContext& context)
{
    return static_cast<OscillatorState*>(renderStateFor(context));
}

void Oscillator::addConnection(const ConnectionRequest& request, bool lock)
{
    ProcessingElement::addConnection(request, lock);
    // Told after the base class has added the connection, so the keygroup finds it in place.
    if (keygroup != nullptr)
        keygroup->voiceTreeChangedBelow();
}

// ----- voices ------------------------------------------------------------------------------------------

void Oscillator::startVoice(RenderContext& context, const EngineEvent& event)
{
    ProcessingElement::startVoice(context, event);
    OscillatorState* state = stateIn(context);
    // Outside a voice the lookup yields the shared state, which must not be marked as a sounding
    // voice.
    if (state == nullptr || state == getSharedState())
        return;
    state->active = 1;
    // Triggering waits for the first process call. The pitch flag set next forces a setPitch
    // there, so the tuning values stored below need not match the real ones.
    state->startPending = 1;
    state->pitchDirty = 1;
    state->finished = 0;
    state->lastTuningReference = 440.0f;
    state->pitchOffset = 0.0f;
    state->noteNumber = static_cast<float>(event.data1);
}

void Oscillator::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    ProcessingElement::releaseVoice(context, event);
}

void Oscillator::endVoice(RenderContext& context, const EngineEvent& event)
{
    ProcessingElement::endVoice(context, event);
    OscillatorState* state = stateIn(context);
    if (state == nullptr || state == getSharedState())
        return;
    // Runs after the base class has ended the voice; the observer comes last and sees the state as
    // onVoiceEnd left it.
    state->onVoiceEnd(context);
    if (VoiceContext* voice = context.getVoiceContext())
        if (VoiceObserver* observer = voice->getObserver())
            observer->noteReleased(*this, *state);
}

// ----- render ------------------------------------------------------------------------------------------

void Oscillator::processSpan(RenderContext& context, ProcessingElementState& state, unsigned frames)
{
    if (&state == getSharedState() || &state == getPrototypeState())
        return; // only voices sound
    process(context, static_cast<OscillatorState&>(state), frames);
}

// Trigger and pitch come before the bus checks, so a voice is started and tuned even if there is
// nothing to render into and the call returns 0.
unsigned Oscillator::process(RenderContext& context, OscillatorState& state, unsigned frames)
{
    VoiceObserver* observer = nullptr;
    if (VoiceContext* voice = context.getVoiceContext())
        observer = voice->getObserver();

    // Cleared first, so a voice triggers once per start. Triggering precedes the pitch update, so
    // setPitch works on a state that has already been triggered.
    if (state.startPending != 0)
    {
        state.startPending = 0;
        triggerState(state, context);
        if (observer != nullptr)
            observer->triggered(*this, state);
    }
    const float offset = getPitchOffset();
    const float tuning = context.getTuningReference();
    // The offset and tuning reference have no dirty flag, so they are compared with the last
    // values used. Moving FineTune from 0 to 50 changes the offset by 0.5 and retunes running
    // voices at their next span.
    if (state.pitchDirty != 0 || offset != state.pitchOffset || tuning != state.lastTuningReference)
    {
        state.pitchDirty = 0;
        state.pitchOffset = offset;
        state.lastTuningReference = tuning;
        // Note 69 with a Pitch of 0.5 gives 69.5. The tuning offset is not included; it is stored
        // in the state before the call, as is the tuning reference.
        const float pitch = state.noteNumber + state.pitch;
        setPitch(state, context, pitch);
        if (observer != nullptr)
            observer->pitchSet(*this, state, pitch);
    }

    Bus* bus = getBus(0);
    if (bus == nullptr || bus->getChannelCount() == 0)
        return 0;
    float** channels = bus->getChannels();
    const unsigned count = bus->getChannelCount();
    const auto at = static_cast<std::uint32_t>(state.renderOffset > 0 ? state.renderOffset : 0);
    // Also protects the unsigned subtraction below, which would wrap to a huge count if the offset
    // lay beyond the end of the bus.
    if (channels == nullptr || at >= bus->getNumFrames())
        return 0;
    // With a bus of 512 frames, an offset of 448 and 128 frames requested, 64 are rendered.
    frames = std::min(frames, bus->getNumFrames() - at);
    // Up to 8 channels need no allocation; wider buses take their pointer array from the render
    // arena.
    float* local[8];
    float** outputs = local;
    if (count > 8)
        outputs = static_cast<float**>(context.getRenderArena().allocate(count * sizeof(float*)));
    for (unsigned c = 0; c < count; ++c)
        outputs[c] = channels[c] + at;

    unsigned made = render(context, state, frames, outputs);
    // A count above the request would make the subtraction below wrap and would misreport the
    // span.
    if (made > frames)
        made = frames;
    if (made < frames)
        for (unsigned c = 0; c < count; ++c)
            vecClear(frames - made, outputs[c] + made);
    // Called before the gain, so the observer meets the subclass's output unscaled, with the
    // silent tail already cleared.
    if (observer != nullptr)
        observer->rendered(*this, state, frames, made);
    applyGain(context, state, outputs, count, frames);
    return made;
}

void Oscillator::applyGain(RenderContext& context, OscillatorState& state, float** outputs, unsigned channels,
                           unsigned frames)
{
    // The stream is either one value for the span or one value per frame. It is read at the same
    // render offset as the audio, so modulation stays aligned with the samples.
    const MixValue gain = modulationStream(gainInfo, context, state.gain, state.renderOffset);
    if (!gain.isConstant())
    {
        for (unsigned c = 0; c < channels; ++c)
            vecMultiply(frames, gain.perFrame, outputs[c]);
        return;
    }
    // Unity gain leaves the samples untouched and saves the pass over the channels.
    if (gain.value == 1.0f)
        return;
    for (unsigned c = 0; c < channels; ++c)
        vecScale(frames, outputs[c], gain.value);
}

// ----- XML ---------------------------------------------------------------------------------------------

bool Oscillator::readAttributes(tinyxml2::XMLElement& node, int version)
{
    const bool ok = ProcessingElement::readAttributes(node, version);
    if (version != -1)
        return ok;
    // Older files tune in fractional semitones ("Tune", "CoarseTune") and cents ("FineTune"):
    // they add up, rounded to whole cents.
    const float tune = parseXmlFloat(node.Attribute("Tune")).value_or(0.0f);
    const float coarse = parseXmlFloat(node.Attribute("CoarseTune")).value_or(0.0f);
    const float fine = parseXmlFloat(node.Attribute("FineTune")).value_or(0.0f);
    // With none of the three present, the values the base class has set stay as they are.
    if (node.Attribute("Tune") == nullptr && node.Attribute("CoarseTune") == nullptr &&
        node.Attribute("FineTune") == nullptr)
        return ok;
    // Tune 1.5, CoarseTune 2 and FineTune 30 give 350 + 30 = 380 cents, which become 3 semitones
    // and 80 cents below.
    const double cents = std::floor((static_cast<double>(tune) + coarse) * 100.0 + fine + 0.5);
    // Infinity or NaN cannot be converted to int, so such input leaves the tuning as the base
    // class read it.
    if (!std::isfinite(cents))
        return ok;
    const double held = std::clamp(cents, -4900.0, 4900.0);
    // Truncation toward zero gives both parts the same sign: -150 cents become -1 semitone and -50
    // cents, not -2 and 50.
    const int semitones = static_cast<int>(std::trunc(held / 100.0));
    const int rest = static_cast<int>(held) - semitones * 100;
    // Goes through the parameter setter and replaces whatever the base class made of the same
    // attributes.
    setIntParameter(coarseTuneId(), std::clamp(semitones, -48, 48));
    setIntParameter(fineTuneId(), std::clamp(rest, -100, 100));
    return ok;
}

} // namespace zeq
