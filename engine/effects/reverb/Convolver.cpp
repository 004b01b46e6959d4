/*
 * Convolves the input with a loaded sample and mixes the result with the dry signal. The impulse
 * goes from the sample into the element's own channel copies, then as pointers into the shared
 * state, whose rebuildEngine turns it into an engine published by an atomic exchange. States with
 * an arena are voices: prepare gives them their own copy of that engine, and they then process
 * without locks. A changed normalise flag waits until process or processSilent hands it to the
 * rebuild thread, while a new or edited sample is rebuilt on the calling thread. Where both locks
 * are needed, the tree lock comes before the impulse lock.
 */
#include "engine/effects/reverb/Convolver.h"

#include "engine/dsp/fft/ImpulseResponsePreparation.h"
#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/reverb/ConvolverRebuildThread.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/samples/SampleEditor.h"
#include "engine/samples/SamplePool.h"
#include "engine/samples/SamplePrompt.h"
#include "engine/samples/SampleWriter.h"
#include "engine/synth/Keygroup.h"
#include "utils/errors/Error.h"
#include "utils/files/Volume.h"
#include "utils/platform/CriticalSection.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/xml/Streams.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace zeq
{

namespace
{

// Zero until registerConvolverTable has run. The static id accessors below call
// registerParameterTables before they read these, so go through them rather than the variables.
unsigned dryParameterId = 0;
unsigned wetParameterId = 0;
unsigned pathParameterId = 0;
unsigned normalizeParameterId = 0;

void registerConvolverTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    dryParameterId =
        registry.registerFloat(ParameterDescription<float>(String("Dry"), 0.0f, {0.0f, 1.0f}, NormalizedPercent));
    wetParameterId =
        registry.registerFloat(ParameterDescription<float>(String("Wet"), 1.0f, {0.0f, 1.0f}, NormalizedPercent));
    // The path and the normalise switch belong to the element and are saved with it. Clearing
    // Modulable and Computed keeps them out of modulation: a change of either means building a new
    // engine, not moving a gain.
    ParameterDescription<String> path(String("SamplePath"), String(""), false, true);
    path.flags = static_cast<std::uint8_t>((path.flags | ElementLevel | Saved) & ~(Modulable | Computed));
    pathParameterId = registry.registerString(path);
    ParameterDescription<bool> normalize(String("NormalizePower"), true, false, true);
    normalize.flags = static_cast<std::uint8_t>((normalize.flags | ElementLevel | Saved) & ~(Modulable | Computed));
    normalizeParameterId = registry.registerBool(normalize);
}

using State = Convolver::State;

// Extensions a saved impulse keeps (as ".wav"); compared without the dot, in any case.
bool hasSampleExtension(const Path& path)
{
    String extension = path.extension();
    if (extension.isEmpty())
        return false;
    // Skips the dot that extension() includes. The empty test above has to come first, as an empty
    // string has no character after its terminator to start from.
    extension = String(extension.c_str() + 1).toLowerCase();
    for (const char* known : {"wav", "wave", "aiff", "aif", "snd", "sd2"})
        if (extension == known)
            return true;
    return false;
}

bool isInFolder(const Path& path, const Path& folder)
{
    if (folder.isEmpty())
        return false;
    // The closing slash makes the prefix match whole folder names: "/tmp" becomes "/tmp/", which
    // "/tmp/a" starts with but "/tmpfiles" does not. The parent of a file directly in the folder
    // may lack that slash, hence the separate equality test.
    String prefix = folder;
    if (!prefix.endsWith(String("/")))
        prefix = prefix + String("/");
    return path.parent().startsWith(prefix) || path.parent() == folder;
}

// An output file named like the sample can be made in the folder.
bool canWriteIn(const Path& folder, const Path& fileName)
{
    const PathInfo info = folder.info();
    if (!info.isFolder)
        return false;
    // Finds out by creating a file rather than by reading permissions. The name is derived from
    // the sample's, so a name the folder can't take fails here as well: "hall.wav" is tried as
    // ".hall.wav.probe".
    const Path probe = folder.child(Path(String(".") + fileName + String(".probe")));
    std::unique_ptr<OutputStream> stream(probe.createOutputStream(false));
    if (stream == nullptr)
        return false;
    // Closes the probe before deleting it, since an open file can't be deleted on every platform.
    stream.reset();
    probe.deleteFile(false);
    return true;
}

} // namespace

