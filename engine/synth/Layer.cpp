/*
 * Turns note and voice events into sounding voices, drawn from a fixed pool of voice contexts, and
 * mixes them into the layer's signal bus. In a block, handleEvents copies the note and voice
 * events; renderBlock then walks the copy, renders the voices an event touches up to its frame
 * before acting on it, and renders what is left at the end. The message thread measures the
 * keygroups, sizes the pool and makes states ahead. voiceLock guards the pool, and the render only
 * tries it, so a block that finds it taken adds no voices.
 */
#include "engine/synth/Layer.h"

#include "engine/containers/ContainerXml.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/processing/BasicProcessingElement.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/ParameterWrites.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Oscillator.h"
#include "engine/synth/Program.h"
#include "engine/synth/SynthSources.h"
#include "engine/synth/VoiceContext.h"
#include "engine/synth/voicesources/AlternateModulation.h"
#include "engine/synth/voicesources/NoteKeyOffset.h"
#include "engine/synth/voicesources/Portamento.h"
#include "engine/parameters/ParameterMapper.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/VoiceStartAudit.h"

#include <boost/make_shared.hpp>
#include <tinyxml2.h>

#include <algorithm>
#include <bit>

namespace zeq
{

// ----- parameter table ---------------------------------------------------------------------------------

namespace
{

// The ids the registry hands out, filled in by registerLayerTable; they read 0 until it has run.
struct LayerTable
{
    unsigned playMode = 0;
    unsigned mute = 0;
    unsigned portamentoTime = 0;
    unsigned portamentoCurve = 0;
    unsigned portamentoMode = 0;
};

// Constant-initialised, so no static initialiser runs for it that could wipe ids registered
// earlier by another file's initialiser.
constinit LayerTable layerParameters;

void registerLayerTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    ParameterDescription<int> mode(String("PlayMode"), 0, ParameterRange<int>{0, 4}, NoUnit, 0, false, true);
    mode.displayName = String("Play Mode");
    // ElementLevel goes to the parameters that LayerAccess reads from the layer or the portamento
    // itself. PortamentoTime and PortamentoCurve are read from an element state, and their flags
    // are set without adding it.
    mode.flags = static_cast<uint8_t>((mode.flags | ElementLevel | Saved) & ~(Modulable | Computed));
    // The order of the texts must follow the play mode numbers, so 2 shows "Mono Retrigger"; a
    // value outside 0 to 4 shows an empty text.
    mode.formatter = [](const ParameterOwner*, int value)
    {
        static const char* const texts[] = {"Poly", "Poly Portamento", "Mono Retrigger", "Mono Portamento",
                                            "Mono Portamento Slide"};
        return String(value >= 0 && value < 5 ? texts[value] : "");
    };
    layerParameters.playMode = registry.registerInt(mode);
    ParameterDescription<bool> mute(String("Mute"), false, false, true);
    mute.flags = static_cast<uint8_t>((mute.flags | ElementLevel | Saved) & ~(Modulable | Computed));
    layerParameters.mute = registry.registerBool(mute);

    const auto notModulated = [](auto& d)
    {
        d.flags = static_cast<uint8_t>((d.flags | Saved) & ~(Modulable | Computed));
    };
    const ParameterRange<float> seconds{0.0f, 10.0f};
    ParameterDescription<float> time(String("PortamentoTime"), 0.03f, seconds, Seconds, 0,
                                     boost::make_shared<CurveMapper>(0.9f, seconds));
    time.displayName = String("Portamento Time");
    notModulated(time);
    layerParameters.portamentoTime = registry.registerFloat(time);
    ParameterDescription<float> curve(String("PortamentoCurve"), 0.0f, ParameterRange<float>{-1.0f, 1.0f});
    curve.displayName = String("Portamento Curve");
    notModulated(curve);
    layerParameters.portamentoCurve = registry.registerFloat(curve);
    ParameterDescription<int> glideMode(String("PortamentoMode"), 0, ParameterRange<int>{0, 1}, NoUnit, 0, false,
                                        true);
    glideMode.displayName = String("Portamento Mode");
    glideMode.flags = static_cast<uint8_t>((glideMode.flags | ElementLevel | Saved) & ~(Modulable | Computed));
    glideMode.formatter = [](const ParameterOwner*, int value)
    {
        return String(value == 0 ? "Constant Time" : value == 1 ? "Proportional Time" : "");
    };
    layerParameters.portamentoMode = registry.registerInt(glideMode);
}

const LayerTable& layerTable()
{
    // Runs the registration before the table is handed out, so code that asks for an id early does
    // not get the zeros it starts with.
    registerParameterTables();
    return layerParameters;
}

// Arena bytes every voice keeps beyond what its states measure, and the smallest arena.
constexpr std::size_t arenaSlack = 4096;
constexpr std::size_t smallestArena = 16384;

// Bytes taken from the arena since it was rewound: the blocks before the current one in full.
std::size_t usedBytes(const ScratchArena& scratch)
{
    // The unused tail of a block that was left early counts too, so the result errs on the high
    // side. With 300 bytes used in the second block after a first one of 1048576, it is 1048876.
    std::size_t bytes = scratch.getUsedInCurrentBlock();
    for (std::size_t b = 0; b < scratch.getCurrentBlock(); ++b)
        bytes += scratch.getBlockSize(b);
    return bytes;
}

// An insert effect: a processing element that is neither an oscillator, a source nor a container
// of voices.
bool isEffect(Element& element)
{
    // A BasicProcessingElement counts at once; the exclusions below concern the other processing
    // elements.
    if (dynamic_cast<BasicProcessingElement*>(&element) != nullptr)
        return true;
    return dynamic_cast<ProcessingElement*>(&element) != nullptr && dynamic_cast<Oscillator*>(&element) == nullptr &&
           dynamic_cast<ControlSignalSource*>(&element) == nullptr &&
           dynamic_cast<BasicSynthElement*>(&element) == nullptr;
}

std::size_t cloneBytes(Element& element, ScratchArena& scratch)
{
    // Called under the values locks. An effect's clone is prepared as a voice prepares it, since
    // its lines and tables come from the voice's arena then, and destroyed again. Other per-voice states are measured as cloned and
    // not destroyed: they hold nothing but arena memory, and their destructors would reach into
    // their elements' display bookkeeping, which the audio thread writes.
    scratch.rewind();
    ElementState* state = element.cloneState(scratch);
    if (state == nullptr)
        return 0;
    if (!isEffect(element))
        return usedBytes(scratch);
    state->prepare(element.getSampleRate(), element.getBlockSize());
    // Read after prepare, which may have taken more from the arena, and before the state is
    // destroyed.
    const std::size_t bytes = usedBytes(scratch);
    ElementState::destroyInArena(state);
    return bytes;
}

// Adds to both totals as it walks down. A restartable state of 600 bytes adds 600 plus the entry
// to bytes but only 600 to ready: the entry stays in the voice's arena even when the state is made
// ahead. An element that is not per voice adds nothing itself, yet its children are still visited.
void addTree(Element& element, ScratchArena& scratch, std::size_t& bytes, std::size_t& ready)
{
    // Prototypes are read under the values locks, which the audio thread only tries. A subtree
    // is read under its ancestors' locks too: an element's queued values may be written into its
    // children's prototypes (an effect keeping its child's values) under its own lock alone.
    ScopedCriticalSection values(element.getValuesLock());
    if (element.isPerVoice())
    {
        const std::size_t state = cloneBytes(element, scratch);
        bytes += state + VoiceContext::entryBytes;
        if (ElementState* prototype = element.getPrototypeState(); prototype != nullptr && prototype->restartable())
            ready += state;
    }
    for (const auto& child : element.getChildren())
        addTree(*child, scratch, bytes, ready);
}

// The notice a voice start posts when the states made ahead must be made again (no parameter
// has this id).
constexpr unsigned remakeReadyNotice = ~0u;

// Heap bytes the states made ahead of one layer may take over all its voice slots; keygroups past
// it start their voices with fresh states.
constexpr std::size_t readyStatesBudget = std::size_t{256} << 20;

// The element's and its subtree's states, made and prepared ahead for one voice slot, for the
// per-voice elements whose states restart.
void addReadyTree(Element& element, ReadyStates& into)
{
    // Held while the children are walked too, from parent to child as in addTree, so both take the
    // locks in the same order.
    ScopedCriticalSection values(element.getValuesLock());
    if (element.isPerVoice())
        if (ElementState* prototype = element.getPrototypeState(); prototype != nullptr && prototype->restartable())
            if (ElementState* state = element.cloneState(into.getArena()))
            {
                // Prepared here on the message thread, so that a note start has only to restart
                // the state. The sample rate and block size used are also part of readySource,
                // which tells when this has to be done again.
                state->prepare(element.getSampleRate(), element.getBlockSize());
                into.add(element, state);
            }
    for (const auto& child : element.getChildren())
        addReadyTree(*child, into);
}

} // namespace

