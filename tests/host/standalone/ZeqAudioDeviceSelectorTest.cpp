/*
 * Checks the audio device selector through the boxes, buttons and labels it exposes, with device
 * types made up by the test instead of the machine's hardware. A test builds a TypesManager, opens
 * its default device with initialise and hands the manager to makeSelector; it then compares what
 * the panel shows with the manager's set-up, or makes a choice in a box and reads the set-up back.
 * Choices in boxes act synchronously, whereas button clicks and rebuilds that follow a change
 * message need the message loop pumped.
 */
#include "host/standalone/OfflineAudioDevice.h"
#include "host/standalone/ZeqAudioDeviceSelectorComponent.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{

using zeq::OfflineAudioIODeviceType;

// A device manager with the device types a test gives it.
class TypesManager : public juce::AudioDeviceManager
{
public:
    // The device types are created on first use of the manager, not in its base constructor, so
    // the function is in place when it is needed.
    explicit TypesManager(std::function<void(juce::OwnedArray<juce::AudioIODeviceType>&)> m)
        : make(std::move(m))
    {
    }
    // Replaces the platform's own list, which keeps the results independent of the sound hardware
    // present.
    void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) override { make(types); }

private:
    std::function<void(juce::OwnedArray<juce::AudioIODeviceType>&)> make;
};

void twoDevices(juce::OwnedArray<juce::AudioIODeviceType>& t)
{
    // Each device is given as name, inputs, outputs. The final true gives inputs and outputs
    // separate boxes; with false a type gets a single "Device:" box. The array takes ownership of
    // the type.
    t.add(new OfflineAudioIODeviceType("Cards", {{"Card A", 2, 2}, {"Card B", 1, 6}}, true));
}

// Collects ids and texts in display order, so one comparison covers the content and the order of a
// box.
std::vector<std::pair<int, std::string>> itemsOf(const juce::ComboBox& box)
{
    std::vector<std::pair<int, std::string>> items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.emplace_back(box.getItemId(i), box.getItemText(i).toStdString());
    return items;
}

// A label attached to a component becomes its sibling, so the parent's children are searched for
// the one attached to c. The component needs a parent; an empty string means no label was found.
juce::String labelOf(juce::Component& c)
{
    for (auto* sibling : c.getParentComponent()->getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(sibling);
            label != nullptr && label->getAttachedComponent() == &c)
            return label->getText();
    return {};
}

class SelectorTest : public ::testing::Test
{
protected:
    std::unique_ptr<juce::ZeqAudioDeviceSelectorComponent> makeSelector(juce::AudioDeviceManager& m,
                                                                        int maxIn = 1000, int maxOut = 1000,
                                                                        bool midiOut = false,
                                                                        bool hideAdvanced = false)
    {
        auto s = std::make_unique<juce::ZeqAudioDeviceSelectorComponent>(m, 2, maxIn, 2, maxOut, true,
                                                                         midiOut, false, hideAdvanced);
        // The size triggers the layout; the width of 500 is what the expected positions in the
        // tests are based on.
        s->setSize(500, 600);
        return s;
    }

    // Lives in the fixture, so the managers and selectors, which are locals of the tests, are
    // destroyed before the GUI shuts down.
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F(SelectorTest, OneDeviceTypeNeedsNoTypeBoxAndSeveralAreListed)
{
    TypesManager one(twoDevices);
    // No saved state is passed, so the manager opens the default device of its first type.
    one.initialise(2, 2, nullptr, true);
    auto single = makeSelector(one);
    EXPECT_EQ(single->getDeviceTypeBox(), nullptr);
    ASSERT_NE(single->getPanel(), nullptr);

    TypesManager two(
        [](auto& t)
        {
            twoDevices(t);
            t.add(new OfflineAudioIODeviceType("Joined", {{"Duplex", 2, 2}}, false));
        });
    two.initialise(2, 2, nullptr, true);
    auto selector = makeSelector(two);
    auto* box = selector->getDeviceTypeBox();
    ASSERT_NE(box, nullptr);
    // Type ids are the position in the list plus 1, as 0 would mean no selection.
    EXPECT_EQ(itemsOf(*box), (std::vector<std::pair<int, std::string>>{{1, "Cards"}, {2, "Joined"}}));
    EXPECT_EQ(box->getSelectedId(), 1);
    EXPECT_EQ(labelOf(*box), "Audio device type:");

    // Choosing the other type builds its panel: one "Device:" box, no input box, no meter.
    box->setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(two.getCurrentAudioDeviceType(), "Joined");
    // Fetched again after the switch, because a pointer taken earlier would refer to the previous
    // type's panel.
    auto* panel = selector->getPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->getOutputDeviceBox(), nullptr);
    EXPECT_EQ(labelOf(*panel->getOutputDeviceBox()), "Device:");
    EXPECT_EQ(panel->getInputDeviceBox(), nullptr);
    EXPECT_EQ(panel->getInputLevelMeter(), nullptr);
}