ZEQ_PARAMETER_TABLE(Convolver, &registerConvolverTable);

// ----- state -------------------------------------------------------------------------------------------

State::~State() = default;

// Copies just the two gains and records the arena. A non-null arena is what marks a state as a
// voice in prepare, reset, restartFrom and process; the convolution memory is added later by
// prepare.
ElementState* State::clone(ScratchArena& storage) const
{
    auto* copy = new (storage) State(element);
    if (copy != nullptr)
    {
        copy->dry = dry;
        copy->wet = wet;
        copy->arena = &storage;
    }
    return copy;
}

// Compares the exact type: a derived state could hold fields that restartFrom doesn't carry over.
bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// Reuses a voice's memory for a new note instead of preparing it again. Every test comes before
// the first write, so a false result leaves the state as it was.
bool State::restartFrom(const ElementState& prototype)
{
    auto* owner = static_cast<Convolver*>(element);
    if (owner == nullptr || arena == nullptr || voice == nullptr || source == nullptr)
        return false;
    // The voice's copy fits as long as the shared state still publishes the engine it was made
    // from and the wet blocks hold a full block. With voiceRoom at 256 and a block size now at
    // 512, length is 512 and the restart is refused.
    const auto* shared = static_cast<const State*>(owner->getSharedState());
    const std::size_t length = static_cast<std::size_t>(std::max(256, owner->getBlockSize()));
    if (shared == nullptr || shared == this || shared->currentEngine() != source || voiceRoom < length ||
        getBusChannelCount(0) == 0)
        return false;
    const auto& from = static_cast<const State&>(prototype);
    restartValuesFrom(from);
    dry = from.dry;
    wet = from.wet;
    voice->restart();
    return true;
}

// Has two separate ways: a voice takes memory from its arena and copies the published engine,
// while another state sizes its heap buffers and builds an engine. The prototype state stops after
// the base preparation, as it has no audio of its own to convolve.
void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    auto* owner = static_cast<Convolver*>(element);
    if (owner == nullptr || owner->getPrototypeState() == this)
        return;
    const unsigned channels = getBusChannelCount(0);
    // The room of a wet block, at least 256 frames: a block size of 64 gives 256, one of 1024
    // gives 1024. It doesn't limit the caller, because process splits longer calls into pieces of
    // this size.
    const std::size_t length = static_cast<std::size_t>(std::max(256, blockSize));
    if (arena != nullptr)
    {
        // A voice, at its note-on: the engine published now, read through a copy of its own,
        // and wet blocks, all in the voice's arena; no lock and no heap.
        voice.reset();
        // The old voice and block are dropped before anything can fail, so each early return below
        // leaves a state that process skips instead of one with stale arena pointers.
        voiceWet = nullptr;
        const auto* shared = static_cast<const State*>(owner->getSharedState());
        source = shared != nullptr && shared != this ? shared->currentEngine() : nullptr;
        if (source == nullptr || channels == 0)
            return;
        // Sized by the engine's channels, not the bus's: the voice reads and writes one block for
        // each engine channel, even where the element has fewer.
        auto* pointers = static_cast<float**>(arena->allocate(source->getChannels() * sizeof(float*)));
        auto* block = static_cast<float*>(arena->allocate(source->getChannels() * length * sizeof(float)));
        if (pointers == nullptr || block == nullptr)
            return;
        voice = ConvolutionVoice::create(*source, *arena);
        voiceWet = block;
        voiceRoom = static_cast<std::uint32_t>(length);
        // The channels lie one after another in a single block. With 2 channels and a length of
        // 256 it holds 512 floats, and channel 1 starts at float 256.
        for (std::uint32_t c = 0; c < source->getChannels(); ++c)
            pointers[c] = block + c * length;
        voicePointers = pointers;
        return;
    }
    {
        // process reads these buffers under the same lock, which it only tries to take, so it
        // skips its work while they are resized.
        ScopedCriticalSection tree(owner->getLock());
        // takeImpulse refuses to work while this list is empty, and clears it when there is no
        // usable impulse. Filling it with nulls lets the next take succeed; the nulls are then
        // replaced by the owner's pointers.
        impulsePointers.resize(channels, nullptr);
        wetBuffers.resize(channels);
        wetPointers.resize(channels);
        for (unsigned c = 0; c < channels; ++c)
        {
            if (wetBuffers[c].size() < length)
                wetBuffers[c].resize(length, 0.0f);
            // Fetched again after the resize, which may have moved the samples.
            wetPointers[c] = wetBuffers[c].data();
        }
    }
    // The tree lock is not held here (a container preparing the element may hold it: it is
    // always taken before the impulse lock). The engine is built fresh.
    std::lock_guard<std::mutex> impulse(owner->impulseLock);
    // Must precede the rebuild, which reads the impulse from the state's own fields and not from
    // the element's.
    takeImpulse();
    rebuildEngine();
}

