/*
 * Plays a sample in the voices of an oscillator, either from frames held in memory or through a
 * stream with a preloaded head. Loading chooses between the two: canStream and the streaming
 * switches decide, streamingActive records the result, and cloneState then builds the matching
 * kind of voice state. triggerState places a voice's cursor, setPitch gives it its speed, and
 * render plays it in chunks that end where the schedule has something to do. Where the voice lock
 * and the sample lock are both needed, the voice lock comes first. A streaming or reverse switch
 * set on the render thread is left pending and carried out later by onNotice.
 */
#include "engine/oscillators/sample/SamplePlayer.h"

#include "engine/elements/ElementSignals.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ModulationInterfaces.h"
#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/StateBindings.h"
#include "engine/samples/Interpolation.h"
#include "engine/samples/SampleException.h"
#include "engine/samples/SamplePool.h"
#include "engine/samples/SamplePreload.h"
#include "engine/samples/SampleReader.h"
#include "engine/samples/SampleStream.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "utils/errors/Error.h"
#include "utils/files/Path.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/RenderThread.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

namespace zeq
{

namespace
{

// Ids the registry hands out for this element's parameters. They are 0 until
// registerSamplePlayerTable has filled them, so readers go through samplePlayerTable().
struct SamplePlayerTable
{
    unsigned sampleStart = 0;
    unsigned sampleStartMs = 0;
    unsigned interpolationMode = 0;
    unsigned allowStreaming = 0;
    unsigned reverse = 0;
    unsigned generic[3] = {}; // Param0 SampleStart, Param1 InterpolationMode, Param2 AllowStreaming
};

// constinit rules out a dynamic initialiser, which could otherwise run after an early registration
// and set the ids back to 0.
constinit SamplePlayerTable samplePlayerParameters;

// Asks for registration before handing out the table, so that a caller gets filled ids even before
// the first player exists.
const SamplePlayerTable& samplePlayerTable()
{
    registerParameterTables();
    return samplePlayerParameters;
}

// Makes the parameter one of the element as a whole and takes it out of modulation. The cast is
// needed because the bit operators widen the flags to int.
void makeElementLevel(ParameterDescriptionBase& d)
{
    d.flags = static_cast<std::uint8_t>((d.flags | ElementLevel) & ~Modulable);
}

// Each description gets its display name and flags before it is registered, and the id that comes
// back is kept in the table.
void registerSamplePlayerTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    SamplePlayerTable& t = samplePlayerParameters;

    // A fraction of the played range, from 0 to 1, shown as a percentage. triggerState multiplies
    // it by the distance between start and stop.
    ParameterDescription<float> start(String("SampleStart"), 0.0f, ParameterRange<float>{0.0f, 1.0f},
                                      NormalizedPercent);
    start.displayName = String("Sample Start");
    t.sampleStart = registry.registerFloat(start);

    // An offset in time with no practical upper limit; triggerState clamps the position it leads
    // to into the sample. Its Saved flag is cleared below.
    ParameterDescription<float> startMs(String("SampleStartMillisecond"), 0.0f,
                                        ParameterRange<float>{0.0f, FLT_MAX}, Milliseconds);
    startMs.flags = static_cast<std::uint8_t>(startMs.flags & ~Saved);
    t.sampleStartMs = registry.registerFloat(startMs);

    // The value is an index into the three names, 1 (Standard) by default. validMode clamps to the
    // same range, so a name added here needs its limit raised too.
    ParameterDescription<int> mode =
        namedValuesDescription("InterpolationMode", 1, {"Lo-fi", "Standard", "Best"});
    mode.displayName = String("Interpolation Mode");
    makeElementLevel(mode);
    t.interpolationMode = registry.registerInt(mode);

    ParameterDescription<bool> allow(String("AllowStreaming"), true, false, true);
    allow.displayName = String("Allow Streaming");
    addDescriptionFlags(allow, Immediate);
    t.allowStreaming = registry.registerBool(allow);

    ParameterDescription<bool> reverse(String("Reverse"), false, false, true);
    addDescriptionFlags(reverse, Immediate);
    t.reverse = registry.registerBool(reverse);

