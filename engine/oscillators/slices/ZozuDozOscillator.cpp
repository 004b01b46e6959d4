/*
 * Plays a sample as a loop of slices, with tempo sync, live slice settings, audition, saving and
 * export. loadSample gives the player a Loop of its own, built from a stored description or copied
 * from the sample's shared analysis, and takeLoopValues copies its settings into the parameters;
 * later edits go the other way through applyToLoop. The player's voices share that Loop, so render
 * puts a voice's tempo into it before the voice's LoopRenderer reads it. Loading and unloading
 * take the voice lock before the sample lock. The exports work on a private copy.
 */
#include "engine/oscillators/slices/ZozuDozOscillator.h"

#include "engine/elements/ParameterTables.h"
#include "engine/events/EventTypes.h"
#include "engine/midifiles/MidiFileWriter.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/oscillators/sample/SamplePlayer.h"
#include "engine/oscillators/slices/LoopRenderer.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/StateBindings.h"
#include "engine/samples/MemorySample.h"
#include "engine/samples/SamplePool.h"
#include "engine/samples/SampleWriter.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/VoiceContext.h"
#include "utils/errors/Error.h"
#include "utils/files/Path.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/text/Base64.h"
#include "utils/xml/Streams.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zeq
{

using VarizoZedavor::Loop;
using VarizoZedavor::LoopRenderer;
using VarizoZedavor::LoopRenderSettings;
using VarizoZedavor::LoopTiming;

namespace
{

// Parameter ids as the registry hands them out. They are 0 until registerSliceTable has run, so
// readers go through sliceTable.
struct SliceTable
{
    unsigned syncMode = 0;
    unsigned sliceStart = 0;
    unsigned tempo = 0;
    unsigned tempoMultiplicator = 0;
    unsigned fineTempoMultiplicator = 0;
    unsigned playing = 0;
    unsigned autoPlay = 0;
    unsigned attack = 0;
    unsigned hold = 0;
    unsigned decay = 0;
    unsigned sustain = 0;
    unsigned enableEnvelope = 0;
    unsigned sliceExtension = 0;
    unsigned extensionTime = 0;
    unsigned autoSliceExtension = 0;
    // Param0 .. Param13
    unsigned generic[14] = {};
};

// Constant-initialised: the zeros are in place before any dynamic initialiser runs, so ids
// registered during static initialisation of another translation unit are not wiped afterwards.
constinit SliceTable sliceParameters;

// The registration call comes before the table is handed out, so an id is not read before it is
// assigned. registerSliceTable itself uses sliceParameters directly, as calling this function
// there would re-enter the registration.
const SliceTable& sliceTable()
{
    registerParameterTables();
    return sliceParameters;
}

// Parameters flagged ElementLevel are bound in the constructor to getters and setters of the
// oscillator and hold for the whole player. Those with voiceSetting are bound to fields of
// ZozuDozOscillatorState, so each voice state can hold its own value.
constexpr std::uint8_t elementSetting = ElementLevel | Saved | RangeChecked;
constexpr std::uint8_t voiceSetting = Saved | RangeChecked | Modulable;

ParameterDescription<float> floatSetting(const char* name, float value, float low, float high, ParameterUnit unit,
                                         std::int32_t hint)
{
    ParameterDescription<float> d(String(name), value, ParameterRange<float>{low, high}, unit, hint);
    d.flags = elementSetting;
    return d;
}

// The flags are passed in whole because the switches differ: Playing goes without Saved, the
// others are stored.
ParameterDescription<bool> boolSetting(const char* name, std::uint8_t flags)
{
    ParameterDescription<bool> d(String(name), false);
    d.flags = flags;
    return d;
}

void registerSliceTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    SliceTable& t = sliceParameters;

    ParameterDescription<int> sync = namedValuesDescription("SyncMode", 2, {"off", "tempo", "position"});
    sync.flags = elementSetting;
    t.syncMode = registry.registerInt(sync);

    // Any int32: the voices take it modulo the slice count.
    ParameterDescription<int> start(String("SliceStart"), 0);
    start.flags = Saved | RangeChecked;
    t.sliceStart = registry.registerInt(start);

    t.tempo = registry.registerFloat(floatSetting("Tempo", 120.0f, 1.0f, 300.0f, NoUnit, 6));

    // One range object serves both the description and its mapper, so their limits cannot drift
    // apart. 0.25 and 4 lie two halvings and two doublings from the default of 1.
    const ParameterRange<float> factorRange{0.25f, 4.0f};
    ParameterDescription<float> factor(String("TempoMultiplicator"), 1.0f, factorRange, NoUnit, 0,
                                       boost::shared_ptr<ParameterMapper>(new LogMapper(factorRange, 0.0)));
    factor.flags = voiceSetting;
    t.tempoMultiplicator = registry.registerFloat(factor);

    ParameterDescription<float> fine(String("FineTempoMultiplicator"), 0.0f, ParameterRange<float>{-0.5f, 0.5f},
                                     NormalizedPercent);
    fine.flags = voiceSetting;
    t.fineTempoMultiplicator = registry.registerFloat(fine);

    t.playing = registry.registerBool(boolSetting("Playing", ElementLevel | RangeChecked | Immediate));
    t.autoPlay = registry.registerBool(boolSetting("AutoPlay", elementSetting | Immediate));
    // Attack is in milliseconds while Hold and Decay are in seconds. The loop settings keep all
    // three in seconds, so setAttack and takeLoopValues convert this one.
    t.attack = registry.registerFloat(floatSetting("Attack", 0.0f, 0.0f, 100.0f, Milliseconds, 1));
    t.hold = registry.registerFloat(floatSetting("Hold", 0.0f, 0.0f, 2.0f, Seconds, 1));
    t.decay = registry.registerFloat(floatSetting("Decay", 2.0f, 0.01f, 2.0f, Seconds, 1));
    t.sustain = registry.registerFloat(floatSetting("Sustain", 0.0f, 0.0f, 1.0f, NormalizedPercent, 1));
    t.enableEnvelope = registry.registerBool(boolSetting("EnableEnvelope", elementSetting));
    t.sliceExtension = registry.registerFloat(floatSetting("SliceExtension", 1.0f, 0.0f, 2.0f, NormalizedPercent, 1));
    t.extensionTime = registry.registerFloat(floatSetting("ExtensionTime", 0.5f, 0.0f, 1.0f, NormalizedPercent, 1));
    t.autoSliceExtension = registry.registerBool(boolSetting("AutoSliceExtension", elementSetting));

    // Position i here is what the generic parameter i stands for, from SyncMode at 0 to AutoPlay
    // at 13; Playing has no generic number. Reordering the list would make existing generic
    // numbers address other parameters. Its size must stay equal to that of generic, which the
    // copy fills.
    const unsigned order[14] = {t.syncMode,       t.tempo,         t.tempoMultiplicator, t.fineTempoMultiplicator,
                                t.sliceStart,     t.attack,        t.hold,               t.decay,
                                t.sustain,        t.enableEnvelope, t.sliceExtension,    t.extensionTime,
                                t.autoSliceExtension, t.autoPlay};
    std::copy(std::begin(order), std::end(order), t.generic);
}

// The pointer must have been stored as a ZozuDozOscillator pointer, as bindElement and the
// constructor do. Storing a base class pointer instead could give a different address, which the
// cast from void cannot correct.
ZozuDozOscillator& playerOf(void* c)
{
    return *static_cast<ZozuDozOscillator*>(c);
}

// The accessors are template arguments, so the lambdas capture nothing and turn into plain
// function pointers with the leading plus; the player reaches them as the context pointer.
template <typename T, T (ZozuDozOscillator::*get)() const, void (ZozuDozOscillator::*set)(T)>
ParameterInfo<T>* bindElement(ZozuDozOscillator& owner, unsigned id)
{
    return new ParameterInfo<T>(
        owner, id, ParameterGetter<T>(&owner, +[](void* c, const ParameterOwner&) { return (playerOf(c).*get)(); }),
        ParameterSetter<T>(&owner, +[](void* c, T v) { (playerOf(c).*set)(v); }));
}

bool sameMarkers(const ZozuDozData::Marker& a, const ZozuDozData::Marker& b)
{
    return a.kind == b.kind && a.detectedPosition == b.detectedPosition && a.position == b.position &&
           a.forced == b.forced && a.excluded == b.excluded && a.removed == b.removed && a.strength == b.strength;
}

// Compares field by field and exactly, so a float differing in its last bit counts as a change.
// writeXml leaves the description out of the project when this returns true: a field added to one
// of the three structs must be compared here as well, or an edit to it alone would be lost on
// saving. The marker counts are compared before the loop, which keeps the index valid for both
// lists.
bool sameDescription(const ZozuDozData& d, const LoopTiming& t, const LoopRenderSettings& s, const Loop& loop)
{
    const ZozuDozData& e = loop.data;
    if (d.sensitivity != e.sensitivity || d.useFileMarkers != e.useFileMarkers ||
        d.useDetectedMarkers != e.useDetectedMarkers || d.useOtherMarkers != e.useOtherMarkers ||
        d.regionStart != e.regionStart || d.regionEnd != e.regionEnd || d.markers.size() != e.markers.size())
        return false;
    for (std::size_t i = 0; i < d.markers.size(); ++i)
        if (!sameMarkers(d.markers[i], e.markers[i]))
            return false;
    const LoopTiming& u = loop.timing;
    if (t.bars != u.bars || t.beats != u.beats || t.beatsPerBar != u.beatsPerBar || t.beatUnit != u.beatUnit ||
        t.tempo != u.tempo || t.flag != u.flag)
        return false;
    const LoopRenderSettings& r = loop.settings;
    return s.attack == r.attack && s.hold == r.hold && s.decay == r.decay && s.sustain == r.sustain &&
           s.envelopeEnabled == r.envelopeEnabled && s.sliceExtension == r.sliceExtension &&
           s.extensionTime == r.extensionTime && s.autoSliceExtension == r.autoSliceExtension &&
           s.transpose == r.transpose && s.fine == r.fine && s.gain == r.gain;
}

// Empty text counts as no description and gives false; beyond that the verdict is that of
// readZozuDozData. Callers use the three outputs only after a true result.
bool parseLoopDataText(const String& text, ZozuDozData& data, LoopTiming& timing, LoopRenderSettings& settings)
{
    if (text.isEmpty())
        return false;
    std::vector<std::uint8_t> bytes;
    base64Decode(text, bytes);
    return readZozuDozData(bytes, data, timing, settings);
}

// The counterpart of parseLoopDataText. It reads timing and settings that voices and edits
// rewrite, so the caller holds the voice lock.
String loopDataTextOf(const Loop& loop)
{
    std::vector<std::uint8_t> bytes;
    loop.data.write(loop.timing, loop.settings, bytes);
    return base64Encode(bytes.data(), bytes.size());
}

// Whole hertz for computeTempo: 44100.5 becomes 44100. The negated test also sends NaN to 0, along
// with rates below 1. The upper limit matters because converting a float beyond the integer's
// range is undefined.
std::uint32_t wholeRate(float rate)
{
    if (!(rate >= 1.0f))
        return 0;
    return rate >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rate);
}

} // namespace

