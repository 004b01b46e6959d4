#pragma once

#include "host/standalone/AudioMIDISettingsPanelLnF.h"
#include "host/standalone/ChannelRouting.h"
#include "host/standalone/MidiInputQueue.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

class Plugin;

// A main-bus configuration of a product: numbers of input and output channels.
struct ChannelConfiguration
{
    int16_t numIns = 0;
    int16_t numOuts = 0;
};

// Runs the plug-in as a program of its own: owns it with a device manager, feeds it from the
// device callback through the routing tables, is its play head (tempo and position from MIDI
// clock and transport messages) and keeps the device set-up, configuration, routing and MIDI
// inputs in the application's settings.
class StandalonePluginHolder : public juce::AudioIODeviceCallback,
                               private juce::Timer,
                               private juce::Value::Listener,
                               public juce::MidiInputCallback,
                               public juce::AudioPlayHead
{
public:
    StandalonePluginHolder(juce::PropertySet* settings, bool takeOwnershipOfSettings,
                           const juce::String& preferredDefaultDeviceName,
                           const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions,
                           const std::vector<ChannelConfiguration>& channels, bool autoOpenMidiDevices);
    ~StandalonePluginHolder() override;

    // ----- device callback (the device's audio thread) -------------------------------------------
    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                          int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    virtual void createPlugin();
    virtual void deletePlugin() {}

    // ----- MIDI input and play head ------------------------------------------------------------
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    // ----- message thread ----------------------------------------------------------------------
    void showAudioSettingsDialog();
    void askUserToSaveState(const juce::String& fileSuffix = {});
    void askUserToLoadState(const juce::String& fileSuffix = {});
    void setChannelConfiguration(int index);

    juce::File getLastFile() const;
    void setLastFile(const juce::FileChooser& chooser);
    void setLastFile(const juce::File& file);
    static juce::String getFilePatterns(const juce::String& fileSuffix);

    void saveAudioDeviceState();
    void reloadAudioDeviceState(bool enableAudioInput, const juce::String& preferredDefaultDeviceName,
                                const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions);
    void loadDefaultState();
    // Hands the state saved in the file to the plug-in, which finds the state's relative paths
    // beside the file; false when there is no plug-in or the file cannot be read.
    bool restoreStateFile(const juce::File& file);
    // The default state file beside the running program.
    static juce::File getDefaultStateFile();

    void startPlaying();
    void stopPlaying() {}
    void switchToHostApplication() {}
    bool isInterAppAudioConnected() const { return false; }
    juce::Image getIAAHostIcon(int) const { return {}; }

    // The holder of the first standalone main window on the desktop (standalone builds only).
    static StandalonePluginHolder* getInstance();

    Plugin* getPlugin() const noexcept;
    int getSelectedConfiguration() const noexcept { return selectedConfiguration; }
    const std::vector<ChannelConfiguration>& getChannelConfigurations() const noexcept
    {
        return channelConfiguration;
    }

    // The device manager with the program's device types: the platform's (ALSA) and the
    // offline one for headless runs.
    class DeviceManager : public juce::AudioDeviceManager
    {
    public:
        void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) override;
    };

    juce::OptionalScopedPointer<juce::PropertySet> settings;
    std::unique_ptr<juce::AudioProcessor> processor;
    DeviceManager deviceManager;
    std::atomic<bool> muteInput{true};
    juce::Value shouldMuteInput;
    bool processorHasPotentialFeedbackLoop = true;
    ChannelRouting outputConnections;
    ChannelRouting inputConnections;
    AudioMIDISettingsPanelLnF settingsLookAndFeel;

private:
    void init(bool enableAudioInput, const juce::String& preferredDefaultDeviceName, bool loadDefault);
    void timerCallback() override;
    void valueChanged(juce::Value& value) override;
    void applyConfigurationLayout(int index);
    void followMidiTransport(const juce::MidiBuffer& midi);
    void advancePosition(int numSamples);
    void processChunk(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                      int offset, int numSamples);

    std::vector<ChannelConfiguration> channelConfiguration;
    int selectedConfiguration = 0;
    MidiInputQueue midiCollector;
    juce::MidiBuffer blockMidi; // the device block's messages
    juce::MidiBuffer chunkMidi; // those of the part of it being processed
    juce::AudioBuffer<float> processorBuffer;
    PositionInfo position;
    bool autoOpenMidiDevices;
    juce::MidiOutput* midiOutput = nullptr;
    std::unique_ptr<juce::AudioDeviceManager::AudioDeviceSetup> options;
    juce::Array<juce::MidiDeviceInfo> lastMidiDevices;
    // MIDI clock tempo detection (audio thread).
    int32_t midiClockCount = 0;
    int64_t lastQuarterNoteTime = 0;
    std::shared_ptr<juce::FileChooser> stateFileChooser;

    JUCE_DECLARE_NON_COPYABLE(StandalonePluginHolder)
};

} // namespace zeq