    // The place in this array is the generic parameter's number, which toParameterId relies on.
    // The ids are copied, so this has to come after the registrations above.
    t.generic[0] = t.sampleStart;
    t.generic[1] = t.interpolationMode;
    t.generic[2] = t.allowStreaming;
}

// The context is the `this` the constructor gives to the getters and setters. The cast back from
// void* holds because it was a SamplePlayer pointer, not one to a base, that went in.
SamplePlayer& playerOf(void* c)
{
    return *static_cast<SamplePlayer*>(c);
}

int getMode(void* c, const ParameterOwner&)
{
    return playerOf(c).getInterpolationMode();
}
void setMode(void* c, int v)
{
    playerOf(c).setInterpolationMode(v);
}
bool getAllow(void* c, const ParameterOwner&)
{
    return playerOf(c).getAllowStreaming();
}
void setAllow(void* c, bool v)
{
    playerOf(c).setAllowStreaming(v);
}
bool getReverseOf(void* c, const ParameterOwner&)
{
    return playerOf(c).getReverse();
}
void setReverseOf(void* c, bool v)
{
    playerOf(c).setReverse(v);
}

// Looks at the last component of the path alone, so a '?' in a folder's name does not count.
// canStream refuses paths for which this is true.
bool hasQuestionMark(const String& path)
{
    const Path name = Path(path).fileName();
    return name.indexOfChar('?').has_value();
}

// Output frames as an unsigned count: a distance that is not positive counts as none, one beyond
// the range as all of them.
std::uint32_t framesUntil(double distance) noexcept
{
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // gives 0.
    if (!(distance > 0.0))
        return 0;
    // Rounds up because an event between two output frames is reached by the later one: 2.3 frames
    // away takes 3. The cap comes before the cast, since converting a double beyond the range of
    // the integer is undefined.
    const double frames = std::ceil(distance);
    return frames >= 4294967295.0 ? 0xffffffffu : static_cast<std::uint32_t>(frames);
}

// Brings a stored or automated value into the range of the named modes: -3 becomes 0 and 7 becomes
// 2.
int validMode(int mode) noexcept
{
    return std::clamp(mode, 0, 2);
}

// Plays frames output frames chunk by chunk, each chunk ending at the next playback event, where
// the schedule turns the loop or ends the voice. play(outputs, chunk) renders a chunk at the
// cursor, advancing it, and returns the frames it made; fewer end the voice. Memory and streamed
// voices share it, so that both play the same frames.
template <typename Play>
unsigned playToEvents(SamplePlayerState& state, const PlaybackGeometry& g, unsigned frames, float** out,
                      unsigned channels, Play&& play)
{
    // With 512 frames wanted and an event 100.5 frames away, the first chunk is 101 frames.
    // framesToEvent is then -0.5, the outputs move on by 101, the schedule sets the next event,
    // and the loop goes on with the 411 frames left.
    PlaybackCursor& c = state.cursor;
    unsigned done = 0;
    while (done < frames)
    {
        if (state.isFinished())
            break;
        const std::uint32_t chunk = std::min<std::uint32_t>(frames - done, framesUntil(c.framesToEvent));
        // A chunk of 0 means the event is already due: nothing is played and the schedule runs at
        // once.
        if (chunk > 0)
        {
            const std::uint32_t made = play(out, chunk);
            if (made < chunk)
            {
                // The source ran dry. The count returned covers the frames really made; the rest
                // of the outputs is left untouched.
                state.setFinished();
                return done + made;
            }
        }
        // May fall below 0 by less than a frame because the chunk was rounded up. The cursor has
        // then passed the event by that much when the schedule sees it.
        c.framesToEvent -= chunk;
        done += chunk;
        // The block is full and the event still lies ahead, so the next block goes on from here.
        // An event that falls right on the block's end is handled now, which lets a voice that
        // ends there be marked finished in this block.
        if (done == frames && c.framesToEvent > 0.0)
            break;
        // The caller's pointer array itself is moved, which is why render and renderMemory pass a
        // copy of theirs.
        for (unsigned ch = 0; ch < channels; ++ch)
            out[ch] += chunk;
        if (!scheduleNextEvent(g, c))
            state.setFinished();
    }
    return done;
}

} // namespace

ZEQ_PARAMETER_TABLE(SamplePlayer, &registerSamplePlayerTable);

unsigned SamplePlayer::sampleStartId()
{
    return samplePlayerTable().sampleStart;
}
unsigned SamplePlayer::sampleStartMillisecondId()
{
    return samplePlayerTable().sampleStartMs;
}
unsigned SamplePlayer::interpolationModeId()
{
    return samplePlayerTable().interpolationMode;
}
unsigned SamplePlayer::allowStreamingId()
{
    return samplePlayerTable().allowStreaming;
}
unsigned SamplePlayer::reverseId()
{
    return samplePlayerTable().reverse;
}

// Both states given to the base are SamplePlayerState objects; cloneState and canStream cast the
// prototype state back to that type without a check.
SamplePlayer::SamplePlayer()
    : SampleBasedOscillator(String("SamplePlayer"), new SamplePlayerState(nullptr),
                            new SamplePlayerState(nullptr))
{
    const SamplePlayerTable& t = samplePlayerTable();
    // These two are bound to fields of the state, so a voice cloned from the prototype carries its
    // own start values. The mode and the switches below belong to the element and go through its
    // setters.
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<float, &SamplePlayerState::sampleStart>(*this, t.sampleStart),
        bindStateField<float, &SamplePlayerState::sampleStartMs>(*this, t.sampleStartMs)};
    std::vector<ParameterInfo<int>*> ints{new ParameterInfo<int>(*this, t.interpolationMode,
                                                                 ParameterGetter<int>(this, &getMode),
                                                                 ParameterSetter<int>(this, &setMode))};
    std::vector<ParameterInfo<bool>*> bools{
        new ParameterInfo<bool>(*this, t.allowStreaming, ParameterGetter<bool>(this, &getAllow),
                                ParameterSetter<bool>(this, &setAllow)),
        new ParameterInfo<bool>(*this, t.reverse, ParameterGetter<bool>(this, &getReverseOf),
                                ParameterSetter<bool>(this, &setReverseOf))};
    registerParameters(String("SamplePlayer"), &floats, &bools, &ints, nullptr);
    setDisplayType(String("Sample"));
    // Brings in the notices deferSwitch posts. The destructor has to undo this connection.
    getSignals().parameterChangedAsync.connect(this, &SamplePlayer::onNotice);
}