// Clears the history of the voice's own copy, or of the published engine for a state without an
// arena. A voice that got no engine at prepare has nothing to clear.
void State::reset()
{
    if (voice != nullptr)
        voice->reset();
    else if (arena == nullptr)
        if (std::shared_ptr<ConvolutionEngine> current = engine.load())
            current->reset();
}

// Takes pointers, not samples: the element's impulseChannels must outlive them or be replaced
// together with another take. The callers hold the impulse lock, which keeps a rebuild from
// reading the fields halfway through. When the element has no channels, the fields stay as they
// are.
void State::takeImpulse()
{
    auto* owner = static_cast<Convolver*>(element);
    if (owner == nullptr || owner->impulseChannels.empty())
        return;
    // Rounds to the nearest whole rate: 44099.7 becomes 44100, and anything below 0.5 becomes 0,
    // which counts as no impulse.
    const auto rate = static_cast<std::int32_t>(std::floor(owner->impulseRate + 0.5));
    const std::size_t frames = owner->impulseChannels.front().size();
    if (rate != 0 && frames != 0 && !impulsePointers.empty())
    {
        impulsePresent = true;
        impulseFrames = static_cast<std::int32_t>(std::min<std::size_t>(frames, 0x7fffffff));
        impulseRate = rate;
        impulsePointers = owner->impulsePointers;
        // A mono impulse is entered twice, so the preparation sees two channels that share the
        // same samples.
        if (impulsePointers.size() == 1)
            impulsePointers.push_back(impulsePointers.front());
    }
    else
    {
        impulsePresent = false;
        impulseFrames = 0;
        impulseRate = 0;
        impulsePointers.clear();
    }
}

// Builds an engine from the taken impulse and publishes it. Runs under the impulse lock, on the
// rebuild thread or on that of a caller that prepares or loads. Audio may go on meanwhile, since
// the engine in use isn't altered but exchanged.
void State::rebuildEngine()
{
    auto* owner = static_cast<Convolver*>(element);
    // The tail reads as 0 from here until the new engine is in place, and stays 0 if one of the
    // checks below returns.
    preparedLength.store(0, std::memory_order_release);
    const unsigned channels = getBusChannelCount(0);
    if (owner == nullptr || !isPrepared() || !impulsePresent || impulseFrames == 0 || impulsePointers.empty() ||
        channels == 0)
        return;
    const bool normalise = owner->getNormalize();
    const bool matrix = owner->matrix;
    std::vector<std::vector<float>> prepared;
    prepareImpulseResponse(static_cast<std::uint32_t>(impulsePointers.size()), impulseRate, impulseFrames,
                           impulsePointers.data(), prepared, static_cast<std::uint32_t>(getSampleRate()), {}, 1.0f,
                           0.0f, 0.0f, 0.0f, 0.0f, false, normalise, false, matrix);
    if (prepared.empty() || prepared.front().empty())
        return;
    const auto length = static_cast<std::int32_t>(prepared.front().size());
    // One response per channel, or with matrix one per pair of input and output channels: 2
    // channels need 2 responses, or 4 with matrix.
    std::vector<const float*> responses(static_cast<std::size_t>(channels) * (matrix ? channels : 1u));
    // Repeats the prepared responses when there are fewer than needed: 2 of them for 4 places are
    // used as 0, 1, 0, 1.
    for (std::size_t k = 0; k < responses.size(); ++k)
        responses[k] = prepared[k % prepared.size()].data();

    std::shared_ptr<ConvolutionEngine> built;
    if (length < Convolver::longResponseFrames)
    {
        // Grows with the response: 2047 frames give 6, 2048 to 8191 give 7, and 8192 or more give
        // 8.
        const int head = length < 2048 ? 6 : (length < 8192 ? 7 : 8);
        built = ConvolutionEngine::create(channels, static_cast<std::uint32_t>(length), responses.data(), head, 16,
                                          true, matrix);
    }
    else
    {
        // Kept at 1 or more because the logarithm of 0 is minus infinity, which has no valid
        // conversion to int.
        const int block = std::max(getBlockSize(), 1);
        // The whole part of the block's base-2 logarithm, held between 11 and 12: a block of 512
        // gives 9 and so 11, 4096 gives 12, and 8192 gives 13 and so 12.
        const int segment = std::clamp(static_cast<int>(std::floor(std::log2(static_cast<double>(block)))), 11, 12);
        built = ConvolutionEngine::createNew(channels, static_cast<std::uint32_t>(length), responses.data(), 8, 15,
                                             segment, 0, true, false);
    }
    // The exchange hands back the old engine, which a process call may still be using, so it goes
    // to retire instead of being freed. The length is stored after the exchange and the tail
    // invalidated last, so whoever then asks for the tail gets the new value.
    owner->retire(engine.exchange(std::move(built)));
    preparedLength.store(length, std::memory_order_release);
    owner->invalidateTail();
}