ZEQ_PARAMETER_TABLE(Layer, &registerLayerTable);

unsigned Layer::playModeId()
{
    return layerTable().playMode;
}
unsigned Layer::muteId()
{
    return layerTable().mute;
}
unsigned Layer::portamentoTimeId()
{
    return layerTable().portamentoTime;
}
unsigned Layer::portamentoCurveId()
{
    return layerTable().portamentoCurve;
}
unsigned Layer::portamentoModeId()
{
    return layerTable().portamentoMode;
}

// The getters and setters behind the layer's parameters, called with the layer as an untyped
// pointer. The setters clamp their numbers, so the rest of the code can compare play modes and use
// glide times without checking ranges again: a play mode of 7 is stored as 4, and -1 as 0.
struct LayerAccess
{
    static Layer& of(void* c) { return *static_cast<Layer*>(c); }
    static int getPlayMode(void* c, const ParameterOwner&) { return of(c).playMode; }
    static void setPlayMode(void* c, int v) { of(c).playMode = std::clamp(v, 0, 4); }
    static bool getMute(void* c, const ParameterOwner&) { return of(c).isMuted(); }
    static void setMute(void* c, bool v) { of(c).setSynthFlag(BasicSynthElement::MuteFlag, v); }

    // Time and curve live in the portamento's state that matches the layer state being set.
    static PortamentoState& glideState(void* c, const ElementState& s)
    {
        Layer& layer = of(c);
        // Any state but the prototype is taken for the current one. That holds because the layer
        // is not polyphonic: there is no state per voice to tell apart.
        return &s == layer.getPrototypeState() ? layer.portamento->getPrototype() : layer.portamento->getCurrent();
    }
    // Glides take their settings from the current state, and a queued change is applied to the
    // prototype alone (on the audio thread): what reaches the prototype reaches the current
    // state too.
    static void write(void* c, ElementState& s, std::atomic<float> PortamentoState::*field, float v)
    {
        Layer& layer = of(c);
        (glideState(c, s).*field).store(v, std::memory_order_relaxed);
        if (&s == layer.getPrototypeState())
            (layer.portamento->getCurrent().*field).store(v, std::memory_order_relaxed);
    }
    static float getTime(void* c, const ElementState& s) { return glideState(c, s).time; }
    static void setTime(void* c, ElementState& s, float v) { write(c, s, &PortamentoState::time, std::clamp(v, 0.0f, 10.0f)); }
    static float getCurve(void* c, const ElementState& s) { return glideState(c, s).curve; }
    static void setCurve(void* c, ElementState& s, float v) { write(c, s, &PortamentoState::curve, std::clamp(v, -1.0f, 1.0f)); }
    static int getGlideMode(void* c, const ParameterOwner&) { return of(c).portamento->getMode(); }
    static void setGlideMode(void* c, int v) { of(c).portamento->setMode(std::clamp(v, 0, 1)); }
};

// ----- construction ------------------------------------------------------------------------------------