TEST_F(SelectorTest, PanelRowsShowTheDevicesRatesAndBufferSizes)
{
    TypesManager m(twoDevices);
    m.initialise(2, 2, nullptr, true);
    auto setup = m.getAudioDeviceSetup();
    // A rate and size are fixed before the selector is built, so the millisecond texts below have
    // known values.
    setup.sampleRate = 48000;
    setup.bufferSize = 480;
    ASSERT_EQ(m.setAudioDeviceSetup(setup, true), juce::String());
    auto selector = makeSelector(m);
    auto* panel = selector->getPanel();
    ASSERT_NE(panel, nullptr);

    ASSERT_NE(panel->getOutputDeviceBox(), nullptr);
    ASSERT_NE(panel->getInputDeviceBox(), nullptr);
    EXPECT_EQ(labelOf(*panel->getOutputDeviceBox()), "Output:");
    EXPECT_EQ(labelOf(*panel->getInputDeviceBox()), "Input:");
    // Device ids are the index plus 1, and the entry for no device comes last with id -1, which
    // cannot collide with a device.
    const std::vector<std::pair<int, std::string>> devices = {
        {1, "Card A"}, {2, "Card B"}, {-1, "<< none >>"}};
    EXPECT_EQ(itemsOf(*panel->getOutputDeviceBox()), devices);
    EXPECT_EQ(panel->getOutputDeviceBox()->getSelectedId(), 1);
    ASSERT_NE(panel->getTestButton(), nullptr);
    EXPECT_EQ(panel->getTestButton()->getButtonText(), "Test");
    EXPECT_TRUE(panel->getTestButton()->isEnabled());
    EXPECT_NE(panel->getInputLevelMeter(), nullptr);
    // No control panel on these devices (as on ALSA): no Control Panel or Reset Device button.
    EXPECT_EQ(panel->getControlPanelButton(), nullptr);
    EXPECT_EQ(panel->getResetDeviceButton(), nullptr);
    EXPECT_EQ(selector->getBluetoothButton(), nullptr);

    ASSERT_NE(panel->getSampleRateBox(), nullptr);
    EXPECT_EQ(labelOf(*panel->getSampleRateBox()), "Sample rate:");
    // The id is the rate itself in Hz, so the selected id can be compared with the set-up
    // directly.
    EXPECT_EQ(itemsOf(*panel->getSampleRateBox()),
              (std::vector<std::pair<int, std::string>>{
                  {44100, "44100 Hz"}, {48000, "48000 Hz"}, {88200, "88200 Hz"}, {96000, "96000 Hz"}}));
    EXPECT_EQ(panel->getSampleRateBox()->getSelectedId(), 48000);

    ASSERT_NE(panel->getBufferSizeBox(), nullptr);
    EXPECT_EQ(labelOf(*panel->getBufferSizeBox()), "Audio buffer size:");
    const auto buffers = itemsOf(*panel->getBufferSizeBox());
    // Ids are sample counts and the time is samples divided by rate: 64 / 48000 is 1.33 ms, shown
    // as 1.3, and 512 / 48000 is 10.67 ms, shown as 10.7.
    ASSERT_EQ(buffers.size(), 7u);
    EXPECT_EQ(buffers[0], (std::pair<int, std::string>{64, "64 samples (1.3 ms)"}));
    EXPECT_EQ(buffers[3], (std::pair<int, std::string>{480, "480 samples (10.0 ms)"}));
    EXPECT_EQ(buffers[4], (std::pair<int, std::string>{512, "512 samples (10.7 ms)"}));
    EXPECT_EQ(panel->getBufferSizeBox()->getSelectedId(), 480);
}