ZEQ_PARAMETER_TABLE(ZozuDozOscillator, &registerSliceTable);

unsigned ZozuDozOscillator::syncModeId() { return sliceTable().syncMode; }
unsigned ZozuDozOscillator::sliceStartId() { return sliceTable().sliceStart; }
unsigned ZozuDozOscillator::tempoId() { return sliceTable().tempo; }
unsigned ZozuDozOscillator::tempoMultiplicatorId() { return sliceTable().tempoMultiplicator; }
unsigned ZozuDozOscillator::fineTempoMultiplicatorId() { return sliceTable().fineTempoMultiplicator; }
unsigned ZozuDozOscillator::playingId() { return sliceTable().playing; }
unsigned ZozuDozOscillator::autoPlayId() { return sliceTable().autoPlay; }
unsigned ZozuDozOscillator::attackId() { return sliceTable().attack; }
unsigned ZozuDozOscillator::holdId() { return sliceTable().hold; }
unsigned ZozuDozOscillator::decayId() { return sliceTable().decay; }
unsigned ZozuDozOscillator::sustainId() { return sliceTable().sustain; }
unsigned ZozuDozOscillator::enableEnvelopeId() { return sliceTable().enableEnvelope; }
unsigned ZozuDozOscillator::sliceExtensionId() { return sliceTable().sliceExtension; }
unsigned ZozuDozOscillator::extensionTimeId() { return sliceTable().extensionTime; }
unsigned ZozuDozOscillator::autoSliceExtensionId() { return sliceTable().autoSliceExtension; }