Layer::Layer(const String& name) : BasicSynthElement(String("Layer"), name)
{
    using A = LayerAccess;
    // Fetched first, because the parameter objects below need registered ids.
    const LayerTable& t = layerTable();
    // Made before the parameters, whose getters and setters reach straight into it.
    portamento = new Portamento(String("Portamento"), 0.03f, 0.0f);
    portamento->setCreatedOnDemand(true);
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(*this, t.portamentoTime, ParameterGetter<float>(this, &A::getTime),
                                 ParameterSetter<float>(this, &A::setTime)),
        new ParameterInfo<float>(*this, t.portamentoCurve, ParameterGetter<float>(this, &A::getCurve),
                                 ParameterSetter<float>(this, &A::setCurve))};
    std::vector<ParameterInfo<int>*> ints{
        new ParameterInfo<int>(*this, t.playMode, ParameterGetter<int>(this, &A::getPlayMode),
                               ParameterSetter<int>(this, &A::setPlayMode)),
        new ParameterInfo<int>(*this, t.portamentoMode, ParameterGetter<int>(this, &A::getGlideMode),
                               ParameterSetter<int>(this, &A::setGlideMode))};
    std::vector<ParameterInfo<bool>*> bools{new ParameterInfo<bool>(
        *this, t.mute, ParameterGetter<bool>(this, &A::getMute), ParameterSetter<bool>(this, &A::setMute))};
    registerParameters(String("Layer"), &floats, &bools, &ints, nullptr);
    addControlSignalSource(portamento);
    // One layer state serves every voice: the voices hold the keygroups' states.
    setPolyphonic(false);
    setRingSize(pendingEventCapacity);
    // The audio thread posts its refusal and remake notices on this signal; onNotice handles them,
    // away from the render.
    getSignals().parameterChangedAsync.connect(this, &Layer::onNotice);
}

Layer::~Layer()
{
    // Disconnected first, so that no notice reaches a layer that is partly torn down.
    getSignals().parameterChangedAsync.disconnect(this, &Layer::onNotice);
    emitDestroyed();
    {
        ScopedCriticalSection guard(voiceLock);
        stopAllVoices();
        // The base class and its child list are destroyed after this body, so a keygroup can
        // outlive the layer's own members; with a null layer it has nothing to call back into.
        for (Keygroup* keygroup : keygroups)
            keygroup->setLayer(nullptr);
    }
    keygroups.clear();
    voices.clear();
}

// The nearest enclosing program decides, and a layer outside one uses the default. The pool does
// not follow a change by itself: it takes up a new count when updateVoiceMemory next runs.
int Layer::getPolyphony() const
{
    for (const Element* e = getParent(); e != nullptr; e = e->getParent())
        if (const auto* program = dynamic_cast<const Program*>(e))
            return program->getPolyphony();
    return defaultPolyphony;
}

// ----- keygroups ---------------------------------------------------------------------------------------

void Layer::adoptKeygroup(Keygroup& keygroup)
{
    if (keygroup.getName().isEmpty())
        keygroup.setName(makeUniqueChildName(String("Keygroup"), 1));
    keygroup.setLayer(this);
    keygroups.push_back(&keygroup);
    addChildElement(&keygroup);
    // A layer that is already prepared brings the newcomer to its rate and block size at once;
    // otherwise prepare does it later for all keygroups together.
    if (isPrepared())
        keygroup.prepareTree(getSampleRate(), getBlockSize());
    keygroup.setBus(0, getSignalBus());
}

void Layer::addKeygroup(Keygroup* keygroup)
{
    // A keygroup listed twice would be entered twice under its keys, and one note would start two
    // voices of it.
    if (keygroup == nullptr || std::find(keygroups.begin(), keygroups.end(), keygroup) != keygroups.end())
        return;
    {
        ScopedCriticalSection guard(voiceLock);
        adoptKeygroup(*keygroup);
    }
    reindex();
    // Measures the newcomer alone, since the other keygroups keep the sizes stored on them. It
    // runs after the voice lock is given back, so sounding voices go on while states are cloned
    // for measuring.
    updateVoiceMemory(keygroup);
}

bool Layer::removeKeygroup(Keygroup* keygroup)
{
    auto it = std::find(keygroups.begin(), keygroups.end(), keygroup);
    if (keygroup == nullptr || it == keygroups.end())
        return false;
    {
        ScopedCriticalSection guard(voiceLock);
        // Voices hold a plain pointer to their keygroup, so they end before it leaves. The whole
        // removal happens under one hold of the lock, and no note can find the keygroup halfway
        // through.
        stopVoices(*keygroup);
        keygroups.erase(it);
        // Taking it out of the lists directly leaves the order of the others as it was and needs
        // no new index.
        for (auto& list : byKey)
            list.erase(std::remove(list.begin(), list.end(), keygroup), list.end());
        keygroup->setLayer(nullptr);
        removeChild(keygroup);
    }
    return true;
}

void Layer::removeAllKeygroups()
{
    ScopedCriticalSection guard(voiceLock);
    stopAllVoices();
    for (auto& list : byKey)
        list.clear();
    // With no keygroups left, the empty lists are exact again.
    lookupStale.store(false);
    while (!keygroups.empty())
    {
        Keygroup* keygroup = keygroups.back();
        keygroups.pop_back();
        keygroup->setLayer(nullptr);
        removeChild(keygroup);
    }
}

// Enters each keygroup under the keys it covers: a range of 60 to 62 puts it into lists 60, 61 and
// 62, and a low key above the high key puts it nowhere. The lists keep the order of keygroups, so
// voices start in the same order with or without the index. Velocity is not indexed; acceptsNote
// settles it when a note comes.
void Layer::reindex()
{
    ScopedCriticalSection guard(voiceLock);
    for (auto& list : byKey)
        list.clear();
    for (Keygroup* keygroup : keygroups)
    {
        const int low = std::clamp(keygroup->getLowKey(), 0, 127);
        const int high = std::clamp(keygroup->getHighKey(), 0, 127);
        for (int key = low; key <= high; ++key)
            byKey[static_cast<std::size_t>(key)].push_back(keygroup);
    }
    lookupStale.store(false);
}

void Layer::keyLookupChanged(Keygroup*) noexcept
{
    // Only marks the index as stale, so it costs nothing on the caller's thread. Until reindex
    // runs, notes walk all keygroups and still find the right ones.
    lookupStale.store(true);
}

