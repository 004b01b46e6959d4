/*
 * Plays a sample with its speed and pitch set apart from each other, through voices of an iZOmega
 * engine that read an analysis of the sample. Loading makes the engine, reuses the stored analysis
 * or makes one, and builds a pool of voices on it. A note borrows a voice, triggerState places it,
 * render pulls frames from it, and it returns to the pool it came from. Locks are taken in the
 * order building, voice lock, sample lock. A changed analysis setting swaps in a new analysis and
 * pool, while notes under way keep the retired ones.
 */
#include "engine/oscillators/sample/OmegaOscillator.h"

#include "engine/elements/ElementSignals.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/oscillators/sample/PlaybackSchedule.h"
#include "engine/oscillators/sample/SamplePlayer.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/StateBindings.h"
#include "engine/processing/Engine.h"
#include "engine/samples/MemorySample.h"
#include "engine/samples/SampleLock.h"
#include "engine/samples/SamplePool.h"
#include "engine/samples/SampleWriter.h"
#include "engine/samples/omega/OmegaChunk.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "utils/errors/Error.h"
#include "utils/files/Path.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/RenderThread.h"
#include "utils/xml/Streams.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace zeq
{

namespace
{

// The ids the registry hands out, one set for all oscillators of this type. They are filled by
// registerOmegaTable and read through omegaTable.
struct OmegaTable
{
    unsigned syncToHost = 0;
    unsigned tempo = 0;
    unsigned tempoMultiplicator = 0;
    unsigned fineTempoMultiplicator = 0;
    unsigned sampleStart = 0;
    unsigned soloMode = 0;
    unsigned legato = 0;
    unsigned adaptiveWindowMillis = 0;
    unsigned transientSensitivity = 0;
    // Param0 .. Param8
    unsigned generic[9] = {};
};

// Initialised at compile time, so no constructor can run late and wipe ids that were registered
// during static initialisation.
constinit OmegaTable omegaParameters;

const OmegaTable& omegaTable()
{
    // Registration comes before the ids are handed out, so a caller cannot see the zeros the table
    // starts with. Each id getter passes through here.
    registerParameterTables();
    return omegaParameters;
}

constexpr std::uint8_t elementSetting = ElementLevel | Saved | RangeChecked;    // 0x1A
constexpr std::uint8_t voiceSetting = Saved | RangeChecked | Modulable;         // 0x38
// For the settings whose setters ask for a new analysis: solo mode, window and transient
// sensitivity.
constexpr std::uint8_t analysisSetting = elementSetting | Immediate;            // 0x9A

void registerOmegaTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    OmegaTable& t = omegaParameters;

    ParameterDescription<bool> sync(String("SyncToHost"), true);
    sync.displayName = String("Sync");
    sync.flags = elementSetting;
    sync.formatter = [](const ParameterOwner*, bool on) { return String(on ? "tempo" : "off"); };
    // Takes exactly the two words the formatter writes. Other text is refused and leaves the value
    // as it was.
    sync.parser = [](const ParameterOwner*, const String& text, bool& on)
    {
        if (text == String("tempo") || text == String("off"))
        {
            on = text == String("tempo");
            return true;
        }
        return false;
    };
    t.syncToHost = registry.registerBool(sync);

    // The range starts at 0 because 0 means that no tempo is known: prepareAnalysis then fills it
    // from the sample, and stretchFor leaves the host's tempo aside.
    ParameterDescription<float> tempo(String("Tempo"), 120.0f, ParameterRange<float>{0.0f, 300.0f}, NoUnit, 6);
    tempo.flags = elementSetting;
    t.tempo = registry.registerFloat(tempo);

    const ParameterRange<float> factorRange{0.25f, 4.0f};
    ParameterDescription<float> factor(String("TempoMultiplicator"), 1.0f, factorRange, NoUnit, 0,
                                       boost::shared_ptr<ParameterMapper>(new LogMapper(factorRange, 0.0)));
    factor.displayName = String("Tempo Factor");
    factor.flags = voiceSetting;
    t.tempoMultiplicator = registry.registerFloat(factor);

    // An offset from 1, not a factor: stretchFor multiplies by 1 + value, which is 0.5 to 1.5 over
    // this range.
    ParameterDescription<float> fine(String("FineTempoMultiplicator"), 0.0f, ParameterRange<float>{-0.5f, 0.5f},
                                     NormalizedPercent);
    fine.displayName = String("Tempo Fine");
    fine.flags = voiceSetting;
    t.fineTempoMultiplicator = registry.registerFloat(fine);

    ParameterDescription<float> start(String("SampleStart"), 0.0f, ParameterRange<float>{0.0f, 1.0f},
                                      NormalizedPercent);
    start.displayName = String("Sample Start");
    start.flags = voiceSetting;
    t.sampleStart = registry.registerFloat(start);

    ParameterDescription<bool> solo(String("SoloMode"), false);
    solo.displayName = String("Solo Mode");
    solo.flags = analysisSetting;
    t.soloMode = registry.registerBool(solo);

    ParameterDescription<bool> legato(String("Legato"), false);
    legato.flags = elementSetting;
    t.legato = registry.registerBool(legato);

    ParameterDescription<float> window(String("AdaptiveWindowMillis"), 37.1f, ParameterRange<float>{10.0f, 100.0f},
                                       Milliseconds);
    window.displayName = String("Grain Size");
    window.flags = analysisSetting;
    t.adaptiveWindowMillis = registry.registerFloat(window);

    ParameterDescription<float> sensitivity(String("TransientSensitivity"), 1.0f,
                                            ParameterRange<float>{0.1f, 10.0f});
    sensitivity.displayName = String("Transient Sens.");
    sensitivity.flags = analysisSetting;
    t.transientSensitivity = registry.registerFloat(sensitivity);

    // The position here is the number in the generic name: Param0 is SyncToHost and Param8 is
    // Legato. The order differs from that of registration, and moving an entry would make a
    // generic parameter address another setting.
    const unsigned order[9] = {t.syncToHost,   t.tempo,    t.tempoMultiplicator,   t.fineTempoMultiplicator,
                               t.sampleStart,  t.soloMode, t.adaptiveWindowMillis, t.transientSensitivity,
                               t.legato};
    std::copy(std::begin(order), std::end(order), t.generic);
}

// The void pointer is the `this` that the constructor gives to each getter and setter below, which
// are plain function pointers and can capture nothing.
OmegaOscillator& playerOf(void* c)
{
    return *static_cast<OmegaOscillator*>(c);
}

} // namespace