ZozuDozOscillator::ZozuDozOscillator()
    : SampleBasedOscillator(String("ZozuDozOscillator"), new ZozuDozOscillatorState(nullptr),
                            new ZozuDozOscillatorState(nullptr))
{
    using Z = ZozuDozOscillator;
    // Fetching the table here makes sure the ids exist before the bindings below take them.
    const SliceTable& t = sliceTable();
    // The setter limits SyncMode to 0..2 before it is stored. render reads 0 as free running on
    // the player's own tempo, any other value as following the host tempo, and 2 as also following
    // the song position.
    std::vector<ParameterInfo<int>*> ints{
        new ParameterInfo<int>(
            *this, t.syncMode,
            ParameterGetter<int>(this, +[](void* c, const ParameterOwner&) { return static_cast<int>(playerOf(c).getSyncMode()); }),
            ParameterSetter<int>(this, +[](void* c, int v) { playerOf(c).setSyncMode(std::clamp(v, 0, 2)); })),
        bindStateField<int, &ZozuDozOscillatorState::sliceStart>(*this, t.sliceStart)};
    // Tempo, envelope and extension values belong to the player, whereas the multipliers and the
    // sample start sit in the voice state. The sample start reuses the id registered by
    // SamplePlayer, so the same parameter addresses both kinds of player.
    std::vector<ParameterInfo<float>*> floats{
        bindElement<float, &Z::getTempo, &Z::setTempo>(*this, t.tempo),
        bindStateField<float, &ZozuDozOscillatorState::tempoMultiplier>(*this, t.tempoMultiplicator),
        bindStateField<float, &ZozuDozOscillatorState::fineTempo>(*this, t.fineTempoMultiplicator),
        bindElement<float, &Z::getAttack, &Z::setAttack>(*this, t.attack),
        bindElement<float, &Z::getHold, &Z::setHold>(*this, t.hold),
        bindElement<float, &Z::getDecay, &Z::setDecay>(*this, t.decay),
        bindElement<float, &Z::getSustain, &Z::setSustain>(*this, t.sustain),
        bindElement<float, &Z::getSliceExtension, &Z::setSliceExtension>(*this, t.sliceExtension),
        bindElement<float, &Z::getExtensionTime, &Z::setExtensionTime>(*this, t.extensionTime),
        bindStateField<float, &ZozuDozOscillatorState::sampleStartMs>(*this, SamplePlayer::sampleStartMillisecondId())};
    std::vector<ParameterInfo<bool>*> bools{
        new ParameterInfo<bool>(
            *this, t.playing,
            ParameterGetter<bool>(this, +[](void* c, const ParameterOwner&) { return playerOf(c).isSlicePlaying(); }),
            ParameterSetter<bool>(this, +[](void* c, bool v) { playerOf(c).setPlaying(v); })),
        new ParameterInfo<bool>(
            *this, t.autoPlay,
            ParameterGetter<bool>(this, +[](void* c, const ParameterOwner&) { return playerOf(c).isAutoPlay(); }),
            ParameterSetter<bool>(this, +[](void* c, bool v) { playerOf(c).setAutoPlay(v); })),
        bindElement<bool, &Z::getEnvelopeEnabled, &Z::setEnvelopeEnabled>(*this, t.enableEnvelope),
        bindElement<bool, &Z::getAutoSliceExtension, &Z::setAutoSliceExtension>(*this, t.autoSliceExtension)};
    registerParameters(String("ZozuDozOscillator"), &floats, &bools, &ints, nullptr);
    setDisplayType(String("Slice"));
}

ZozuDozOscillator::~ZozuDozOscillator()
{
    {
        // The voices are stopped before the sample is released and the loop dropped, because their
        // renderers read both. Holding the voice lock keeps a render from starting in between.
        ScopedCriticalSection voices(getVoiceLock());
        ScopedCriticalSection guard(getSampleLock());
        if (Keygroup* keygroup = getKeygroup())
            keygroup->stopVoices();
        if (SampleRef* old = installSampleRef(nullptr, false))
            releaseSample(old, sampleInMemory);
        loop.reset();
        sampleAnalysis.reset();
        loopDataText = String();
    }
    // Emitted after the block, so listeners run without the two locks taken here.
    emitDestroyed();
}

// ----- parameters ---------------------------------------------------------------------------------

unsigned ZozuDozOscillator::toParameterId(unsigned id) const
{
    return mapGenericParameter(id, sliceTable().generic);
}

// The common path of the slice setters: each first stores its value in the player, then passes a
// captureless lambda that copies it into the loop's settings. Without a loop only the member
// changes, and takeLoopValues replaces it once a loop is loaded.
void ZozuDozOscillator::applyToLoop(void (*write)(LoopRenderSettings&, const ZozuDozOscillator&))
{
    // The voices read the loop's slices under the voice lock (a queued edit is applied where the
    // render holds it already).
    ScopedCriticalSection voices(getVoiceLock());
    if (Loop* l = loop.get())
    {
        // The change is announced to the loop under the same lock, so no voice renders between the
        // new setting and the loop's reaction to it.
        write(l->settings, *this);
        l->renderSettingsChanged();
    }
}