TEST_F(SelectorTest, ChoicesInTheBoxesApplyTheSetUp)
{
    TypesManager m(twoDevices);
    m.initialise(2, 2, nullptr, true);
    auto selector = makeSelector(m);
    auto* panel = selector->getPanel();

    panel->getSampleRateBox()->setSelectedId(44100, juce::sendNotificationSync);
    EXPECT_EQ(m.getAudioDeviceSetup().sampleRate, 44100.0);
    // A new rate makes the panel refresh its controls through a change message, so the buffer size
    // box is waited for before it is used.
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return panel->getBufferSizeBox() != nullptr; }));
    panel->getBufferSizeBox()->setSelectedId(256, juce::sendNotificationSync);
    EXPECT_EQ(m.getAudioDeviceSetup().bufferSize, 256);

    // Id 2 is "Card B". Inputs and outputs are separate here, so the output stays on "Card A".
    panel->getInputDeviceBox()->setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(m.getAudioDeviceSetup().inputDeviceName, "Card B");
    EXPECT_EQ(m.getAudioDeviceSetup().outputDeviceName, "Card A");
    EXPECT_EQ(panel->getInputDeviceBox()->getSelectedId(), 2);

    panel->getOutputDeviceBox()->setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(m.getAudioDeviceSetup().outputDeviceName, "Card B");
    // With the default channels still in force, the manager would open just the two outputs
    // requested in initialise. Clearing the flag is what lets all six of "Card B" become active.
    EXPECT_FALSE(m.getAudioDeviceSetup().useDefaultOutputChannels);
    ASSERT_NE(m.getCurrentAudioDevice(), nullptr);
    // All of the device's channels, whatever their number.
    EXPECT_EQ(m.getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits(), 6);

    // Choosing "<< none >>" stores an empty output name, and without an output there is nothing
    // for the test button to play through.
    panel->getOutputDeviceBox()->setSelectedId(-1, juce::sendNotificationSync);
    EXPECT_EQ(m.getAudioDeviceSetup().outputDeviceName, "");
    EXPECT_FALSE(panel->getTestButton()->isEnabled());
}

TEST_F(SelectorTest, ChannelLimitsDecideWhichBoxesExist)
{
    TypesManager m(twoDevices);
    m.initialise(2, 2, nullptr, true);
    // A maximum of 0 inputs removes the input box together with its level meter. A maximum of 0
    // outputs, further down, removes the output box together with the test button.
    auto noInputs = makeSelector(m, 0, 1000);
    EXPECT_EQ(noInputs->getPanel()->getInputDeviceBox(), nullptr);
    EXPECT_EQ(noInputs->getPanel()->getInputLevelMeter(), nullptr);
    EXPECT_NE(noInputs->getPanel()->getOutputDeviceBox(), nullptr);

    auto noOutputs = makeSelector(m, 1000, 0);
    EXPECT_EQ(noOutputs->getPanel()->getOutputDeviceBox(), nullptr);
    EXPECT_EQ(noOutputs->getPanel()->getTestButton(), nullptr);
    EXPECT_NE(noOutputs->getPanel()->getInputDeviceBox(), nullptr);
}

