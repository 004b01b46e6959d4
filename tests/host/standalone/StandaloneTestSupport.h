#pragma once

// A small product for the standalone tests: a plug-in that records what each block brings it
// (input sums, frames, play-head position) and plays a constant per output channel, a fixed
// editor, and the settings that make the holder open the offline device.

#include "host/plugin/Plugin.h"
#include "host/standalone/OfflineAudioDevice.h"
#include "host/standalone/StandalonePluginHolder.h"

#include "support/TempFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace zeq::standalonetest
{

struct BlockRecord
{
    int frames = 0;
    std::array<float, 4> inputSums{};
    bool hasBpm = false;
    double bpm = 0.0;
    double ppq = 0.0;
    bool playing = false;
    int64_t timeInSamples = 0;
};

class ProbeEditor : public juce::AudioProcessorEditor
{
public:
    explicit ProbeEditor(juce::AudioProcessor& p) : juce::AudioProcessorEditor(p) { setSize(1130, 656); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff203040)); }
};

class ProbePlugin : public Plugin
{
public:
    ProbePlugin();

    const juce::String getName() const override { return "Probe"; }
    void prepareToPlay(double, int blockSize) override { preparedSize = blockSize; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;
    void getStateInformation(juce::MemoryBlock& data) override { data.append(state.data(), state.size()); }
    void setStateInformation(const void* data, int size) override
    {
        state.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
        ++stateLoads;
    }

    // Output channel c plays outputLevel(c).
    static float outputLevel(int channel) { return 0.25f * float(channel + 1); }

    std::vector<BlockRecord> blocks; // reserved: recording never allocates
    std::atomic<int> preparedSize{0};
    std::atomic<int> processedBlocks{0};
    std::string state = "probe state";
    int stateLoads = 0;
    // How the window tests want the editor.
    static inline bool editorWithLimits = false;
};

ProbePlugin* probeOf(StandalonePluginHolder& holder);

// Settings (a properties file in a new temporary folder) that name the offline device.
struct TestSettings
{
    TestSettings();
    ~TestSettings();
    std::unique_ptr<juce::PropertiesFile> reopen(); // the same file read again from disk

    juce::File folder;
    juce::File file;
    std::unique_ptr<juce::PropertiesFile> properties;
};

// Writes the device set-up that makes the device manager open the offline device.
void selectOfflineDevice(juce::PropertySet& settings, int bufferSize = 512, double rate = 48000.0);

// Whether the test product's "File" menu offers "Load" and "Save" (off, as in every product).
void setLoadSaveMenu(bool on);
// Whether the test product's window may be resized by the user (no product's may).
void setResizableWindow(bool on);

// The product's three configurations: (2, 2), (1, 1), (1, 2); and (2, 1) and (0, 2).
std::vector<ChannelConfiguration> testConfigurations();

// An offline device of the given shape, opened, for calling the holder's callbacks directly.
std::unique_ptr<juce::AudioIODevice> openOfflineDevice(int inputs, int outputs, double rate, int bufferSize);

} // namespace zeq::standalonetest