// ----- element -----------------------------------------------------------------------------------------

unsigned Convolver::dryId()
{
    registerParameterTables();
    return dryParameterId;
}

unsigned Convolver::wetId()
{
    registerParameterTables();
    return wetParameterId;
}

unsigned Convolver::samplePathId()
{
    registerParameterTables();
    return pathParameterId;
}

unsigned Convolver::normalizeId()
{
    registerParameterTables();
    return normalizeParameterId;
}

// Plain functions for the parameter's getter and setter, which carry their object as an untyped
// pointer. The cast holds because the constructor passes a Convolver there.
struct ConvolverAccess
{
    static Convolver& of(void* c) { return *static_cast<Convolver*>(c); }
    static bool getNormalize(void* c, const ParameterOwner&) { return of(c).getNormalize(); }
    static void setNormalize(void* c, bool v) { of(c).setNormalize(v); }
};

Convolver::Convolver(const String& name) : BasicProcessingElement(String("Convolver"), name)
{
    // The states come first: the field bindings below and the rebuild job both work on them.
    setStates(new State(this), new State(this));
    using A = ConvolverAccess;
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::dry>(*this, dryId()),
        bindStateField<State, float, &State::wet>(*this, wetId()),
    };
    std::vector<ParameterInfo<bool>*> bools{new ParameterInfo<bool>(
        *this, normalizeId(), ParameterGetter<bool>(this, &A::getNormalize), ParameterSetter<bool>(this, &A::setNormalize))};
    std::vector<ParameterInfo<String>*> strings{samplePath.bind(*this, samplePathId())};
    registerParameters(String("Convolver"), &floats, &bools, nullptr, &strings);
    // toParameterId looks generic indices up in this list, so its order matters: wet stands before
    // dry.
    aliases = {wetId(), dryId()};
    rebuildThread = std::make_unique<ConvolverRebuildThread>(
        sharedStateRebuild<State, &State::rebuildEngine>(*this, impulseLock));
}

Convolver::~Convolver()
{
    emitDestroyed();
    // The rebuild job uses the shared state and the impulse vectors, so its thread goes while they
    // still exist and before the sample is let go.
    rebuildThread.reset();
    releaseHeldSample();
}

// Keeps replaced engines until no one else holds them, so their memory is freed here, by a
// rebuild, and not by a process call that drops its reference. A count of 1 means just this list,
// and it can't rise again, as the engine is no longer published. One still in use has a count of 2
// or more and waits for a later call. The impulse lock held by the callers guards the list.
void Convolver::retire(std::shared_ptr<ConvolutionEngine> replaced)
{
    std::erase_if(retired, [](const std::shared_ptr<ConvolutionEngine>& e) { return e.use_count() == 1; });
    if (replaced != nullptr)
        retired.push_back(std::move(replaced));
}

