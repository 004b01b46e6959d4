#pragma once

#include "host/standalone/ZeqAudioDeviceSelectorComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zeq
{
class ChannelRouting;
class StandalonePluginHolder;

// The "Audio/MIDI Settings" dialog's content: the "Device" and "Routing" tabs.
std::unique_ptr<juce::Component> createSettingsDialogContent(StandalonePluginHolder& holder,
                                                             int inputChannels, int outputChannels);

// The ends of the state-file choosers: record the chosen file and write or read the plug-in
// state. A dismissed chooser (no file) ends silently and records nothing.
void completeStateSave(StandalonePluginHolder& holder, const juce::FileChooser& chooser);
void completeStateLoad(StandalonePluginHolder& holder, const juce::FileChooser& chooser);
void completeStateSave(StandalonePluginHolder& holder, const juce::File& chosen);
void completeStateLoad(StandalonePluginHolder& holder, const juce::File& chosen);
} // namespace zeq

// The device page: the device selector and, for a plug-in that could feed its output back into
// its input, the "Mute audio input" switch.
class AudioMidiDeviceSettingsComponent : public juce::Component
{
public:
    AudioMidiDeviceSettingsComponent(zeq::StandalonePluginHolder& holder, juce::AudioDeviceManager& manager,
                                     int inputChannels, int outputChannels);
    ~AudioMidiDeviceSettingsComponent() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged(juce::Component*) override;

    juce::ZeqAudioDeviceSelectorComponent& getSelector() noexcept { return selector; }
    juce::ToggleButton& getMuteSwitch() noexcept { return muteSwitch; }
    juce::Label& getFeedbackLabel() noexcept { return feedbackLabel; }

private:
    zeq::StandalonePluginHolder& holder;
    juce::ZeqAudioDeviceSelectorComponent selector;
    juce::Label feedbackLabel{"Feedback Loop:", "Feedback Loop:"};
    juce::ToggleButton muteSwitch{"Mute audio input"};
};

// One routing table: per plug-in channel of one direction, the device channel it connects to.
class RoutingSettingsComponentList : public juce::TableListBoxModel,
                                     public juce::TableListBox,
                                     private juce::ComboBox::Listener
{
public:
    RoutingSettingsComponentList(zeq::StandalonePluginHolder& holder, bool isOutput);
    ~RoutingSettingsComponentList() override;

    int getNumRows() override;
    void paintRowBackground(juce::Graphics&, int row, int width, int height, bool rowIsSelected) override;
    void paintCell(juce::Graphics&, int row, int columnId, int width, int height,
                   bool rowIsSelected) override;
    juce::Component* refreshComponentForCell(int row, int columnId, bool isRowSelected,
                                             juce::Component* existing) override;

    // The name of plug-in channel row: its bus's name and the channel's type ("Output Left").
    juce::String channelName(int row) const;

private:
    void comboBoxChanged(juce::ComboBox*) override;

    zeq::StandalonePluginHolder& holder;
    zeq::ChannelRouting* routing;
    bool isOutput;
};

// The routing page: the output table and, for a plug-in with audio input, the input table. Any
// change of the device manager resets both to the plain mapping.
class RoutingSettingsComponent : public juce::Component, private juce::ChangeListener
{
public:
    explicit RoutingSettingsComponent(zeq::StandalonePluginHolder& holder);
    ~RoutingSettingsComponent() override;

    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    RoutingSettingsComponentList* getOutputTable() const noexcept { return outputTable; }
    RoutingSettingsComponentList* getInputTable() const noexcept { return inputTable; }

private:
    zeq::StandalonePluginHolder& holder;
    RoutingSettingsComponentList* outputTable = nullptr;
    RoutingSettingsComponentList* inputTable = nullptr;
};