ZEQ_PARAMETER_TABLE(OmegaOscillator, &registerOmegaTable);

unsigned OmegaOscillator::syncToHostId() { return omegaTable().syncToHost; }
unsigned OmegaOscillator::tempoId() { return omegaTable().tempo; }
unsigned OmegaOscillator::tempoMultiplicatorId() { return omegaTable().tempoMultiplicator; }
unsigned OmegaOscillator::fineTempoMultiplicatorId() { return omegaTable().fineTempoMultiplicator; }
unsigned OmegaOscillator::sampleStartId() { return omegaTable().sampleStart; }
unsigned OmegaOscillator::soloModeId() { return omegaTable().soloMode; }
unsigned OmegaOscillator::legatoId() { return omegaTable().legato; }
unsigned OmegaOscillator::adaptiveWindowMillisId() { return omegaTable().adaptiveWindowMillis; }
unsigned OmegaOscillator::transientSensitivityId() { return omegaTable().transientSensitivity; }

OmegaOscillator::OmegaOscillator()
    : SampleBasedOscillator(String("OmegaOscillator"), new OmegaOscillatorState(nullptr),
                            new OmegaOscillatorState(nullptr))
{
    // Fetching the table first makes sure the ids are registered before the ParameterInfo objects
    // use them.
    const OmegaTable& t = omegaTable();
    std::vector<ParameterInfo<bool>*> bools{
        new ParameterInfo<bool>(
            *this, t.syncToHost, ParameterGetter<bool>(this, +[](void* c, const ParameterOwner&) { return playerOf(c).getSyncToHost(); }),
            ParameterSetter<bool>(this, +[](void* c, bool v) { playerOf(c).setSyncToHost(v); })),
        new ParameterInfo<bool>(
            *this, t.soloMode, ParameterGetter<bool>(this, +[](void* c, const ParameterOwner&) { return playerOf(c).getSoloMode(); }),
            ParameterSetter<bool>(this, +[](void* c, bool v) { playerOf(c).setSoloMode(v); })),
        new ParameterInfo<bool>(
            *this, t.legato, ParameterGetter<bool>(this, +[](void* c, const ParameterOwner&) { return playerOf(c).getLegato(); }),
            ParameterSetter<bool>(this, +[](void* c, bool v) { playerOf(c).setLegato(v); }))};
    // Tempo, window and sensitivity belong to the oscillator and go through its accessors. The
    // fields bound with bindStateField lie in the state, so stretchFor and triggerState read them
    // from the note's own state. The start in milliseconds uses the id of SamplePlayer and has no
    // place in the generic table.
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(
            *this, t.tempo, ParameterGetter<float>(this, +[](void* c, const ParameterOwner&) { return playerOf(c).getTempo(); }),
            ParameterSetter<float>(this, +[](void* c, float v) { playerOf(c).setTempo(v); })),
        bindStateField<float, &OmegaOscillatorState::tempoMultiplicator>(*this, t.tempoMultiplicator),
        bindStateField<float, &OmegaOscillatorState::fineTempoMultiplicator>(*this, t.fineTempoMultiplicator),
        bindStateField<float, &OmegaOscillatorState::sampleStart>(*this, t.sampleStart),
        new ParameterInfo<float>(
            *this, t.adaptiveWindowMillis,
            ParameterGetter<float>(this, +[](void* c, const ParameterOwner&) { return playerOf(c).getAdaptiveWindowMillis(); }),
            ParameterSetter<float>(this, +[](void* c, float v) { playerOf(c).setAdaptiveWindowMillis(v); })),
        new ParameterInfo<float>(
            *this, t.transientSensitivity,
            ParameterGetter<float>(this, +[](void* c, const ParameterOwner&) { return playerOf(c).getTransientSensitivity(); }),
            ParameterSetter<float>(this, +[](void* c, float v) { playerOf(c).setTransientSensitivity(v); })),
        bindStateField<float, &OmegaOscillatorState::sampleStartMillisecond>(*this,
                                                                              SamplePlayer::sampleStartMillisecondId())};
    registerParameters(String("OmegaOscillator"), &floats, &bools, nullptr, nullptr);
    setDisplayType(String("Stretch"));
    // Brings the notice posted by analysisSettingChanged to onNotice.
    getSignals().parameterChangedAsync.connect(this, &OmegaOscillator::onNotice);
}