// The notice is disconnected first, so that no pending switch is carried out on a player being
// taken down. Voices are stopped before the sample they read is released, and emitDestroyed runs
// after both locks are given back.
SamplePlayer::~SamplePlayer()
{
    getSignals().parameterChangedAsync.disconnect(this, &SamplePlayer::onNotice);
    {
        ScopedCriticalSection voices(getVoiceLock());
        stopOwnVoices();
        ScopedCriticalSection guard(getSampleLock());
        SampleRef* old = installSampleRef(nullptr, false);
        if (old != nullptr)
        {
            disconnectModifications(old);
            // The mode passed has to be the one the sample was acquired with, so streamingActive
            // must still hold its old value here.
            releaseSample(old, isStreamingActive() ? sampleStreaming : sampleInMemory);
        }
        preload.reset();
    }
    emitDestroyed();
}

// ----- parameters -------------------------------------------------------------------------------------

void SamplePlayer::setInterpolationMode(int mode)
{
    // Relaxed order is enough: the mode is a single value that publishes no other data, and render
    // reads it once per block.
    interpolationMode.store(validMode(mode), std::memory_order_relaxed);
}

// Returns true when the switch was left for onNotice, and the caller must then do nothing more. A
// pending value is -1 for none, 0 for off and 1 for on.
bool SamplePlayer::deferSwitch(std::atomic<int>& pending, bool on)
{
    if (!onRenderThread())
    {
        // A direct call is newer than a request still waiting, so the request is dropped;
        // otherwise the late notice would put the older value back.
        pending.store(-1);
        return false;
    }
    // Ending the voices here would end the one starting or rendering under its own feet, and
    // the sample's locks and a new take of it have no place on this thread.
    pending.store(on ? 1 : 0);
    // Several switches set before the notice arrives share one post. The value is stored before
    // the flag is raised, so that a handler that sees the flag also finds the value.
    if (!switchesPosted.exchange(true))
        if (ElementSignals* signals = findSignals())
            signals->parameterChangedAsync.post(*this, 0);
    return true;
}

void SamplePlayer::onNotice(const Element& element, unsigned id)
{
    // Id 0 is what deferSwitch posts. The flag is lowered before the values are taken, so a switch
    // set while this runs posts a new notice instead of being lost.
    if (&element != this || id != 0 || !switchesPosted.exchange(false))
        return;
    // The exchange takes the request and leaves -1, so that it is carried out once.
    if (const int allow = pendingAllowStreaming.exchange(-1); allow >= 0)
        setAllowStreaming(allow == 1);
    if (const int backwards = pendingReverse.exchange(-1); backwards >= 0)
        setReverse(backwards == 1);
}

// A switch still pending counts as set already, so that reading it back right after setting it on
// the render thread gives the new value.
bool SamplePlayer::getAllowStreaming() const noexcept
{
    const int pending = pendingAllowStreaming.load();
    return pending >= 0 ? pending == 1 : allowStreaming.load();
}

void SamplePlayer::setAllowStreaming(bool on)
{
    if (deferSwitch(pendingAllowStreaming, on))
        return;
    // Stored before prepareStreaming, which reads it to choose the mode.
    allowStreaming = on;
    ScopedCriticalSection voices(getVoiceLock());
    stopOwnVoices();
    prepareStreaming();
}

bool SamplePlayer::getReverse() const
{
    if (const int pending = pendingReverse.load(); pending >= 0)
        return pending == 1;
    // When the options are the player's own, the direction lives in them. It can be backward there
    // while `reverse` is false, for example after options with playDirection 1 were read from XML.
    return followsSample ? reverse : playbackOptions.playDirection == 1;
}

// disableStreaming and prepareStreaming take these locks again on the same thread, so both locks
// have to be re-entrant.
void SamplePlayer::setReverse(bool on)
{
    if (deferSwitch(pendingReverse, on))
        return;
    ScopedCriticalSection voices(getVoiceLock());
    ScopedCriticalSection guard(getSampleLock());
    // Set before the calls below, since applySampleOptions and canStream both read it.
    reverse = on;
    // Backward play works from memory. Switching back to forward does not bring streaming back by
    // itself: streamingForbidden stays set until loadSample clears it.
    if (on)
        disableStreaming();
    // Fetched after disableStreaming, which may have released the former reference and installed
    // another.
    SampleRef* reference = getSampleRef();
    if (followsSample)
    {
        // Copies the sample's options afresh and then lays `reverse` over them, so switching off
        // restores the direction the sample itself asks for.
        if (reference != nullptr && reference->isLoaded())
            applySampleOptions();
    }
    else
        playbackOptions.playDirection = on ? 1u : 0u;
}

unsigned SamplePlayer::toParameterId(unsigned id) const
{
    return mapGenericParameter(id, samplePlayerTable().generic);
}

// ----- XML --------------------------------------------------------------------------------------------

void SamplePlayer::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    SampleBasedOscillator::writeXml(parent, context);
    // The base has just appended this element's node, so it is the parent's last child.
    if (tinyxml2::XMLElement* node = parent.LastChildElement())
        writePlaybackOptions(*node, context.forcePlaybackOptions);
}

bool SamplePlayer::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    readPlaybackOptions(node);
    // The options just read bring their own direction; a reverse switch that is already on wins
    // over it.
    if (reverse)
        playbackOptions.playDirection = 1;
    const bool ok = SampleBasedOscillator::readXml(node, context, version);
    // Raises mode 1 to 2 when the context asks for it and leaves 0 and 2 alone. It follows the
    // base's reading so that it judges the mode the node left behind.
    if (context.upgradeInterpolation && getInterpolationMode() == 1)
        setInterpolationMode(2);
    return ok;
}

// ----- the sample -------------------------------------------------------------------------------------