void ZozuDozOscillator::setAttack(float ms)
{
    // The member keeps milliseconds, the loop gets seconds: 20 ms is written as 0.02.
    attack = ms;
    applyToLoop([](LoopRenderSettings& s, const ZozuDozOscillator& z) { s.attack = z.attack * 0.001f; });
}

void ZozuDozOscillator::setHold(float seconds)
{
    hold = seconds;
    applyToLoop([](LoopRenderSettings& s, const ZozuDozOscillator& z) { s.hold = z.hold; });
}

void ZozuDozOscillator::setDecay(float seconds)
{
    decay = seconds;
    applyToLoop([](LoopRenderSettings& s, const ZozuDozOscillator& z) { s.decay = z.decay; });
}

void ZozuDozOscillator::setSustain(float level)
{
    sustain = level;
    applyToLoop([](LoopRenderSettings& s, const ZozuDozOscillator& z) { s.sustain = z.sustain; });
}

void ZozuDozOscillator::setEnvelopeEnabled(bool on)
{
    envelopeEnabled = on;
    applyToLoop([](LoopRenderSettings& s, const ZozuDozOscillator& z) { s.envelopeEnabled = z.envelopeEnabled; });
}

void ZozuDozOscillator::setSliceExtension(float factor)
{
    sliceExtension = factor;
    applyToLoop([](LoopRenderSettings& s, const ZozuDozOscillator& z) { s.sliceExtension = z.sliceExtension; });
}

void ZozuDozOscillator::setExtensionTime(float fraction)
{
    extensionTime = fraction;
    applyToLoop([](LoopRenderSettings& s, const ZozuDozOscillator& z) { s.extensionTime = z.extensionTime; });
}

void ZozuDozOscillator::setAutoSliceExtension(bool on)
{
    autoSliceExtension = on;
    applyToLoop([](LoopRenderSettings& s, const ZozuDozOscillator& z)
                { s.autoSliceExtension = z.autoSliceExtension; });
}

// ----- audition -----------------------------------------------------------------------------------

void ZozuDozOscillator::postNote(bool on, std::int32_t key)
{
    // A player that is not placed in a keygroup and layer has nowhere to send the note, so the
    // call does nothing.
    Keygroup* keygroup = getKeygroup();
    Layer* layer = keygroup != nullptr ? keygroup->getLayer() : nullptr;
    if (layer == nullptr)
        return;
    EngineEvent e = fromMidi(0, on ? NoteOnEvent : NoteOffEvent, -1, -1, key, on ? 127 : 0);
    e.noteGain = 1.0f;
    layer->postEvent(e);
}

void ZozuDozOscillator::setPlaying(bool on)
{
    // Switching on while already on releases the earlier preview note first, so that a restart
    // does not leave it sounding.
    if (playing.load(std::memory_order_acquire) && on)
        postNote(false, previewKey);
    if (on)
    {
        playing.store(true, std::memory_order_release);
        // The key is remembered because the base note may change while the preview sounds; the
        // note-off must go to the key that was started. With base note 60 changed to 62 meanwhile,
        // the release still goes to 60.
        previewKey = getBaseNote();
        postNote(true, previewKey);
    }
    else
    {
        playing.store(false, std::memory_order_release);
        postNote(false, previewKey);
    }
}

void ZozuDozOscillator::setPlayingFlag(bool on)
{
    // Changes and announces the flag without posting a note, unlike setPlaying.
    playing.store(on, std::memory_order_release);
    emitParameterChanged(playingId());
}

void ZozuDozOscillator::playSlice(std::int32_t n)
{
    Keygroup* keygroup = getKeygroup();
    Layer* layer = keygroup != nullptr ? keygroup->getLayer() : nullptr;
    if (layer == nullptr)
        return;
    // The lock spans the release and the new note, so no block is rendered with one done and the
    // other still to come.
    ScopedCriticalSection voices(getVoiceLock());
    keygroup->requestRelease();
    EngineEvent e = fromMidi(0, NoteOnEvent, -1, -1, getBaseNote(), 127);
    e.noteGain = 1.0f;
    e.noteKind = 3;
    // The slice number travels inside the event as a 32-bit integer at byte offset 76. Whatever
    // reads it has to use the same offset and type.
    e.writeAt<std::int32_t>(76, n);
    layer->postEvent(e);
}

// ----- XML ----------------------------------------------------------------------------------------

void ZozuDozOscillator::writeAttributes(tinyxml2::XMLElement& node, int& version)
{
    SampleBasedOscillator::writeAttributes(node, version);
    node.SetAttribute("UseSimpleTempoHeuristic", useSimpleTempoHeuristic);
}

bool ZozuDozOscillator::readAttributes(tinyxml2::XMLElement& node, int version)
{
    // Read ahead of the base class, so that a sample loaded in the course of its readAttributes is
    // analysed with the stored choice: loadSample hands this flag to the Loop. A missing or
    // unreadable attribute gives false.
    bool heuristic = false;
    useSimpleTempoHeuristic = node.QueryBoolAttribute("UseSimpleTempoHeuristic", &heuristic) == tinyxml2::XML_SUCCESS
                                  ? heuristic
                                  : false;
    const bool result = SampleBasedOscillator::readAttributes(node, version);
    // A player saved before any sample was loaded holds no tempo (0), below the parameter's
    // range: it reads back as no tempo, not as the range's 1 bpm. A loaded loop sets its own.
    float saved = -1.0f;
    // The member is set directly, past the parameter's range of 1 to 300. The test for a loop
    // comes last because a loaded one has already supplied its tempo through takeLoopValues.
    if (node.QueryFloatAttribute("Tempo", &saved) == tinyxml2::XML_SUCCESS && saved == 0.0f && !loop)
        setTempo(0.0f);
    return result;
}