OmegaOscillator::~OmegaOscillator()
{
    // Disconnected before anything is torn down, so a notice still waiting does not start an
    // analysis on an oscillator that is going away.
    getSignals().parameterChangedAsync.disconnect(this, &OmegaOscillator::onNotice);
    {
        const std::lock_guard<std::recursive_mutex> one(building);
        ScopedCriticalSection voices(getVoiceLock());
        // The order matters: voices stop before their pools are cleared, the pools go before the
        // analysis their voices read, and the engine goes last because releasing the analysis may
        // call into it.
        stopOwnVoices();
        ScopedCriticalSection guard(getSampleLock());
        SampleRef* old = installSampleRef(nullptr, false);
        dropRetired();
        pool->clear();
        analysis.reset();
        if (old != nullptr)
        {
            disconnectModifications(old);
            releaseSample(old, sampleInMemory);
        }
        engine.reset();
    }
    // Sent after the block has released all three locks, so listeners do not run under them.
    emitDestroyed();
}

// ----- parameters ---------------------------------------------------------------------------------

void OmegaOscillator::setSoloMode(bool on)
{
    // Stored before the analysis is asked for, because updateAnalysis reads the value back through
    // currentSettings.
    soloMode.store(on, std::memory_order_relaxed);
    analysisSettingChanged();
}

void OmegaOscillator::setAdaptiveWindowMillis(float ms)
{
    adaptiveWindowMillis.store(ms, std::memory_order_relaxed);
    analysisSettingChanged();
}

void OmegaOscillator::setTransientSensitivity(float sensitivity)
{
    transientSensitivity.store(sensitivity, std::memory_order_relaxed);
    analysisSettingChanged();
}

void OmegaOscillator::analysisSettingChanged()
{
    // Off the render thread the analysis is made at once, in the caller's time, and the setter
    // returns when it is done.
    if (!onRenderThread())
    {
        updateAnalysis();
        return;
    }
    // An analysis takes milliseconds and allocates: the message thread makes it.
    if (!analysisPosted.exchange(true))
    {
        // The exchange keeps one notice outstanding: ten changes in a block post one, and the
        // analysis uses the values it finds when it runs. Without a signals object no notice will
        // come to clear the flag, so it is cleared here; otherwise later changes would never post.
        if (ElementSignals* signals = findSignals())
            signals->parameterChangedAsync.post(*this, 0);
        else
            analysisPosted.store(false);
    }
}

void OmegaOscillator::onNotice(const Element& element, unsigned id)
{
    // Id 0 marks the posted notice among the parameter changes arriving on the same signal. The
    // flag is tested last, so a foreign notice does not consume it, and it is cleared before the
    // analysis starts, so a change made meanwhile can post again.
    if (&element != this || id != 0 || !analysisPosted.exchange(false))
        return;
    updateAnalysis();
}

unsigned OmegaOscillator::toParameterId(unsigned id) const
{
    return mapGenericParameter(id, omegaTable().generic);
}

// The factor by which the sample's duration is multiplied. Synced, a sample of 90 in a host at 120
// with m = 1 gives 0.75. Unsynced, a factor of 2 with a fine value of 0.5 makes m = 3 and gives
// 1/3. A sample tempo of 0 is treated as unsynced.
float OmegaOscillator::stretchFor(const OmegaOscillatorState& state, float hostTempo) const
{
    // With both values in their registered ranges, m lies between 0.125 and 6, so the divisions
    // below do not meet zero.
    const float m = state.tempoMultiplicator * (1.0f + state.fineTempoMultiplicator);
    const float own = getTempo();
    // A host that reports no tempo, or a negative one, counts as 120.
    const float host = hostTempo > 0.0f ? hostTempo : 120.0f;
    if (getSyncToHost() && own != 0.0f)
        return own / (host * m);
    return 1.0f / m;
}

// ----- XML ----------------------------------------------------------------------------------------

void OmegaOscillator::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    SampleBasedOscillator::writeXml(parent, context);
    // The last child is taken to be the node the base has just appended, so nothing may be added
    // to the parent between the two calls.
    if (tinyxml2::XMLElement* node = parent.LastChildElement())
        writePlaybackOptions(*node, context.forcePlaybackOptions);
}

bool OmegaOscillator::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    // Read before the base, so that a sample loaded in the course of its reading finds the options
    // in place.
    readPlaybackOptions(node);
    return SampleBasedOscillator::readXml(node, context, version);
}

// ----- the sample ---------------------------------------------------------------------------------

