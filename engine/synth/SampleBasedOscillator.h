#pragma once

#include "engine/samples/SampleRef.h"
#include "engine/synth/HandleSamplePlaybackOptions.h"
#include "engine/synth/Oscillator.h"
#include "utils/platform/CriticalSection.h"
#include "utils/signals/Signal.h"

#include <atomic>
#include <cstdint>

namespace zeq
{

class Path;

// An oscillator that plays one sample file through a sample reference. "SamplePath" (saved,
// element-level; its setter only stores) names the file; "SamplePurged" in the XML keeps the
// purged flag, under which the sample is not held. Reading resolves a relative path against the
// document's folder and, when the file is missing, tries the volume without a "VV_" prefix and
// then the extensions ".wav", ".aif", ".aif.aif" and ".flac"; a sample that still does not load
// leaves the oscillator not ready (isReady false) and is reported, never thrown. Subclasses load
// and release their sample in loadSample and unloadSample (acquireSampleFor does the pool work),
// and emit sampleChanged through installSampleRef.
//
// A save that processes referenced files first offers to save the sample when it has unsaved
// edits (through the sample editor) or lies in the temporary folder (the user picks a folder),
// and then plays it from where it was saved. The questions go through the engine's sample
// prompt, which declines when no user interface has installed one.
class SampleBasedOscillator : public Oscillator, public HandleSamplePlaybackOptions
{
public:
    SampleBasedOscillator(const String& typeName, OscillatorState* prototype, OscillatorState* shared);
    ~SampleBasedOscillator() override;

    // ----- the sample ---------------------------------------------------------------------------
    virtual void unloadSample(bool notify) = 0;
    virtual void loadSample(const String& path) = 0;
    // Writes the sample held in memory to path (".wav" appended when its extension is not one of
    // "wav", "wave", "aiff", "aif", "snd", "sd2"; AIFF for "aiff" and "aif", else WAV); a sample
    // split over one file per channel is written the same way, channel c to "%1_%2" (path without
    // its extension, c from 1). Each file replaces the old one only once complete. False when
    // there is no sample in memory or a file could not be written.
    virtual bool saveSample(const String& path);
    void setSamplePath(const String& path);
    String getSamplePath() const;
    SampleRef* getSampleRef() const noexcept { return sampleRef.load(std::memory_order_acquire); }
    CriticalSection& getSampleLock() noexcept { return sampleLock; }
    // The id of the voice started last and where it plays (frames), for editors.
    std::int32_t getMonitoredVoice() const noexcept { return monitoredVoice.load(std::memory_order_relaxed); }
    double getMonitoredPosition() const noexcept { return monitoredPosition.load(std::memory_order_relaxed); }
    void setMonitoredPosition(double frames) noexcept
    {
        monitoredPosition.store(frames, std::memory_order_relaxed);
    }
    bool getStandaloneStreaming() const noexcept { return standaloneStreaming; }
    void setStandaloneStreaming(bool on) noexcept { standaloneStreaming = on; }

    static unsigned samplePathId();

    SignalN<dummy_mutex, SampleBasedOscillator*, SampleRef*> sampleChanged;

    // ----- overrides ----------------------------------------------------------------------------
    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    void startVoice(RenderContext& context, const EngineEvent& event) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    float getMemoryUsageMb() const override;
    bool isReady() override;
    unsigned getNumChannels() override;
    bool setPurged(bool purged) override;
    bool isPurged() override;

protected:
    // One use of the sample at path in the mode, from the pool; on failure the use is given back,
    // "Sample Not Found" is reported and null returned. Throws nothing.
    SampleRef* acquireSampleFor(const Path& path, SampleAccessMode mode);
    // Under the sample lock: the reference becomes the oscillator's; sampleChanged follows when
    // notify is set. Returns the one it had.
    SampleRef* installSampleRef(SampleRef* reference, bool notify);

    // Stops every voice of this oscillator's keygroup (before the sample a voice reads changes).
    void stopOwnVoices();
    // Follows the edits of one reference at a time through onSampleModified; the one followed
    // before is let go. Null, or the one already followed, changes nothing.
    void connectModifications(SampleRef* reference);
    // Stops following the reference, when it is the one followed.
    void disconnectModifications(SampleRef* reference);
    // An edit of the followed sample, on the editing thread.
    virtual void onSampleModified(SampleRef* reference, Sample::SampleModification modification);

private:
    friend struct SampleBasedOscillatorAccess;

    // The first of the fallbacks that names an existing file, else the path itself.
    static Path findSampleFile(const Path& path);
    // Before a save: an edited or temporary sample saved where the user agrees, then reloaded.
    void saveSampleFirst();

    mutable CriticalSection sampleLock;
    std::atomic<SampleRef*> sampleRef{nullptr};
    String samplePath;
    std::atomic<std::int32_t> monitoredVoice{0};
    std::atomic<double> monitoredPosition{0.0};
    bool standaloneStreaming = false;
    bool purged = false;
    SampleRef* connected = nullptr; // the reference whose edits the oscillator follows
};

} // namespace zeq