void SamplePlayer::loadSample(const String& path)
{
    // Compared before setSamplePath overwrites the old path. Loading the same path again sends no
    // parameter change.
    const bool same = path == getSamplePath();
    // No signal from here, since setSampleRef emits sampleChanged once the new reference is in
    // place.
    unloadSample(false);
    setSamplePath(path);
    if (!same)
        notifyParameterChanged(samplePathId(), true);
    // The path is kept although no sample is held.
    if (path.isEmpty() || isPurged())
        return;
    streamingForbidden = false;
    // The old reference is gone by now, so for a player that follows its sample canStream takes
    // the options from the new file.
    const bool stream = shouldStream() && canStream(path) && allowStreaming;
    const SampleAccessMode mode = stream ? sampleStreaming : sampleInMemory;
    SampleRef* reference = acquireSampleFor(Path(path), mode);
    // Set before setSampleRef, whose rebuildPreload does nothing unless the player is marked as
    // streaming.
    streamingActive.store(stream && reference != nullptr, std::memory_order_release);
    setSampleRef(reference);
}

void SamplePlayer::setSampleRef(SampleRef* reference)
{
    const bool loaded = reference != nullptr && reference->isLoaded();
    {
        // A voice starting reads the options under the voice lock, taken before the sample lock as
        // everywhere; the preload's file reading below is left outside it.
        ScopedCriticalSection voices(getVoiceLock());
        ScopedCriticalSection guard(getSampleLock());
        installSampleRef(reference, false);
        if (loaded)
        {
            // A player that follows its sample takes over the new options whole. Otherwise its own
            // are kept and cut to the new length.
            if (followsSample)
                applySampleOptions();
            else
                clampOptions(reference->getInfo().frames);
        }
    }
    {
        ScopedCriticalSection guard(getSampleLock());
        // A null reference is passed over without a report. One that failed to load is reported
        // but stays installed, which is why the voice code tests isLoaded() as well as null.
        if (loaded)
            connectModifications(reference);
        else if (reference != nullptr)
            reportError(new Error(String(""), String("Couldn't load the file '%1'").arg(getSamplePath()),
                                  String("Sample Not Found")));
        sampleChanged.emit(this, reference);
        rebuildPreload();
    }
    // The channel count may have changed.
    refreshKeygroupBus();
}

// For 1000 frames, a start of 1500 becomes 1000, an end of 0 becomes 1000 and an end of 2000 also
// 1000. The end is read as signed, so one stored as the bit pattern of -100 counts from the end
// and becomes 900.
void SamplePlayer::clampOptions(std::uint32_t frames)
{
    SamplePlaybackOptions& o = playbackOptions;
    o.start = std::min(o.start, frames);
    o.end = effectiveStop(static_cast<std::int32_t>(o.end), frames);
    if (o.hasLoop)
    {
        o.loop.start = std::min(o.loop.start, frames);
        o.loop.end = std::min(o.loop.end, frames);
    }
}

// Called with the sample lock held. The old preload goes first, so each early return leaves none,
// and makeStream then refuses to build a stream.
void SamplePlayer::rebuildPreload()
{
    preload.reset();
    SampleRef* reference = getSampleRef();
    if (!isStreamingActive() || reference == nullptr || !reference->isLoaded())
        return;
    std::shared_ptr<StreamedSample> streamed = reference->getStreamedSample();
    if (streamed == nullptr)
        return;
    preload = std::make_unique<SamplePreload>(streamed);
    // The blocks follow from the playback options, so these must be up to date before this call.
    // The options know nothing of the sampleStart parameter, which canStream therefore checks.
    preload->load(playbackOptions.voiceReadBlocks(streamed->frames), true);
}

// Does nothing without a reference. The voices are stopped under the voice lock before the
// reference they read is taken out.
void SamplePlayer::unloadSample(bool notify)
{
    if (getSampleRef() == nullptr)
        return;
    {
        ScopedCriticalSection voices(getVoiceLock());
        stopOwnVoices();
        ScopedCriticalSection guard(getSampleLock());
        if (isStreamingActive())
            preload.reset();
        SampleRef* old = installSampleRef(nullptr, false);
        if (old != nullptr)
        {
            disconnectModifications(old);
            releaseSample(old, isStreamingActive() ? sampleStreaming : sampleInMemory);
        }
        preload.reset();
        // Cleared after the release above, which still needs to know the mode the sample was held
        // in.
        streamingActive.store(false, std::memory_order_release);
    }
    // Emitted once both locks are free, so that receivers do not run under them.
    if (notify)
        sampleChanged.emit(this, nullptr);
}

void SamplePlayer::applySampleOptions()
{
    SampleRef* reference = getSampleRef();
    if (reference == nullptr || !reference->isLoaded())
        return;
    // Replaces the whole set, direction included, so the reverse switch has to be laid over it
    // again.
    playbackOptions = reference->getInfo().playback;
    if (reverse)
        playbackOptions.playDirection = 1;
}

// The options a voice would get with this reference, worked out on a copy, so canStream can ask
// without changing the player. The reference may be null.
SamplePlaybackOptions SamplePlayer::effectiveOptions(const SampleRef* reference) const
{
    SamplePlaybackOptions options = playbackOptions;
    if (followsSample && reference != nullptr && reference->isLoaded())
        options = reference->getInfo().playback;
    if (reverse)
        options.playDirection = 1;
    return options;
}

