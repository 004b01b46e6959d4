/*
 * Joins a set of oscillators under a key and velocity range and plays them as voices of a layer.
 * startVoiceAt gives a voice its keygroup state and starts the oscillators, insert effects, aux
 * effects and routers. renderVoice then mixes the oscillators' own buses into the signal bus and
 * runs the chain over the sum, until isVoiceFinished reports the end. Edits to the oscillator list
 * stop the voices and swap list entries and buses under the layer's voice lock, then report the
 * changed tree to the layer. Parameters are registered once in a shared table and reach the fields
 * through static accessors.
 */
#include "engine/synth/Keygroup.h"

#include "engine/containers/AuxEffect.h"
#include "engine/containers/BusMixer.h"
#include "engine/containers/BusRouter.h"
#include "engine/containers/ContainerXml.h"
#include "engine/containers/ModulationStream.h"
#include "engine/containers/SendGain.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/processing/modulation/ElementParamEnvelopeImpl.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Oscillator.h"
#include "engine/synth/Program.h"
#include "engine/synth/VoiceContext.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zeq
{

// ----- parameter table ---------------------------------------------------------------------------------

namespace
{

// The ids the registry hands out for the keygroup parameters. They stay 0 until
// registerKeygroupTable has run, so read them through keygroupTable.
struct KeygroupTable
{
    unsigned lowKey = 0, highKey = 0, lowVelocity = 0, highVelocity = 0, triggerMode = 0, exclusiveGroup = 0,
             volume = 0;
};

// constinit puts the zeros in place before any code runs, so a registration made during static
// initialisation cannot be wiped by a later initialiser of this object.
constinit KeygroupTable keygroupParameters;

// Registers one integer parameter with inclusive bounds and returns its id.
unsigned registerRange(const char* name, const char* display, int defaultValue, int low, int high,
                       ParameterUnit unit)
{
    ParameterDescription<int> d(String(name), defaultValue, ParameterRange<int>{low, high}, unit, 0, false,
                                true);
    d.displayName = String(display);
    // The bits already set by the description are kept: the parameter is marked element level and
    // saved, and explicitly neither modulable nor computed. The cast undoes the promotion to int.
    d.flags = static_cast<uint8_t>((d.flags | ElementLevel | Saved) & ~(Modulable | Computed));
    return ParameterRegistry::instance().registerInt(d);
}

void registerKeygroupTable()
{
    KeygroupTable& t = keygroupParameters;
    t.lowKey = registerRange("LowKey", "Low Key", 0, 0, 127, MidiKey);
    t.highKey = registerRange("HighKey", "High Key", 127, 0, 127, MidiKey);
    t.lowVelocity = registerRange("LowVelocity", "Low Velocity", 0, 0, 127, NoUnit);
    t.highVelocity = registerRange("HighVelocity", "High Velocity", 127, 0, 127, NoUnit);
    ParameterDescription<int> mode(String("TriggerMode"), 0, ParameterRange<int>{0, 2}, NoUnit, 0, false,
                                   true);
    mode.displayName = String("Trigger Mode");
    mode.flags = static_cast<uint8_t>((mode.flags | ElementLevel | Saved) & ~(Modulable | Computed));
    // Values other than 1 and 2 read as "Note On", so 0 and anything out of range share that text.
    mode.formatter = [](const ParameterOwner*, int value)
    {
        return String(value == 1 ? "Release" : value == 2 ? "Release Decay" : "Note On");
    };
    t.triggerMode = ParameterRegistry::instance().registerInt(mode);
    t.exclusiveGroup = registerRange("ExclusiveGroup", "Exclusive Group", 0, 0, 127, NoUnit);
    // Volume shares the upper limit of the send gains; its default is 1.0, unity gain. Unlike the
    // integers above it keeps the flags that sendGainDescription gives it, as it can be driven by
    // an envelope.
    const ParameterRange<float> gainRange{0.0f, sendGainMaximum};
    ParameterDescription<float> volume =
        sendGainDescription(1.0f, "Volume", new CurveMapper(0.8f, 1.0f, gainRange));
    volume.name = String("Volume");
    t.volume = ParameterRegistry::instance().registerFloat(volume);
}

// Registers the tables before handing out the ids. Every id lookup passes here, so
// registerParameterTables has to tolerate being called again and again.
const KeygroupTable& keygroupTable()
{
    registerParameterTables();
    return keygroupParameters;
}

// The envelope of a parameter, or null when the parameter is null or has no envelope. The cast is
// unchecked: it relies on the float parameters passed here carrying ElementParamEnvelopeImpl
// envelopes.
ElementParamEnvelopeImpl* envelopeOf(ParameterInfo<float>* info)
{
    return info != nullptr ? static_cast<ElementParamEnvelopeImpl*>(info->getEnvelope()) : nullptr;
}

// True as soon as one connection of the envelope is bound to a source; a missing envelope counts
// as not driven. isVoiceFinished uses it to tell whether something may still shape the level after
// the release.
bool drivenBySource(ElementParamEnvelopeImpl* envelope)
{
    if (envelope == nullptr)
        return false;
    for (const SignalConnection* connection : envelope->getModulationConnections())
        if (connection->isSourceBound())
            return true;
    return false;
}

// The lock that guards changes to the oscillators and buses: the layer's voice lock while the
// keygroup sits in a layer, its own lock otherwise. Fetch it anew for each change, since the
// answer depends on the current layer.
CriticalSection& voiceLockOf(Keygroup& keygroup)
{
    if (Layer* layer = keygroup.getLayer())
        return layer->getVoiceLock();
    return keygroup.getLock();
}

} // namespace

ZEQ_PARAMETER_TABLE(Keygroup, &registerKeygroupTable);

// The id getters go through keygroupTable, so they give valid ids even before the first keygroup
// has been constructed.
unsigned Keygroup::lowKeyId()
{
    return keygroupTable().lowKey;
}
unsigned Keygroup::highKeyId()
{
    return keygroupTable().highKey;
}
unsigned Keygroup::lowVelocityId()
{
    return keygroupTable().lowVelocity;
}
unsigned Keygroup::highVelocityId()
{
    return keygroupTable().highVelocity;
}
unsigned Keygroup::triggerModeId()
{
    return keygroupTable().triggerMode;
}
unsigned Keygroup::exclusiveGroupId()
{
    return keygroupTable().exclusiveGroup;
}
unsigned Keygroup::volumeId()
{
    return keygroupTable().volume;
}

// Static functions that the parameter getters and setters can hold with a plain owner pointer. The
// key setters also report to the layer through rangeChanged; the velocity, trigger and exclusive
// group setters just store the value.
struct KeygroupAccess
{
    static Keygroup& of(void* c) { return *static_cast<Keygroup*>(c); }
    static int getLowKey(void* c, const ParameterOwner&) { return of(c).lowKey; }
    static void setLowKey(void* c, int v)
    {
        of(c).lowKey = v;
        of(c).rangeChanged();
    }
    static int getHighKey(void* c, const ParameterOwner&) { return of(c).highKey; }
    static void setHighKey(void* c, int v)
    {
        of(c).highKey = v;
        of(c).rangeChanged();
    }
    static int getLowVelocity(void* c, const ParameterOwner&) { return of(c).lowVelocity; }
    static void setLowVelocity(void* c, int v) { of(c).lowVelocity = v; }
    static int getHighVelocity(void* c, const ParameterOwner&) { return of(c).highVelocity; }
    static void setHighVelocity(void* c, int v) { of(c).highVelocity = v; }
    static int getTriggerMode(void* c, const ParameterOwner&) { return of(c).triggerMode; }
    static void setTriggerMode(void* c, int v) { of(c).triggerMode = v; }
    static int getExclusive(void* c, const ParameterOwner&) { return of(c).exclusiveGroup; }
    static void setExclusive(void* c, int v) { of(c).exclusiveGroup = v; }
    // Volume lives in the state rather than in the keygroup, so each voice can have its own value.
    // The owner pointer is therefore unused, and the cast needs a state made as KeygroupState.
    static float getVolume(void*, const ElementState& s)
    {
        return static_cast<const KeygroupState&>(s).volume;
    }
    static void setVolume(void*, ElementState& s, float v) { static_cast<KeygroupState&>(s).volume = v; }
};

// ----- construction ------------------------------------------------------------------------------------

Keygroup::Keygroup(const String& name)
    : BasicSynthElement(String("Keygroup"), name, new KeygroupState(nullptr), new KeygroupState(nullptr))
{
    using A = KeygroupAccess;
    const KeygroupTable& t = keygroupTable();
    // Kept in a member because the voice code needs it again: for the note gain at the start, for
    // the volume stream while rendering and for the test of the voice's end.
    volumeInfo = new ParameterInfo<float>(*this, t.volume, ParameterGetter<float>(this, &A::getVolume),
                                          ParameterSetter<float>(this, &A::setVolume));
    std::vector<ParameterInfo<float>*> floats{volumeInfo};
    std::vector<ParameterInfo<int>*> ints{
        new ParameterInfo<int>(*this, t.lowKey, ParameterGetter<int>(this, &A::getLowKey),
                               ParameterSetter<int>(this, &A::setLowKey)),
        new ParameterInfo<int>(*this, t.highKey, ParameterGetter<int>(this, &A::getHighKey),
                               ParameterSetter<int>(this, &A::setHighKey)),
        new ParameterInfo<int>(*this, t.lowVelocity, ParameterGetter<int>(this, &A::getLowVelocity),
                               ParameterSetter<int>(this, &A::setLowVelocity)),
        new ParameterInfo<int>(*this, t.highVelocity, ParameterGetter<int>(this, &A::getHighVelocity),
                               ParameterSetter<int>(this, &A::setHighVelocity)),
        new ParameterInfo<int>(*this, t.triggerMode, ParameterGetter<int>(this, &A::getTriggerMode),
                               ParameterSetter<int>(this, &A::setTriggerMode)),
        new ParameterInfo<int>(*this, t.exclusiveGroup, ParameterGetter<int>(this, &A::getExclusive),
                               ParameterSetter<int>(this, &A::setExclusive))};
    // The two null arguments are the parameter kinds a keygroup does not have; here it registers
    // one float and six integers.
    registerParameters(String("Keygroup"), &floats, nullptr, &ints, nullptr);
    updateChildGroups();
}

Keygroup::~Keygroup()
{
    // Listeners are told first, while the oscillators and the layer link are still intact.
    emitDestroyed();
    if (layer != nullptr)
    {
        // The voices must end before the oscillators are unhooked, because a running voice renders
        // through them and their buses.
        ScopedCriticalSection guard(layer->getVoiceLock());
        layer->stopVoices(*this);
    }
    for (Oscillator* oscillator : oscillators)
    {
        // The oscillators may outlive the members of this object, as the base class is destroyed
        // after them. Clearing both links keeps them from pointing at a dead keygroup or at a bus
        // freed with oscillatorBuses.
        oscillator->setKeygroup(nullptr);
        oscillator->setBus(0, nullptr);
    }
    oscillators.clear();
}

// ----- ranges ------------------------------------------------------------------------------------------

bool Keygroup::acceptsNote(int key, int velocity) const noexcept
{
    // All four bounds are inclusive: with lowKey and highKey both 60, just key 60 passes. A range
    // whose low end lies above its high end accepts nothing.
    return key >= lowKey && key <= highKey && velocity >= lowVelocity && velocity <= highVelocity;
}

void Keygroup::rangeChanged()
{
    // The layer's lookup follows on the message thread; a change made from the audio thread
    // only marks it stale, and the layer then matches every keygroup until it is rebuilt.
    if (layer != nullptr)
        layer->keyLookupChanged(this);
}

namespace
{

// Two fade widths that together fit inside a range of the given width. A range's ends may come
// from a file unchecked: the width and the sums are taken in 64 bits.
void fitFades(std::int64_t span, int& low, int& high)
{
    // An inverted range has a negative span and becomes width 0, which forces both fades to 0.
    const int width = static_cast<int>(std::clamp<std::int64_t>(span, 0, std::numeric_limits<int>::max()));
    low = std::clamp(low, 0, width);
    high = std::clamp(high, 0, width);
    const std::int64_t excess = std::int64_t{low} + high - width;
    if (excess > 0)
    {
        // Takes the excess from both sides, the odd unit from the low one. With span 10 and fades
        // 8 and 7 the excess is 5: low gives up 3 and high 2, leaving 5 and 5. Since each fade was
        // first clamped to the width, the excess is no larger than either, so neither goes
        // negative.
        const int fromLow = static_cast<int>(std::min<std::int64_t>(low, (excess + 1) / 2));
        low -= fromLow;
        high -= static_cast<int>(excess - fromLow);
    }
}

} // namespace

// Goes through the parameter so that its setter and anything watching it take part. A change made
// through the parameter alone does not refit the fades; that happens here.
void Keygroup::setLowKey(int key)
{
    setIntParameter(lowKeyId(), key);
    // The fit reads the stored lowKey, not the argument, so it matches the value the parameter
    // took. Fades shrunk by a narrow range do not grow back when the range widens again.
    fitFades(std::int64_t{highKey} - lowKey, keyFadeLow, keyFadeHigh);
    if (layer != nullptr)
        layer->reindex();
}

void Keygroup::setHighKey(int key)
{
    setIntParameter(highKeyId(), key);
    fitFades(std::int64_t{highKey} - lowKey, keyFadeLow, keyFadeHigh);
    if (layer != nullptr)
        layer->reindex();
}

// The velocity setter behind the parameter does not notify the layer as the key setters do, so the
// reindex below is what tells it.
void Keygroup::setLowVelocity(int velocity)
{
    setIntParameter(lowVelocityId(), velocity);
    fitFades(std::int64_t{highVelocity} - lowVelocity, velocityFadeLow, velocityFadeHigh);
    if (layer != nullptr)
        layer->reindex();
}

void Keygroup::setHighVelocity(int velocity)
{
    setIntParameter(highVelocityId(), velocity);
    fitFades(std::int64_t{highVelocity} - lowVelocity, velocityFadeLow, velocityFadeHigh);
    if (layer != nullptr)
        layer->reindex();
}

// Both fades are stored before the fit because the limit applies to their sum. The range has to be
// set first, or the fades are cut to the old one.
void Keygroup::setKeyFades(int low, int high)
{
    keyFadeLow = low;
    keyFadeHigh = high;
    fitFades(std::int64_t{highKey} - lowKey, keyFadeLow, keyFadeHigh);
}

void Keygroup::setVelocityFades(int low, int high)
{
    velocityFadeLow = low;
    velocityFadeHigh = high;
    fitFades(std::int64_t{highVelocity} - lowVelocity, velocityFadeLow, velocityFadeHigh);
}

// Transposition in semitones of the nearest Program above this keygroup: -1 octave and +3
// semitones give 12 * -1 + 3 = -9. Outside a program it is 0.
float Keygroup::getPitchOffset() const
{
    for (const Element* e = getParent(); e != nullptr; e = e->getParent())
        if (const auto* program = dynamic_cast<const Program*>(e))
            return static_cast<float>(12 * program->getTransposeOctaves() + program->getTransposeSemitones());
    return 0.0f;
}

// ----- oscillators -------------------------------------------------------------------------------------

void Keygroup::adoptOscillator(Oscillator& oscillator)
{
    // The name is settled before the oscillator joins the children, so that the unique name is
    // chosen against the existing ones.
    if (oscillator.getName().isEmpty())
        oscillator.setName(makeUniqueChildName(String("Oscillator"), 1));
    oscillator.setKeygroup(this);
    // oscillators and oscillatorBuses run in parallel: index i in one belongs to index i in the
    // other. The slot starts empty and is filled by makeOscillatorBuses below.
    oscillators.push_back(&oscillator);
    oscillatorBuses.emplace_back();
    addChildElement(&oscillator);
    // In a keygroup not yet prepared this is left to prepare, which walks the whole list.
    if (isPrepared())
        oscillator.prepareTree(getSampleRate(), getBlockSize());
    // Renews the buses of all oscillators, not just the new one, which is why the voices have to
    // be stopped before this method is called.
    makeOscillatorBuses();

    // Ties the layer's portamento to the oscillator's pitch, scaled by its note tracking as it
    // stands now. The connection is not saved, since it is made again on every adoption.
    ConnectionRequest portamento;
    portamento.name = String("Portamento");
    portamento.parameterIndex = Oscillator::pitchId();
    portamento.sourceName = String("$Layer/Portamento");
    portamento.ratio = oscillator.getNoteTracking();
    portamento.saved = false;
    // Removed first, so that an oscillator which already carries this connection does not end up
    // with two.
    oscillator.removeConnection(Oscillator::pitchId(), portamento.name, false);
    oscillator.ProcessingElement::addConnection(portamento, false);
    if (selected == nullptr)
        selected = &oscillator;
}

// Null and an oscillator already in the list are ignored, so adding twice is harmless.
void Keygroup::addOscillator(Oscillator* oscillator)
{
    if (oscillator == nullptr ||
        std::find(oscillators.begin(), oscillators.end(), oscillator) != oscillators.end())
        return;
    {
        // stopVoices takes the layer's voice lock again inside this scope, so the lock has to be
        // re-entrant. Stopping and adopting share one scope so that no voice can start in between.
        ScopedCriticalSection guard(voiceLockOf(*this));
        stopVoices();
        adoptOscillator(*oscillator);
    }
    // The child groups and the voice memory are updated after the lock is released, when the list
    // already has its final content.
    updateChildGroups();
    voiceTreeChanged();
}

// Removes one oscillator from both parallel lists. The caller holds the voice lock, has stopped
// the voices and passes a valid index.
void Keygroup::takeOutOscillator(std::size_t index)
{
    Oscillator* oscillator = oscillators[index];
    oscillators.erase(oscillators.begin() + static_cast<std::ptrdiff_t>(index));
    // The bus is held here until the method ends, so it is still alive when the oscillator is
    // unbound from it below.
    std::unique_ptr<Bus> bus = std::move(oscillatorBuses[index]);
    oscillatorBuses.erase(oscillatorBuses.begin() + static_cast<std::ptrdiff_t>(index));
    // The selection moves to the first remaining oscillator, or to none.
    if (selected == oscillator)
        selected = oscillators.empty() ? nullptr : oscillators.front();
    oscillator->setKeygroup(nullptr);
    oscillator->setBus(0, nullptr);
    removeChild(oscillator);
}

bool Keygroup::removeOscillator(Oscillator* oscillator)
{
    auto it = std::find(oscillators.begin(), oscillators.end(), oscillator);
    if (oscillator == nullptr || it == oscillators.end())
        return false;
    {
        ScopedCriticalSection guard(voiceLockOf(*this));
        stopVoices();
        // The iterator becomes an index because the oscillator list and the bus list are both
        // erased by position.
        takeOutOscillator(static_cast<std::size_t>(it - oscillators.begin()));
    }
    updateChildGroups();
    voiceTreeChanged();
    return true;
}

void Keygroup::removeAllOscillators()
{
    {
        ScopedCriticalSection guard(voiceLockOf(*this));
        stopVoices();
        // Taking from the back leaves the positions of the others unchanged.
        while (!oscillators.empty())
            takeOutOscillator(oscillators.size() - 1);
    }
    updateChildGroups();
    voiceTreeChanged();
}

// Replaces the whole list with one oscillator, or empties it on null. Removal and adoption happen
// under one lock, so a voice cannot start on the empty keygroup between them.
void Keygroup::setOscillator(Oscillator* oscillator)
{
    {
        ScopedCriticalSection guard(voiceLockOf(*this));
        stopVoices();
        while (!oscillators.empty())
            takeOutOscillator(oscillators.size() - 1);
        if (oscillator != nullptr)
        {
            adoptOscillator(*oscillator);
            selected = oscillator;
        }
    }
    updateChildGroups();
    voiceTreeChanged();
}

// An oscillator from elsewhere is ignored; null clears the selection.
void Keygroup::selectOscillator(Oscillator* oscillator)
{
    if (oscillator != nullptr &&
        std::find(oscillators.begin(), oscillators.end(), oscillator) == oscillators.end())
        return;
    selected = oscillator;
    updateChildGroups();
}

// The last group names the selected oscillator, so this has to run after every change of the list
// or the selection.
void Keygroup::updateChildGroups()
{
    addChildGroup(String("Oscillators"), String(""));
    addChildGroup(String("Selected Oscillators"), String("Oscillators"));
    addChildGroup(String("Selected Oscillator"), selected != nullptr ? selected->getName() : String(""));
}

bool Keygroup::hasReadyOscillator() const
{
    for (Oscillator* oscillator : oscillators)
        if (oscillator->isReady())
            return true;
    return false;
}

void Keygroup::updateStreaming()
{
    for (Oscillator* oscillator : oscillators)
        oscillator->prepareStreaming();
}

void Keygroup::voiceTreeChanged()
{
    voiceTreeChangedBelow();
}

// Voices hold a state for each started oscillator, so a change in the tree alters what the layer
// must provide per voice. Without a layer there are no voices to size.
void Keygroup::voiceTreeChangedBelow()
{
    if (layer != nullptr)
        layer->updateVoiceMemory();
}

// One such oscillator is enough; isVoiceFinished then looks at them one by one.
bool Keygroup::endsVoicesItself() const
{
    for (Oscillator* oscillator : oscillators)
        if (oscillator->endsVoiceItself())
            return true;
    return false;
}

// The first oscillator decides for the whole keygroup, so their order matters. An empty keygroup
// follows the note-off.
bool Keygroup::releasesOnNoteOff() const
{
    return oscillators.empty() || oscillators.front()->releasesOnNoteOff();
}

// ----- buses -------------------------------------------------------------------------------------------

void Keygroup::makeOscillatorBuses()
{
    // Without a signal bus the oscillators are unbound and their slots stay empty, and renderVoice
    // skips them.
    Bus* voiceBus = getSignalBus();
    const auto frames = static_cast<std::uint32_t>(getBlockSize());
    for (std::size_t i = 0; i < oscillators.size(); ++i)
    {
        // The old bus lives until the end of this pass, after setBus has pointed the oscillator at
        // the new one. Freeing it sooner would leave the oscillator with a dangling pointer for a
        // moment.
        std::unique_ptr<Bus> old = std::move(oscillatorBuses[i]);
        if (voiceBus != nullptr)
        {
            // An oscillator that reports 0 channels still gets a bus with one.
            const unsigned channels = std::max(1u, oscillators[i]->getNumChannels());
            oscillatorBuses[i] = std::make_unique<Bus>(channels, frames);
        }
        oscillators[i]->setBus(0, oscillatorBuses[i].get());
    }
}

// Rebinds the buses after an oscillator changed what it plays. When the signal bus still fits the
// output, only the affected buses are replaced, and allocation and freeing stay outside the lock
// to keep it short for the audio thread. Otherwise everything is refreshed under the lock.
// endVoices stops the running voices before either exchange.
void Keygroup::refreshOscillatorBuses(Oscillator& changed, bool endVoices)
{
    CriticalSection& voiceLock = voiceLockOf(*this);
    Bus* voiceBus = getSignalBus();
    const Bus* output = getBus(0);
    const auto frames = static_cast<std::uint32_t>(getBlockSize());
    // Only the layouts are read off the lock: the render sets a bus's frame count.
    if (!isPrepared() || voiceBus == nullptr || output == nullptr ||
        voiceBus->layout != signalLayoutFor(*output))
    {
        // The chain's buses are due as well: the whole refresh, under the lock.
        ScopedCriticalSection guard(voiceLock);
        if (endVoices)
            stopVoices();
        refreshOutputBus();
        return;
    }
    // Made off the lock. A bus only for an oscillator whose channel count moved; the changed
    // one is bound again in any case, so that its states are prepared for what it plays now.
    // The list itself changes only on this thread.
    std::vector<std::unique_ptr<Bus>> made(oscillators.size());
    for (std::size_t i = 0; i < oscillators.size(); ++i)
    {
        // An empty slot in made means that the present bus stays. Going from 1 to 2 channels fills
        // the slot, while 2 to 2 leaves it empty.
        const unsigned channels = std::max(1u, oscillators[i]->getNumChannels());
        const Bus* current = oscillatorBuses[i].get();
        if (current == nullptr || current->getChannelCount() != channels)
            made[i] = std::make_unique<Bus>(channels, frames);
    }
    {
        ScopedCriticalSection guard(voiceLock);
        if (endVoices)
            stopVoices();
        for (std::size_t i = 0; i < oscillators.size(); ++i)
        {
            const bool renewed = made[i] != nullptr;
            // The swap leaves the old bus in made, so nothing is freed while the lock is held.
            if (renewed)
                oscillatorBuses[i].swap(made[i]);
            if (renewed || oscillators[i] == &changed)
                oscillators[i]->setBus(0, oscillatorBuses[i].get());
        }
    }
    // made now holds the old buses: they go after the lock.
}

void Keygroup::signalBusChanged()
{
    makeOscillatorBuses();
}

void Keygroup::prepare()
{
    BasicSynthElement::prepare();
    for (Oscillator* oscillator : oscillators)
        oscillator->prepareTree(getSampleRate(), getBlockSize());
    // Existing buses keep their channels and only take the new block size; slots are empty when
    // there was no signal bus.
    for (auto& bus : oscillatorBuses)
        if (bus)
            bus->setNumFrames(static_cast<std::uint32_t>(getBlockSize()));
}

// Voices belong to the layer, so a keygroup outside a layer has none to stop. Callers may already
// hold the same lock.
void Keygroup::stopVoices()
{
    if (layer != nullptr)
    {
        ScopedCriticalSection guard(layer->getVoiceLock());
        layer->stopVoices(*this);
    }
}

// ----- voices ------------------------------------------------------------------------------------------

KeygroupState* Keygroup::voiceState(RenderContext& context)
{
    // Null has two causes: the context renders no voice, or this keygroup has no state in the
    // voice.
    VoiceContext* voice = context.getVoiceContext();
    return voice != nullptr ? static_cast<KeygroupState*>(voice->findState(*this)) : nullptr;
}

// Starts the keygroup in the context's voice, making its state first if the voice has none; a
// restarted voice keeps the one it has. When no state can be had, it returns without starting
// anything.
void Keygroup::startVoiceAt(RenderContext& context, const EngineEvent& event, unsigned offset)
{
    VoiceContext* voice = context.getVoiceContext();
    if (voice == nullptr)
        return;
    if (voice->findState(*this) == nullptr)
    {
        // Pending changes go in before the state is obtained, and the change count stamped on it
        // below then marks it as up to date.
        applyPendingToPrototype();
        bool madeAhead = false;
        if (ElementState* ready = voice->adoptReady(*this, madeAhead))
            ready->changeCount = getChangeCount();
        else if (madeAhead)
        {
            // The layer gives the voice up and makes the states again.
        }
        else if (ElementState* state = createState(voice->getArena()))
        {
            state->changeCount = getChangeCount();
            // A state the voice does not accept is destroyed in place, since its memory belongs to
            // the arena and must not be deleted.
            if (!voice->addVoiceState(*this, state))
                ElementState::destroyInArena(state);
        }
    }
    KeygroupState* state = voiceState(context);
    if (state == nullptr)
        return;
    startEnvelopes(context, event, offset);
    // A gain of 1 and a pan value of 0 are neutral, so the envelopes are touched only by notes
    // that carry something else. startEnvelopes has to run first, as these values go into the
    // envelope states it starts.
    if (event.noteGain != 1.0f)
        if (ElementParamEnvelopeImpl* volume = envelopeOf(volumeInfo))
            volume->startVoiceValue(static_cast<ElementParamEnvelopeStateImpl&>(volume->stateIn(context)),
                                    event.noteGain, false, true, *state);
    if (event.noteValue2 != 0.0f)
        if (ElementParamEnvelopeImpl* pan = envelopeOf(getPanInfo()))
            pan->startVoiceValue(static_cast<ElementParamEnvelopeStateImpl&>(pan->stateIn(context)),
                                 event.noteValue2, false, true, *state);
    // An oscillator that is not ready now gets no state in this voice, and renderVoice leaves it
    // out even if it becomes ready while the voice sounds.
    for (Oscillator* oscillator : oscillators)
        if (oscillator->isReady())
            oscillator->startVoice(context, event);
    for (ProcessingElement* effect : insertEffects)
        if (effect != nullptr)
            effect->startVoice(context, event);
    for (AuxEffect* aux : chains)
        aux->startVoice(context, event);
    for (BusRouter* router : getBusRouters())
        router->startVoice(context, event);
}

void Keygroup::startVoice(RenderContext& context, const EngineEvent& event)
{
    startVoiceAt(context, event, 0);
}

void Keygroup::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    BasicSynthElement::releaseVoice(context, event);
    // stateIn gives the shared state for an oscillator that was not started in this voice.
    // Releasing that one would act on a state that is not the voice's own.
    for (Oscillator* oscillator : oscillators)
        if (oscillator->stateIn(context) != oscillator->getSharedState())
            oscillator->releaseVoice(context, event);
    for (ProcessingElement* effect : insertEffects)
        if (effect != nullptr)
            effect->releaseVoice(context, event);
    for (AuxEffect* aux : chains)
        aux->releaseVoice(context, event);
    for (BusRouter* router : getBusRouters())
        router->releaseVoice(context, event);
}

