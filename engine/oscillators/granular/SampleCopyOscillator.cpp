/*
 * Keeps a float copy of a whole sample in step with the sample reference held by the base class.
 * Loading and editing both go through fillCopy, which sizes the buffer and publishes the channel
 * count, while unloading goes through clearCopy. Each path that swaps the reference or refills the
 * copy takes the voice lock, then the sample lock, then stops the player's own voices, so the
 * buffer can move with no voice reading it. The XML methods wrap the base's reading and writing to
 * carry the playback options along.
 */
#include "engine/oscillators/granular/SampleCopyOscillator.h"

#include "engine/elements/ElementXml.h"
#include "engine/samples/MemorySample.h"
#include "engine/samples/SamplePool.h"
#include "engine/synth/Keygroup.h"
#include "utils/errors/Error.h"
#include "utils/files/Path.h"
#include "utils/platform/CriticalSection.h"

#include <tinyxml2.h>

namespace zeq
{

// Callers hold both locks and have stopped the voices, because the resize may move the buffer. A
// reference without a memory sample leaves an empty copy.
void SampleCopyOscillator::fillCopy(SampleRef& reference)
{
    MemorySample* memory = reference.getMemorySample();
    if (memory == nullptr)
    {
        clearCopy();
        return;
    }
    const std::uint32_t frames = memory->info.frames;
    const std::uint32_t channels = memory->info.channels;
    // Widened before multiplying so that a long sample can't wrap in 32 bits; 1000 stereo frames
    // take 2000 floats.
    sampleCopy.resize(static_cast<std::size_t>(frames) * channels);
    if (!sampleCopy.empty())
        memory->getFrames(0, sampleCopy.data(), frames);
    copyFrames = static_cast<int>(frames);
    copyChannels = static_cast<int>(channels);
    // Stays at 1 for a sample that reports 0 channels, whereas copyChannels keeps the 0.
    renderChannels.store(std::max(1, copyChannels), std::memory_order_release);
    sourceRate = memory->info.sampleRate > 0.0f ? memory->info.sampleRate : 44100.0f;
}

void SampleCopyOscillator::loadSample(const String& path)
{
    // Compared before setSamplePath replaces the old path. Reloading the same path sends no
    // parameter change.
    const bool same = path == getSamplePath();
    unloadSample(false);
    setSamplePath(path);
    if (!same)
        notifyParameterChanged(samplePathId(), true);
    if (path.isEmpty() || isPurged())
        return;
    // Acquired before the locks are taken, so playing voices aren't held up meanwhile. A reference
    // that isn't loaded is still installed, but it doesn't fill the copy.
    SampleRef* reference = acquireSampleFor(Path(path), sampleInMemory);
    {
        // No voice may read the copy while it is replaced. The voice lock comes first, as
        // everywhere in the engine.
        ScopedCriticalSection voices(getVoiceLock());
        ScopedCriticalSection guard(getSampleLock());
        {
            stopOwnVoices();
            installSampleRef(reference, false);
            if (reference != nullptr && reference->isLoaded())
            {
                fillCopy(*reference);
                if (followsSample)
                    if (MemorySample* memory = reference->getMemorySample())
                        playbackOptions = memory->info.playback;
                connectModifications(reference);
            }
            else if (reference != nullptr)
                reportError(new Error(String(""), String("Couldn't load the file '%1'").arg(path),
                                      String("Sample Not Found")));
        }
        // Emitted with both locks still held, unlike in unloadSample, and the reference may be
        // null.
        sampleChanged.emit(this, reference);
    }
    refreshOwnBus();
    // The voices' states made ahead are sized for the sample's channels: made again for it.
    if (Keygroup* keygroup = getKeygroup())
        keygroup->voiceTreeChangedBelow();
}

void SampleCopyOscillator::unloadSample(bool notify)
{
    {
        ScopedCriticalSection voices(getVoiceLock());
        ScopedCriticalSection guard(getSampleLock());
        if (getSampleRef() == nullptr)
            return;
        stopOwnVoices();
        // The previous reference comes back from the swap. Its modification signal is cut before
        // the release, so no edit can arrive through a reference this player has given up.
        SampleRef* old = installSampleRef(nullptr, false);
        if (old != nullptr)
        {
            disconnectModifications(old);
            releaseSample(old, sampleInMemory);
        }
        clearCopy();
    }
    if (notify)
    {
        sampleChanged.emit(this, nullptr);
        if (Keygroup* keygroup = getKeygroup())
            keygroup->voiceTreeChangedBelow();
    }
}

void SampleCopyOscillator::clearCopy()
{
    // Keeps its memory for the next sample.
    sampleCopy.clear();
    copyFrames = copyChannels = 0;
    renderChannels.store(1, std::memory_order_release);
}

void SampleCopyOscillator::releaseSampleCopy()
{
    ScopedCriticalSection voices(getVoiceLock());
    ScopedCriticalSection guard(getSampleLock());
    stopOwnVoices();
    SampleRef* old = installSampleRef(nullptr, false);
    if (old != nullptr)
    {
        disconnectModifications(old);
        releaseSample(old, sampleInMemory);
    }
    sampleCopy.clear();
}

void SampleCopyOscillator::onSampleModified(SampleRef* reference, Sample::SampleModification modification)
{
    if (reference == nullptr)
        return;
    ScopedCriticalSection voices(getVoiceLock());
    ScopedCriticalSection guard(getSampleLock());
    stopOwnVoices();
    // An edit that changes the length moves the positions stored in the options; one that keeps
    // the length leaves them alone.
    if (modification.resized)
        playbackOptions.shiftPositions(modification.position, modification.count, modification.inserted,
                                       modification.newLength);
    fillCopy(*reference);
}

void SampleCopyOscillator::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    // The options go into the element the base has just appended, found as the parent's last
    // child, so nothing may be added to the parent in between.
    SampleBasedOscillator::writeXml(parent, context);
    if (tinyxml2::XMLElement* node = parent.LastChildElement())
        writePlaybackOptions(*node, context.forcePlaybackOptions);
}

bool SampleCopyOscillator::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int xmlVersion)
{
    // The options first: the base's reading may load the sample, which looks at them.
    readPlaybackOptions(node);
    return SampleBasedOscillator::readXml(node, context, xmlVersion);
}

bool SampleCopyOscillator::readAttributes(tinyxml2::XMLElement& node, int xmlVersion)
{
    const bool ok = SampleBasedOscillator::readAttributes(node, xmlVersion);
    version = xmlVersion;
    return ok;
}

void SampleCopyOscillator::triggerState(OscillatorState& state, RenderContext& context)
{
    SampleBasedOscillator::triggerState(state, context);
    // The pitch is the key plus the state's offset: noteNumber 60 with pitch 0.5 asks for 60.5.
    setPitch(state, context, state.noteNumber + state.pitch);
}

} // namespace zeq