TEST_F(SelectorTest, NoOpenDeviceShowsNoneAndNoRateOrBufferBoxes)
{
    TypesManager m(twoDevices);
    m.initialise(2, 2, nullptr, true);
    auto selector = makeSelector(m);
    m.closeAudioDevice();
    // The panel is refreshed by hand, so the test does not depend on a change message arriving.
    selector->getPanel()->refreshDeviceControls();
    auto* panel = selector->getPanel();
    EXPECT_EQ(panel->getOutputDeviceBox()->getSelectedId(), -1);
    EXPECT_EQ(panel->getOutputDeviceBox()->getText(), "<< none >>");
    EXPECT_EQ(panel->getInputDeviceBox()->getSelectedId(), -1);
    // Rates and buffer sizes are properties of an open device, so these boxes are absent, whereas
    // the device boxes remain and show "<< none >>".
    EXPECT_EQ(panel->getSampleRateBox(), nullptr);
    EXPECT_EQ(panel->getBufferSizeBox(), nullptr);
    EXPECT_FALSE(panel->getTestButton()->isEnabled());
}

TEST_F(SelectorTest, LayoutFollowsTheRowHeight)
{
    TypesManager m(
        [](auto& t)
        {
            twoDevices(t);
            t.add(new OfflineAudioIODeviceType("Joined", {{"Duplex", 2, 2}}, false));
        });
    m.initialise(2, 2, nullptr, true);
    auto selector = makeSelector(m);
    // Runs the layout once more, so the bounds below come from a full pass over the finished
    // controls.
    selector->resized();
    // The gap is a quarter of the row height: 24 / 4 = 6 here, and 32 / 4 = 8 after the height
    // changes below.
    const int h = 24, space = 6;
    EXPECT_EQ(selector->getDeviceTypeBox()->getBounds(), juce::Rectangle<int>(175, 15, 300, h));
    auto* panel = selector->getPanel();
    // The panel spans the full width and starts three gaps below the type box, at 15 + 24 + 18 =
    // 57.
    EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(0, 15 + h + 3 * space, 500, panel->getHeight()));

    // Inside the panel: output row, input row, a gap, rate, buffer size.
    const auto out = panel->getOutputDeviceBox()->getBounds();
    const auto test = panel->getTestButton()->getBounds();
    EXPECT_EQ(out.getX(), 175);
    EXPECT_EQ(out.getY(), 0);
    // The right edge is 175 + 300 = 475. The output box gives up part of its row to the test
    // button, with one gap between them.
    EXPECT_EQ(test.getRight(), 475);
    EXPECT_EQ(out.getRight(), test.getX() - space);
    const auto in = panel->getInputDeviceBox()->getBounds();
    EXPECT_EQ(in.getY(), h + space);
    // The meter is as wide as the test button, so the output and input boxes end at the same
    // place.
    EXPECT_EQ(panel->getInputLevelMeter()->getWidth(), test.getWidth());
    EXPECT_EQ(in.getRight(), panel->getInputLevelMeter()->getX() - space);
    // Two rows of 30 and a double gap of 12 put the rate box at 72, and the buffer size box
    // follows one row later at 102.
    EXPECT_EQ(panel->getSampleRateBox()->getBounds(),
              juce::Rectangle<int>(175, 2 * (h + space) + 2 * space, 300, h));
    EXPECT_EQ(panel->getBufferSizeBox()->getY(), 3 * (h + space) + 2 * space);
    // Four rows of 30 plus three gaps of 6 make 138.
    EXPECT_EQ(panel->getHeight(), 4 * (h + space) + 3 * space);

    // The MIDI input list below the panel: at least two rows high.
    auto* list = selector->getMidiInputList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getY(), panel->getBottom() + space);
    EXPECT_EQ(list->getRowHeight(), 22);
    // Two rows of 22 plus one pixel of outline above and below make at least 46.
    EXPECT_GE(list->getHeight(), 2 * 22 + 2);
    EXPECT_EQ(selector->getHeight(), list->getBottom() + space + h);

    // The panel moves to 15 + 32 + 24 = 71. The top margin and the horizontal positions do not
    // depend on the row height.
    selector->setControlHeight(32);
    EXPECT_EQ(selector->getDeviceTypeBox()->getBounds(), juce::Rectangle<int>(175, 15, 300, 32));
    EXPECT_EQ(selector->getPanel()->getY(), 15 + 32 + 3 * 8);
}