void ZozuDozOscillator::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    // Remembered to tell whether the base class appended an element for this player. If the last
    // child is still the same one afterwards, there is nothing to hang the loop data on.
    tinyxml2::XMLElement* before = parent.LastChildElement();
    SampleBasedOscillator::writeXml(parent, context);
    tinyxml2::XMLElement* node = parent.LastChildElement();
    if (node == nullptr || node == before)
        return;
    {
        ScopedCriticalSection guard(getSampleLock());
        SampleRef* reference = getSampleRef();
        MemorySample* memory = reference != nullptr && reference->isLoaded() ? reference->getMemorySample() : nullptr;
        if (memory != nullptr)
            if (std::shared_ptr<Loop> shared = memory->getLoopAnalysis().lock())
            {
                ZozuDozData d;
                LoopTiming t;
                LoopRenderSettings s;
                // The file already carries this very description (the player's own copy of the
                // sample's analysis, as its voices left it).
                ScopedCriticalSection voices(getVoiceLock());
                const Loop& compared = fromAnalysis && loop != nullptr ? *loop : *shared;
                // Equality means that loading the sample again gives the same description, so the
                // project needs no LoopData of its own. The bytes are read first; if that fails,
                // d, t and s are not compared and the data is written. One changed setting, such
                // as a sustain of 0.5 against 0.4, is enough to write it.
                if (readZozuDozData(memory->info.zozuDozData, d, t, s) && sameDescription(d, t, s, compared))
                    return;
            }
        // Without a loop, text kept from an earlier load is still written back as it came. A
        // project whose sample could not be found thus keeps its description through a save.
        if (loop == nullptr && loopDataText.isEmpty())
            return;
        if (loop != nullptr)
        {
            // Voices rewrite the loop's tempo under this lock, so the text is made while none
            // renders. It also stays in the member, where loadSample finds it when a file of the
            // same name is loaded again.
            ScopedCriticalSection voices(getVoiceLock());
            loopDataText = loopDataTextOf(*loop);
        }
    }
    tinyxml2::XMLElement* child = node->InsertNewChildElement("LoopData");
    tinyxml2::XMLText* text = node->GetDocument()->NewText(loopDataText.isEmpty() ? "" : loopDataText.c_str());
    text->SetCData(true);
    child->InsertEndChild(text);
}

bool ZozuDozOscillator::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    if (!SampleBasedOscillator::readXml(node, context, version))
        return false;
    // No LoopData child is a normal case: writeXml omits it when the sample file already carries
    // the description.
    tinyxml2::XMLElement* child = node.FirstChildElement("LoopData");
    if (child == nullptr)
        return true;
    const char* raw = child->GetText();
    // GetText gives null for an element without text. The text is then empty, nothing is parsed
    // and the function returns false.
    loopDataText = raw != nullptr ? String(raw) : String();
    ZozuDozData d;
    LoopTiming t;
    LoopRenderSettings s;
    const bool parsed = parseLoopDataText(loopDataText, d, t, s);
    // If the text parses but there is no loop yet, it stays in loopDataText until loadSample has a
    // sample to apply it to.
    if (parsed && loop != nullptr)
    {
        {
            ScopedCriticalSection voices(getVoiceLock());
            ScopedCriticalSection guard(getSampleLock());
            // The voices end before setLoopData replaces the data their renderers work from.
            if (Keygroup* keygroup = getKeygroup())
                keygroup->stopVoices();
            loop->setLoopData(d, t, s);
            // Enters the voice lock a second time on this thread, so that lock has to allow
            // re-entry.
            takeLoopValues(true);
            // The loop now holds the description; left in place, the old text would override it at
            // the next load of the same file.
            loopDataText = String("");
        }
        sampleChanged.emit(this, getSampleRef());
    }
    return parsed;
}

// ----- the sample ---------------------------------------------------------------------------------

void ZozuDozOscillator::takeLoopValues(bool announce)
{
    {
        ScopedCriticalSection voices(getVoiceLock());
        if (loop == nullptr)
            return;
        const LoopRenderSettings& s = loop->settings;
        // Assigned to the members directly, not through the setters, which would write the same
        // values back into the loop. Only the attack needs scaling: 0.02 s becomes 20 ms.
        attack = s.attack * 1000.0f;
        hold = s.hold;
        decay = s.decay;
        sustain = s.sustain;
        envelopeEnabled = s.envelopeEnabled;
        sliceExtension = s.sliceExtension;
        extensionTime = s.extensionTime;
        autoSliceExtension = s.autoSliceExtension;
        // The tempo is computed from the source's rate, the markers' data and the timing, and goes
        // through setTempo like an edit. Free-running voices then use it as their base tempo.
        setTempo(static_cast<float>(
            VarizoZedavor::computeTempo(wholeRate(loop->getSource().sampleRate), loop->data, loop->timing)));
    }
    if (!announce)
        return;
    for (unsigned id : {tempoId(), attackId(), holdId(), decayId(), sustainId(), enableEnvelopeId()})
        notifyParameterChanged(id, true);
}

bool ZozuDozOscillator::isReady()
{
    SampleRef* reference = getSampleRef();
    return reference != nullptr && reference->isLoaded() && loop != nullptr;
}

void ZozuDozOscillator::prepare()
{
    // A loop loaded before the player was prepared gets its output rate here. One loaded later
    // gets it in loadSample, which asks isPrepared.
    SampleBasedOscillator::prepare();
    if (loop != nullptr)
    {
        ScopedCriticalSection voices(getVoiceLock());
        loop->setOutputSampleRate(getSampleRate());
    }
}

std::uint32_t ZozuDozOscillator::voiceBlockFrames() const noexcept
{
    const int block = getBlockSize();
    // A block of 16 frames counts as 32 and one of 20000 as 8192; while no block size is known,
    // 512 is used.
    return block > 0 ? static_cast<std::uint32_t>(std::clamp(block, 32, 8192)) : 512u;
}

std::size_t ZozuDozOscillator::getVoiceArenaBytes()
{
    // Room for at least two channels, also while no loop is loaded; a source with six channels
    // raises the count to six. The result therefore depends on the current loop and has to be
    // asked for again after a load.
    std::uint32_t channels = 2;
    if (Loop* l = loop.get())
        channels = std::max(channels, l->getSource().numChannels);
    return SampleBasedOscillator::getVoiceArenaBytes() + sizeof(LoopRenderer) + 16 +
           LoopRenderer::arenaBytes(voiceBlockFrames(), channels);
}