void Keygroup::endVoice(RenderContext& context, const EngineEvent& event)
{
    BasicSynthElement::endVoice(context, event);
    // The same test as in releaseVoice: an oscillator without a state of its own in this voice is
    // passed over.
    for (Oscillator* oscillator : oscillators)
        if (oscillator->stateIn(context) != oscillator->getSharedState())
            oscillator->endVoice(context, event);
    for (ProcessingElement* effect : insertEffects)
        if (effect != nullptr)
            effect->endVoice(context, event);
    for (AuxEffect* aux : chains)
        aux->endVoice(context, event);
    for (BusRouter* router : getBusRouters())
        router->endVoice(context, event);
}

// A note-off ends the voice only if the first oscillator follows note-offs; otherwise it plays on
// and isVoiceFinished decides.
void Keygroup::releaseVoiceNote(RenderContext& context, const EngineEvent& noteOff)
{
    if (releasesOnNoteOff())
        endVoice(context, noteOff);
}

void Keygroup::moveVoice(RenderContext& context, const EngineEvent& event)
{
    releaseVoice(context, event);
}

// Renders one block of one voice and returns the signal bus, or null when there is nothing to
// render. The bus is shared by the keygroup's voices, so the caller has to use the result before
// the next voice is rendered.
Bus* Keygroup::renderVoice(RenderContext& context, unsigned frames)
{
    KeygroupState* state = voiceState(context);
    Bus* voiceBus = getSignalBus();
    if (state == nullptr || voiceBus == nullptr || frames == 0)
        return nullptr;
    refreshState(context, static_cast<int>(frames), *state);
    state->renderOffset = 0;
    ScratchArena& arena = context.getRenderArena();
    // Buffers come from the render arena, so the bus contents are scratch data for this render.
    voiceBus->prepare(&arena, frames);

    BusMix mix;
    mix.panOn = true;
    mix.pan = panStream(context, *state);
    mix.gainOn = true;
    mix.layoutCorrection = false;
    const MixValue gain = gainStream(context, *state);
    const MixValue volume = modulationStream(volumeInfo, context, state->volume, 0);
    // Two constants fold into one factor, 0.5 and 0.5 giving 0.25. If either moves within the
    // block, the product is worked out frame by frame in an arena array, which must last until the
    // oscillators below are mixed.
    if (gain.isConstant() && volume.isConstant())
        mix.gain = MixValue::constant(gain.value * volume.value);
    else
    {
        auto* product = static_cast<float*>(arena.allocate(sizeof(float) * frames));
        for (unsigned i = 0; i < frames; ++i)
            product[i] = gain.at(i) * volume.at(i);
        mix.gain = MixValue::frames(product);
    }

    for (std::size_t i = 0; i < oscillators.size(); ++i)
    {
        Oscillator* oscillator = oscillators[i];
        Bus* bus = oscillatorBuses[i].get();
        if (bus == nullptr || !oscillator->isReady())
            continue;
        if (context.getVoiceContext()->findState(*oscillator) == nullptr)
            continue; // not started in this voice
        bus->prepare(&arena, frames);
        static_cast<ProcessingElement*>(oscillator)->render(context, frames);
        mixBusInto(mix, *bus, *voiceBus, frames, arena);
    }
    // The effects run on the sum of the oscillators, and the gain ramp comes last so that it also
    // fades what the effects put out.
    renderChain(context, *state, *voiceBus, frames);
    state->applyGainRamp(context, frames, *voiceBus);
    return voiceBus;
}