// Visits the keygroups that may take the key. With a stale index that is all of them, so the
// visitor must ask acceptsNote itself and must not rely on the key already matching.
template <typename Visit> void Layer::forEachCandidate(int key, Visit visit)
{
    if (lookupStale.load())
    {
        for (Keygroup* keygroup : keygroups)
            visit(*keygroup);
        return;
    }
    for (Keygroup* keygroup : byKey[static_cast<std::size_t>(key & 127)])
        visit(*keygroup);
}

// ----- pool and memory ---------------------------------------------------------------------------------

std::size_t Layer::measureVoiceBytes(Keygroup& keygroup, std::size_t& ready)
{
    ScratchArena scratch(1 << 20);
    std::size_t bytes = 0;
    ready = 0;
    addTree(keygroup, scratch, bytes, ready);
    // This counts towards the total but not towards ready, so the voice arena has to provide it
    // even when the keygroup's states are made ahead.
    for (Oscillator* oscillator : keygroup.getOscillators())
        bytes += oscillator->getVoiceArenaBytes();
    // Per-voice sources above the keygroup get a state in every voice that reads them.
    for (Element* e = this; e != nullptr; e = e->getParent())
        if (auto* holder = dynamic_cast<ProcessingElement*>(e))
            for (ControlSignalSource* source : holder->getControlSignalSources())
                addTree(*source, scratch, bytes, ready);
    return bytes;
}

void Layer::buildPool(std::size_t count, std::size_t capacity)
{
    ScopedCriticalSection guard(voiceLock);
    // The voices end before their contexts are destroyed, so the counts held by those still
    // playing are given back.
    stopAllVoices();
    voices.clear();
    voices.reserve(count);
    // The states made ahead go with the old contexts. The new generation makes readySource differ
    // even if count and capacity happen to be the same, so that they are made again.
    ++poolGeneration;
    for (std::size_t i = 0; i < count; ++i)
        voices.push_back(std::make_unique<VoiceContext>(capacity));
    arenaCapacity = capacity;
}

// Plans the memory of the voices in three steps: measure the keygroups (or just the given one),
// decide whose states are made ahead, then rebuild the pool if it no longer suits. Call it after
// any change to what a voice's states take, or startVoice compares against old sizes.
void Layer::updateVoiceMemory(Keygroup* only)
{
    // Before preparation there is no sample rate or block size to measure with; prepare calls this
    // again.
    if (!isPrepared())
        return;
    std::size_t largest = 0;
    for (Keygroup* keygroup : keygroups)
    {
        if (only == nullptr || keygroup == only)
        {
            std::size_t ready = 0;
            const std::size_t all = measureVoiceBytes(*keygroup, ready);
            keygroup->setVoiceSizes(all, ready);
        }
        // Keygroups that were not measured this time count with their stored size.
        largest = std::max(largest, keygroup->getAllVoiceBytes());
    }
    // At least one slot, even for a polyphony of 0.
    const auto count = static_cast<std::size_t>(std::max(1, getPolyphony()));
    // The keygroups whose restarting states are made ahead for every slot, in order while they
    // fit the budget, or twice what the pool takes of fresh states; the voice arenas hold the rest.
    const std::size_t limit = std::max(readyStatesBudget, 2 * count * largest);
    std::size_t ahead = 0;
    std::size_t need = 0;
    for (Keygroup* keygroup : keygroups)
    {
        const std::size_t ready = keygroup->getReadyVoiceBytes();
        // With 64 voices and a largest keygroup of 3 MiB the limit is 384 MiB. Keygroups with 2
        // MiB of restartable states take 128 MiB each, so three fit and a fourth does not. A
        // smaller one further down the list can still fit after one was passed over.
        const bool fits = statesMadeAhead && ready > 0 && ahead + count * ready <= limit;
        if (fits)
            ahead += count * ready;
        keygroup->setMadeAhead(fits);
        // What is left for the voice's own arena; startVoice refuses the keygroup if this exceeds
        // the arena's capacity.
        keygroup->setVoiceBytes(keygroup->getAllVoiceBytes() - (fits ? ready : 0));
        need = std::max(need, keygroup->getVoiceBytes());
    }
    // The arenas keep their headroom over what the keygroups measure (a voice's first blocks take
    // a little more than its clones): a keygroup whose states stop being made ahead needs it too.
    const std::size_t wanted = std::max(need + need / 4 + arenaSlack, smallestArena);
    // Rebuilding ends all sounding voices, so it happens only when the arenas are too small or the
    // number of voices has changed.
    if (wanted > arenaCapacity || count != voices.size())
    {
        // An arena never shrinks here: a rebuild for another voice count keeps the larger
        // capacity.
        std::size_t capacity = std::max(wanted, arenaCapacity);
        // Rounded up to whole KiB. A need of 20000 bytes wants 20000 + 5000 + 4096 = 29096, which
        // becomes 29696; a need of 8000 wants 14096 and is raised to the smallest arena, 16384.
        capacity = (capacity + 1023) / 1024 * 1024;
        buildPool(count, capacity);
    }
    // Comes last, because it reads which keygroups are made ahead and needs the final number of
    // voice slots.
    makeReadyStates(false);
}

void Layer::setStatesMadeAhead(bool on)
{
    statesMadeAhead = on;
    updateVoiceMemory(nullptr);
}

namespace
{
// The elements whose states are made ahead, as addReadyTree walks them.
void addReadySource(const Element& element, std::vector<std::uint64_t>& into)
{
    if (element.isPerVoice())
        if (ElementState* prototype = element.getPrototypeState(); prototype != nullptr && prototype->restartable())
        {
            into.push_back(reinterpret_cast<std::uintptr_t>(&element));
            // The address alone is not enough: a new element may be given the address of a deleted
            // one.
            into.push_back(element.getSerial());
            into.push_back(reinterpret_cast<std::uintptr_t>(prototype));
            // Kept as its bit pattern, so that a float fits into the list of integers and compares
            // exactly.
            into.push_back(std::bit_cast<std::uint32_t>(element.getSampleRate()));
            into.push_back(static_cast<std::uint64_t>(element.getBlockSize()));
            // Channel counts shape the states as well, so another count on any bus must show up as
            // a difference.
            if (const auto* processing = dynamic_cast<const ProcessingElement*>(&element))
                for (unsigned bus = 0; bus < processing->getBusSlotCount(); ++bus)
                    into.push_back(processing->getBusChannelCount(bus));
        }
    for (const auto& child : element.getChildren())
        addReadySource(*child, into);
}
} // namespace