bool OmegaOscillator::isReady()
{
    // A loaded sample is not enough: the analysis may have failed, and then there are no voices to
    // play it.
    SampleRef* reference = getSampleRef();
    return reference != nullptr && reference->isLoaded() && engine != nullptr && analysis != nullptr;
}

bool OmegaOscillator::releasesOnNoteOff()
{
    SampleRef* reference = getSampleRef();
    // A loop that is present but marked notPlayed makes the note run on after its key is released.
    // With no loop, or a loop that plays, the note releases.
    if (reference != nullptr && reference->isLoaded() && playbackOptions.hasLoop &&
        playbackOptions.loop.mode == SampleLoop::notPlayed)
        return false;
    return true;
}

void OmegaOscillator::clampOptions(std::uint32_t frames)
{
    // Options kept apart from the sample may have been set for a longer file. With 44100 frames, a
    // loop end of 50000 becomes 44100.
    SamplePlaybackOptions& o = playbackOptions;
    o.start = std::min(o.start, frames);
    o.end = effectiveStop(static_cast<std::int32_t>(o.end), frames);
    if (o.hasLoop)
    {
        o.loop.start = std::min(o.loop.start, frames);
        o.loop.end = std::min(o.loop.end, frames);
    }
}

// The one source of settings both for making an analysis and for judging whether an existing one
// still fits.
iZOmega::AnalysisSettings OmegaOscillator::currentSettings() const
{
    iZOmega::AnalysisSettings s;
    s.solo = getSoloMode();
    s.windowMillis = getAdaptiveWindowMillis();
    s.transientSensitivity = getTransientSensitivity();
    s.tempo = getTempo();
    return s;
}

iZOmega::SourceDescription OmegaOscillator::describe(SampleRef& reference) const
{
    iZOmega::SourceDescription source;
    MemorySample* memory = reference.getMemorySample();
    // Without a memory sample the description stays empty.
    if (memory == nullptr)
        return source;
    source.channelCount = memory->info.channels;
    source.frameCount = memory->info.frames;
    source.sampleRate = memory->info.sampleRate;
    // The sample's type decides which frame pointer is set. The pointer leads into the sample's
    // own memory, so the description holds only as long as those frames stay where they are.
    if (auto* f = dynamic_cast<MemorySampleImpl<float>*>(memory))
        source.floatFrames = f->frameData();
    else if (auto* s = dynamic_cast<MemorySampleImpl<short>*>(memory))
        source.int16Frames = s->frameData();
    return source;
}

std::size_t OmegaOscillator::wantedPoolSize() const
{
    // One voice for each note the layer can play, and at least one. Outside a layer the default
    // polyphony is used.
    if (Keygroup* keygroup = getKeygroup())
        if (Layer* layer = keygroup->getLayer())
            return static_cast<std::size_t>(std::max(1, layer->getPolyphony()));
    return Layer::defaultPolyphony;
}

// Leaves an empty pool when there is nothing to build on, so borrowing then finds no voice.
void OmegaOscillator::rebuildPool()
{
    if (engine == nullptr || analysis == nullptr)
    {
        pool->clear();
        return;
    }
    pool->build(*engine, analysis.get(), preparedSampleRate(*this), wantedPoolSize());
}

std::shared_ptr<iZOmega::SampleInfo> OmegaOscillator::share(iZOmega::SampleInfo* record)
{
    // The record goes when its last holder lets go, through the engine held at the time of this
    // call, or by plain delete when there was none.
    return std::shared_ptr<iZOmega::SampleInfo>(record,
                                                [owner = engine.get()](iZOmega::SampleInfo* r)
                                                {
                                                    if (owner != nullptr)
                                                        owner->destroySampleInfo(r);
                                                    else
                                                        delete r;
                                                });
}

// Clears the pools without asking whether notes still hold voices, unlike the sweep in
// updateAnalysis, so the oscillator's voices must have been stopped. Each pool is emptied before
// its entry lets go of the record.
void OmegaOscillator::dropRetired()
{
    for (Retired& old : retired)
        old.pool->clear();
    retired.clear();
}

std::size_t OmegaOscillator::getRetiredCount() const
{
    return retired.size();
}

void OmegaOscillator::installAnalysis(SampleRef& reference, iZOmega::SampleInfo* record)
{
    // The old voices are cleared before `analysis` is replaced, since they were built on the
    // record it holds. The new record passes into shared ownership here and is also given to the
    // memory sample.
    dropRetired();
    pool->clear();
    analysis = share(record);
    if (analysis != nullptr)
        if (MemorySample* memory = reference.getMemorySample())
        {
            memory->setOmegaAnalysis(analysis);
            memory->info.zozuDozFirst = false;
        }
    rebuildPool();
}