// A voice is done when none of its oscillators still plays, or when the keygroup itself has ended
// it and no self-ending oscillator is still busy.
bool Keygroup::isVoiceFinished(RenderContext& context, VoiceContext& voice)
{
    ElementParamEnvelopeImpl* volume = envelopeOf(volumeInfo);
    ElementParamEnvelopeImpl* gain = envelopeOf(getGainInfo());
    bool any = false;
    bool all = true;
    bool selfEndingDone = true; // the oscillators that end their voices themselves are done
    for (Oscillator* oscillator : oscillators)
        if (auto* state = static_cast<OscillatorState*>(voice.findState(*oscillator)))
        {
            any = true;
            if (!state->isFinished())
            {
                all = false;
                if (oscillator->endsVoiceItself())
                    selfEndingDone = false;
            }
        }
    // This also covers a voice in which no oscillator was started; it would otherwise stay without
    // a sound.
    if (!any || all)
        return true;
    // The keygroup ends a voice when the source driving its volume or gain has finished. With no
    // source on either, nothing shapes a fade, so the release itself is the end: a looping
    // oscillator that never finishes stops there.
    const bool keygroupEnd = (volume != nullptr && volume->isSourceFinished(context)) ||
                             (gain != nullptr && gain->isSourceFinished(context)) ||
                             (voice.getStage() == VoiceContext::Released && releasesOnNoteOff() &&
                              !drivenBySource(volume) && !drivenBySource(gain));
    // A one-shot oscillator (the drum) plays on past the keygroup's end until it is done.
    return keygroupEnd && selfEndingDone;
}