// Lists what the states made ahead depend on; makeReadyStates compares it with the list from last
// time. Anything new that those states depend on must be added here, or old states stay in use.
std::vector<std::uint64_t> Layer::readySource() const
{
    std::vector<std::uint64_t> source{parameterWriteCount(), poolGeneration, voices.size(), arenaCapacity,
                                      statesMadeAhead ? 1u : 0u};
    for (Keygroup* keygroup : keygroups)
    {
        source.push_back(reinterpret_cast<std::uintptr_t>(keygroup));
        source.push_back(keygroup->isMadeAhead() ? 1u : 0u);
        source.push_back(keygroup->getAllVoiceBytes());
        source.push_back(keygroup->getReadyVoiceBytes());
        // A keygroup that is not made ahead contributes its flag and sizes alone, so changes to
        // its elements' shapes do not by themselves cause a remake.
        if (keygroup->isMadeAhead())
            addReadySource(*keygroup, source);
    }
    for (const Element* e = this; e != nullptr; e = e->getParent())
        if (const auto* holder = dynamic_cast<const ProcessingElement*>(e))
            for (ControlSignalSource* source0 : holder->getControlSignalSources())
                addReadySource(*source0, source);
    return source;
}

void Layer::makeReadyStates(bool force)
{
    // Made again only when something they are made from changed: a state made ahead restarts
    // from the prototype's values of its note, so the same elements, sizes and values need none.
    std::vector<std::uint64_t> source = readySource();
    if (!force && source == readyMadeFrom)
        return;
    // Recorded before the states are made: a change that arrives in the meantime then differs from
    // the record at the next call.
    readyMadeFrom = std::move(source);
    // Made off the voice lock, from the prototypes as they are now; put in place under it by
    // pointer moves. The states they replace are destroyed under it too: a destructor tells its
    // element (an envelope's or a source's displayed state), which a note-on writes; only their
    // memory goes after it.
    std::vector<std::unique_ptr<ReadyStates>> made(voices.size());
    const bool any = std::any_of(keygroups.begin(), keygroups.end(), [](Keygroup* k) { return k->isMadeAhead(); });
    for (auto& set : made)
    {
        set = std::make_unique<ReadyStates>();
        // The empty sets are still installed below, which clears out states left from when a
        // keygroup was made ahead.
        if (!any)
            continue;
        for (Keygroup* keygroup : keygroups)
            if (keygroup->isMadeAhead())
                addReadyTree(*keygroup, *set);
        // Per-voice sources above the keygroups get a state in every voice that reads them.
        for (Element* e = this; e != nullptr; e = e->getParent())
            if (auto* holder = dynamic_cast<ProcessingElement*>(e))
                for (ControlSignalSource* source : holder->getControlSignalSources())
                    addReadyTree(*source, *set);
    }
    // Declared outside the locked scope, so the memory of the old sets is freed once the lock has
    // been given back.
    std::vector<std::unique_ptr<ReadyStates>> retired;
    {
        ScopedCriticalSection guard(voiceLock);
        for (std::size_t i = 0; i < made.size() && i < voices.size(); ++i)
        {
            // The set is passed by reference and comes back with what the voice had before, if
            // anything. That set and the one the voice had retired earlier are both destroyed
            // below.
            voices[i]->installReadyStates(made[i]);
            retired.push_back(voices[i]->takeRetired());
            for (ReadyStates* set : {made[i].get(), retired.back().get()})
                if (set != nullptr)
                    set->destroyStates();
        }
    }
}

std::size_t Layer::getActiveVoiceCount() const noexcept
{
    std::size_t n = 0;
    for (const auto& voice : voices)
        if (voice->isActive())
            ++n;
    return n;
}

// Ends a voice at once, without a fade; renderSpan does any fading before it calls this. Callers
// hold the voice lock.
void Layer::endNow(VoiceContext& voice) noexcept
{
    // A voice cut while still playing has had no note-off, so the counts it holds are given back
    // here.
    if (voice.getStage() == VoiceContext::Playing)
        voice.releaseHeldCounts();
    voice.setStage(VoiceContext::Ended);
    voice.reset();
}

void Layer::stopVoices(Keygroup& keygroup)
{
    ScopedCriticalSection guard(voiceLock);
    for (auto& voice : voices)
        if (voice->isActive() && voice->getKeygroup() == &keygroup)
            endNow(*voice);
}

void Layer::stopAllVoices()
{
    ScopedCriticalSection guard(voiceLock);
    for (auto& voice : voices)
        if (voice->isActive())
            endNow(*voice);
}

void Layer::forgetElementStates(Element& element)
{
    ScopedCriticalSection guard(voiceLock);
    // Idle voices too: their states made ahead go.
    for (auto& voice : voices)
        voice->forgetStates(element);
}

// Called while rendering, so it only counts and posts. The exchange lets the first refusal alone
// post a notice, so a run of refused notes does not flood the message thread.
void Layer::refuseVoice() noexcept
{
    refusedVoices.fetch_add(1);
    if (!refusalPosted.exchange(true))
        if (ElementSignals* signals = findSignals())
            signals->parameterChangedAsync.post(*this, 0);
}

void Layer::onNotice(const Element&, unsigned id)
{
    if (id == remakeReadyNotice)
    {
        // The request is cleared before the work starts, so a note that misses a state during the
        // remake can ask again.
        if (readyStatesWanted.exchange(false))
        {
            // A state no longer fitted what it was made from: made again whatever the sources say.
            readyMadeFrom.clear();
            updateVoiceMemory(nullptr);
        }
        return;
    }
    // Id 0 counts as a refusal only if a voice really was refused, and it is reported once.
    if (id != 0 || refusalReported || refusedVoices.load() == 0)
        return;
    refusalReported = true;
    reportErrorMessage(
        "Voices",
        String("A voice of '%1' needs more memory than its voices have; it was not started").arg(getName()));
}

// ----- preparation and buses ---------------------------------------------------------------------------