void Convolver::releaseHeldSample()
{
    SampleRef* held = nullptr;
    {
        ScopedCriticalSection tree(getLock());
        // process uses the sample with this lock held, so once the exchange is done no process
        // call still works on the old one. The disconnect and release can then happen outside the
        // lock.
        held = sample.exchange(nullptr);
    }
    if (held != nullptr)
    {
        held->sampleModified.disconnect(this, &Convolver::onSampleModified);
        releaseSample(held, sampleInMemory);
    }
}

String Convolver::getSamplePath() const
{
    return samplePath.get();
}

// Only leaves a flag, so it is cheap on any thread; setting the value it already has causes no
// rebuild. process or processSilent passes the request on.
void Convolver::setNormalize(bool value)
{
    if (normalise.exchange(value, std::memory_order_acq_rel) != value)
        rebuildPending.store(true, std::memory_order_release);
}

// A request has two stages, the flag until it is handed over and then the busy thread, so both are
// asked.
bool Convolver::isRebuildPending() const noexcept
{
    return rebuildPending.load(std::memory_order_acquire) || rebuildThread->isBusy();
}

std::uint32_t Convolver::rebuildCount() const noexcept
{
    return rebuildThread->jobCount();
}

// Stores and announces the path before loading. If the load fails, the new path remains while the
// sample and engine from before stay in use.
void Convolver::setSamplePath(const String& path)
{
    samplePath.set(Path(path));
    notifyParameterChanged(samplePathId(), true);
    if (path.isEmpty())
        return;

    SampleRef* next = nullptr;
    try
    {
        next = acquireSample(Path(path), sampleInMemory);
    }
    catch (const std::exception&)
    {
        next = nullptr;
    }
    // A reference that was acquired but has no samples in memory is still given back, to balance
    // the acquire.
    if (next == nullptr || !next->isLoaded() || next->getMemorySample() == nullptr)
    {
        if (next != nullptr)
            releaseSample(next, sampleInMemory);
        reportError(new Error(String(""), String("Unable to load the convolution reverb data from'%1'").arg(path),
                              String("Sample Not Found")));
        return;
    }
    // The tree lock first and alone, then the impulse lock (which waits for a rebuild that is
    // running): a container preparing the element holds the tree lock when it takes the other.
    SampleRef* old = nullptr;
    {
        ScopedCriticalSection tree(getLock());
        old = sample.exchange(next);
    }
    // If the acquire returned the reference already held, its connection stays as it is. The
    // release at the end still applies, as there have then been two acquires for one holder.
    if (old != next)
    {
        if (old != nullptr)
            old->sampleModified.disconnect(this, &Convolver::onSampleModified);
        next->sampleModified.connect(this, &Convolver::onSampleModified);
    }
    {
        std::lock_guard<std::mutex> impulse(impulseLock);
        // Cleared before the load, so that no pair layout from the previous sample remains if the
        // copy fails; a successful copy sets it from the new sample.
        matrix = false;
        loadImpulseFromSample();
        if (auto* s = static_cast<State*>(getSharedState()))
            s->rebuildEngine();
    }
    // Called after both locks are released, since it goes up into the parent elements.
    voiceMemoryChanged();
    if (old != nullptr)
        releaseSample(old, sampleInMemory);
}

// Replaces the element's copy of the impulse, with the impulse lock held by the caller. If the
// copy fails, the previous impulse stays.
void Convolver::loadImpulseFromSample()
{
    // New vectors: the state's pointers into the old ones stay valid until it takes these.
    ImpulseChannels loaded;
    if (!copyImpulseChannels(sample.load(), loaded))
        return;
    matrix = loaded.stereoPairs;
    impulseRate = loaded.sampleRate;
    // The swaps leave the old channels in the local variable, which frees them on return. By then
    // a prepared state has taken the new pointers; an unprepared one takes them in its own
    // prepare.
    impulseChannels.swap(loaded.channels);
    impulsePointers.swap(loaded.pointers);
    auto* s = static_cast<State*>(getSharedState());
    if (s != nullptr && isPrepared())
        s->takeImpulse();
}

