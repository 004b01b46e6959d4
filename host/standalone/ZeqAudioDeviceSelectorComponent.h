#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The standalone program's audio and MIDI device selector. Its classes live in JUCE's namespace
// beside the library's own selector, which the program does not use.
namespace juce
{

// What the selector hands each device panel it builds.
struct DeviceSetupLimits
{
    AudioDeviceManager* manager = nullptr;
    int minInputChannels = 0;
    int maxInputChannels = 0;
    int minOutputChannels = 0;
    int maxOutputChannels = 0;
    bool useStereoPairs = false;
};

// The input level beside the input device box, drawn by the look-and-feel. Named apart from the
// meter inside JUCE's own selector so that the two cannot clash.
class ZeqDeviceInputLevelMeter : public Component, private Timer
{
public:
    explicit ZeqDeviceInputLevelMeter(AudioDeviceManager& manager);
    void paint(Graphics&) override;
    float getShownLevel() const noexcept { return level; }
    void timerCallback() override;

private:
    AudioDeviceManager& manager;
    AudioDeviceManager::LevelMeter::Ptr inputLevelGetter;
    float level = 0.0f;
};

// The controls of one device type: devices, rate, buffer size, test sound, control panel, reset.
class ZeqAudioDeviceSettingsPanel : public Component, private ChangeListener
{
public:
    ZeqAudioDeviceSettingsPanel(AudioIODeviceType& type, const DeviceSetupLimits& limits,
                                bool hideAdvancedOptionsWithButton);
    ~ZeqAudioDeviceSettingsPanel() override;

    void resized() override;
    void refreshDeviceControls();

    // For tests and the selector's layout.
    ComboBox* getOutputDeviceBox() const noexcept { return outputDeviceDropDown.get(); }
    ComboBox* getInputDeviceBox() const noexcept { return inputDeviceDropDown.get(); }
    ComboBox* getSampleRateBox() const noexcept { return sampleRateDropDown.get(); }
    ComboBox* getBufferSizeBox() const noexcept { return bufferSizeDropDown.get(); }
    Label* getOutputDeviceLabel() const noexcept { return outputDeviceLabel.get(); }
    TextButton* getTestButton() const noexcept { return testButton.get(); }
    TextButton* getControlPanelButton() const noexcept { return showUIButton.get(); }
    TextButton* getResetDeviceButton() const noexcept { return resetDeviceButton.get(); }
    TextButton* getAdvancedSettingsButton() const noexcept { return showAdvancedSettingsButton.get(); }
    ZeqDeviceInputLevelMeter* getInputLevelMeter() const noexcept { return inputLevelMeter.get(); }
    AlertWindow* getErrorBox() const noexcept { return errorBox.get(); }

private:
    void changeListenerCallback(ChangeBroadcaster*) override;
    void refreshOutputDeviceBox();
    void refreshInputDeviceBox();
    void refreshControlPanelButton();
    void refreshSampleRateBox(AudioIODevice& device);
    void refreshBufferSizeBox(AudioIODevice& device);
    void fillDeviceNameBox(ComboBox& box, bool inputs);
    void showCurrentDevice(ComboBox* box, bool input);
    void applyDeviceSettings(bool outputChanged, bool inputChanged, bool sampleRateChanged,
                             bool bufferSizeChanged);
    void showError(const String& error);
    void openDeviceControlPanel();
    void resetAudioDevice();
    void flipAdvancedSettings();

    AudioIODeviceType& type;
    DeviceSetupLimits limits;
    std::unique_ptr<ComboBox> outputDeviceDropDown, inputDeviceDropDown, sampleRateDropDown,
        bufferSizeDropDown;
    std::unique_ptr<Label> outputDeviceLabel, inputDeviceLabel, sampleRateLabel, bufferSizeLabel;
    std::unique_ptr<TextButton> testButton;
    std::unique_ptr<ZeqDeviceInputLevelMeter> inputLevelMeter;
    std::unique_ptr<TextButton> showUIButton, showAdvancedSettingsButton, resetDeviceButton;
    std::unique_ptr<AlertWindow> errorBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZeqAudioDeviceSettingsPanel)
};

// The whole selector: device type, the type's panel, MIDI inputs and the MIDI output.
class ZeqAudioDeviceSelectorComponent : public Component, private ChangeListener, private Timer
{
public:
    ZeqAudioDeviceSelectorComponent(AudioDeviceManager& manager, int minInputChannels, int maxInputChannels,
                                    int minOutputChannels, int maxOutputChannels, bool showMidiInputOptions,
                                    bool showMidiOutputSelector, bool showChannelsAsStereoPairs,
                                    bool hideAdvancedOptionsWithButton);
    ~ZeqAudioDeviceSelectorComponent() override;

    void setControlHeight(int newHeight);
    int getControlHeight() const noexcept { return controlHeight; }
    void resized() override;
    void refreshControls();

    // The list of MIDI inputs with a tick box per input.
    class MidiInputSelectorComponentListBox : public ListBoxModel, public ListBox
    {
    public:
        MidiInputSelectorComponentListBox(AudioDeviceManager& manager, const String& noItemsMessage);

        int getNumRows() override;
        void paintListBoxItem(int row, Graphics&, int width, int height, bool rowIsSelected) override;
        void listBoxItemClicked(int row, const MouseEvent&) override;
        void listBoxItemDoubleClicked(int row, const MouseEvent&) override;
        void returnKeyPressed(int row) override;
        // The no-items message goes over the list's (opaque) viewport, which would hide it.
        void paintOverChildren(Graphics&) override;

        void setDevices(const Array<MidiDeviceInfo>& devices) { items = devices; }
        void toggleMidiInput(int row);
        void clickRow(int row, int x); // a click at x in the row, as the mouse gives it

    private:
        AudioDeviceManager& deviceManager;
        const String noItemsMessage;
        Array<MidiDeviceInfo> items;
    };

    MidiInputSelectorComponentListBox* getMidiInputList() const noexcept { return midiInputsList.get(); }
    ZeqAudioDeviceSettingsPanel* getPanel() const noexcept { return audioDeviceSettingsComp.get(); }
    ComboBox* getDeviceTypeBox() const noexcept { return deviceTypeDropDown.get(); }
    ComboBox* getMidiOutputBox() const noexcept { return midiOutputSelector.get(); }
    TextButton* getBluetoothButton() const noexcept { return bluetoothButton.get(); }

private:
    void changeListenerCallback(ChangeBroadcaster*) override { refreshControls(); }
    void timerCallback() override { refreshControls(); }
    void applyDeviceTypeChoice();
    void applyMidiOutputChoice();
    void openBluetoothPairing();

    AudioDeviceManager& deviceManager;
    std::unique_ptr<ComboBox> deviceTypeDropDown;
    std::unique_ptr<Label> deviceTypeDropDownLabel;
    std::unique_ptr<ZeqAudioDeviceSettingsPanel> audioDeviceSettingsComp;
    String audioDeviceSettingsCompType;
    int controlHeight = 24;
    const int minOutputChannels, maxOutputChannels, minInputChannels, maxInputChannels;
    const bool showChannelsAsStereoPairs;
    const bool hideAdvancedOptionsWithButton;
    Array<MidiDeviceInfo> currentMidiOutputs;
    std::unique_ptr<MidiInputSelectorComponentListBox> midiInputsList;
    std::unique_ptr<ComboBox> midiOutputSelector;
    std::unique_ptr<Label> midiInputsLabel, midiOutputLabel;
    std::unique_ptr<TextButton> bluetoothButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZeqAudioDeviceSelectorComponent)
};

} // namespace juce