void Layer::prepare()
{
    BasicSynthElement::prepare();
    // The keygroups are prepared before they are measured, because measuring clones their states
    // and prepares effects at their sample rate and block size.
    for (Keygroup* keygroup : keygroups)
        keygroup->prepareTree(getSampleRate(), getBlockSize());
    reindex();
    updateVoiceMemory(nullptr);
}

void Layer::setBus(unsigned index, Bus* bus)
{
    {
        // The tree lock before the voice lock, as the containers above take them: preparing the
        // states of the new buses may take the tree lock again.
        ScopedCriticalSection tree(getLock());
        ScopedCriticalSection guard(voiceLock);
        BasicSynthElement::setBus(index, bus);
    }
    // Another channel count changes what the voices' states take.
    updateVoiceMemory(nullptr);
}

void Layer::signalBusChanged()
{
    // Does for all keygroups what adoptKeygroup did for each when it joined: their bus 0 is the
    // layer's signal bus.
    for (Keygroup* keygroup : keygroups)
        keygroup->setBus(0, getSignalBus());
}

void Layer::setStreaming(bool on)
{
    streaming = on;
    for (Keygroup* keygroup : keygroups)
        keygroup->updateStreaming();
}

ControlSignalSource* Layer::findControlSignalSource(const String& name, bool lock)
{
    // A source of this layer with the asked name wins, even over the one made on demand below.
    if (ControlSignalSource* own = findControlSignalSourceByName(name))
        return own;
    if (name == "@Alternate")
        return adoptSourceOnDemand(*this, new AlternateModulation(), lock);
    return BasicSynthElement::findControlSignalSource(name, lock);
}

// ----- events ------------------------------------------------------------------------------------------

void Layer::handleEvents(RenderContext& context, const EngineEventList& list, unsigned frames)
{
    BasicSynthElement::handleEvents(context, list, frames);
    std::size_t n = 0;
    // Counted first, so that one allocation of the exact size holds the copy.
    for (const EngineEvent& e : list)
        if (isNote(e) || isVoiceEvent(e))
            ++n;
    // Cleared on each call, so a block without events, or one whose allocation fails, does not
    // replay older ones.
    events = nullptr;
    eventCount = 0;
    // The copy lies in the block arena; this stamp lets processVoices use it in the same block
    // only.
    eventBlock = context.blockCounter;
    if (n != 0)
        if (auto* copy = static_cast<EngineEvent*>(context.getBlockArena().allocate(n * sizeof(EngineEvent))))
        {
            std::size_t k = 0;
            for (const EngineEvent& e : list)
                if (isNote(e) || isVoiceEvent(e))
                    copy[k++] = e;
            events = copy;
            eventCount = n;
        }
    // The keygroups' own sources and parameters; they change only under the voice lock.
    ScopedTryLock guard(voiceLock);
    if (guard.isEntered())
        for (Keygroup* keygroup : keygroups)
            keygroup->handleEventBlock(context, list, frames);
}

// ----- render ------------------------------------------------------------------------------------------

void Layer::renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& baseState)
{
    renderSignal(context, frames, baseState, true,
                 [&](Bus& signal)
                 {
                     ScopedTryLock guard(voiceLock);
                     if (guard.isEntered())
                         processVoices(context, frames, signal);
                 });
}

void Layer::processVoices(RenderContext& context, unsigned frames, Bus& out)
{
    if (voices.empty() || frames == 0)
        return;
    // renderSpan, startVoice and release move the context's offset for each voice, and whatever
    // renders after the layer expects the old one.
    const std::uint64_t savedOffset = context.blockOffset;
    // Done before the block's events, so a request ends voices from earlier blocks and not a note
    // that starts in this one. Voices already released are left alone.
    for (Keygroup* keygroup : keygroups)
        if (keygroup->takeReleaseRequest())
        {
            const EngineEvent off = fromMidi(0, NoteOffEvent, -1, -1, 0, 0);
            for (auto& voice : voices)
                if (voice->getKeygroup() == keygroup && voice->getStage() == VoiceContext::Playing)
                    release(context, *voice, off);
        }
    if (eventBlock == context.blockCounter)
        for (std::size_t i = 0; i < eventCount; ++i)
        {
            const EngineEvent& e = events[i];
            // An event timed past the block is handled at its last frame: in 512 frames, a time of
            // 600 becomes 511. The check for zero frames above keeps the subtraction from
            // wrapping.
            const auto at = static_cast<unsigned>(std::min<std::uint64_t>(e.time, frames - 1));
            if (isNoteOnWithVelocity(e))
                noteOn(context, e, at, frames, out);
            else if (isNote(e))
                noteOff(context, e, e.data1, at, frames, out);
            else if (isVoiceEvent(e))
            {
                if (e.readAt<std::uint8_t>(64) != 0 && (e.readAt<std::uint8_t>(72) & 1) != 0)
                {
                    // This voice event is rewritten as a note-off, with the key taken from byte 68
                    // and the release velocity from byte 76, so both kinds of release share one
                    // path.
                    EngineEvent off = e;
                    off.type = NoteOffEvent;
                    off.data1 = e.readAt<std::int32_t>(68);
                    off.data2 = e.readAt<std::int32_t>(76);
                    // Byte 76 held the release velocity; as a note the event has no key offset.
                    setNoteKeyOffset(off, 0.0f);
                    noteOff(context, off, off.data1, at, frames, out);
                }
                else
                    gainRamp(context, e, at, out);
            }
        }
    // Takes the voices from wherever the events left them to the end of the block.
    for (auto& voice : voices)
        if (voice->isActive())
            renderSpan(context, *voice, voice->renderedUpTo, frames, out, false);
    // The position counts within one block, so it starts from 0 in the next.
    for (auto& voice : voices)
        voice->renderedUpTo = 0;
    context.blockOffset = savedOffset;
}