void Convolver::onSampleModified(SampleRef* reference, Sample::SampleModification)
{
    {
        std::lock_guard<std::mutex> impulse(impulseLock);
        // A signal from a sample that setSamplePath has just replaced can still arrive. Testing
        // under the lock keeps it from loading the impulse a second time.
        if (reference != sample.load())
            return;
        loadImpulseFromSample();
        if (auto* s = static_cast<State*>(getSharedState()))
            s->rebuildEngine();
    }
    voiceMemoryChanged();
}

// Tells the nearest Keygroup above this element and stops there; without one among the ancestors
// nothing happens.
void Convolver::voiceMemoryChanged()
{
    // The voices' copies of a longer response need more of their arenas.
    for (Element* e = getParent(); e != nullptr; e = e->getParent())
        if (auto* keygroup = dynamic_cast<Keygroup*>(e))
        {
            keygroup->voiceTreeChangedBelow();
            return;
        }
}

// Writes the sample as a WAV file, whatever extension was asked for. Holds a reference of its own
// during the write, so a change of the element's sample meanwhile doesn't take it away.
bool Convolver::saveSampleTo(const Path& path)
{
    const Path own = Path(getSamplePath());
    if (own.isEmpty() || path.isEmpty())
        return false;
    SampleRef* extra = nullptr;
    try
    {
        extra = acquireSample(own, sampleInMemory);
    }
    catch (const std::exception&)
    {
        extra = nullptr;
    }
    if (extra == nullptr)
        return false;
    bool ok = false;
    if (MemorySample* memory = extra->getMemorySample(); memory != nullptr && extra->isLoaded())
    {
        // A known sample extension is replaced, any other text is kept: "hall.aiff" becomes
        // "hall.wav", and "hall.v2" becomes "hall.v2.wav". Callers that then move the element to
        // the new file repeat this rule to get its name.
        const Path target = hasSampleExtension(path) ? Path(path.removeExtension() + String(".wav"))
                                                     : Path(path + String(".wav"));
        std::unique_ptr<OutputStream> stream(target.createOutputStream(false));
        if (stream != nullptr)
        {
            // Declared after the stream and so destroyed before it, as the writer works on the
            // stream's pointer.
            std::unique_ptr<SampleWriter> writer(SampleWriter::create(stream.get(), 0, sampleFileWav));
            if (writer != nullptr)
            {
                ok = writer->writeSample(*memory);
                // close stands first in the expression so that it also runs after a failed write;
                // success needs both.
                ok = writer->close() && ok;
            }
        }
    }
    releaseSample(extra, sampleInMemory);
    return ok;
}

// ----- XML ---------------------------------------------------------------------------------------------

bool Convolver::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    // The base reads the stored path into the parameter; loading the sample is left to the code
    // below. A relative path is resolved against the document first. A sample that can't be loaded
    // is reported by setSamplePath and doesn't change the result.
    const bool result = BasicProcessingElement::readXml(node, context, version);
    const Path stored(getSamplePath());
    if (stored.isEmpty() || stored.isAbsolute())
        setSamplePath(stored);
    else
        setSamplePath(Element::resolveReferencedPath(stored, context));
    return result;
}

void Convolver::saveTemporarySample(SamplePrompt& prompt)
{
    const Path path(getSamplePath());
    SampleRef* held = sample.load();
    if (held == nullptr || !held->isLoaded())
        return;
    const Path target = askTemporarySampleTarget(
        prompt, path, [&path](const Path& folder) { return canWriteIn(folder, path.fileName()); });
    if (target.isEmpty())
        return;
    if (!saveSampleTo(target))
    {
        reportError(
            new Error(String(""), String("Couldn't save the file '%1'").arg(target), String("Resource Writing")));
        return;
    }
    // Names the file saveSampleTo actually wrote, so the element moves from the temporary sample
    // to the saved one.
    setSamplePath(hasSampleExtension(target) ? Path(target.removeExtension() + String(".wav"))
                                             : Path(target + String(".wav")));
}