// Inside a layer the layer's setting decides; the player's standalone setting counts when there is
// no keygroup or no layer.
bool SamplePlayer::shouldStream() const
{
    if (Keygroup* keygroup = getKeygroup())
        if (Layer* layer = keygroup->getLayer())
            return layer->isStreaming();
    return getStandaloneStreaming();
}

// Tells whether this path can play from disk with the present settings. It may open the file, so
// callers put their cheaper tests first.
bool SamplePlayer::canStream(const String& path)
{
    if (hasQuestionMark(path))
        return false;
    // The preloaded head is laid out for the start in the options, and a sampleStart above 0 would
    // begin beyond it. A modulated start, tested next, can do the same for each voice.
    const auto* prototype = static_cast<const SamplePlayerState*>(getPrototypeState());
    if (prototype != nullptr && prototype->sampleStart > 0.0f)
        return false;
    if (ParameterInfoBase* info = findParameterInfoById(sampleStartId()))
        if (ElementParamEnvelope* envelope = info->getEnvelope())
            if (envelope->hasActiveConnections())
                return false;

    // Options a sample not yet held brings with it come from its file.
    SamplePlaybackOptions options = effectiveOptions(getSampleRef());
    bool fromFile = followsSample && (getSampleRef() == nullptr || !getSampleRef()->isLoaded());
    try
    {
        std::unique_ptr<SampleReader> reader(Path(path).openSampleReader());
        if (reader != nullptr)
        {
            if (reader->kind == rexReaderKind || reader->kind == windowsMediaReaderKind)
                return false;
            if (fromFile)
            {
                // Starting values for getInfo to fill; of the result, the playback options are
                // what is used.
                SampleInfo info(0, 0, 0, 16, 44100.0f);
                reader->getInfo(info);
                options = info.playback;
                if (reverse)
                    options.playDirection = 1;
            }
        }
    }
    catch (const SampleException&)
    {
        // The answer so far stands.
    }
    catch (const std::exception&)
    {
    }
    // The streamed branch of render passes no fade tables, so a crossfaded loop plays from memory.
    // So do a loop that is left on release and, below, backward play.
    if (options.hasLoop && (options.loop.crossFade || options.playRelease == 0))
        return false;
    return options.playDirection != 1;
}

// Brings the held sample into the mode the settings now ask for. The file is the same, so the
// playback options stay as they are and sampleChanged is not emitted.
void SamplePlayer::prepareStreaming()
{
    SampleRef* reference = getSampleRef();
    if (reference == nullptr || !reference->isLoaded())
        return;
    const bool now = isStreamingActive();
    const String path = getSamplePath();
    // Opening the file in canStream comes last, after the tests that cost nothing.
    const bool wanted = !streamingForbidden && allowStreaming && shouldStream() && canStream(path);
    if (wanted == now)
    {
        // Same mode: giving the use back and taking it again would reload a memory sample (an
        // edited one losing its edits) under the voices that read it. A streamed one gets a new
        // head, which voices starting meanwhile must not be reading.
        if (now)
        {
            ScopedCriticalSection voices(getVoiceLock());
            stopOwnVoices();
            ScopedCriticalSection guard(getSampleLock());
            rebuildPreload();
        }
        return;
    }
    // Changing mode replaces the reference, so the voices end first and none can start until the
    // new one is in place.
    ScopedCriticalSection voices(getVoiceLock());
    stopOwnVoices();
    ScopedCriticalSection guard(getSampleLock());
    preload.reset();
    disconnectModifications(reference);
    installSampleRef(nullptr, false);
    // Released in the mode it was held in, `now`, not in the one wanted. The path was copied above
    // and is still there to acquire the sample again.
    releaseSample(reference, now ? sampleStreaming : sampleInMemory);
    const SampleAccessMode mode = wanted ? sampleStreaming : sampleInMemory;
    SampleRef* again = nullptr;
    try
    {
        again = acquireSample(Path(path), mode);
    }
    catch (const std::exception&)
    {
        // The player is then left without a sample: streamingActive becomes false and voices
        // triggered later finish at once.
        again = nullptr;
    }
    streamingActive.store(wanted && again != nullptr, std::memory_order_release);
    installSampleRef(again, false);
    if (again != nullptr && again->isLoaded())
        connectModifications(again);
    // After a change to memory this just drops the preload; after one to streaming it loads a new
    // head.
    rebuildPreload();
}

void SamplePlayer::disableStreaming()
{
    if (!isStreamingActive() || streamingForbidden)
        return;
    ScopedCriticalSection voices(getVoiceLock());
    stopOwnVoices();
    // Has to be set before prepareStreaming, which then finds streaming unwanted and takes the
    // sample into memory.
    streamingForbidden = true;
    prepareStreaming();
}

void SamplePlayer::onSampleModified(SampleRef*, Sample::SampleModification modification)
{
    // An edited sample plays from memory. This comes before the options are adjusted, since it may
    // replace the reference.
    disableStreaming();
    ScopedCriticalSection voices(getVoiceLock());
    // A player that follows its sample copies the edited options. One with its own moves its
    // positions along with the frames put in or taken out, and needs that just when the length
    // changed.
    if (followsSample)
        applySampleOptions();
    else if (modification.resized)
        playbackOptions.shiftPositions(modification.position, modification.count, modification.inserted,
                                       modification.newLength);
}

float SamplePlayer::getMemoryUsageMb() const
{
    float mb = SampleBasedOscillator::getMemoryUsageMb();
    // rebuildPreload and unloadSample replace the preload under this lock. The const_cast is there
    // because getSampleLock is not a const method.
    ScopedCriticalSection guard(const_cast<SamplePlayer*>(this)->getSampleLock());
    if (preload != nullptr)
        mb += preload->memoryMegabytes();
    return mb;
}