TEST_F(SelectorTest, AdvancedSettingsHideBehindTheToggle)
{
    TypesManager m(twoDevices);
    m.initialise(2, 2, nullptr, true);
    auto selector = makeSelector(m, 1000, 1000, false, true);
    auto* panel = selector->getPanel();
    auto* toggle = panel->getAdvancedSettingsButton();
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->getButtonText(), "Show advanced settings...");
    // The boxes exist but are hidden, unlike the case without an open device, where the getters
    // return null.
    EXPECT_FALSE(panel->getSampleRateBox()->isVisible());
    EXPECT_FALSE(panel->getBufferSizeBox()->isVisible());
    toggle->triggerClick();
    // The click is posted, so the toggle state changes while the loop is pumped; the text and the
    // visibility change with it.
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return toggle->getToggleState(); }));
    EXPECT_EQ(toggle->getButtonText(), "Hide advanced settings...");
    EXPECT_TRUE(panel->getSampleRateBox()->isVisible());
    EXPECT_TRUE(panel->getBufferSizeBox()->isVisible());
    toggle->triggerClick();
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return !toggle->getToggleState(); }));
    EXPECT_EQ(toggle->getButtonText(), "Show advanced settings...");
    EXPECT_FALSE(panel->getSampleRateBox()->isVisible());
}

TEST_F(SelectorTest, EmptyMidiInputListSaysSoInItsUpperHalf)
{
    TypesManager m(twoDevices);
    // The list is used without a selector around it, and the manager is never initialised, as no
    // audio device is needed for drawing.
    juce::ZeqAudioDeviceSelectorComponent::MidiInputSelectorComponentListBox list(
        m, "(No MIDI inputs available)");
    // An explicit empty list keeps MIDI inputs connected to the machine out of the test.
    list.setDevices({});
    list.updateContent();
    list.setRowHeight(22);
    list.setSize(300, 120);
    list.setVisible(true);
    juce::Image image(juce::Image::ARGB, 300, 120, true);
    {
        // The inner scope ends the Graphics object before pixels are read, so the drawing is
        // complete by then.
        juce::Graphics g(image);
        list.paintEntireComponent(g, false);
    }
    // The message's grey is drawn over the background (inside the outline) only in the upper half.
    const auto background = image.getPixelAt(150, 90);
    int greyTop = 0, greyBottom = 0;
    // Two pixels are skipped on every side to keep the one pixel outline out of the count. Row 60
    // is the middle of the 120 pixel height.
    for (int y = 2; y < 118; ++y)
        for (int x = 2; x < 298; ++x)
        {
            const auto c = image.getPixelAt(x, y);
            if (c != background)
                (y < 60 ? greyTop : greyBottom)++;
        }
    // The bound is low, so it proves that text was drawn without depending on the font.
    EXPECT_GT(greyTop, 20);
    EXPECT_EQ(greyBottom, 0);
    EXPECT_EQ(list.getNumRows(), 0);
    EXPECT_EQ(list.getOutlineThickness(), 1);
}

TEST_F(SelectorTest, MidiOutputBoxOffersNoneThenTheOutputs)
{
    TypesManager m(twoDevices);
    m.initialise(2, 2, nullptr, true);
    auto selector = makeSelector(m, 1000, 1000, true);
    auto* box = selector->getMidiOutputBox();
    ASSERT_NE(box, nullptr);
    // The machine may have no MIDI outputs at all, so the one entry to rely on is "<< none >>".
    ASSERT_GE(box->getNumItems(), 1);
    EXPECT_EQ(box->getItemId(0), -1);
    EXPECT_EQ(box->getItemText(0), "<< none >>");
    const auto outputs = juce::MidiOutput::getAvailableDevices();
    // Compared with the system's own list, so the test holds for whatever number of outputs is
    // present.
    EXPECT_EQ(box->getNumItems(), 1 + outputs.size());
    // Id -1 clears the default output, which the manager reports as an empty identifier.
    box->setSelectedId(-1, juce::sendNotificationSync);
    EXPECT_EQ(m.getDefaultMidiOutputIdentifier(), "");

    auto without = makeSelector(m);
    EXPECT_EQ(without->getMidiOutputBox(), nullptr);
}

} // namespace