void ZozuDozOscillator::loadSample(const String& path)
{
    // Compared before setSamplePath replaces the old path, and by file name alone: moving from
    // a/x.wav to b/x.wav counts as the same sample, so a stored description survives a change of
    // folder.
    const bool same = String(Path(path).fileName()) == String(Path(getSamplePath()).fileName());
    // Unloads without a signal, since a load that goes through emits sampleChanged itself once the
    // new sample is in.
    unloadSample(false);
    setSamplePath(path);
    notifyParameterChanged(samplePathId(), true);
    if (path.isEmpty() || isPurged())
        return;
    // Text for another file would put wrong markers on this one. As this comes after the early
    // return, a purged player keeps its text for the time its sample is loaded.
    if (!same)
        loopDataText = String("");
    fromAnalysis = false;
    std::shared_ptr<Loop> analysis;
    SampleRef* reference = nullptr;
    std::shared_ptr<Loop> made;
    {
        // The analysis runs under the sample lock alone: voices of the layer play on meanwhile
        // (this player has none: the unload ended them, and it is not ready).
        ScopedCriticalSection guard(getSampleLock());
        reference = acquireSampleFor(Path(path), sampleInMemory);
        MemorySample* memory =
            reference != nullptr && reference->isLoaded() ? reference->getMemorySample() : nullptr;
        if (memory != nullptr)
        {
            if (!loopDataText.isEmpty())
            {
                // A description of its own, not given to the sample.
                made = std::make_shared<Loop>(*memory, useSimpleTempoHeuristic);
                // The fresh Loop is not handed to the sample through setLoopAnalysis, so this
                // player's description stays out of sight of other players. If the text does not
                // parse, the player goes on with the fresh analysis and the text is kept.
                ZozuDozData d;
                LoopTiming t;
                LoopRenderSettings s;
                if (parseLoopDataText(loopDataText, d, t, s))
                {
                    made->setLoopData(d, t, s);
                    loopDataText = String("");
                }
            }
            else
            {
                // The sample holds its analysis only weakly. It is found here as long as some
                // player keeps it in sampleAnalysis; otherwise it is made anew and registered for
                // the next one.
                analysis = memory->getLoopAnalysis().lock();
                if (analysis == nullptr)
                {
                    analysis = std::make_shared<Loop>(*memory, useSimpleTempoHeuristic);
                    memory->setLoopAnalysis(analysis);
                    memory->info.zozuDozFirst = true;
                }
                // A copy of the sample's analysis of its own: its voices rewrite its tempo and
                // settings, which another player of the sample (in another layer, under another
                // voice lock) must not see.
                made = std::make_shared<Loop>(*analysis);
                fromAnalysis = true;
            }
            if (isPrepared())
                made->setOutputSampleRate(getSampleRate());
        }
        else if (reference != nullptr)
            reportError(new Error(String(""), String("Couldn't load the file '%1'").arg(path),
                                  String("Sample Not Found")));
    }
    {
        // The engine's order: the voice lock, then the sample lock (the layer asks for the channel
        // count under its voice lock).
        ScopedCriticalSection voices(getVoiceLock());
        ScopedCriticalSection guard(getSampleLock());
        // unloadSample has already taken the old reference out, so there is none to release here.
        // The reference goes in even if the sample did not load; isReady checks for that.
        installSampleRef(reference, false);
        // Loop and reference change under the same two locks, so a voice or the layer cannot see
        // the new one beside the old.
        loop = made;
        // Held while this player plays the sample, so that later players find and copy it.
        sampleAnalysis = analysis;
    }
    if (loop != nullptr)
        takeLoopValues(true);
    sampleChanged.emit(this, reference);
    // The new source may have another channel count, on which the keygroup's bus and the memory
    // asked for by getVoiceArenaBytes depend.
    refreshKeygroupBus();
    if (Keygroup* keygroup = getKeygroup())
        keygroup->voiceTreeChangedBelow();
}

void ZozuDozOscillator::unloadSample(bool notify)
{
    {
        // With neither a sample nor a loop there is nothing to stop, and no signal is sent even if
        // notify is set.
        if (getSampleRef() == nullptr && loop == nullptr)
            return;
        ScopedCriticalSection voices(getVoiceLock());
        ScopedCriticalSection guard(getSampleLock());
        // As in the destructor, the voices go first because their renderers read the sample and
        // the loop released next. loopDataText is left alone, so a reload of the same file can
        // still use it.
        if (Keygroup* keygroup = getKeygroup())
            keygroup->stopVoices();
        if (SampleRef* old = installSampleRef(nullptr, false))
            releaseSample(old, sampleInMemory);
        // The sample's own weak reference stays: a later player of it finds the same Loop.
        loop.reset();
        // When the last player holding the shared analysis lets go of it, the sample's weak
        // reference expires and the next load analyses again.
        sampleAnalysis.reset();
    }
    if (notify)
        sampleChanged.emit(this, nullptr);
}

bool ZozuDozOscillator::saveSample(const String& path)
{
    {
        ScopedCriticalSection voices(getVoiceLock());
        ScopedCriticalSection guard(getSampleLock());
        SampleRef* reference = getSampleRef();
        MemorySample* memory = reference != nullptr && reference->isLoaded() ? reference->getMemorySample() : nullptr;
        if (memory != nullptr)
        {
            std::vector<std::uint8_t> bytes;
            // The player's own copy of the sample's analysis, as its edits left it.
            std::shared_ptr<Loop> shared = memory->getLoopAnalysis().lock();
            if (const Loop* written = fromAnalysis && loop != nullptr ? loop.get() : shared.get())
                written->data.write(written->timing, written->settings, bytes);
            // Put into the sample's info before the base class saves the sample. With no analysis
            // at hand the bytes are empty, and so is the description set here.
            memory->info.setZozuDozData(bytes);
        }
    }
    return SampleBasedOscillator::saveSample(path);
}