// False when a loaded sample has a loop whose mode is notPlayed. Without a loaded sample the
// answer is true.
bool SamplePlayer::releasesOnNoteOff()
{
    SampleRef* reference = getSampleRef();
    if (reference != nullptr && reference->isLoaded() && playbackOptions.hasLoop &&
        playbackOptions.loop.mode == SampleLoop::notPlayed)
        return false;
    return true;
}

// A streamed voice puts its SampleStream, and what that allocates, into the arena as well, so room
// for it is added.
std::size_t SamplePlayer::getVoiceArenaBytes()
{
    return SampleBasedOscillator::getVoiceArenaBytes() + (isStreamingActive() ? streamArenaBytes : 0);
}

// ----- voices -----------------------------------------------------------------------------------------

ElementState* SamplePlayer::cloneState(ScratchArena& arena)
{
    const auto* prototype = static_cast<const SamplePlayerState*>(getPrototypeState());
    if (prototype == nullptr)
        return nullptr;
    SamplePlayerState* state = nullptr;
    if (isStreamingActive())
        state = new (arena) StreamingSamplePlayerState(*prototype);
    else
        state = new (arena) SamplePlayerState(*prototype);
    if (state == nullptr)
        return nullptr;
    // A voice starts with no position, no data and no loop phase; the start values come along.
    state->cursor = PlaybackCursor{};
    state->floatData = nullptr;
    state->int16Data = nullptr;
    return state;
}

// Returns null when there is no preload or streamed sample, which triggerState turns into a
// finished voice. inArena tells the owner how to dispose of the stream: one in the arena gets its
// destructor call but must not be deleted.
SampleStream* SamplePlayer::makeStream(RenderContext& context, bool& inArena, double startPosition)
{
    inArena = false;
    SampleRef* reference = getSampleRef();
    if (reference == nullptr || preload == nullptr)
        return nullptr;
    std::shared_ptr<StreamedSample> streamed = reference->getStreamedSample();
    if (streamed == nullptr)
        return nullptr;
    ScratchArena* arena = context.getScratchArena();
    // An offline render has time to wait for data from disk; a live one does not.
    const bool wait = context.transport.offline != 0;
    if (arena != nullptr)
    {
        void* memory = arena->allocate(sizeof(SampleStream));
        if (memory == nullptr)
            return nullptr;
        inArena = true;
        return ::new (memory) SampleStream(arena, streamed, &playbackOptions, preload->getRequests(), true,
                                           wait, true, startPosition);
    }
    return new SampleStream(nullptr, streamed, &playbackOptions, preload->getRequests(), true, wait, true,
                            startPosition);
}

void SamplePlayer::triggerState(OscillatorState& base, RenderContext& context)
{
    auto& state = static_cast<SamplePlayerState&>(base);
    const bool streamed = dynamic_cast<StreamingSamplePlayerState*>(&state) != nullptr;
    SampleRef* reference = getSampleRef();
    if (reference == nullptr || !reference->isLoaded())
    {
        state.setFinished();
        return;
    }
    ScopedSampleRead read(reference->sampleLock);
    if (!read.isEntered())
    {
        // An edit holds the sample at the note's start: the voice stays silent.
        state.setFinished();
        return;
    }
    const SampleInfo& info = reference->getInfo();
    // The start comes first: a streamed voice's stream, made at the trigger, follows the frames
    // from there.
    const PlaybackGeometry geometry = PlaybackGeometry::of(playbackOptions, info.frames);
    // Taken as a signed difference, because a start of 900 and a stop of 400 would wrap as
    // unsigned; here they give -500.
    const std::int32_t range = static_cast<std::int32_t>(static_cast<std::int64_t>(geometry.stop) -
                                                         static_cast<std::int64_t>(geometry.start));
    const float rate = info.sampleRate;
    // With start 1000, stop 5000, sampleStart 0.25, a rate of 48000 and 10 ms, a forward voice
    // begins at 1000 + 1000 + 480 = 2480. A reverse one counts back from the stop: 5000 - 1000 -
    // 480 = 3520.
    double start = 0.0;
    if (!geometry.reverse)
        start = static_cast<double>(geometry.start) + static_cast<float>(range) * state.sampleStart +
                rate * state.sampleStartMs * 0.001f;
    else
        start = static_cast<double>(geometry.stop) - static_cast<float>(range) * state.sampleStart -
                rate * state.sampleStartMs * 0.001f;
    // A start outside the sample (a range turned negative, a huge offset) begins at its edge.
    if (!std::isfinite(start))
        start = geometry.reverse ? geometry.stop : geometry.start;
    // NaN would pass through the clamp, so it is replaced first. The length itself is allowed, as
    // a reverse voice may start there.
    start = std::clamp(start, 0.0, static_cast<double>(info.frames));
    if (streamed)
        static_cast<StreamingSamplePlayerState&>(state).startPosition = start;
    state.trigger(context);
    // renderMemory compares this with the sample's version to notice an edit made while the voice
    // plays.
    state.editVersion = reference->getEditVersion();
    state.floatData = nullptr;
    state.int16Data = nullptr;
    // At most one of the two pointers is set, and it tells the sample format from then on. Other
    // formats leave both null and the voice finishes below.
    if (MemorySample* memory = reference->getMemorySample(); memory != nullptr && !streamed)
    {
        if (auto* f = dynamic_cast<MemorySampleImpl<float>*>(memory))
            state.floatData = f->frameData();
        else if (auto* s = dynamic_cast<MemorySampleImpl<short>*>(memory))
            state.int16Data = s->frameData();
    }
    if (streamed && static_cast<StreamingSamplePlayerState&>(state).stream == nullptr)
    {
        state.setFinished();
        return;
    }
    if (!streamed && state.floatData == nullptr && state.int16Data == nullptr)
    {
        state.setFinished();
        return;
    }

    PlaybackCursor& c = state.cursor;
    // Gives the direction alone; setPitch then scales it to the real speed and keeps the sign.
    c.increment = geometry.reverse ? -1.0 : 1.0;
    c.position = start;

    // Comes before scheduleNextEvent, which needs the speed to turn a distance in the sample into
    // output frames.
    setPitch(state, context, state.noteNumber + state.pitch);
    if (!scheduleNextEvent(geometry, c))
        state.setFinished();
}