// Renders a voice from one frame to another and adds it to the output; returns true once the voice
// is over and its slot is free. Callers must then leave the voice alone. With end set, the span is
// its last and is faded out.
bool Layer::renderSpan(RenderContext& context, VoiceContext& voice, unsigned from, unsigned to, Bus& out,
                       bool end)
{
    Keygroup* keygroup = voice.getKeygroup();
    if (keygroup == nullptr)
    {
        endNow(voice);
        return true;
    }
    bool ended = end;
    // An empty span renders nothing, as when a note falls on frame 0, but with end set the voice
    // still ends.
    if (to > from)
    {
        const unsigned n = to - from;
        ScopedArenaMark mark(context.getRenderArena());
        context.getControlArena().rewind();
        context.setVoiceContext(&voice);
        context.resetOffset();
        // Sets the context to the span's place in the block, so that what reads the offset lines
        // up with the other voices.
        context.advanceOffset(from);
        Bus* bus = keygroup->renderVoice(context, n);
        // Asked after rendering and while the voice is still set on the context, since the answer
        // depends on its states.
        ended = ended || keygroup->isVoiceFinished(context, voice);
        if (bus != nullptr)
        {
            if (voice.fadeInPending)
                bus->fadeIn(n);
            // The fade covers the whole span: a voice stolen at frame 100 of 512 fades over the
            // remaining 412 frames. Keygroups whose oscillators end their voices themselves get no
            // fade.
            if (ended && !keygroup->endsVoicesItself())
                bus->fadeOut(n);
            bus->addTo(out, n, from, 0);
        }
        voice.fadeInPending = false;
        context.setVoiceContext(nullptr);
        voice.renderedUpTo = to;
    }
    if (ended)
        endNow(voice);
    return ended;
}

// Prefers an idle slot, then the voice released longest ago, then the one started first. If voices
// 1, 2 and 3 start in turn, and 3 is released before 1, voice 3 is taken, although 1 is older.
// Returns null only for an empty pool.
VoiceContext* Layer::takeVoice() noexcept
{
    for (auto& voice : voices)
        if (!voice->isActive())
            return voice.get();
    VoiceContext* oldestReleased = nullptr;
    VoiceContext* oldest = nullptr;
    for (auto& voice : voices)
    {
        if (voice->getStage() == VoiceContext::Released &&
            (oldestReleased == nullptr || voice->releaseOrder < oldestReleased->releaseOrder))
            oldestReleased = voice.get();
        if (oldest == nullptr || voice->startOrder < oldest->startOrder)
            oldest = voice.get();
    }
    return oldestReleased != nullptr ? oldestReleased : oldest;
}

void Layer::startVoice(RenderContext& context, Keygroup& keygroup, const EngineEvent& trigger, unsigned at,
                       unsigned offset, bool byRelease, unsigned frames, Bus& out)
{
    // Checked before a slot is taken, so a keygroup that cannot sound does not cost another voice
    // its place.
    if (!keygroup.hasReadyOscillator())
        return;
    // Refused up front as well, before any voice is stolen for a note that could not be held.
    if (keygroup.getVoiceBytes() > arenaCapacity)
    {
        refuseVoice();
        return;
    }
    VoiceContext* voice = takeVoice();
    if (voice == nullptr)
        return;
    if (voice->isActive())
    {
        // Stolen: it plays up to the new note and fades out over the rest of the block.
        if (!renderSpan(context, *voice, voice->renderedUpTo, at, out, false))
            renderSpan(context, *voice, at, frames, out, true);
    }
    voicestart::Scope starting;
    voice->setUp(trigger, context.totalFrames + at);
    voice->setKeygroup(&keygroup);
    // Starts and releases draw from one counter, so their order can be compared across voices.
    voice->startOrder = ++order;
    voice->renderedUpTo = at;
    voice->fadeInPending = true;
    // Marks the voice so that note-offs and mono moves pass it by; its key is already up.
    voice->triggeredByRelease = byRelease;
    {
        ScopedArenaMark mark(context.getRenderArena());
        context.getControlArena().rewind();
        context.setVoiceContext(voice);
        context.resetOffset();
        context.advanceOffset(at);
        keygroup.startVoiceAt(context, trigger, offset);
        // Voices started by a key release do not glide.
        if (!byRelease)
            startGlide(context, trigger);
        context.setVoiceContext(nullptr);
    }
    if (voice->missedReadyState())
    {
        // A state made ahead no longer fits (a shape changed without the states being made
        // again): no fresh one fits the arena either. The note is skipped and the message thread
        // makes the states again.
        voice->reset();
        if (!readyStatesWanted.exchange(true))
            if (ElementSignals* signals = findSignals())
                signals->parameterChangedAsync.post(*this, remakeReadyNotice);
        return;
    }
    if (voice->isExhausted() || voice->findState(keygroup) == nullptr)
    {
        // Never half-made: what was made goes again.
        voice->reset();
        refuseVoice();
        return;
    }
    // Set last, after both checks have passed, so a voice that failed to start never counts as
    // playing.
    voice->setStage(VoiceContext::Playing);
}

void Layer::startGlide(RenderContext& context, const EngineEvent& trigger)
{
    // With nothing connected to the portamento a glide would reach no pitch.
    if (!portamento->hasConnections())
        return;
    // Poly portamento starts from the previous note-on's key: after 60, a note on 64 glides up
    // from 60. A negative key means there is no earlier note, and the voice starts on its own
    // pitch.
    if (playMode == PolyPortamento && glideFromKey >= 0)
    {
        EngineEvent from = trigger;
        from.data1 = glideFromKey;
        portamento->glideFromNote(context, from);
    }
    else if (playMode == MonoPortamentoSlide)
        portamento->glideFromLastNote(context, trigger);
}

// The caller renders the voice up to the event first, since the release takes place at
// renderedUpTo. The release order noted here is what takeVoice goes by when it steals.
void Layer::release(RenderContext& context, VoiceContext& voice, const EngineEvent& noteOff)
{
    Keygroup* keygroup = voice.getKeygroup();
    voice.setStage(VoiceContext::Released);
    voice.releaseOrder = ++order;
    if (keygroup == nullptr)
        return;
    ScopedArenaMark mark(context.getRenderArena());
    context.getControlArena().rewind();
    context.setVoiceContext(&voice);
    context.resetOffset();
    context.advanceOffset(voice.renderedUpTo);
    keygroup->releaseVoiceNote(context, noteOff);
    context.setVoiceContext(nullptr);
}