void Keygroup::renderBlock(RenderContext&, unsigned, ProcessingElementState&)
{
    // A keygroup sounds only through its layer's voices (renderVoice).
}

// ----- events ------------------------------------------------------------------------------------------

void Keygroup::handleEvents(RenderContext& context, const EngineEventList& events, unsigned frames)
{
    BasicSynthElement::handleEvents(context, events, frames);
    for (const EngineEvent& e : events)
    {
        // This range test depends on the four source and transport event types lying next to each
        // other in the enumeration, from RetriggerSourcesEvent to StopEvent.
        if (e.type < RetriggerSourcesEvent || e.type > StopEvent)
            continue;
        for (Oscillator* oscillator : oscillators)
        {
            // Only oscillators that offer the slice player's controls react to these events.
            auto* slices = dynamic_cast<SlicePlayerControl*>(oscillator);
            if (slices == nullptr)
                continue;
            const int note = oscillator->getBaseNote();
            // The note is posted to the layer instead of being started here, so it takes the
            // layer's ordinary path for notes. It keeps the event's time and uses the oscillator's
            // base note, with velocity 127 for on and 0 for off.
            const auto post = [&](bool on)
            {
                if (layer != nullptr)
                    layer->postEvent(
                        fromMidi(e.time, on ? NoteOnEvent : NoteOffEvent, -1, -1, note, on ? 127 : 0));
            };
            switch (e.type)
            {
            case RetriggerSourcesEvent:
            case StartEvent:
                // The transport's start is for slice players set to play by themselves; an
                // explicit retrigger starts the others too.
                if (e.type == StartEvent && !slices->isAutoPlay())
                    break;
                // A slice already playing gets its note-off first, so that the new note does not
                // sound on top of it.
                if (slices->isSlicePlaying())
                    post(false);
                slices->setPlayingFlag(true);
                post(true);
                break;
            case StopSourcesEvent:
                slices->setPlayingFlag(false);
                post(false);
                break;
            case StopEvent:
                // Unlike StopSourcesEvent, this clears the flag without posting a note-off.
                slices->setPlayingFlag(false);
                break;
            default:
                break;
            }
        }
    }
}