// ----- voices -------------------------------------------------------------------------------------

void ZozuDozOscillator::triggerState(OscillatorState& base, RenderContext& context)
{
    auto& state = static_cast<ZozuDozOscillatorState&>(base);
    SampleBasedOscillator::triggerState(state, context);
    Loop* l = loop.get();
    // A voice without a loop or renderer has nothing to play and is marked finished at once,
    // before any tempo or pitch is set.
    if (l == nullptr || state.renderer == nullptr)
    {
        state.setFinished();
        return;
    }
    const float host = context.transport.tempo;
    if (getSyncMode() != 0 && host != l->timing.tempo)
    {
        // At a host tempo of 120 a voice whose speed() is 1.5 sets 180. tempoChanged has to follow
        // each write to timing.tempo, so that the loop adapts to it.
        l->timing.tempo = host * state.speed();
        l->tempoChanged();
    }
    setPitch(state, context, state.noteNumber + state.pitch);
}

void ZozuDozOscillator::setPitch(OscillatorState& base, RenderContext& context, float x)
{
    auto& state = static_cast<ZozuDozOscillatorState&>(base);
    if (state.renderer == nullptr)
        return;
    // Note tracking scales only the distance from the base note; the state's own pitch is taken
    // out first and added back in full. With x = 67.5, base note 60, pitch 0.5 and tracking 0.5
    // this gives 7 * 0.5 + 0.5 = 4 semitones, before pitch offset and tuning. At tracking 0 the
    // key has no effect.
    const float p = state.pitch;
    const float semitones = (x - static_cast<float>(getBaseNote()) - p) * getNoteTracking() + p + getPitchOffset() +
                            tuningSemitones(context.getTuningReference());
    state.renderer->setPitchOffset(semitones);
}

unsigned ZozuDozOscillator::render(RenderContext& context, OscillatorState& base, unsigned frames, float** outputs)
{
    auto& state = static_cast<ZozuDozOscillatorState&>(base);
    Loop* l = loop.get();
    LoopRenderer* r = state.renderer;
    const VoiceContext* voice = context.getVoiceContext();
    const bool monitored = voice != nullptr && voice->getId() == getMonitoredVoice();
    // Ends the voice and reports 0 frames; the output buffers are not written in this case.
    if (l == nullptr || r == nullptr)
    {
        finishVoice(context, state);
        return 0;
    }

    // With sync off the player's own tempo is the base, otherwise the host's. The voice's
    // multipliers act on either: 120 at a speed() of 0.5 plays at 60.
    const float m = state.speed();
    const float baseTempo = getSyncMode() != 0 ? context.transport.tempo : getTempo();
    const float t = baseTempo * m;
    // The tempo in the Loop is shared: a voice with other multipliers may have rewritten it since
    // this one last rendered. Each voice puts its own back before it renders, and its renderer
    // keeps its relative place through the change.
    state.currentTempo = t;
    if (t != l->timing.tempo)
    {
        l->timing.tempo = t;
        l->tempoChanged();
    }
    // Needed even if this voice found the tempo already right: another voice with the same
    // multipliers may have written it first, and this renderer would still work with the old
    // length.
    r->syncLength();

    // Position sync moves the voice only on its first looping block and when the transport reports
    // a jump. In between the loop runs on by itself, at the tempo set above.
    if (getSyncMode() == 2 && r->getState() == LoopRenderer::looping &&
        (context.transport.positionChanged != 0 || !state.synced))
    {
        // Set before the timing is checked, so a loop without a usable length is not examined
        // again in each block.
        state.synced = true;
        const LoopTiming& timing = l->timing;
        // Without a beat unit or a length in quarter notes there is nothing to follow: the loop
        // plays on from the voice's start.
        if (timing.beatUnit != 0)
        {
            // Length in quarter notes: 2 bars of 4/4 and no extra beats give (4 * 4 / 4) * 2 + 0 =
            // 8. At a speed() of 2 the loop passes in 4 quarters of song time.
            const std::uint32_t q = (timing.beatsPerBar * 4 / timing.beatUnit) * timing.bars + timing.beats;
            const double length = static_cast<double>(q) / m;
            if (q != 0 && length > 0.0 && std::isfinite(length))
            {
                // Song position 9 in a loop of 4 quarters lands at 1. fmod keeps the sign, so a
                // position of -1 before the song's start gives -1 and is moved up to 3.
                double pos = std::fmod(context.transport.songPosition, length);
                if (pos < 0.0)
                    pos += length;
                // Quarters become output frames in proportion: position 1 of 4 in a loop of 96000
                // output frames is frame 24000. This relies on outputLength already matching the
                // tempo set above.
                const double into = std::trunc(pos * (static_cast<double>(l->outputLength) / length));
                if (std::isfinite(into))
                    r->seek(static_cast<std::int64_t>(into) + std::max(0, state.renderOffset), state.sliceStart);
            }
        }
    }

    const Bus* bus = getBus(0);
    const unsigned channels = bus != nullptr ? bus->getChannelCount() : 1;
    // The outputs start from silence, so frames the renderer leaves alone do not carry old data.
    for (unsigned c = 0; c < channels; ++c)
        std::fill(outputs[c], outputs[c] + frames, 0.0f);
    r->render(frames, outputs, channels);

    if (monitored)
        setMonitoredPosition(r->getPosition().value_or(0));
    // Checked after rendering, and the full frame count is still returned, so the last part of the
    // loop in this block is heard before the voice ends.
    if (r->getState() == LoopRenderer::idle)
    {
        finishVoice(context, state);
        if (monitored)
            setMonitoredPosition(0.0);
    }
    return frames;
}

// ----- exports ------------------------------------------------------------------------------------