// Starts from nothing for a newly installed sample. The caller holds the voice and sample locks,
// and no note may be playing, as everything the voices use is replaced.
void OmegaOscillator::prepareAnalysis(SampleRef& reference)
{
    dropRetired();
    pool->clear();
    analysis.reset();
    engine.reset();
    MemorySample* memory = reference.getMemorySample();
    if (memory == nullptr)
        return;
    iZOmega::OmegaEngine* made = nullptr;
    iZOmega::createOmegaEngine(&made, memory->info.sampleRate, 256, 0.0f);
    engine.reset(made);
    const iZOmega::SourceDescription source = describe(reference);

    iZOmega::SampleInfo* record = nullptr;
    const std::vector<std::uint8_t>& stored = memory->info.omegaData;
    // The stored analysis spares a new one. It is tried only when its size fits the 32-bit
    // argument, and it must also be accepted by readChunk against the source described above.
    if (!stored.empty() && stored.size() <= 0xFFFFFFFFu
        && engine->readChunk(&record, static_cast<std::uint32_t>(stored.size()), stored.data(), source))
    {
        // Readable but made with other settings: it goes back to the engine, and a new analysis is
        // made below.
        if (!record->settings.sameAnalysisAs(currentSettings()))
        {
            engine->destroySampleInfo(record);
            record = nullptr;
        }
    }
    if (record == nullptr)
        engine->analyse(&record, source, currentSettings());
    // When the analysis fails as well, the oscillator keeps its engine but stays without voices,
    // and isReady answers false.
    if (record != nullptr)
        installAnalysis(reference, record);

    // Only an unknown tempo is filled in, so one set earlier survives loading. The record's tempo
    // comes first and the sample's own second, which is why this follows the installation.
    if (getTempo() == 0.0f)
    {
        const float fromRecord = analysis != nullptr ? analysis->settings.tempo : 0.0f;
        setTempo(fromRecord != 0.0f ? fromRecord : memory->info.tempo);
    }
    if (followsSample)
        playbackOptions = memory->info.playback;
}

void OmegaOscillator::updateAnalysis()
{
    // Held throughout, so no load, unload or edit can replace the sample or the engine while the
    // analysis runs without the voice lock.
    const std::lock_guard<std::recursive_mutex> one(building);
    SampleRef* reference = getSampleRef();
    if (reference == nullptr || !reference->isLoaded() || engine == nullptr)
        return;
    const iZOmega::AnalysisSettings wanted = currentSettings();
    // Nothing to do when the settings came back to what the analysis was made with, as after a
    // change and its undoing.
    if (analysis != nullptr && analysis->settings.sameAnalysisAs(wanted))
        return;
    // Made while the notes play on: the voice lock is held only for the swap.
    iZOmega::SampleInfo* record = nullptr;
    engine->analyse(&record, describe(*reference), wanted);
    // A failed analysis leaves the old one and its pool in use.
    if (record == nullptr)
        return;
    std::shared_ptr<iZOmega::SampleInfo> made = share(record);
    auto fresh = std::make_unique<OmegaVoicePool>();
    // Built completely before the voice lock is taken, as making the voices takes time and memory.
    fresh->build(*engine, made.get(), preparedSampleRate(*this), wantedPoolSize());
    // Declared outside the locked block, so the pools and records moved into it are destroyed at
    // the end of the method, after the voice lock is released.
    std::vector<Retired> unheld;
    {
        ScopedCriticalSection voices(getVoiceLock());
        // The record and its pool retire together: notes under way go on reading the record
        // through state.record and later return their voices to that pool.
        retired.push_back({std::move(analysis), std::move(pool)});
        analysis = made;
        pool = std::move(fresh);
        // Those no note holds any more go, outside the lock.
        for (auto it = retired.begin(); it != retired.end();)
            if (it->pool->lentCount() == 0)
            {
                // The pool just retired is tested too, so with no notes sounding it goes at once.
                // With two voices lent it stays until a later update finds them returned or
                // dropRetired clears it.
                unheld.push_back(std::move(*it));
                it = retired.erase(it);
            }
            else
                ++it;
    }
    if (MemorySample* memory = reference->getMemorySample())
    {
        memory->setOmegaAnalysis(analysis);
        memory->info.zozuDozFirst = false;
    }
}

void OmegaOscillator::loadSample(const String& path)
{
    const std::lock_guard<std::recursive_mutex> one(building);
    // Compared before setSamplePath overwrites the old path, so loading the same file again does
    // not announce a changed parameter.
    const bool same = path == getSamplePath();
    unloadSample(false);
    setSamplePath(path);
    if (!same)
        notifyParameterChanged(samplePathId(), true);
    // The path is already set, so a purged oscillator still knows which sample it belongs to.
    if (path.isEmpty() || isPurged())
        return;
    // Fetched before the voice and sample locks are taken, so playing notes need not wait for the
    // file.
    SampleRef* reference = acquireSampleFor(Path(path), sampleInMemory);
    {
        ScopedCriticalSection voices(getVoiceLock());
        ScopedCriticalSection guard(getSampleLock());
        // Installed even when the file could not be loaded; isLoaded tells the two apart, and
        // unloadSample later releases the reference either way.
        installSampleRef(reference, false);
        if (reference != nullptr && reference->isLoaded())
        {
            prepareAnalysis(*reference);
            // Options that follow the sample were copied from it in prepareAnalysis; the
            // oscillator's own must be fitted to its length.
            if (!followsSample)
                clampOptions(reference->getInfo().frames);
            connectModifications(reference);
        }
        else if (reference != nullptr)
            reportError(new Error(String(""), String("Couldn't load the file '%1'").arg(path),
                                  String("Sample Not Found")));
        // Listeners run with the voice and sample locks held, and receive null when no reference
        // was obtained.
        sampleChanged.emit(this, reference);
    }
    refreshKeygroupBus();
}

