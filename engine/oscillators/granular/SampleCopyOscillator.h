#pragma once

#include "engine/synth/SampleBasedOscillator.h"

#include <atomic>
#include <vector>

namespace zeq
{

// A sample player whose voices read the whole sample as 32-bit floats, without conversion. The
// copy is replaced only while no voice of this player plays: loading, unloading and every edit
// of the sample stop the voices under the voice lock (then the sample lock) first, since a voice
// reads the copy through the pointer its note took.
//
// Both grain players built on it keep their playback options in their XML and a version
// attribute, and take their pitch when a note starts.
class SampleCopyOscillator : public SampleBasedOscillator
{
public:
    using SampleBasedOscillator::SampleBasedOscillator;

    void unloadSample(bool notify) override;
    void loadSample(const String& path) override;
    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void triggerState(OscillatorState& state, RenderContext& context) override;

    // 1 in everything the players write; below 1 for a document written before the version
    // attribute, which keeps the older "Period" rule.
    int getVersion() const noexcept { return version; }

    const std::vector<float>& getSampleCopy() const noexcept { return sampleCopy; }
    int getCopyFrames() const noexcept { return copyFrames; }
    int getCopyChannels() const noexcept { return copyChannels; }
    // The channels the voices' outputs hold (the sample's, 1 without one), readable without the
    // sample lock, which the audio thread must never wait for.
    int outputChannels() const noexcept { return renderChannels.load(std::memory_order_acquire); }
    // The sample's own rate (44.1 kHz while none is loaded).
    float getSourceRate() const noexcept { return sourceRate; }

protected:
    // The player's destructor lets the sample go here, while the element is still whole.
    void releaseSampleCopy();

    int version = 1;

private:
    void fillCopy(SampleRef& reference);
    void clearCopy();
    void onSampleModified(SampleRef* reference, Sample::SampleModification modification) override;

    std::vector<float> sampleCopy;
    int copyFrames = 0;
    int copyChannels = 0;
    std::atomic<int> renderChannels{1};
    float sourceRate = 44100.0f;
};

} // namespace zeq