void SamplePlayer::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& state = static_cast<SamplePlayerState&>(base);
    SampleRef* reference = getSampleRef();
    double sampleRate = 0.0;
    if (reference != nullptr && reference->isLoaded())
        sampleRate = reference->getInfo().sampleRate;
    const double engineRate = preparedSampleRate(*this);
    // Also catches NaN. Without a usable rate the sample counts as recorded at the engine's rate,
    // which makes their ratio 1.
    if (!(sampleRate > 0.0))
        sampleRate = engineRate;
    // Key 60 plays at the recorded speed when the rates match and the tuning is 440. Key 72 then
    // gives 2^(12/12) = 2; a sample at 24000 in an engine at 48000 halves that to 1.
    const double semitones = static_cast<double>(voiceKey(*this, state, pitch)) - 60.0;
    const double speed = std::exp2(semitones / 12.0) * static_cast<double>(context.getTuningReference()) *
                         (sampleRate / engineRate) / 440.0;
    // A speed of 0 would not reach its next event, and NaN or infinity would spoil the cursor, so
    // the voice ends instead.
    if (!(speed > 0.0) || !std::isfinite(speed))
    {
        state.setFinished();
        return;
    }
    // Works in the middle of a note too: an event 100 frames ahead at speed 1 is 50 frames ahead
    // at speed 2, with no new scheduling.
    changeSpeed(state.cursor, speed);
}

unsigned SamplePlayer::render(RenderContext& context, OscillatorState& base, unsigned frames, float** outputs)
{
    auto& state = static_cast<SamplePlayerState&>(base);
    if (state.isFinished() || frames == 0)
        return 0;
    SampleRef* reference = getSampleRef();
    if (reference == nullptr || !reference->isLoaded())
        return 0;
    ScopedSampleRead read(reference->sampleLock);
    // The block stays silent while an edit holds the sample. The voice is not finished and its
    // cursor has not moved, so it goes on from the same place in a later block.
    if (!read.isEntered())
        return 0;

    const unsigned channels = std::max(1u, reference->getInfo().channels);
    // The bus may still have fewer channels than a sample swapped in: those go to scratch.
    const Bus* bus = getBus(0);
    const unsigned busChannels = bus != nullptr ? bus->getChannelCount() : channels;
    float** out = outputs;
    if (busChannels < channels)
    {
        // With a mono bus and a stereo sample, channel 0 goes to the real output and channel 1 to
        // scratch of its own, which nothing here reads. The interpolators can then write all
        // channels of the sample.
        auto** all = static_cast<float**>(context.getRenderArena().allocate(channels * sizeof(float*)));
        if (all == nullptr)
            return 0;
        for (unsigned c = 0; c < channels; ++c)
        {
            if (c < busChannels)
                all[c] = outputs[c];
            else
            {
                all[c] = static_cast<float*>(context.getRenderArena().allocate(frames * sizeof(float)));
                if (all[c] == nullptr)
                    return 0;
            }
        }
        out = all;
    }

    if (auto* streaming = dynamic_cast<StreamingSamplePlayerState*>(&state))
    {
        if (streaming->stream == nullptr)
        {
            state.setFinished();
            return 0;
        }
        // The stream reads the frames the memory voice would read; the schedule is the same.
        SampleStream& stream = *streaming->stream;
        PlaybackCursor& c = state.cursor;
        const PlaybackGeometry g = PlaybackGeometry::of(playbackOptions, reference->getInfo().frames);
        const bool wait = context.transport.offline != 0;
        const int mode = getInterpolationMode();
        // Up to 8 channels keep their pointers on the stack; more take them from the render arena.
        float* local[8];
        float** cursors =
            channels <= 8
                ? local
                : static_cast<float**>(context.getRenderArena().allocate(channels * sizeof(float*)));
        if (cursors == nullptr)
            return 0;
        // playToEvents moves the pointers it is given, so it gets copies and the caller's array
        // stays as it was.
        for (unsigned ch = 0; ch < channels; ++ch)
            cursors[ch] = out[ch];
        const unsigned made =
            playToEvents(state, g, frames, cursors, channels,
                         [&](float** to, std::uint32_t chunk)
                         { return stream.renderFrames(to, c.position, chunk, c.increment, wait, mode); });
        setMonitoredPosition(c.position);
        return made;
    }
    const unsigned made = renderMemory(context, state, *reference, frames, out, channels);
    setMonitoredPosition(state.cursor.position);
    return made;
}