void OmegaOscillator::unloadSample(bool notify)
{
    const std::lock_guard<std::recursive_mutex> one(building);
    // With nothing installed there is no change, and no signal is sent even when notify is set.
    if (getSampleRef() == nullptr)
        return;
    {
        ScopedCriticalSection voices(getVoiceLock());
        stopOwnVoices();
        ScopedCriticalSection guard(getSampleLock());
        // The reference is taken out first, so nothing finds it through the oscillator while it is
        // released. Its modification signal is disconnected before the release, and the engine
        // outlasts the voices and the analysis made by it.
        SampleRef* old = installSampleRef(nullptr, false);
        dropRetired();
        pool->clear();
        analysis.reset();
        if (old != nullptr)
        {
            disconnectModifications(old);
            releaseSample(old, sampleInMemory);
        }
        engine.reset();
    }
    if (notify)
        sampleChanged.emit(this, nullptr);
}

void OmegaOscillator::onSampleModified(SampleRef* reference, Sample::SampleModification modification)
{
    // An edit that keeps the length leaves the voices and the analysis as they are.
    if (!modification.resized || reference == nullptr)
        return;
    // The edit moved the frames the analysis and the voices read: no voice may play on.
    const std::lock_guard<std::recursive_mutex> one(building);
    ScopedCriticalSection voices(getVoiceLock());
    stopOwnVoices();
    dropRetired();
    pool->clear();
    analysis.reset();
    // The sample's own options are copied again after the edit. The oscillator's own are moved
    // with the frames instead, so that they stay on the same material.
    if (followsSample)
    {
        if (MemorySample* memory = reference->getMemorySample())
            playbackOptions = memory->info.playback;
    }
    else
        playbackOptions.shiftPositions(modification.position, modification.count, modification.inserted,
                                       modification.newLength);
    if (engine == nullptr)
        return;
    iZOmega::SampleInfo* record = nullptr;
    // Made under the voice lock, unlike in updateAnalysis: the old analysis no longer matches the
    // frames, so no note could play meanwhile anyway. If it fails, the oscillator stays without
    // voices.
    engine->analyse(&record, describe(*reference), currentSettings());
    if (record != nullptr)
        installAnalysis(*reference, record);
}

bool OmegaOscillator::saveSample(const String& path)
{
    {
        const std::lock_guard<std::recursive_mutex> one(building);
        ScopedCriticalSection guard(getSampleLock());
        SampleRef* reference = getSampleRef();
        MemorySample* memory = reference != nullptr ? reference->getMemorySample() : nullptr;
        if (analysis != nullptr && memory != nullptr && engine != nullptr)
        {
            // The record may still carry the tempo it was analysed with, so the current one is
            // written into it before the block is made.
            analysis->settings.tempo = getTempo();
            std::vector<std::uint8_t> block(engine->getChunkSize(analysis.get()));
            engine->writeChunk(analysis.get(), block.data());
            // Put into the sample's info ahead of the base's saving; prepareAnalysis looks for it
            // there on loading.
            memory->info.omegaData = std::move(block);
            memory->info.tempo = getTempo();
        }
    }
    // Called after the block above has released its locks, so they are not held by this method
    // while the file is written.
    return SampleBasedOscillator::saveSample(path);
}

void OmegaOscillator::prepare()
{
    SampleBasedOscillator::prepare();
    if (engine == nullptr || analysis == nullptr)
        return;
    // A pool depends on its record, its output rate and its size. While all three fit, notes play
    // on undisturbed; a change in any of them stops them and rebuilds.
    if (pool->getRecord() == analysis.get() && pool->getOutputRate() == preparedSampleRate(*this)
        && pool->size() == wantedPoolSize())
        return;
    ScopedCriticalSection voices(getVoiceLock());
    stopOwnVoices();
    dropRetired();
    rebuildPool();
}

// ----- voices -------------------------------------------------------------------------------------

iZOmega::OmegaVoice* OmegaOscillator::borrowVoice(std::uint64_t& generation,
                                                  const iZOmega::SampleInfo*& record) noexcept
{
    // The generation names the pool the voice must return to, and the record is the one it was
    // built on. The note keeps both, as `pool` and `analysis` may be swapped before it ends.
    generation = pool->getGeneration();
    record = pool->getRecord();
    return pool->take();
}

void OmegaOscillator::giveBackVoice(iZOmega::OmegaVoice* voice, std::uint64_t generation) noexcept
{
    // Generations are unique over every pool: a voice of a pool gone since is nobody's.
    if (pool->getGeneration() == generation)
    {
        pool->giveBack(voice, generation);
        return;
    }
    // The note began before a swap. Returning the voice to its own pool lets that pool's lent
    // count fall to zero, after which updateAnalysis can drop it.
    for (Retired& old : retired)
        if (old.pool->getGeneration() == generation)
        {
            old.pool->giveBack(voice, generation);
            return;
        }
}