// Copies the sample next to a document being saved, or saves it at its own path when there is no
// target folder. If it went into the folder, the element's path follows it.
void Convolver::copyReferencedSample(XmlSaveContext& context, const Path& path)
{
    Volume* volume = Path(path.toHostPath()).volume();
    // A volume keeps its files in place when the save tests the volumes' last capability byte.
    const bool keepInPlace = volume != nullptr && context.copyTest && volume->capabilityB != 0;
    SampleRef* held = sample.load();
    const bool edited = held != nullptr && SampleEditor::instance().isModified(held);
    // An unknown volume always means a copy, since keepInPlace needs one. On a host drive the file
    // is copied unless it is kept in place; on other volumes just an edited sample is. Keeping in
    // place wins over edits.
    const bool copy = volume == nullptr || (volume->kind == VolumeKind::HostDrive && !keepInPlace) ||
                      (edited && !keepInPlace);
    if (!copy)
        return;
    if (context.targetFolder.isEmpty())
    {
        if (!saveSampleTo(path))
            reportError(
                new Error(String(""), String("Couldn't save the file '%1'").arg(path), String("Resource Writing")));
        return;
    }
    const Path target = context.targetFolder.child(path.fileName());
    if (target == path && !edited)
        return; // already where the document goes
    if (saveSampleTo(target))
        setSamplePath(hasSampleExtension(target) ? Path(target.removeExtension() + String(".wav"))
                                                 : Path(target + String(".wav")));
    else
        reportError(
            new Error(String(""), String("Couldn't save the file '%1'").arg(target), String("Resource Writing")));
}

void Convolver::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    BasicProcessingElement::writeXml(parent, context);
    // The base has just appended this element's node, so it is the parent's last child. Fetch it
    // before anything else is added there.
    tinyxml2::XMLElement* node = parent.LastChildElement();
    Path path(getSamplePath());

    if (context.processReferencedFiles)
    {
        if (!path.isEmpty())
            copyReferencedSample(context, path);
    }
    else if (SampleRef* held = sample.load(); held != nullptr && context.prompt != nullptr)
    {
        // Only a save that brings a prompt may ask; a host's state save brings none.
        String saved;
        if (askToSaveEdits(*context.prompt, held, saved))
        {
            if (!saved.isEmpty())
                setSamplePath(saved);
        }
        else if (isInFolder(path, Path::tempFolder()))
            saveTemporarySample(*context.prompt);
    }

    // Read again because the steps above may have moved the sample. The attribute the base wrote
    // is then overwritten with the final path.
    const Path stored = Element::noteReferencedPath(Path(getSamplePath()), context);
    if (node == nullptr)
        return;
    node->SetAttribute("SamplePath", stored.c_str());
}

unsigned Convolver::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

void Convolver::writeAttributes(tinyxml2::XMLElement& node, int& version)
{
    BasicProcessingElement::writeAttributes(node, version);
    // Set after the base call, so this class's version is the one that stands.
    version = 1;
}

// ----- render ------------------------------------------------------------------------------------------

void Convolver::prepare()
{
    BasicProcessingElement::prepare();
    // State::prepare rebuilds with the current normalise value, so a request from before is out of
    // date.
    rebuildPending.store(false, std::memory_order_release);
}

// The length in frames of the shared state's prepared response, or 0 while there is none.
std::int32_t Convolver::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    return s != nullptr ? s->preparedLength.load(std::memory_order_acquire) : 0;
}

bool Convolver::handOverRebuild()
{
    if (!rebuildPending.load(std::memory_order_acquire))
        return false;
    // Cleared before the request: a normalise change that comes in afterwards sets the flag again
    // and gets its own rebuild.
    rebuildPending.store(false, std::memory_order_release);
    rebuildThread->request();
    return true;
}