unsigned SamplePlayer::renderMemory(RenderContext& context, SamplePlayerState& state,
                                    const SampleRef& reference, unsigned frames, float** outputs,
                                    unsigned channels)
{
    MemorySample* memory = reference.getMemorySample();
    if (memory == nullptr)
    {
        state.setFinished();
        return 0;
    }
    // An edit may have moved the frames: the data is taken again under the read lock.
    if (state.floatData != nullptr)
    {
        // The format is the one found at the trigger. If an edit has changed it, the cast gives
        // null and the voice finishes below.
        auto* f = dynamic_cast<MemorySampleImpl<float>*>(memory);
        state.floatData = f != nullptr ? f->frameData() : nullptr;
    }
    else if (state.int16Data != nullptr)
    {
        auto* s = dynamic_cast<MemorySampleImpl<short>*>(memory);
        state.int16Data = s != nullptr ? s->frameData() : nullptr;
    }
    if (state.floatData == nullptr && state.int16Data == nullptr)
    {
        state.setFinished();
        return 0;
    }

    const std::uint32_t length = memory->info.frames;
    const PlaybackGeometry g = PlaybackGeometry::of(playbackOptions, length);
    PlaybackCursor& c = state.cursor;

    const std::uint32_t version = reference.getEditVersion();
    // After an edit the cursor's position, loop phase and pending event may no longer fit the
    // frames. They are worked out again once per edit, before anything is read.
    if (state.editVersion != version)
    {
        bool inLoop = false;
        bool inCrossfade = false;
        // A voice outside the loop, or one whose loop is gone, starts again with both flags off
        // and leaves the rest to the schedule.
        if (c.inLoop && g.looping)
        {
            // With a loop from 100 to 500 and a fade of 50, a crossfading voice at 470 stays in
            // its fade, as that begins at 450. At 300 it is in the loop but no longer fading.
            if (g.loopStart <= c.position && c.position < g.loopEnd)
            {
                inLoop = true;
                if (c.inCrossfade && g.fadeLength > 0)
                    inCrossfade = c.position >= g.fadeStart();
            }
            // The loop's end moved to or behind the voice: with the end now at 400, a voice at 470
            // goes back to the loop start.
            if (c.position >= g.loopEnd)
                c.position = g.loopStart;
            // A forward voice on the backward leg of an alternating loop would move away from a
            // loop that now lies ahead of it, so it is turned round.
            if (c.position < g.loopStart && !g.reverse && c.increment < 0.0)
                c.increment = -c.increment;
        }
        // A shortened sample leaves no position beyond its frames.
        c.position = std::clamp(c.position, 0.0, static_cast<double>(length));
        c.inLoop = inLoop;
        c.inCrossfade = inCrossfade;
        state.editVersion = version;
        // framesToEvent still counts towards the old positions, so a new event has to be set
        // before playing on.
        if (!scheduleNextEvent(g, c))
        {
            state.setFinished();
            return 0;
        }
    }

    const int mode = getInterpolationMode();
    float* local[8];
    float** out = local;
    if (channels > 8)
    {
        out = static_cast<float**>(context.getRenderArena().allocate(channels * sizeof(float*)));
        if (out == nullptr)
            return 0;
    }
    for (unsigned ch = 0; ch < channels; ++ch)
        out[ch] = outputs[ch];

    // Memory voices make the full chunk in each case below, so it is the schedule that ends them,
    // not a short read.
    return playToEvents(
        state, g, frames, out, channels,
        [&](float** to, std::uint32_t chunk)
        {
            // Frames in the fade mix two places of the sample, one loop length apart, with the
            // gains of the tables. Outside it a single read is enough.
            if (c.inCrossfade && g.fadeLength > 0)
            {
                if (state.floatData != nullptr)
                    interpolateFramesCrossfade(state.floatData, c.position, c.increment, chunk, to, channels,
                                               g.fadeIn, g.fadeOut, g.loopLength(), g.fadeStart(), mode,
                                               &context.getRenderArena());
                else
                    interpolateFramesCrossfade(state.int16Data, c.position, c.increment, chunk, to, channels,
                                               g.fadeIn, g.fadeOut, g.loopLength(), g.fadeStart(), mode,
                                               &context.getRenderArena());
                return chunk;
            }
            // Advances the cursor through the reference it captures, so that two calls in a row
            // play on without a gap.
            const auto plain = [&](std::uint32_t n, int how)
            {
                if (state.floatData != nullptr)
                    interpolateFrames(state.floatData, c.position, c.increment, n, to, channels, how);
                else
                    interpolateFrames(state.int16Data, c.position, c.increment, n, to, channels, how);
            };
            // A reverse voice starts at stop, which may be the sample's end: the cubic read
            // there would reach one frame past the trailing guard frames. At that whole
            // position every mode gives the frame itself, taken as it is.
            if (mode == interpolationCubic && c.position >= length)
            {
                // With a length of 1000 and a chunk of 64, this takes one frame at position 1000,
                // and the other 63 are cubic reads from the next position on.
                plain(1, interpolationNearest);
                // Steps past the frame just written. The pointers are put back afterwards because
                // playToEvents itself advances them by the whole chunk.
                for (unsigned ch = 0; ch < channels; ++ch)
                    ++to[ch];
                // Cannot wrap below 0, since playToEvents asks for chunks of at least one frame.
                plain(chunk - 1, mode);
                for (unsigned ch = 0; ch < channels; ++ch)
                    --to[ch];
            }
            else
                plain(chunk, mode);
            return chunk;
        });
}

} // namespace zeq