void OmegaOscillator::voiceStarted() noexcept
{
    // The first voice after silence forgets the last position, so triggerState treats it as having
    // nothing to continue. A second voice makes the count 2 and leaves the position alone.
    if (activeVoiceCount.fetch_add(1, std::memory_order_relaxed) + 1 == 1)
        lastPosition.store(0, std::memory_order_relaxed);
}

void OmegaOscillator::voiceEnded() noexcept
{
    // Must be matched with one voiceStarted; otherwise the count would not return to zero and
    // legato would carry a position across silence.
    activeVoiceCount.fetch_sub(1, std::memory_order_relaxed);
}

void OmegaOscillator::triggerState(OscillatorState& base, RenderContext& context)
{
    auto& state = static_cast<OmegaOscillatorState&>(base);
    // Comes first because the checks below need what the trigger leaves in the state. A note that
    // got no voice, for instance from an empty pool, is finished at once.
    state.trigger(context);
    SampleRef* reference = getSampleRef();
    iZOmega::OmegaEngine* e = engine.get();
    if (state.voice == nullptr || state.record == nullptr || e == nullptr || reference == nullptr
        || !reference->isLoaded())
    {
        state.setFinished();
        return;
    }
    // Remembered so that render can end the note if the sample is edited after this point.
    state.editVersion = reference->getEditVersion();
    const iZOmega::SampleInfo& record = *state.record;
    const std::uint32_t frames = record.source.frameCount;
    // A lent voice starts as a new one would: nothing of its last note scheduled, the whole
    // sample, frame 0, no stretch or pitch.
    e->renewVoice(state.voice);
    e->setRegion(state.voice, {0, 0, frames});
    e->restart(state.voice, 0, true);
    e->setStretch(state.voice, 1.0f);
    e->setPitch(state.voice, 0.0f);

    const SamplePlaybackOptions& o = playbackOptions;
    const std::uint32_t stop = effectiveStop(static_cast<std::int32_t>(o.end), frames);
    const double range = static_cast<double>(stop) - static_cast<double>(o.start);
    // With start 1000, stop 45100 and sampleStart 0.5, the note begins at 1000 + 22050 = 23050.
    // Another 10 ms at 44100 Hz adds 441, giving 23491.
    double start = static_cast<double>(o.start) + std::trunc(range * state.sampleStart);
    start = std::trunc(start + static_cast<double>(record.source.sampleRate) * state.sampleStartMillisecond * 0.001);
    // A negative offset may reach before frame 0, and a value that is not finite cannot be
    // converted. Both begin at 0.
    if (!std::isfinite(start) || start < 0.0)
        start = 0.0;
    // Converting a double beyond the 32-bit range is undefined, so it is capped first.
    std::uint32_t first = start >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(start);
    const std::int32_t last = getLastPosition();
    // Legato takes over the position that render last stored, in place of the computed start. Zero
    // means there is none to continue from.
    if (getLegato() && last != 0)
        first = static_cast<std::uint32_t>(std::max(0, last));
    e->restart(state.voice, first, true);

    // The three numbers are the first frame, the loop's start and its end. Without a loop the loop
    // start is put behind the end, as in {first, 44101, 44100}, so the voice plays through once
    // and does not wrap.
    if (o.hasLoop && o.loop.mode != SampleLoop::notPlayed)
        e->setRegion(state.voice, {first, o.loop.start, o.loop.end});
    else
        e->setRegion(state.voice, {first, stop + 1, stop});
}

void OmegaOscillator::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& state = static_cast<OmegaOscillatorState&>(base);
    if (state.voice == nullptr || engine == nullptr)
        return;
    // Key 60 plays the sample at its own pitch: key 67 gives 7 semitones, to which the tuning
    // reference adds its offset.
    const float semitones = voiceKey(*this, state, pitch) - 60.0f + tuningSemitones(context.getTuningReference());
    engine->setPitch(state.voice, semitones);
}