// Adds the reverb in place. Wherever it returns early, the channels keep their input unscaled. The
// shared path takes its locks by trying, so audio doesn't wait for a load or an edit.
void Convolver::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    if (channels == nullptr || frames == 0)
        return;
    State& own = static_cast<State&>(state);
    if (own.arena != nullptr)
    {
        // A voice: its own copy, whatever the element rebuilds meanwhile.
        if (own.voice == nullptr || own.voiceWet == nullptr)
            return;
        const std::size_t lanes = own.voice->getChannels();
        // Engine channels beyond the element's own get silence as input and their output is
        // dropped, as there is no channel to mix it into.
        const std::size_t live = std::min<std::size_t>(lanes, getChannelCount());
        for (unsigned done = 0; done < frames;)
        {
            // Splits the call by the room of the wet block: 600 frames with a room of 256 run as
            // 256, 256 and 88.
            const unsigned n = std::min(frames - done, own.voiceRoom);
            for (std::size_t c = 0; c < lanes; ++c)
            {
                if (c < live)
                    std::memcpy(own.voicePointers[c], channels[c] + done, n * sizeof(float));
                else
                    std::memset(own.voicePointers[c], 0, n * sizeof(float));
            }
            // Works in place on the copy, which leaves the channels with the untouched input the
            // dry part below needs.
            own.voice->process(own.voicePointers, own.voicePointers, n);
            for (std::size_t c = 0; c < live; ++c)
            {
                float* io = channels[c] + done;
                const float* w = own.voicePointers[c];
                for (unsigned i = 0; i < n; ++i)
                    io[i] = io[i] * own.dry + w[i] * own.wet;
            }
            done += n;
        }
        return;
    }
    if (rebuildThread->isBusy())
        return;
    ScopedTryLock tree(getLock());
    if (!tree.isEntered())
        return;
    // Loaded with the tree lock held. setSamplePath exchanges the sample under that lock, so this
    // one can't be replaced and released before the call ends.
    SampleRef* held = sample.load();
    if (held == nullptr)
        return;
    ScopedSampleRead read(held->sampleLock);
    if (!read.isEntered())
        return;
    // The old engine isn't used once a change is pending: this block passes through, as do those
    // that find the thread busy.
    if (rebuildPending.load(std::memory_order_acquire))
    {
        // Only the shared state is rebuilt in the background; a render clone keeps its engine.
        if (&state == getSharedState())
            handOverRebuild();
        return;
    }
    State& s = own;
    // This reference keeps the engine alive to the end of the call, even if a rebuild publishes
    // another one meanwhile.
    const std::shared_ptr<ConvolutionEngine> engine = s.engine.load();
    if (engine == nullptr || s.wetBuffers.empty())
        return;
    const std::size_t lanes = std::min<std::size_t>(engine->getChannels(), s.wetPointers.size());
    const std::size_t live = std::min<std::size_t>(lanes, getChannelCount());
    const std::size_t room = s.wetBuffers.front().size();
    // Read once, so the whole call uses the same gains. With dry 0.25 and wet 0.5, an input of 0.8
    // and a reverb sample of 0.4 give 0.2 + 0.2 = 0.4.
    const float dry = s.dry;
    const float wet = s.wet;
    for (unsigned done = 0; done < frames;)
    {
        const unsigned n = static_cast<unsigned>(std::min<std::size_t>(frames - done, room));
        for (std::size_t c = 0; c < lanes; ++c)
        {
            if (c < live)
                std::memcpy(s.wetPointers[c], channels[c] + done, n * sizeof(float));
            else
                std::memset(s.wetPointers[c], 0, n * sizeof(float));
        }
        engine->process(s.wetPointers.data(), s.wetPointers.data(), n);
        for (std::size_t c = 0; c < live; ++c)
        {
            float* io = channels[c] + done;
            const float* w = s.wetPointers[c];
            for (unsigned i = 0; i < n; ++i)
                io[i] = io[i] * dry + w[i] * wet;
        }
        done += n;
    }
}

// Passes a pending rebuild on while there is no input; otherwise a normalise change made during
// silence would wait for the next sound. It has the same conditions as process: the shared state,
// the tree lock, a sample, and its read lock. If one is missing, the flag stays for a later call.
void Convolver::processSilent(RenderContext&, ProcessingElementState& state, unsigned)
{
    if (!rebuildPending.load(std::memory_order_acquire) || &state != getSharedState())
        return;
    ScopedTryLock tree(getLock());
    SampleRef* held = sample.load();
    if (!tree.isEntered() || held == nullptr)
        return;
    ScopedSampleRead read(held->sampleLock);
    if (read.isEntered())
        handOverRebuild();
}

} // namespace zeq
