/*
 * Keeps an oscillator's sample path and sample reference together, and carries both through
 * saving, loading and purging. The path is text that can be stored without loading anything; the
 * reference is an atomic pointer which subclasses fill through acquireSampleFor and
 * installSampleRef. Reading XML resolves the path, searches for a replacement file and then calls
 * the subclass's loadSample, unless the oscillator is purged. Writing XML may first save the
 * sample elsewhere and reload it, so that the stored path names the new file. The sample lock
 * guards the path text and the swap of the reference, while getSampleRef reads the pointer without
 * it.
 */
#include "engine/synth/SampleBasedOscillator.h"

#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/samples/MultiFileSampleWriter.h"
#include "engine/samples/SampleEditor.h"
#include "engine/samples/SamplePool.h"
#include "engine/samples/SamplePrompt.h"
#include "engine/samples/SampleWriter.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/VoiceContext.h"
#include "utils/errors/Error.h"
#include "utils/files/Path.h"
#include "utils/files/ReplacingFile.h"
#include "utils/render/RenderContext.h"
#include "utils/startup/LoadSteps.h"

#include <tinyxml2.h>

#include <exception>
#include <memory>
#include <vector>

namespace zeq
{

namespace
{

constinit unsigned samplePathParameter = 0;

void registerSampleBasedTable()
{
    ParameterDescription<String> path(String("SamplePath"), sharedTexts().unset,
                                      false, true);
    // Saved with the element, but neither modulated nor computed: the two flags are masked out in
    // case the description sets them by default.
    path.flags = static_cast<uint8_t>((path.flags | ElementLevel | Saved) & ~(Modulable | Computed));
    samplePathParameter = ParameterRegistry::instance().registerString(path);
}

bool fileExists(const Path& path)
{
    return !path.isEmpty() && path.info().isFile;
}

// "No file" has two spellings: an empty text, and the shared unset text that the constructor puts
// in.
bool namesNoFile(const String& path)
{
    return path.isEmpty() || path == sharedTexts().unset;
}

// Expects the extension with its dot and in any case, so ".WAV" passes and "wav" does not.
bool isAudioExtension(const String& extension)
{
    const String e = extension.toLowerCase();
    for (const char* known : {".wav", ".wave", ".aiff", ".aif", ".snd", ".sd2"})
        if (e == known)
            return true;
    return false;
}

// Extensions other than the two AIFF ones fall to WAV, so a ".snd" or ".sd2" target holds WAV
// data.
std::int32_t formatFor(const String& extension)
{
    const String e = extension.toLowerCase();
    return e == ".aiff" || e == ".aif" ? sampleFileAiff : sampleFileWav;
}

bool writeWhole(const MemorySample& sample, const Path& target)
{
    ReplacingFile file(target);
    std::unique_ptr<SampleWriter> writer(
        SampleWriter::create(file.stream(), 0, formatFor(target.extension())));
    if (writer == nullptr)
        return false;
    bool ok = writer->writeSample(sample);
    // close() stands before "&& ok" so that it runs even after a failed write, and its own failure
    // counts too.
    ok = writer->close() && ok;
    // The writer works on the file's stream, so it goes before the commit. Returning without the
    // commit leaves the old file in place.
    writer.reset();
    return ok && file.commit();
}

bool isInFolder(const Path& path, const Path& folder)
{
    if (folder.isEmpty())
        return false;
    // Compares text only. The closing slash keeps siblings apart: "/tmp/ab/x.wav" is not in
    // "/tmp/a", because the prefix tested is "/tmp/a/".
    String prefix = folder;
    if (!prefix.endsWith(String("/")))
        prefix = prefix + String("/");
    return path.startsWith(prefix);
}

} // namespace

ZEQ_PARAMETER_TABLE(SampleBasedOscillator, &registerSampleBasedTable);

unsigned SampleBasedOscillator::samplePathId()
{
    // The id is 0 until the tables are registered, so registration is made sure of before it is
    // read.
    registerParameterTables();
    return samplePathParameter;
}

struct SampleBasedOscillatorAccess
{
    // The pointer must have been a SampleBasedOscillator* before it became void*, as in the
    // constructor. The class has two bases, so a pointer to one of them could hold another address
    // and the cast would not correct it.
    static SampleBasedOscillator& of(void* c) { return *static_cast<SampleBasedOscillator*>(c); }
    static void getPath(void* c, String& out, const ParameterOwner&) { out = of(c).getSamplePath(); }
    static void setPath(void* c, const String& v) { of(c).setSamplePath(v); }
};

SampleBasedOscillator::SampleBasedOscillator(const String& typeName, OscillatorState* prototype,
                                             OscillatorState* shared)
    : Oscillator(typeName, String(""), prototype, shared), samplePath(sharedTexts().unset)
{
    using A = SampleBasedOscillatorAccess;
    std::vector<ParameterInfo<String>*> strings{
        new ParameterInfo<String>(*this, samplePathId(), ParameterGetter<String>(this, &A::getPath),
                                  ParameterSetter<String>(this, &A::setPath))};
    registerParameters(String("SampleBasedOscillator"), nullptr, nullptr, nullptr, &strings);
}

SampleBasedOscillator::~SampleBasedOscillator()
{
    // Runs while the members of this class still exist. The subclass part is already gone, so
    // unloadSample can't be called from here and a held reference has to be given back earlier.
    emitDestroyed();
}

// ----- the sample --------------------------------------------------------------------------------------

void SampleBasedOscillator::setSamplePath(const String& path)
{
    ScopedCriticalSection guard(sampleLock);
    samplePath = path;
}

String SampleBasedOscillator::getSamplePath() const
{
    // The copy is made under the lock, so a setSamplePath on another thread can't change the text
    // halfway through.
    ScopedCriticalSection guard(sampleLock);
    return samplePath;
}

// An exception, a null reference and a reference that is not loaded all end in the same reported
// error and a null result. Only the exception adds details to it.
SampleRef* SampleBasedOscillator::acquireSampleFor(const Path& path, SampleAccessMode mode)
{
    SampleRef* reference = nullptr;
    String reason;
    try
    {
        reference = acquireSample(path, mode);
    }
    catch (const std::exception& e)
    {
        reason = String(e.what());
        reference = nullptr;
    }
    if (reference != nullptr && reference->isLoaded())
        return reference;
    // A reference that did not load still counts as one use, so it is given back in the mode it
    // was acquired with.
    if (reference != nullptr)
        releaseSample(reference, mode);
    auto* error =
        new Error(String(""), String("Couldn't load the file '%1'").arg(path), String("Sample Not Found"));
    if (!reason.isEmpty())
        error->setDetails(reason);
    reportError(error);
    return nullptr;
}

// The old reference is handed back without being released; the caller has to see to that.
SampleRef* SampleBasedOscillator::installSampleRef(SampleRef* reference, bool notify)
{
    SampleRef* old = nullptr;
    {
        ScopedCriticalSection guard(sampleLock);
        old = sampleRef.exchange(reference, std::memory_order_acq_rel);
    }
    // Emitted after the lock is let go, so handlers don't run inside it. They receive the new
    // reference, which may be null.
    if (notify)
        sampleChanged.emit(this, reference);
    return old;
}

bool SampleBasedOscillator::isReady()
{
    SampleRef* reference = getSampleRef();
    return reference != nullptr && reference->isLoaded();
}

unsigned SampleBasedOscillator::getNumChannels()
{
    ScopedCriticalSection guard(sampleLock);
    SampleRef* reference = getSampleRef();
    // Without a loaded sample, or with a channel count of 0 in its info, the answer is 1, so
    // callers can rely on at least one channel.
    if (reference == nullptr || !reference->isLoaded())
        return 1;
    const std::uint32_t channels = reference->getInfo().channels;
    return channels == 0 ? 1u : channels;
}

float SampleBasedOscillator::getMemoryUsageMb() const
{
    ScopedCriticalSection guard(sampleLock);
    const SampleRef* reference = sampleRef.load(std::memory_order_acquire);
    return Oscillator::getMemoryUsageMb() + (reference != nullptr ? reference->getMemoryUsageMb() : 0.0f);
}

bool SampleBasedOscillator::setPurged(bool flag)
{
    if (flag == purged)
        return false;
    // Set before the sample is loaded or unloaded, so a subclass that asks isPurged there sees the
    // new state. The path stays stored, which is how lifting the purge finds the same file again.
    purged = flag;
    if (purged)
        unloadSample(false);
    else
        loadSample(getSamplePath());
    return true;
}

bool SampleBasedOscillator::isPurged()
{
    return purged;
}

void SampleBasedOscillator::startVoice(RenderContext& context, const EngineEvent& event)
{
    Oscillator::startVoice(context, event);
    // Without a voice context the id of the voice monitored before stays.
    if (VoiceContext* voice = context.getVoiceContext())
        monitoredVoice.store(voice->getId(), std::memory_order_relaxed);
}

// ----- saving the sample -------------------------------------------------------------------------------

bool SampleBasedOscillator::saveSample(const String& path)
{
    // Held until the last file is written, so installSampleRef can't swap the reference meanwhile.
    // Other threads asking for the path or the channel count wait as long.
    ScopedCriticalSection guard(sampleLock);
    SampleRef* reference = getSampleRef();
    MemorySample* sample = reference != nullptr ? reference->getMemorySample() : nullptr;
    if (sample == nullptr || path.isEmpty())
        return false;
    Path target(path);
    // The extension is added, not exchanged: "Kick.flac" is written as "Kick.flac.wav".
    if (!isAudioExtension(target.extension()))
        target = Path(target + String(".wav"));
    // The slice blob and the time-stretch block a sample read from its file carries stay in its
    // info, which the writers store with it.
    if (sample->info.formatCode != sampleFormatMultiFile)
        return writeWhole(*sample, target);
    // One entry per channel: a two-channel sample saved to "Drum.aif" goes to "Drum_1.aif" and
    // "Drum_2.aif", both as AIFF.
    const String stem = target.removeExtension();
    const String extension = target.extension();
    std::vector<MultiFileSampleWriter::Entry> entries;
    for (std::uint32_t c = 0; c < sample->info.channels; ++c)
        entries.push_back(
            {Path(String("%1_%2").arg(stem).arg(static_cast<int>(c + 1)) + extension), formatFor(extension)});
    MultiFileSampleWriter writer(entries);
    bool ok = writer.writeSample(*sample);
    return writer.close() && ok;
}

void SampleBasedOscillator::saveSampleFirst()
{
    SampleRef* reference = getSampleRef();
    if (reference == nullptr || !reference->isLoaded())
        return;
    SampleEditor& editor = SampleEditor::instance();
    // Edits come first, and this branch returns whatever the answer was, so an edited sample in
    // the temporary folder leads to one question, not two.
    if (editor.isModified(reference))
    {
        String saved;
        if (editor.askSaveModified(reference, saved) && !saved.isEmpty())
            loadSample(saved);
        return;
    }
    // Samples outside the temporary folder have a lasting place and need no question.
    const Path path(getSamplePath());
    if (!isInFolder(path, Path::tempFolder()))
        return;
    SamplePrompt& prompt = SamplePrompt::current();
    const Path target = askTemporarySampleTarget(prompt, path,
                                                 [](const Path& folder)
                                                 {
                                                     const PathInfo info = folder.info();
                                                     return info.isFolder && info.isWritable;
                                                 });
    if (target.isEmpty())
        return;
    if (!saveSample(target))
    {
        reportError(new Error(String(""), String("Couldn't save the file '%1'").arg(target),
                              String("Resource Writing")));
        return;
    }
    // saveSample tells only whether it succeeded, so its rule for appending ".wav" is repeated
    // here to load the name that was written.
    loadSample(isAudioExtension(target.extension()) ? String(target) : String(target + String(".wav")));
}

// ----- XML ---------------------------------------------------------------------------------------------

Path SampleBasedOscillator::findSampleFile(const Path& path)
{
    if (fileExists(path))
        return path;
    // A volume saved as "VV_Name" may be mounted as "Name".
    const String volume = path.volumeName();
    // Tried only while the named volume is not mounted. For "$VV_Strings/a.wav" the volume is
    // "VV_Strings" and the rest "/a.wav", which gives "$Strings/a.wav".
    if (path.startsWith(String("$")) && volume.startsWith(String("VV_"), true) && path.volume() == nullptr)
    {
        const String rest = String(path.c_str() + 1 + volume.length());
        const Path other(String("$") + volume.mid(3) + rest);
        if (fileExists(other))
            return other;
    }
    // The extension is replaced here: a missing "Kick.wav" leads to "Kick.aif", "Kick.aif.aif" and
    // "Kick.flac", and the first that exists wins.
    const Path stem = path.removeExtension();
    for (const char* extension : {".wav", ".aif", ".aif.aif", ".flac"})
    {
        const Path candidate(stem + String(extension));
        if (fileExists(candidate))
            return candidate;
    }
    // Nothing was found, so the path asked for is kept and a later error names it.
    return path;
}

void SampleBasedOscillator::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    // Has to precede the writing of the node, since saving and reloading may change the path
    // stored below.
    if (context.processReferencedFiles)
        saveSampleFirst();
    Oscillator::writeXml(parent, context);
    // The base class appends this element's node to the parent, so it is the last child at this
    // point.
    tinyxml2::XMLElement* node = parent.LastChildElement();
    if (node == nullptr)
        return;
    const String path = getSamplePath();
    // Puts the path in its stored form, replacing any "SamplePath" the node already has. A path
    // that names no file is left alone.
    if (!namesNoFile(path))
        node->SetAttribute("SamplePath", Element::storeReferencedPath(Path(path), context).c_str());
    node->SetAttribute("SamplePurged", formatXmlInt(purged ? 1 : 0).c_str());
}