std::unique_ptr<Loop> ZozuDozOscillator::copyLoop()
{
    // Voices render under the voice lock and rewrite the Loop's tempo there: the copy is taken
    // while none renders, and the export then works on it alone.
    ScopedCriticalSection voices(getVoiceLock());
    if (loop == nullptr)
        return nullptr;
    return std::make_unique<Loop>(*loop);
}

bool ZozuDozOscillator::exportAudio(const String& path)
{
    // The copy is taken under the voice lock and the sample lock (in the engine's order); the
    // sample lock alone is then kept while the copy renders, so the sample it reads stays.
    CriticalSection& voiceLock = getVoiceLock();
    // Entered by hand because it has to be left before the sample lock taken after it, which two
    // nested scoped locks cannot do. For the same reason a missing copy is reported only after
    // exit.
    voiceLock.enter();
    ScopedCriticalSection guard(getSampleLock());
    SampleRef* reference = getSampleRef();
    MemorySample* memory = reference != nullptr && reference->isLoaded() ? reference->getMemorySample() : nullptr;
    std::unique_ptr<Loop> copy = memory != nullptr && loop != nullptr ? std::make_unique<Loop>(*loop) : nullptr;
    voiceLock.exit();
    if (copy == nullptr)
        return false;
    // Edits still waiting are brought into the prototype state first, so that the slice start and
    // pitch read from it are current.
    applyPendingToPrototype();
    const auto* prototype = static_cast<const ZozuDozOscillatorState*>(getPrototypeState());
    const SampleInfo info = memory->info;
    const std::uint32_t channels = std::max(1u, info.channels);
    // Renders at the sample's own rate, so the rate kept in the file's info is right. Only the
    // copy changes; the loop being played keeps the engine's rate.
    copy->setOutputSampleRate(info.sampleRate);

    LoopRenderer renderer(*copy);
    renderer.prepare(4096, channels);
    renderer.setSource(&copy->getSource());
    renderer.startLoop(prototype != nullptr ? prototype->sliceStart : 0);
    // No key is involved, so the note tracking of setPitch has no part here: the file has the
    // pitch of the base note plus the player's offset and the prototype's pitch.
    renderer.setPitchOffset(getPitchOffset() + (prototype != nullptr ? prototype->pitch : 0.0f));
    // Read after the output rate is set, as this is the loop's length at that rate. It sizes the
    // buffers, and the whole loop is rendered in one call.
    const std::uint32_t length = copy->outputLength;
    std::vector<std::vector<float>> buffers(channels, std::vector<float>(length, 0.0f));
    std::vector<float*> pointers(channels);
    for (std::uint32_t c = 0; c < channels; ++c)
        pointers[c] = buffers[c].data();
    renderer.render(length, pointers.data(), channels);
    // Samples beyond full scale are cut to -1..1 before they are written.
    for (auto& b : buffers)
        for (float& v : b)
            v = std::clamp(v, -1.0f, 1.0f);

    // Starts from the source's info so that format details carry over; what depends on the frames
    // is then replaced or cleared.
    SampleInfo out = info;
    out.frames = length;
    out.playback.start = 0;
    out.playback.end = length;
    out.setMeter(0, 0, 0, 0);
    // What described the source's frames does not describe these.
    out.zozuDozData.clear();
    out.slicePositions.clear();
    out.omegaData.clear();
    std::vector<const float*> channelData(buffers.size());
    for (std::size_t c = 0; c < buffers.size(); ++c)
        channelData[c] = buffers[c].data();
    return SampleWriter::writeRenderedFile(out, channelData.data(), Path(path));
}

bool ZozuDozOscillator::exportMidi(const String& path, std::int32_t baseKey)
{
    // The voices' lock is already released when this returns, so writing the file does not hold up
    // playback.
    std::unique_ptr<Loop> copy = copyLoop();
    if (copy == nullptr)
        return false;
    applyPendingToPrototype();
    const auto* prototype = static_cast<const ZozuDozOscillatorState*>(getPrototypeState());
    // May be negative or beyond the last slice, since SliceStart has no range; the loop below
    // wraps it.
    const std::int64_t s = prototype != nullptr ? prototype->sliceStart : 0;
    const auto count = static_cast<std::int64_t>(copy->slices.size());
    const float rate = copy->getSource().sampleRate;
    const auto tempoValue =
        static_cast<float>(VarizoZedavor::computeTempo(wholeRate(rate), copy->data, copy->timing));
    std::vector<MidiFileEvent> events;
    // Two events per slice at most, a start and an end.
    events.reserve(static_cast<std::size_t>(count) * 2);
    std::int64_t t = 0;
    for (std::int64_t i = s; i < s + count; ++i)
    {
        // Adding count brings a negative remainder back into range: with 8 slices a start of -3
        // plays 5, 6, 7, 0 and so on to 4. If there are no slices the body does not run, so
        // nothing is divided by zero.
        const std::int64_t j = ((i % count) + count) % count;
        const std::int64_t length = copy->slices[static_cast<std::size_t>(j)].length;
        // The key belongs to the slice, not to its place in the playing order: with base key 60,
        // slice 5 is on 65 wherever it falls. The sum wraps at 256, so 60 + 200 becomes 4.
        const std::int64_t note = ((static_cast<std::int64_t>(baseKey) + j) % 256 + 256) % 256;
        // A note number above 127 has no MIDI byte: it is left out, the others keep their times.
        if (note <= 127)
        {
            events.emplace_back(t, 0x90, static_cast<int>(note), 127);
            // A note-on with velocity 0 is MIDI's other form of note-off. It falls at the same
            // time as the next slice's start.
            events.emplace_back(t + length, 0x90, static_cast<int>(note), 0);
        }
        t += length;
    }
    std::unique_ptr<OutputStream> stream(Path(path).createOutputStream(false));
    if (stream == nullptr)
        return false;
    // Event times are counted in frames, so the writer gets the source's rate and the computed
    // tempo along with the time signature.
    MidiFileWriter::Settings settings(*stream, rate, tempoValue, copy->timing.beatsPerBar, copy->timing.beatUnit);
    MidiFileWriter::writeFile(settings, events);
    return true;
}

} // namespace zeq
