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
class SampleCopyOscillator : public SampleBasedOscillator
{
public:
    using SampleBasedOscillator::SampleBasedOscillator;

    void unloadSample(bool notify) override;
    void loadSample(const String& path) override;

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