unsigned OmegaOscillator::render(RenderContext& context, OscillatorState& base, unsigned frames, float** outputs)
{
    auto& state = static_cast<OmegaOscillatorState&>(base);
    iZOmega::OmegaEngine* e = engine.get();
    // The analysis the note began with: a newer one may have come since.
    const iZOmega::SampleInfo* record = state.record;
    SampleRef* reference = getSampleRef();
    // These cases give no frames and leave the state as it is.
    if (state.isFinished() || frames == 0 || state.voice == nullptr || e == nullptr || record == nullptr
        || reference == nullptr)
        return 0;
    ScopedSampleRead read(reference->sampleLock);
    // While the sample cannot be entered for reading, this call gives nothing but does not end the
    // note, which goes on with a later block.
    if (!read.isEntered())
        return 0;
    if (reference->getEditVersion() != state.editVersion)
    {
        // Edited since the note began: the frames it read may be gone.
        finishVoice(context, state);
        return 0;
    }

    // Worked out anew for each block, so the stretch follows the host's tempo and modulation. The
    // voice is told only when the value has changed.
    const float s = stretchFor(state, context.transport.tempo);
    if (s != state.lastStretch)
    {
        e->setStretch(state.voice, s);
        state.lastStretch = s;
    }
    // The position at the start of the block, kept for the next legato note.
    lastPosition.store(e->getPosition(state.voice), std::memory_order_relaxed);

    const bool loops = playbackOptions.hasLoop && playbackOptions.loop.mode != SampleLoop::notPlayed;
    unsigned n = frames;
    // Without a loop the voice gives no more than it has left: asked for 256 frames with 100
    // remaining, n is 100 and the note ends below. A looping note gets the full block.
    if (!loops)
        n = std::min<unsigned>(frames, e->getRemainingFrames(state.voice));

    const unsigned channels = std::max(1u, record->source.channelCount);
    const Bus* bus = getBus(0);
    const unsigned busChannels = bus != nullptr ? bus->getChannelCount() : channels;
    float** out = outputs;
    // The engine writes one buffer per sample channel, which may be more than the bus has. For a
    // stereo sample on a mono bus, the first channel goes to the output and the second to a
    // scratch buffer nobody reads. Pointers and scratch come from the render arena, so nothing is
    // freed here; when it is full, the call gives no frames.
    if (busChannels < channels)
    {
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
    if (n > 0)
        e->render(state.voice, record, n, out, 0);
    setMonitoredPosition(e->getPosition(state.voice));
    // A short block means the sample has run out. One that ends exactly with the block is finished
    // by the next call, where no frames remain.
    if (n < frames)
    {
        finishVoice(context, state);
        setMonitoredPosition(0.0);
    }
    return n;
}

// ----- offline rendering --------------------------------------------------------------------------

bool OmegaOscillator::renderStretchedSample(const String& path)
{
    const std::lock_guard<std::recursive_mutex> one(building);
    ScopedCriticalSection guard(getSampleLock());
    SampleRef* reference = getSampleRef();
    MemorySample* memory = reference != nullptr ? reference->getMemorySample() : nullptr;
    if (memory == nullptr || analysis == nullptr)
        return false;
    // Settings still waiting are brought into the prototype, so the file is made with the current
    // values and not with those of a note.
    applyPendingToPrototype();
    const auto* state = static_cast<const OmegaOscillatorState*>(getPrototypeState());
    if (state == nullptr)
        return false;
    const SampleInfo info = memory->info;
    float hostTempo = 120.0f;
    // The engine keeps no tuning reference of its own: offline renderings are tuned to 440 Hz.
    const float reference440 = 440.0f;
    // The nearest Engine above supplies the tempo to sync to; without one the default of 120
    // stays.
    for (Element* e = getParent(); e != nullptr; e = e->getParent())
        if (const auto* owner = dynamic_cast<const Engine*>(e))
        {
            hostTempo = static_cast<float>(owner->getTempo());
            break;
        }
    const float s = stretchFor(*state, hostTempo);

    iZOmega::OmegaEngine* made = nullptr;
    // A separate engine and voice leave the pool and the playing notes alone. Input and output
    // both run at the sample's rate, so the file keeps it.
    iZOmega::createOmegaEngine(&made, info.sampleRate, 256, 0.0f);
    std::unique_ptr<iZOmega::OmegaEngine, EngineDeleter> offline(made);
    iZOmega::OmegaVoice* voice = nullptr;
    offline->createVoice(&voice, analysis.get(), info.sampleRate);
    if (voice == nullptr)
        return false;
    const std::uint32_t frames = analysis->source.frameCount;
    // Played once through: no loop, so the end is faded and nothing wraps to the start.
    offline->setRegion(voice, {0, frames, frames});
    offline->setStretch(voice, s);
    // No key is played, so the term setPitch has for it is absent and the result sounds as on key
    // 60, moved by the offset and the state's pitch.
    offline->setPitch(voice, getPitchOffset() + state->pitch + tuningSemitones(reference440));
    // Asked after the stretch is set, since the number of frames left depends on it. The whole
    // result is then rendered in one call into buffers of that length.
    const std::uint32_t length = offline->getRemainingFrames(voice);
    const std::uint32_t channels = std::max(1u, info.channels);
    std::vector<std::vector<float>> buffers(channels, std::vector<float>(length, 0.0f));
    std::vector<float*> pointers(channels);
    for (std::uint32_t c = 0; c < channels; ++c)
        pointers[c] = buffers[c].data();
    offline->render(voice, analysis.get(), length, pointers.data(), 0);
    // The voice goes before the engine that made it.
    offline->destroyVoice(voice);
    offline.reset();
    // Stretched and shifted sound may peak above the source, so it is limited to full scale before
    // it is written.
    for (auto& b : buffers)
        for (float& v : b)
            v = std::clamp(v, -1.0f, 1.0f);

    // Keeps the source's description, with length and playback range set to the new frames and the
    // loop dropped, because its positions refer to the unstretched sample.
    SampleInfo out = info;
    out.frames = length;
    out.playback.start = 0;
    out.playback.end = length;
    out.playback.hasLoop = false;
    // The stored analysis describes the source, not this rendering.
    out.omegaData.clear();
    std::vector<const float*> channelData(buffers.size());
    for (std::size_t c = 0; c < buffers.size(); ++c)
        channelData[c] = buffers[c].data();
    return SampleWriter::writeRenderedFile(out, channelData.data(), Path(path));
}

} // namespace zeq