bool SampleBasedOscillator::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    const bool ok = Oscillator::readXml(node, context, version);
    if (context.hasStreaming)
        standaloneStreaming = context.streaming;
    // Assigned directly, because setPurged would load or unload at once, before the path is
    // resolved. A missing attribute means not purged.
    purged = parseXmlInt(node.Attribute("SamplePurged")).value_or(0) != 0;
    const String path = getSamplePath();
    if (namesNoFile(path))
        return ok;
    Path resolved = Element::resolveReferencedPath(Path(path), context);
    // A purged oscillator skips the search on disk and keeps the resolved path as it is.
    if (!purged)
        resolved = findSampleFile(resolved);
    // Stored before loading, so the path survives a load that fails.
    setSamplePath(resolved);
    if (purged)
        return ok;
    try
    {
        // A failed load is reported but does not change the result, which stays that of the base
        // class.
        loadSample(resolved);
    }
    catch (const std::exception&)
    {
        reportError(new Error(String(""), String("Couldn't load the file '%1'").arg(resolved),
                              String("Sample Not Found")));
    }
    return ok;
}

bool SampleBasedOscillator::readAttributes(tinyxml2::XMLElement& node, int version)
{
    const bool ok = Oscillator::readAttributes(node, version);
    if (version != -1)
        return ok;
    const char* pathText = node.Attribute("SamplePath");
    const char* nameText = node.Attribute("SampleName");
    if (pathText == nullptr && nameText == nullptr)
        return ok;
    Path path(pathText != nullptr ? String(pathText) : String(""));
    // In this version the name is joined to the path: "Drums" and "Kick.wav" give
    // "Drums/Kick.wav". Either one alone is taken as the whole path.
    if (nameText != nullptr)
        path = path.isEmpty() ? Path(String(nameText)) : path.child(Path(String(nameText)));
    // A leading slash that leads to nothing is dropped, which makes the path relative:
    // "/Drums/Kick.wav" becomes "Drums/Kick.wav".
    if (path.startsWith(String("/")) && !path.info().exists)
        path = Path(String(path.c_str() + 1));
    setSamplePath(path);
    return ok;
}

void SampleBasedOscillator::stopOwnVoices()
{
    if (Keygroup* keygroup = getKeygroup())
        keygroup->stopVoices();
}

void SampleBasedOscillator::connectModifications(SampleRef* reference)
{
    if (reference == nullptr || connected == reference)
        return;
    // Letting go of the old reference first keeps a single connection. It is dereferenced here, so
    // it must still be alive.
    disconnectModifications(connected);
    reference->sampleModified.connect(this, &SampleBasedOscillator::onSampleModified);
    connected = reference;
}

void SampleBasedOscillator::disconnectModifications(SampleRef* reference)
{
    // A call for a reference that has since been replaced does nothing, so it can't cut the
    // current connection.
    if (reference == nullptr || connected != reference)
        return;
    reference->sampleModified.disconnect(this, &SampleBasedOscillator::onSampleModified);
    connected = nullptr;
}

// Does nothing by default. The connection is made to the virtual method, so a subclass's override
// receives the edits.
void SampleBasedOscillator::onSampleModified(SampleRef*, Sample::SampleModification) {}

} // namespace zeq