// Appends to the list without clearing it: controllers 0 to 127 as "@MIDI CC 0" to "@MIDI CC 127",
// then the voice and performance sources.
void Keygroup::collectControlSignalSourceNames(std::vector<String>& out)
{
    for (int i = 0; i < 128; ++i)
        out.push_back(String("@MIDI CC %1").arg(i));
    for (const char* name :
         {"@Alternate", "@OrganPan", "@UnipolarRandom", "@Random", "@Unison", "@UnipolarUnison", "@PitchBend",
          "@PolyAfterTouch", "@ChanAfterTouch", "@VoiceParam Velocity", "@VoiceParam MonoVelocity",
          "@VoiceParam ReleaseVelocity", "@VoiceParam Key", "@VoiceParam KeyFollow",
          "@VoiceParam LinearKeyFollow"})
        out.push_back(String(name));
}

// ----- XML ---------------------------------------------------------------------------------------------

void Keygroup::writeChildren(tinyxml2::XMLElement& node, XmlSaveContext& context)
{
    writeTaggedChildList(node, context, "Oscillators", oscillators);
}

bool Keygroup::readChildren(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    // Loading replaces the present oscillators instead of adding to them. Each one read goes
    // through addOscillator, which also gives it its bus, its portamento connection and a place in
    // the child groups.
    removeAllOscillators();
    const bool ok =
        readTaggedChildList(node, context, version, "Oscillators",
                            readingOfKind<Oscillator>([this](Oscillator* child) { addOscillator(child); }));
    // Reported even if reading failed, so the layer's key lookup does not keep an outdated range.
    rangeChanged();
    return ok;
}

} // namespace zeq