void Layer::noteOn(RenderContext& context, const EngineEvent& event, unsigned at, unsigned frames, Bus& out)
{
    const int key = event.data1 & 127;
    const int velocity = event.data2;
    // Noted for any note-on, whether or not a keygroup takes it: a later key release needs the
    // frame and velocity to start the keygroups that trigger on release.
    keyOnFrame[static_cast<std::size_t>(key)] = context.totalFrames + at;
    keyOnVelocity[static_cast<std::size_t>(key)] = static_cast<std::uint8_t>(std::clamp(velocity, 0, 127));
    keyHeld[static_cast<std::size_t>(key)] = 1;
    // Read before lastNoteOnKey is overwritten, or startGlide would glide from the new key to
    // itself.
    glideFromKey = lastNoteOnKey;
    lastNoteOnKey = key;

    if (playMode == MonoPortamento || playMode == MonoPortamentoSlide)
        for (auto& voice : voices)
            if (voice->getStage() == VoiceContext::Playing && !voice->triggeredByRelease &&
                voice->getKeygroup() != nullptr && voice->getKeygroup()->acceptsNote(key, velocity))
            {
                // The sounding voice moves to the new note.
                if (renderSpan(context, *voice, voice->renderedUpTo, at, out, false))
                    continue;
                // From now on the voice belongs to the new key: the note-off of the old one no
                // longer matches it in noteOff.
                voice->setCurrentEvent(event);
                ScopedArenaMark mark(context.getRenderArena());
                context.setVoiceContext(voice.get());
                context.resetOffset();
                context.advanceOffset(at);
                voice->getKeygroup()->moveVoice(context, event);
                context.setVoiceContext(nullptr);
                // One moved voice serves the note, so no new voice starts. If none could be moved,
                // the note goes on below like any other.
                return;
            }
    // True for Mono Retrigger, Mono Portamento and Mono Portamento Slide.
    const bool mono = playMode != Poly && playMode != PolyPortamento;
    if (mono)
        for (auto& voice : voices)
            if (voice->isActive())
                renderSpan(context, *voice, voice->renderedUpTo, at, out, false);

    // Separates old voices from new. If the counter stands at 7, the first new voice gets 8, and
    // those at 7 or below fade out afterwards. A slot stolen for this note carries a new number
    // and is spared.
    const std::uint64_t startedBefore = order;
    forEachCandidate(key,
                     [&](Keygroup& keygroup)
                     {
                         if (keygroup.getTriggerMode() == 0 && keygroup.acceptsNote(key, velocity))
                             startVoice(context, keygroup, event, at, 0, false, frames, out);
                     });
    // The voices sounding before the note fade out over the rest of the block. They end after
    // the new voices start, so that a slide starts from where they were at the note.
    if (mono)
        for (auto& voice : voices)
            if (voice->isActive() && voice->startOrder <= startedBefore)
                renderSpan(context, *voice, voice->renderedUpTo, frames, out, true);
}

void Layer::noteOff(RenderContext& context, const EngineEvent& event, int key, unsigned at, unsigned frames,
                    Bus& out)
{
    // Keeps the key inside the per-key tables.
    key &= 127;
    for (auto& voice : voices)
    {
        // Only voices still playing from a note-on of this key are released.
        if (voice->getStage() != VoiceContext::Playing || voice->triggeredByRelease ||
            (voice->getCurrentEvent().data1 & 127) != key)
            continue;
        if (!renderSpan(context, *voice, voice->renderedUpTo, at, out, false))
            release(context, *voice, event);
    }
    // A second note-off for the same key stops here, so it does not trigger the release keygroups
    // again.
    if (keyHeld[static_cast<std::size_t>(key)] == 0)
        return;
    keyHeld[static_cast<std::size_t>(key)] = 0;
    // The range of a release keygroup is tested with the velocity the key was struck with, not the
    // one it was let go with.
    const int velocity = keyOnVelocity[static_cast<std::size_t>(key)];
    const std::uint64_t now = context.totalFrames + at;
    const std::uint64_t onFrame = keyOnFrame[static_cast<std::size_t>(key)];
    // How long the key was down, passed on as the new voice's offset: struck at frame 48000 and
    // released at 72000 gives 24000. It is held to 32 bits and is 0 if the clock has not moved on.
    const auto held =
        static_cast<unsigned>(std::min<std::uint64_t>(now > onFrame ? now - onFrame : 0, 0xffffffffu));
    forEachCandidate(key,
                     [&](Keygroup& keygroup)
                     {
                         if (keygroup.triggersOnRelease() && keygroup.acceptsNote(key, velocity))
                             startVoice(context, keygroup, event, at, held, true, frames, out);
                     });
}

// Each voice concerned is rendered up to the event first, so that the ramp begins on its frame and
// not at the block's start. A null target means every keygroup, and voices already released are
// included.
void Layer::gainRamp(RenderContext& context, const EngineEvent& event, unsigned at, Bus& out)
{
    Element* target = GainRampEvent::keygroupOf(event);
    for (auto& voice : voices)
    {
        Keygroup* keygroup = voice->getKeygroup();
        if (!voice->isActive() || keygroup == nullptr || (target != nullptr && target != keygroup))
            continue;
        if (renderSpan(context, *voice, voice->renderedUpTo, at, out, false))
            continue;
        // The cast relies on a keygroup's state in a voice being a KeygroupState.
        if (auto* state = static_cast<KeygroupState*>(voice->findState(*keygroup)))
            state->handleGainRamp(event);
    }
}

// ----- XML ---------------------------------------------------------------------------------------------

void Layer::writeChildren(tinyxml2::XMLElement& node, XmlSaveContext& context)
{
    // Must use the same tag as readChildren.
    writeTaggedChildList(node, context, "Keygroups", keygroups);
}

bool Layer::readChildren(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    // Reading replaces the keygroups: the old ones go, with their voices, before the first new one
    // arrives. Each child read then passes through addKeygroup, so it is indexed and, in a
    // prepared layer, measured like one added by hand.
    removeAllKeygroups();
    return readTaggedChildList(node, context, version, "Keygroups",
                               readingOfKind<Keygroup>([this](Keygroup* child) { addKeygroup(child); }));
}

} // namespace zeq
