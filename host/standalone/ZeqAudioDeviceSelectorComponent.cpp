/*
 * Builds the settings page for an AudioDeviceManager, which holds the real state: the controls are
 * filled from it, and a user's choice is written back to it. The selector owns one panel for the
 * current device type and replaces it when the type changes, while the panel creates and drops its
 * own controls as devices open and close. Both listen for the manager's change messages, and the
 * selector also refreshes on a timer. Layout runs top down, and the selector asks the panel for
 * its height before placing what lies below.
 */
#include "host/standalone/ZeqAudioDeviceSelectorComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cmath>

namespace juce
{
namespace
{

String noneItemText()
{
    return "<< " + TRANS("none") + " >>";
}

// Sets bits 0 to 255, so the mask asks for every channel up to 256 without knowing how many the
// device has.
BigInteger allChannels()
{
    BigInteger mask;
    mask.setRange(0, 256, true);
    return mask;
}

// The label sits to the left of its control and follows it: it joins the control's parent and
// moves, shows and hides with it. This is why the layout code places controls and never labels.
// The caller must keep the returned label alive as long as it should be seen.
std::unique_ptr<Label> attachedLabel(Component& owner, Component& control, const String& text)
{
    auto label = std::make_unique<Label>(String(), text);
    label->setJustificationType(Justification::centredRight);
    label->attachToComponent(&control, true);
    (void)owner;
    return label;
}

} // namespace

// ----- input level meter -----------------------------------------------------------------------

ZeqDeviceInputLevelMeter::ZeqDeviceInputLevelMeter(AudioDeviceManager& m) : manager(m)
{
    startTimerHz(20);
    // Holding this reference-counted getter is what makes the manager measure the input level; it
    // skips the work when nobody holds one.
    inputLevelGetter = manager.getInputLevelGetter();
}

// Runs 20 times a second. While the meter is hidden the level falls back to zero, so the first
// clear signal after it is shown again counts as a change and repaints.
void ZeqDeviceInputLevelMeter::timerCallback()
{
    if (isShowing())
    {
        const auto newLevel = float(inputLevelGetter->getCurrentLevel());
        // Small movements are ignored to save repaints: from 0.500 to 0.504 nothing is drawn,
        // while 0.510 is stored and drawn.
        if (std::abs(level - newLevel) > 0.005f)
        {
            level = newLevel;
            repaint();
        }
    }
    else
    {
        level = 0.0f;
    }
}

void ZeqDeviceInputLevelMeter::paint(Graphics& g)
{
    // This is the cube root of the level, which lifts quiet signals into the visible part of the
    // meter: 0.125 is drawn as 0.5. For a level of 0 the logarithm is minus infinity and its
    // exponential is 0, so silence draws an empty meter.
    getLookAndFeel().drawLevelMeter(g, getWidth(), getHeight(), float(std::exp(std::log(level) / 3.0)));
}

// ----- device panel ----------------------------------------------------------------------------

ZeqAudioDeviceSettingsPanel::ZeqAudioDeviceSettingsPanel(AudioIODeviceType& t, const DeviceSetupLimits& l,
                                                         bool hideAdvancedOptionsWithButton)
    : type(t), limits(l)
{
    if (hideAdvancedOptionsWithButton)
    {
        showAdvancedSettingsButton = std::make_unique<TextButton>(TRANS("Show advanced settings..."));
        addAndMakeVisible(*showAdvancedSettingsButton);
        // The button's toggle state is the only record of whether the advanced controls are open;
        // resized() and flipAdvancedSettings() both read it.
        showAdvancedSettingsButton->setClickingTogglesState(true);
        showAdvancedSettingsButton->onClick = [this]
        {
            flipAdvancedSettings();
        };
    }
    // A device type must be scanned before it can be asked for its device names, so this comes
    // before the first refresh. The constructor makes no device boxes; the owner calls
    // refreshDeviceControls() once the panel has a parent.
    type.scanForDevices();
    limits.manager->addChangeListener(this);
}

ZeqAudioDeviceSettingsPanel::~ZeqAudioDeviceSettingsPanel()
{
    // The manager is not owned here and can outlive the panel, which is replaced on each change of
    // type, so the panel has to sign off.
    limits.manager->removeChangeListener(this);
}

void ZeqAudioDeviceSettingsPanel::changeListenerCallback(ChangeBroadcaster*)
{
    refreshDeviceControls();
}

// Places the controls that exist from top to bottom and then sets the panel's own height to the
// space used. That setSize() calls this method again when the height changed; the second pass
// reaches the same height, so it stops there.
void ZeqAudioDeviceSettingsPanel::resized()
{
    // The row height comes from the enclosing selector, so there is no layout until the panel has
    // been added to one.
    auto* selector = findParentComponentOfClass<ZeqAudioDeviceSelectorComponent>();
    if (selector == nullptr)
        return;
    const int h = selector->getControlHeight();
    const int space = h / 4;
    // The left 35% is kept for the attached labels. In a panel 1000 wide the controls start at 350
    // and are 600 wide. The height of 3000 is only a supply to cut rows from.
    Rectangle<int> r(proportionOfWidth(0.35f), 0, proportionOfWidth(0.6f), 3000);
    auto strip = [&r](int height)
    {
        return r.removeFromTop(jmin(height, r.getHeight()));
    };
    auto skip = [&r](int height)
    {
        r.removeFromTop(jmin(height, r.getHeight()));
    };

    if (outputDeviceDropDown != nullptr)
    {
        auto row = strip(h);
        if (testButton != nullptr)
        {
            testButton->changeWidthToFitText(h);
            testButton->setBounds(row.removeFromRight(testButton->getWidth()));
            row.removeFromRight(space);
        }
        outputDeviceDropDown->setBounds(row);
        skip(space);
    }
    if (inputDeviceDropDown != nullptr)
    {
        auto row = strip(h);
        // The meter takes the width of the test button above it, so the output and input boxes end
        // at the same place. Without a test button it gets a sixth of the row.
        const int meterWidth = testButton != nullptr ? testButton->getWidth() : row.getWidth() / 6;
        if (inputLevelMeter != nullptr)
            inputLevelMeter->setBounds(row.removeFromRight(meterWidth));
        else
            row.removeFromRight(meterWidth);
        row.removeFromRight(space);
        inputDeviceDropDown->setBounds(row);
        skip(space);
    }
    skip(2 * space);

    // The button has a row only when there are rate and buffer boxes for it to show or hide, which
    // means only while a device is open.
    if (showAdvancedSettingsButton != nullptr && sampleRateDropDown != nullptr &&
        bufferSizeDropDown != nullptr)
    {
        showAdvancedSettingsButton->setBounds(strip(h));
        skip(space);
        showAdvancedSettingsButton->changeWidthToFitText();
    }
    // A panel built without the button has no way to open the advanced controls, so they are then
    // shown at all times.
    const bool advancedVisible =
        showAdvancedSettingsButton == nullptr || showAdvancedSettingsButton->getToggleState();

    // Hidden boxes take no row, so the panel becomes shorter when the advanced settings are
    // closed. The two boxes are handled in the order they appear on screen.
    for (auto* box : {sampleRateDropDown.get(), bufferSizeDropDown.get()})
    {
        if (box == nullptr)
            continue;
        box->setVisible(advancedVisible);
        if (advancedVisible)
        {
            box->setBounds(strip(h));
            skip(space);
        }
    }
    skip(space);

    // Unlike the boxes above, these buttons keep their row while hidden; only their visibility
    // follows the advanced state.
    if (showUIButton != nullptr || resetDeviceButton != nullptr)
    {
        auto row = strip(h);
        if (showUIButton != nullptr)
        {
            showUIButton->setVisible(advancedVisible);
            showUIButton->changeWidthToFitText(h);
            showUIButton->setBounds(row.removeFromLeft(showUIButton->getWidth()));
            row.removeFromLeft(space);
        }
        if (resetDeviceButton != nullptr)
        {
            resetDeviceButton->setVisible(advancedVisible);
            resetDeviceButton->changeWidthToFitText(h);
            resetDeviceButton->setBounds(row.removeFromLeft(resetDeviceButton->getWidth()));
        }
        skip(space);
    }
    // Each strip and gap moved the top of r down, so its y is now the total height used. With a
    // control height of 24, one output box alone uses 24 + 6 for its row and 12 for the gap after
    // the devices.
    setSize(getWidth(), r.getY());
}

// Brings every control in line with the device that is open now. It can be run again at any time:
// existing boxes are refilled and not rebuilt, and the ones that no longer apply are removed.
void ZeqAudioDeviceSettingsPanel::refreshDeviceControls()
{
    refreshOutputDeviceBox();
    refreshInputDeviceBox();
    refreshControlPanelButton();

    auto* device = limits.manager->getCurrentAudioDevice();
    if (device != nullptr && device->hasControlPanel())
    {
        if (resetDeviceButton == nullptr)
        {
            resetDeviceButton = std::make_unique<TextButton>(
                TRANS("Reset Device"), TRANS("Resets the audio interface - sometimes needed after changing a "
                                             "device's properties in its "
                                             "custom control panel"));
            addAndMakeVisible(*resetDeviceButton);
            resetDeviceButton->onClick = [this]
            {
                resetAudioDevice();
            };
            resized();
        }
    }
    else
    {
        resetDeviceButton.reset();
    }

    // Rates and buffer sizes can only be asked of an open device. Without one these boxes go away,
    // and the device boxes fall back to the "none" item, whose id is -1.
    if (device != nullptr)
    {
        refreshSampleRateBox(*device);
        refreshBufferSizeBox(*device);
    }
    else
    {
        sampleRateLabel.reset();
        bufferSizeLabel.reset();
        sampleRateDropDown.reset();
        bufferSizeDropDown.reset();
        if (outputDeviceDropDown != nullptr)
            outputDeviceDropDown->setSelectedId(-1, dontSendNotification);
        if (inputDeviceDropDown != nullptr)
            inputDeviceDropDown->setSelectedId(-1, dontSendNotification);
    }

    sendLookAndFeelChange();
    resized();
    int bottom = 0;
    for (auto* child : getChildren())
        bottom = jmax(bottom, child->getBottom());
    // A new height makes resized() run again. Inside a selector that puts back the height its own
    // layout reached; without one resized() returns early and the lowest child plus 4 stands.
    setSize(getWidth(), bottom + 4);
}

void ZeqAudioDeviceSettingsPanel::refreshOutputDeviceBox()
{
    // A type that opens input and output as one device gets this box even when no outputs are
    // wanted, because it is then the only device box. With 0 outputs and 2 inputs on such a type,
    // the box is labelled "Device:" and has no test button.
    if (limits.maxOutputChannels > 0 || !type.hasSeparateInputsAndOutputs())
    {
        if (outputDeviceDropDown == nullptr)
        {
            outputDeviceDropDown = std::make_unique<ComboBox>();
            outputDeviceDropDown->onChange = [this]
            {
                applyDeviceSettings(true, false, false, false);
            };
            addAndMakeVisible(*outputDeviceDropDown);
            outputDeviceLabel =
                attachedLabel(*this, *outputDeviceDropDown,
                              type.hasSeparateInputsAndOutputs() ? TRANS("Output:") : TRANS("Device:"));
            if (limits.maxOutputChannels > 0)
            {
                testButton = std::make_unique<TextButton>(TRANS("Test"), TRANS("Plays a test tone"));
                addAndMakeVisible(*testButton);
                testButton->onClick = [this]
                {
                    limits.manager->playTestSound();
                };
            }
        }
        fillDeviceNameBox(*outputDeviceDropDown, false);
    }
    showCurrentDevice(outputDeviceDropDown.get(), false);
}

void ZeqAudioDeviceSettingsPanel::refreshInputDeviceBox()
{
    // Types with a combined device choose it in the output box, so a second box here would offer
    // the same choice twice.
    if (limits.maxInputChannels > 0 && type.hasSeparateInputsAndOutputs())
    {
        if (inputDeviceDropDown == nullptr)
        {
            inputDeviceDropDown = std::make_unique<ComboBox>();
            inputDeviceDropDown->onChange = [this]
            {
                applyDeviceSettings(false, true, false, false);
            };
            addAndMakeVisible(*inputDeviceDropDown);
            inputDeviceLabel = attachedLabel(*this, *inputDeviceDropDown, TRANS("Input:"));
            inputLevelMeter = std::make_unique<ZeqDeviceInputLevelMeter>(*limits.manager);
            addAndMakeVisible(*inputLevelMeter);
        }
        fillDeviceNameBox(*inputDeviceDropDown, true);
    }
    showCurrentDevice(inputDeviceDropDown.get(), true);
}

// A device's item id is its index plus one, because a ComboBox keeps id 0 for "nothing selected";
// "none" has id -1. The box's onChange stays connected during the refill, so every step is silent:
// a notification here would apply a device choice nobody made.
void ZeqAudioDeviceSettingsPanel::fillDeviceNameBox(ComboBox& box, bool inputs)
{
    const auto names = type.getDeviceNames(inputs);
    box.clear(dontSendNotification);
    for (int i = 0; i < names.size(); ++i)
        box.addItem(names[i], i + 1);
    box.addItem(noneItemText(), -1);
    box.setSelectedId(-1, dontSendNotification);
}

// Selects the device that is really open, whatever was chosen last. Index 2 becomes id 3, and an
// index of -1, for no device or one that is not of this type, is itself the id of the "none" item.
// The box may be null, so callers need not check whether it exists.
void ZeqAudioDeviceSettingsPanel::showCurrentDevice(ComboBox* box, bool input)
{
    if (box == nullptr)
        return;
    auto* device = limits.manager->getCurrentAudioDevice();
    const int index = device != nullptr ? type.getIndexOfDevice(device, input) : -1;
    box->setSelectedId(index >= 0 ? index + 1 : index, dontSendNotification);
    // The test tone needs an open output, so the button follows the output lookup and ignores the
    // input one.
    if (!input && testButton != nullptr)
        testButton->setEnabled(index >= 0);
}

// Makes the button anew on each call, so it exists only while the current device has a control
// panel of its own.
void ZeqAudioDeviceSettingsPanel::refreshControlPanelButton()
{
    showUIButton.reset();
    auto* device = limits.manager->getCurrentAudioDevice();
    if (device != nullptr && device->hasControlPanel())
    {
        showUIButton = std::make_unique<TextButton>(TRANS("Control Panel"),
                                                    TRANS("Opens the device's own control panel"));
        addAndMakeVisible(*showUIButton);
        showUIButton->onClick = [this]
        {
            openDeviceControlPanel();
        };
    }
    resized();
}

void ZeqAudioDeviceSettingsPanel::refreshSampleRateBox(AudioIODevice& device)
{
    if (sampleRateDropDown == nullptr)
    {
        sampleRateDropDown = std::make_unique<ComboBox>();
        addAndMakeVisible(*sampleRateDropDown);
        sampleRateLabel = attachedLabel(*this, *sampleRateDropDown, TRANS("Sample rate:"));
    }
    else
    {
        sampleRateDropDown->clear(sendNotificationAsync);
        sampleRateDropDown->onChange = nullptr;
    }
    for (const double rate : device.getAvailableSampleRates())
    {
        // The rounded rate serves as the item id, so 44100 Hz has id 44100 and
        // applyDeviceSettings() can read the rate straight from the selection.
        const int r = roundToInt(rate);
        sampleRateDropDown->addItem(String(r) + " Hz", r);
    }
    // Setting the text selects the item with the same text, so it must be formatted exactly like
    // the items above. A rate that is not in the list is still shown, but with id 0, which
    // applyDeviceSettings() ignores.
    sampleRateDropDown->setText(String(roundToInt(device.getCurrentSampleRate())) + " Hz",
                                dontSendNotification);
    sampleRateDropDown->onChange = [this]
    {
        applyDeviceSettings(false, false, true, false);
    };
}

void ZeqAudioDeviceSettingsPanel::refreshBufferSizeBox(AudioIODevice& device)
{
    if (bufferSizeDropDown == nullptr)
    {
        bufferSizeDropDown = std::make_unique<ComboBox>();
        addAndMakeVisible(*bufferSizeDropDown);
        bufferSizeLabel = attachedLabel(*this, *bufferSizeDropDown, TRANS("Audio buffer size:"));
    }
    else
    {
        bufferSizeDropDown->clear(sendNotificationAsync);
        bufferSizeDropDown->onChange = nullptr;
    }
    // The rate is needed only to show each size as a time. If the device reports 0, 48000 stands
    // in and avoids a division by zero: 480 samples then read as 10.0 ms.
    double rate = device.getCurrentSampleRate();
    if (rate == 0.0)
        rate = 48000.0;
    // The buffer size itself is the item id, which applyDeviceSettings() reads back.
    for (const int n : device.getAvailableBufferSizes())
        bufferSizeDropDown->addItem(String(n) + " samples (" + String(n * 1000.0 / rate, 1) + " ms)", n);
    bufferSizeDropDown->setSelectedId(device.getCurrentBufferSizeSamples(), dontSendNotification);
    bufferSizeDropDown->onChange = [this]
    {
        applyDeviceSettings(false, false, false, true);
    };
}

// Each caller sets exactly one flag, and the first branch that matches is the only one to run. A
// change of device reads both device boxes; a change of rate or buffer size touches just that
// field.
void ZeqAudioDeviceSettingsPanel::applyDeviceSettings(bool outputChanged, bool inputChanged,
                                                      bool sampleRateChanged, bool bufferSizeChanged)
{
    // Starting from the manager's present setup keeps the fields that this change does not
    // concern.
    auto setup = limits.manager->getAudioDeviceSetup();
    String error;
    if (outputChanged || inputChanged)
    {
        // Negative ids mean "none" and give an empty name, which tells the manager to open no
        // device on that side. A box that does not exist leaves its name as it was.
        if (outputDeviceDropDown != nullptr)
            setup.outputDeviceName =
                outputDeviceDropDown->getSelectedId() < 0 ? String() : outputDeviceDropDown->getText();
        if (inputDeviceDropDown != nullptr)
            setup.inputDeviceName =
                inputDeviceDropDown->getSelectedId() < 0 ? String() : inputDeviceDropDown->getText();
        // A combined device must carry the same name on both sides, and its input name has no box
        // of its own to come from.
        if (!type.hasSeparateInputsAndOutputs())
            setup.inputDeviceName = setup.outputDeviceName;
        // With this flag off, the manager uses the output channel mask in the setup instead of its
        // default number of outputs.
        setup.useDefaultOutputChannels = false;
        if (inputChanged)
            setup.inputChannels = allChannels();
        else
            setup.outputChannels = allChannels();
        // The true marks the setup as the user's own choice, so the manager includes it in the
        // state it offers for saving. The result is empty on success and otherwise holds the
        // message to show.
        error = limits.manager->setAudioDeviceSetup(setup, true);
        // The boxes are set again from the device that is now open, so a choice that failed does
        // not stay on display.
        showCurrentDevice(inputDeviceDropDown.get(), true);
        showCurrentDevice(outputDeviceDropDown.get(), false);
        refreshControlPanelButton();
        resized();
    }
    else if (sampleRateChanged)
    {
        // Id 0 means that no listed rate is selected, so there is nothing to apply.
        if (sampleRateDropDown != nullptr && sampleRateDropDown->getSelectedId() > 0)
        {
            setup.sampleRate = sampleRateDropDown->getSelectedId();
            error = limits.manager->setAudioDeviceSetup(setup, true);
        }
    }
    else if (bufferSizeChanged)
    {
        if (bufferSizeDropDown != nullptr && bufferSizeDropDown->getSelectedId() > 0)
        {
            setup.bufferSize = bufferSizeDropDown->getSelectedId();
            error = limits.manager->setAudioDeviceSetup(setup, true);
        }
    }
    if (error.isNotEmpty())
        showError(error);
}

void ZeqAudioDeviceSettingsPanel::showError(const String& error)
{
    // One alert at a time: a new one replaces (and closes) the last.
    errorBox = std::make_unique<AlertWindow>(TRANS("Error when trying to open audio device!"), error,
                                             MessageBoxIconType::WarningIcon);
    errorBox->addButton(TRANS("OK"), 1, KeyPress(KeyPress::returnKey));
    SafePointer<ZeqAudioDeviceSettingsPanel> self(this);
    auto* shown = errorBox.get();
    // The window is not deleted on dismissal because errorBox owns it; the callback below releases
    // it.
    errorBox->enterModalState(true,
                              ModalCallbackFunction::create(
                                  [self, shown](int)
                                  {
                                      // The callback runs while the window is still being
                                      // dismissed, so deleting it is put off to a later message.
                                      MessageManager::callAsync(
                                          [self, shown]
                                          {
                                              // By now the panel may be gone, for example after a
                                              // change of device type, or errorBox may hold a
                                              // newer alert. The shown pointer is only compared,
                                              // never followed, so it does no harm if its window
                                              // has already been deleted.
                                              if (self != nullptr && self->errorBox.get() == shown)
                                                  self->errorBox.reset();
                                          });
                                  }),
                              false);
}

// Opens the device's own panel while an empty modal component keeps the program's other windows
// from taking input. It has to be entered before the panel opens and left again right after,
// whatever the panel returns.
void ZeqAudioDeviceSettingsPanel::openDeviceControlPanel()
{
    auto* device = limits.manager->getCurrentAudioDevice();
    if (device == nullptr)
        return;
    Component modalWindow;
    modalWindow.setOpaque(true);
    modalWindow.addToDesktop(0);
    modalWindow.enterModalState();
    const bool changed = device->showControlPanel();
    modalWindow.exitModalState(0);
    // The device is closed and reopened to take up the new settings. The device pointer must not
    // be used after this, since closing deletes the object it points to.
    if (changed)
    {
        limits.manager->closeAudioDevice();
        limits.manager->restartLastAudioDevice();
        if (auto* top = getTopLevelComponent())
            top->toFront(true);
    }
}

// The close must come first, because the manager's restart does nothing while a device is still
// open.
void ZeqAudioDeviceSettingsPanel::resetAudioDevice()
{
    limits.manager->closeAudioDevice();
    limits.manager->restartLastAudioDevice();
}

// A click has already flipped the toggle state when this runs, so the state read here is the new
// one: on means the settings are open and the text offers to hide them.
void ZeqAudioDeviceSettingsPanel::flipAdvancedSettings()
{
    showAdvancedSettingsButton->setButtonText(
        (showAdvancedSettingsButton->getToggleState() ? "Hide " : "Show ") + String("advanced settings..."));
    resized();
}

// ----- MIDI input list -------------------------------------------------------------------------

ZeqAudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::MidiInputSelectorComponentListBox(
    AudioDeviceManager& manager, const String& message)
    : ListBox({}, nullptr), deviceManager(manager), noItemsMessage(message)
{
    // The items are read before the model is set, because setting it makes the list ask for its
    // number of rows.
    items = MidiInput::getAvailableDevices();
    setModel(this);
    setOutlineThickness(1);
}

int ZeqAudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::getNumRows()
{
    return items.size();
}

void ZeqAudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::paintListBoxItem(
    int row, Graphics& g, int width, int height, bool rowIsSelected)
{
    if (!isPositiveAndBelow(row, items.size()))
        return;
    if (rowIsSelected)
        g.fillAll(findColour(TextEditor::highlightColourId, false).withMultipliedAlpha(0.3f));
    const auto& item = items.getReference(row);
    // The manager is asked at each paint and no copy is kept here, so the tick cannot differ from
    // the real state.
    const bool enabled = deviceManager.isMidiInputDeviceEnabled(item.identifier);
    // The tick box is a square of three quarters of the row height whose right edge lies one row
    // height from the left. In a row 22 high it is 16.5 wide and starts at 5.5.
    const float tick = float(height) * 0.75f;
    const int x = getRowHeight();
    getLookAndFeel().drawTickBox(g, *this, float(x) - tick, (float(height) - tick) * 0.5f, tick, tick,
                                 enabled, true, true, false);
    const Rectangle<int> textArea(x + 5, 0, width - x - 5, height);
    g.setFont(Font(float(textArea.getHeight()) * 0.6f));
    g.setColour(findColour(ListBox::textColourId, true).withMultipliedAlpha(enabled ? 1.0f : 0.6f));
    g.drawText(item.name, textArea, Justification::centredLeft, false);
}

// Any click selects the row, but only one within the first row height, where the tick box is
// drawn, also toggles the input. In a row 22 high, x = 10 toggles and x = 40 only selects.
void ZeqAudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::clickRow(int row, int x)
{
    selectRow(row);
    if (x < getRowHeight())
        toggleMidiInput(row);
}

void ZeqAudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::listBoxItemClicked(
    int row, const MouseEvent& e)
{
    clickRow(row, e.x);
}

void ZeqAudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::listBoxItemDoubleClicked(
    int row, const MouseEvent&)
{
    toggleMidiInput(row);
}

void ZeqAudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::returnKeyPressed(int row)
{
    toggleMidiInput(row);
}

// A row outside the list, such as -1, is ignored. The list is not repainted here: the manager
// sends a change message, and the selector's refresh redraws the ticks.
void ZeqAudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::toggleMidiInput(int row)
{
    if (!isPositiveAndBelow(row, items.size()))
        return;
    const auto& id = items.getReference(row).identifier;
    deviceManager.setMidiInputDeviceEnabled(id, !deviceManager.isMidiInputDeviceEnabled(id));
}

void ZeqAudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::paintOverChildren(Graphics& g)
{
    ListBox::paintOverChildren(g);
    if (items.isEmpty())
    {
        g.setColour(Colour(0xff808080));
        g.setFont(Font(0.5f * float(getRowHeight())));
        g.drawText(noItemsMessage, 0, 0, getWidth(), getHeight() / 2, Justification::centred, true);
    }
}

// ----- selector --------------------------------------------------------------------------------

ZeqAudioDeviceSelectorComponent::ZeqAudioDeviceSelectorComponent(AudioDeviceManager& manager, int minInputs,
                                                                 int maxInputs, int minOutputs,
                                                                 int maxOutputs, bool showMidiInputOptions,
                                                                 bool showMidiOutputSelector,
                                                                 bool stereoPairs, bool hideAdvanced)
    : deviceManager(manager), minOutputChannels(minOutputs), maxOutputChannels(maxOutputs),
      minInputChannels(minInputs), maxInputChannels(maxInputs), showChannelsAsStereoPairs(stereoPairs),
      hideAdvancedOptionsWithButton(hideAdvanced)
{
    controlHeight = 24;
    const auto& types = deviceManager.getAvailableDeviceTypes();
    // With a single type there is nothing to choose, so no box is made and refreshControls() uses
    // index 0.
    if (types.size() > 1)
    {
        deviceTypeDropDown = std::make_unique<ComboBox>();
        for (int i = 0; i < types.size(); ++i)
            deviceTypeDropDown->addItem(types.getUnchecked(i)->getTypeName(), i + 1);
        addAndMakeVisible(*deviceTypeDropDown);
        deviceTypeDropDown->onChange = [this]
        {
            applyDeviceTypeChoice();
        };
        deviceTypeDropDownLabel = attachedLabel(*this, *deviceTypeDropDown, TRANS("Audio device type:"));
    }

    if (showMidiInputOptions)
    {
        midiInputsList = std::make_unique<MidiInputSelectorComponentListBox>(
            deviceManager, "(" + TRANS("No MIDI inputs available") + ")");
        addAndMakeVisible(*midiInputsList);
        midiInputsLabel = std::make_unique<Label>(String(), TRANS("Active MIDI inputs:"));
        // The list is several rows high, so its label is aligned with the top instead of the
        // middle.
        midiInputsLabel->setJustificationType(Justification::topRight);
        midiInputsLabel->attachToComponent(midiInputsList.get(), true);
        if (BluetoothMidiDevicePairingDialogue::isAvailable())
        {
            bluetoothButton = std::make_unique<TextButton>(TRANS("Bluetooth MIDI"),
                                                           TRANS("Scan for bluetooth MIDI devices"));
            addAndMakeVisible(*bluetoothButton);
            bluetoothButton->onClick = [this]
            {
                openBluetoothPairing();
            };
        }
    }

    if (showMidiOutputSelector)
    {
        midiOutputSelector = std::make_unique<ComboBox>();
        addAndMakeVisible(*midiOutputSelector);
        midiOutputSelector->onChange = [this]
        {
            applyMidiOutputChoice();
        };
        midiOutputLabel = std::make_unique<Label>("lm", TRANS("MIDI Output:"));
        midiOutputLabel->attachToComponent(midiOutputSelector.get(), true);
    }

    deviceManager.addChangeListener(this);
    refreshControls();
    // Refreshing once a second picks up MIDI devices that come and go without a change message
    // from the manager.
    startTimer(1000);
}

ZeqAudioDeviceSelectorComponent::~ZeqAudioDeviceSelectorComponent()
{
    deviceManager.removeChangeListener(this);
}

void ZeqAudioDeviceSelectorComponent::setControlHeight(int newHeight)
{
    controlHeight = newHeight;
    resized();
}

// Called by the constructor, by change messages, by the timer and after a change of type. As it
// runs so often, the panel is kept unless the type changed, while the MIDI lists are read anew
// each time.
void ZeqAudioDeviceSelectorComponent::refreshControls()
{
    const auto currentType = deviceManager.getCurrentAudioDeviceType();
    if (deviceTypeDropDown != nullptr)
        deviceTypeDropDown->setText(currentType, dontSendNotification);

    if (audioDeviceSettingsComp == nullptr || audioDeviceSettingsCompType != currentType)
    {
        audioDeviceSettingsCompType = currentType;
        audioDeviceSettingsComp.reset();
        // Setting the text above selected the item of the current type, so its id less one is the
        // index in the type list. If no item matches, the id is 0, the index -1, and no panel is
        // made.
        const int index = deviceTypeDropDown != nullptr ? deviceTypeDropDown->getSelectedId() - 1 : 0;
        const auto& types = deviceManager.getAvailableDeviceTypes();
        if (isPositiveAndBelow(index, types.size()))
        {
            const DeviceSetupLimits limits{&deviceManager,    minInputChannels,  maxInputChannels,
                                           minOutputChannels, maxOutputChannels, showChannelsAsStereoPairs};
            audioDeviceSettingsComp = std::make_unique<ZeqAudioDeviceSettingsPanel>(
                *types.getUnchecked(index), limits, hideAdvancedOptionsWithButton);
            // The panel must be a child before its first refresh, because its layout looks up the
            // selector for the row height.
            addAndMakeVisible(*audioDeviceSettingsComp);
            audioDeviceSettingsComp->refreshDeviceControls();
        }
    }

    if (midiInputsList != nullptr)
    {
        midiInputsList->setDevices(MidiInput::getAvailableDevices());
        // The list has to be told that its number of rows may differ. The repaint covers the case
        // where only names or ticks changed.
        midiInputsList->updateContent();
        midiInputsList->repaint();
    }

    if (midiOutputSelector != nullptr)
    {
        midiOutputSelector->clear(sendNotificationAsync);
        currentMidiOutputs = MidiOutput::getAvailableDevices();
        midiOutputSelector->addItem(noneItemText(), -1);
        midiOutputSelector->addSeparator();
        for (int i = 0; i < currentMidiOutputs.size(); ++i)
            midiOutputSelector->addItem(currentMidiOutputs.getReference(i).name, i + 1);
        const auto defaultOutput = deviceManager.getDefaultMidiOutputIdentifier();
        // The default output is found by identifier, since two devices can share a name. If it is
        // empty or not present, no item is selected.
        if (defaultOutput.isNotEmpty())
            for (int i = 0; i < currentMidiOutputs.size(); ++i)
                if (currentMidiOutputs.getReference(i).identifier == defaultOutput)
                    midiOutputSelector->setSelectedId(i + 1, sendNotificationAsync);
    }
    resized();
}

// Like the panel's layout, this one sets the component's own height at the end and so may run a
// second time. The columns use the same 35% and 60% split, which lines them up with the panel's.
void ZeqAudioDeviceSelectorComponent::resized()
{
    Rectangle<int> r(proportionOfWidth(0.35f), 15, proportionOfWidth(0.6f), 3000);
    const int space = controlHeight / 4;
    auto strip = [&r](int height)
    {
        return r.removeFromTop(jmin(height, r.getHeight()));
    };
    auto skip = [&r](int height)
    {
        r.removeFromTop(jmin(height, r.getHeight()));
    };

    if (deviceTypeDropDown != nullptr)
    {
        deviceTypeDropDown->setBounds(strip(controlHeight));
        skip(3 * space);
    }
    if (audioDeviceSettingsComp != nullptr)
    {
        // The panel's layout is run by hand so that its height is up to date before a strip of
        // that height is cut; setBounds() alone would skip it when the size stays the same.
        audioDeviceSettingsComp->resized();
        // The panel gets the full width, as it sets aside its own label column.
        audioDeviceSettingsComp->setBounds(
            strip(audioDeviceSettingsComp->getHeight()).withX(0).withWidth(getWidth()));
        skip(space);
    }
    if (midiInputsList != nullptr)
    {
        midiInputsList->setRowHeight(jmin(22, controlHeight));
        const int rowHeight = midiInputsList->getRowHeight();
        const int outline = midiInputsList->getOutlineThickness();
        // The list fits its rows, up to 8 control heights or the room left above one more control,
        // but never less than two rows. With rows of 22, an outline of 1, controls of 24 and
        // enough room, 5 inputs give 112, 20 inputs are cut to 192, and none gives 46.
        const int wanted =
            jmax(2 * rowHeight + 2 * outline,
                 jmin(midiInputsList->getNumRows() * rowHeight + 2 * outline,
                      jmin(8 * controlHeight, getHeight() - r.getY() - space - controlHeight)));
        midiInputsList->setBounds(strip(wanted));
        skip(space);
    }
    if (bluetoothButton != nullptr)
    {
        bluetoothButton->setBounds(strip(24));
        skip(space);
    }
    if (midiOutputSelector != nullptr)
        midiOutputSelector->setBounds(strip(controlHeight));
    skip(controlHeight);
    setSize(getWidth(), r.getY());
}

// The old panel goes first, because it refers to the old type and would otherwise still answer the
// manager's messages. The refresh at the end builds the new panel at once instead of waiting for a
// message or the timer.
void ZeqAudioDeviceSelectorComponent::applyDeviceTypeChoice()
{
    if (deviceTypeDropDown == nullptr)
        return;
    const auto& types = deviceManager.getAvailableDeviceTypes();
    const int index = deviceTypeDropDown->getSelectedId() - 1;
    if (!isPositiveAndBelow(index, types.size()))
        return;
    audioDeviceSettingsComp.reset();
    deviceManager.setCurrentAudioDeviceType(types.getUnchecked(index)->getTypeName(), true);
    refreshControls();
}

void ZeqAudioDeviceSelectorComponent::applyMidiOutputChoice()
{
    if (midiOutputSelector == nullptr)
        return;
    const int id = midiOutputSelector->getSelectedId();
    String identifier;
    // The "none" item, an empty selection (id 0) and an id past the end of the list all leave the
    // identifier empty, which sets no default output. Otherwise id 1 is the first entry of
    // currentMidiOutputs.
    if (id != -1 && isPositiveAndBelow(id - 1, currentMidiOutputs.size()))
        identifier = currentMidiOutputs.getReference(id - 1).identifier;
    deviceManager.setDefaultMidiOutputDevice(identifier);
}

void ZeqAudioDeviceSelectorComponent::openBluetoothPairing()
{
    if (RuntimePermissions::isGranted(RuntimePermissions::bluetoothMidi))
    {
        BluetoothMidiDevicePairingDialogue::open();
        return;
    }
    // The answer can come much later, so the callback captures nothing and does not depend on the
    // selector still being there. If permission is refused, nothing opens.
    RuntimePermissions::request(RuntimePermissions::bluetoothMidi,
                                [](bool)
                                {
                                    if (RuntimePermissions::isGranted(RuntimePermissions::bluetoothMidi))
                                        BluetoothMidiDevicePairingDialogue::open();
                                });
}

} // namespace juce
