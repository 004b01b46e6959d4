/*
 * Runs the standalone host's routing page, device page, look-and-feel colours and state file
 * functions against a real holder that plays through offline devices. Apart from the colour test,
 * a test starts with makeHolder, which stores the device choice in the settings and then builds
 * the holder from them; useDevice moves on to a device of another shape where the channel counts
 * matter. Device changes reach the pages through asynchronous change messages, so those results
 * are awaited by pumping the message loop. Combo box choices are sent synchronously and can be
 * checked at once.
 */
#include "StandaloneTestSupport.h"

#include "host/standalone/AudioMIDISettingsPanelLnF.h"
#include "host/standalone/StandaloneSettingsPages.h"

#include "support/MessageLoop.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

namespace zeq::standalonetest
{
namespace
{

class PagesTest : public ::testing::Test
{
protected:
    // The configuration is an index into testConfigurations(): 0 is stereo in and out, 2 is mono
    // in and stereo out, 4 has no inputs. A second call builds the new holder before the
    // assignment destroys the old one, so a page that refers to the old holder has to be gone by
    // then.
    void makeHolder(int configuration = 0)
    {
        // The settings have to be complete before the holder is constructed, since it gets its
        // device and configuration from them.
        selectOfflineDevice(*settings.properties);
        settings.properties->setValue("defaultChannelConfiguration", configuration);
        holder = std::make_unique<StandalonePluginHolder>(settings.properties.get(), false, juce::String(),
                                                          nullptr, testConfigurations(), false);
        // Devices of several shapes to route to.
        holder->deviceManager.addAudioDeviceType(std::make_unique<OfflineAudioIODeviceType>(
            "Probe", std::vector<OfflineDeviceDescription>{{"Six", 2, 6}, {"One", 1, 1}}, true));
    }

    // Opens the named device for both directions, so "Six" brings two inputs and six outputs and
    // "One" brings one of each.
    void useDevice(const juce::String& name)
    {
        if (holder->deviceManager.getCurrentAudioDeviceType() != "Probe")
            holder->deviceManager.setCurrentAudioDeviceType("Probe", true);
        // Read after the type switch, because switching the type changes the current set-up.
        auto setup = holder->deviceManager.getAudioDeviceSetup();
        setup.outputDeviceName = name;
        setup.inputDeviceName = name;
        // An empty string means the device opened. A failed ASSERT returns from this helper alone;
        // the calling test carries on.
        ASSERT_EQ(holder->deviceManager.setAudioDeviceSetup(setup, true), juce::String());
    }

    // Waits up to two seconds for the expected routing, since a device change resets it through a
    // message that is delivered later.
    bool routingIs(const ChannelRouting& r, const std::vector<int32_t>& expected)
    {
        return zeqtest::pumpUntil([&] { return r.toVector() == expected; }, 2000);
    }

    // Runs while the fixture's members still exist. Cancelling modal components finishes
    // asynchronously, so the short pump lets the alerts go before the holder and the GUI are
    // destroyed.
    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        zeqtest::pumpFor(20);
    }

    // The title of the alert on screen, if there is one.
    static juce::String shownAlert()
    {
        // Index 0 is the foremost modal component, so with several alerts open the front one's
        // title is returned. Without an alert the result is an empty string.
        auto* modal = juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modal->getNumModalComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*>(modal->getModalComponent(i)))
                return alert->getName();
        return {};
    }

    // Members are constructed in the order of declaration, so placing this before the GUI
    // initialiser makes the atoms exist when JUCE starts up.
    struct Atoms
    {
        Atoms() { zeqtest::makeWindowManagerAtoms(); }
    } atoms;
    juce::ScopedJuceInitialiser_GUI gui;
    TestSettings settings;
    // Declared last and so destroyed first: the holder keeps a raw pointer to the properties in
    // settings and needs the GUI to be alive.
    std::unique_ptr<StandalonePluginHolder> holder;
};

TEST_F(PagesTest, EveryDeviceChangeResetsTheRouting)
{
    makeHolder();
    RoutingSettingsComponent page(*holder);
    page.setSize(500, 400);
    ASSERT_NE(page.getInputTable(), nullptr);

    // Two plug-in channels on a device with enough channels map straight across. On "One" just
    // channel 0 exists, so both entries fall back to it and give {0, 0}.
    useDevice("Six");
    EXPECT_TRUE(routingIs(holder->outputConnections, {0, 1}));
    EXPECT_TRUE(routingIs(holder->inputConnections, {0, 1}));
    useDevice("One");
    EXPECT_TRUE(routingIs(holder->outputConnections, {0, 0}));
    EXPECT_TRUE(routingIs(holder->inputConnections, {0, 0}));

    // A user's choice lasts until the next change message.
    holder->outputConnections.assign({0, -1});
    // The message is posted, not delivered, so the assigned {0, -1} stands until routingIs pumps
    // the loop; then the second entry returns from -1 to 0.
    holder->deviceManager.sendChangeMessage();
    EXPECT_TRUE(routingIs(holder->outputConnections, {0, 0}));

    // No device: every entry unconnected; boxes that showed a channel then store -2.
    holder->deviceManager.closeAudioDevice();
    // The stored -2 fits the boxes' rule that the channel is the item id less 2: a combo box with
    // nothing selected reports id 0, and 0 - 2 is -2.
    holder->deviceManager.sendChangeMessage();
    EXPECT_TRUE(routingIs(holder->outputConnections, {-2, -2}));
    EXPECT_TRUE(routingIs(holder->inputConnections, {-2, -2}));
}

TEST_F(PagesTest, PhysicalChannelBoxesCarryChannelIds)
{
    makeHolder();
    useDevice("Six");
    RoutingSettingsComponent page(*holder);
    page.setSize(500, 400);
    auto* table = page.getOutputTable();
    // Nothing in this test pumps the message loop, so a change message still waiting from the
    // device switch cannot reset these values.
    holder->outputConnections.assign({3, -1});

    // Row 0, column 2 is the physical channel of the first plug-in channel. Passing nullptr as the
    // existing component asks for a new one, which the caller then owns.
    std::unique_ptr<juce::Component> cell(table->refreshComponentForCell(0, 2, false, nullptr));
    auto* box = dynamic_cast<juce::ComboBox*>(cell.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Physical Output");
    // One "None" entry plus the six outputs of "Six".
    ASSERT_EQ(box->getNumItems(), 7);
    EXPECT_EQ(box->getItemId(0), 1);
    EXPECT_EQ(box->getItemText(0), "None");
    // The item id is the channel plus 2. Combo boxes reserve id 0 for no selection, and id 1 is
    // taken by "None", which stands for -1.
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ(box->getItemId(k + 1), k + 2);
        EXPECT_EQ(box->getItemText(k + 1), "Output " + juce::String(k + 1));
    }
    EXPECT_EQ(box->getSelectedId(), 5); // channel 3
    EXPECT_EQ(int(box->getProperties()["row"]), 0);

    // Id 4 stores channel 4 - 2 = 2, and id 1 below stores -1. The synchronous notification
    // updates the routing before setSelectedId returns.
    box->setSelectedId(4, juce::sendNotificationSync); // the third channel
    EXPECT_EQ(holder->outputConnections.get(0), 2);
    box->setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(holder->outputConnections.get(0), -1);

    std::unique_ptr<juce::Component> unconnected(table->refreshComponentForCell(1, 2, false, nullptr));
    EXPECT_EQ(dynamic_cast<juce::ComboBox*>(unconnected.get())->getSelectedId(), 1);
    // Column 1 holds the plug-in channel's name and needs no component of its own.
    EXPECT_EQ(table->refreshComponentForCell(0, 1, false, nullptr), nullptr);
    EXPECT_EQ(table->getNumRows(), 2);
}

TEST_F(PagesTest, RowsAreNamedByBusAndChannel)
{
    makeHolder();
    RoutingSettingsComponent stereo(*holder);
    EXPECT_EQ(stereo.getOutputTable()->channelName(0), "Output Left");
    EXPECT_EQ(stereo.getOutputTable()->channelName(1), "Output Right");
    // A row past the last channel gives an empty name instead of failing.
    EXPECT_EQ(stereo.getOutputTable()->channelName(2), "");
    EXPECT_EQ(stereo.getInputTable()->channelName(0), "Input Left");
    EXPECT_EQ(stereo.getInputTable()->channelName(1), "Input Right");
    EXPECT_EQ(stereo.getOutputTable()->getHeader().getColumnName(1), "Plugin Output");
    EXPECT_EQ(stereo.getOutputTable()->getHeader().getColumnName(2), "Physical Output");
    EXPECT_EQ(stereo.getInputTable()->getHeader().getColumnName(1), "Plugin Input");
    EXPECT_EQ(stereo.getInputTable()->getHeader().getColumnName(2), "Physical Input");
    EXPECT_EQ(stereo.getOutputTable()->getHeaderHeight(), 23);
    EXPECT_EQ(stereo.getOutputTable()->getRowHeight(), 20);

    // Index 2 selects {1, 2}, so the input table has a single row. JUCE calls the one channel of a
    // mono bus "Centre", not "Left".
    holder->setChannelConfiguration(2); // mono in, stereo out
    RoutingSettingsComponent mono(*holder);
    ASSERT_NE(mono.getInputTable(), nullptr);
    EXPECT_EQ(mono.getInputTable()->getNumRows(), 1);
    EXPECT_EQ(mono.getInputTable()->channelName(0), "Input Centre");
}

TEST_F(PagesTest, PluginWithoutInputsHasOnlyTheOutputTable)
{
    makeHolder(4);
    {
        // The inner scope destroys this page before makeHolder replaces the holder it refers to.
        RoutingSettingsComponent page(*holder);
        page.setSize(500, 400);
        EXPECT_EQ(page.getInputTable(), nullptr);
        EXPECT_EQ(page.getOutputTable()->getBounds(), page.getLocalBounds());
    }

    makeHolder(0);
    RoutingSettingsComponent both(*holder);
    both.setSize(500, 401);
    // The height is odd on purpose: 401 / 2 rounds down to 200 for each table, which leaves the
    // last pixel row uncovered.
    EXPECT_EQ(both.getInputTable()->getBounds(), juce::Rectangle<int>(0, 0, 500, 200));
    EXPECT_EQ(both.getOutputTable()->getBounds(), juce::Rectangle<int>(0, 200, 500, 200));
}

TEST_F(PagesTest, DevicePageMakesRoomForTheMuteSwitch)
{
    makeHolder();
    AudioMidiDeviceSettingsComponent page(*holder, holder->deviceManager, 2, 2);
    page.setSize(500, 700);
    auto& selector = page.getSelector();
    EXPECT_TRUE(page.getMuteSwitch().isVisible());
    EXPECT_TRUE(page.getFeedbackLabel().isVisible());
    EXPECT_EQ(page.getFeedbackLabel().getText(), "Feedback Loop:");
    EXPECT_EQ(page.getMuteSwitch().getButtonText(), "Mute audio input");
    // At a width of 500, 175 is 35% and 300 is 60%, the same columns the selector uses for its own
    // boxes. The switch ends at 12 + 24 = 36, where the selector begins.
    EXPECT_EQ(page.getMuteSwitch().getBounds(), juce::Rectangle<int>(175, 12, 300, 24));
    EXPECT_EQ(selector.getY(), 36);
    // The page takes its height from its content, so the 700 set above does not last.
    EXPECT_EQ(page.getHeight(), selector.getHeight() + 36);
    // Every product's plug-in makes no MIDI: inputs offered, no output box.
    EXPECT_NE(selector.getMidiInputList(), nullptr);
    EXPECT_EQ(selector.getMidiOutputBox(), nullptr);

    // The switch and the holder's value are one.
    EXPECT_TRUE(page.getMuteSwitch().getToggleState());
    // triggerClick posts the click, so its effect on the holder shows up once messages have been
    // pumped.
    page.getMuteSwitch().triggerClick();
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return !holder->muteInput.load(); }));
    EXPECT_FALSE(bool(holder->shouldMuteInput.getValue()));
    // No pumping is needed in this direction: the button reads its state from the value it shares
    // with the holder.
    holder->shouldMuteInput = true;
    EXPECT_TRUE(page.getMuteSwitch().getToggleState());
}

TEST_F(PagesTest, WithoutFeedbackLoopTheSelectorFillsTheDevicePage)
{
    // Configuration 4 has no inputs, so there is no feedback loop to mute, and the selector starts
    // at the top without the 36 pixels for the switch.
    makeHolder(4);
    AudioMidiDeviceSettingsComponent page(*holder, holder->deviceManager, 0, 2);
    page.setSize(500, 700);
    EXPECT_FALSE(page.getMuteSwitch().isVisible());
    EXPECT_FALSE(page.getFeedbackLabel().isVisible());
    EXPECT_EQ(page.getSelector().getY(), 0);
    EXPECT_EQ(page.getHeight(), page.getSelector().getHeight());
    EXPECT_EQ(page.getSelector().getPanel()->getInputDeviceBox(), nullptr);
}

TEST_F(PagesTest, SettingsLookAndFeelColours)
{
    AudioMIDISettingsPanelLnF lnf;
    // Colours are ARGB with alpha in the top byte: 0x80000000 is black at about half opacity,
    // 0xe6ffffff is white at about 90%.
    const std::vector<std::pair<int, juce::uint32>> colours = {
        {juce::Label::textColourId, 0xffb2b2b2},
        {juce::ListBox::backgroundColourId, 0xff666666},
        {juce::ListBox::textColourId, 0xe6ffffff},
        {juce::TextButton::buttonColourId, 0xff464646},
        {juce::TextButton::buttonOnColourId, 0xff292929},
        {juce::TextButton::textColourOnId, 0xffe6e6e6},
        {juce::TextButton::textColourOffId, 0xffb2b2b2},
        {juce::ComboBox::backgroundColourId, 0xff555555},
        {juce::ComboBox::outlineColourId, 0x80000000},
        {juce::ComboBox::textColourId, 0xccffffff},
        {juce::ComboBox::arrowColourId, 0xffd3d3d3},
        {juce::PopupMenu::highlightedTextColourId, 0xffffffff},
        {juce::PopupMenu::textColourId, 0xffb2b2b2},
        {juce::PopupMenu::highlightedBackgroundColourId, 0xff4169e1},
        {juce::PopupMenu::backgroundColourId, 0xff262626},
        {juce::PopupMenu::headerTextColourId, 0xff57cdff}};
    // The id is printed in hex on failure, the form in which JUCE declares its colour ids.
    for (const auto& [id, argb] : colours)
        EXPECT_EQ(lnf.findColour(id).getARGB(), argb) << std::hex << id;
}

TEST_F(PagesTest, SavingAndLoadingStateFiles)
{
    makeHolder();
    auto* probe = probeOf(*holder);
    const auto file = settings.folder.getChildFile("saved.state");
    // The file receives exactly the bytes the plug-in supplies, without a header, and its path is
    // remembered as the last state file.
    completeStateSave(*holder, file);
    EXPECT_EQ(file.loadFileAsString(), "probe state");
    EXPECT_EQ(settings.properties->getValue("lastStateFile"), file.getFullPathName());
    EXPECT_EQ(shownAlert(), "");

    const auto other = settings.folder.getChildFile("other.state");
    other.replaceWithText("another state");
    // Loading hands the file's content to the plug-in and makes this file the last one in place of
    // the saved one.
    completeStateLoad(*holder, other);
    EXPECT_EQ(probe->state, "another state");
    EXPECT_EQ(holder->getLastFile(), other);
}

TEST_F(PagesTest, UnreadableOrUnwritableFilesWarnAndKeepTheState)
{
    makeHolder();
    auto* probe = probeOf(*holder);
    completeStateLoad(*holder, settings.folder.getChildFile("missing.state"));
    // The alert comes up asynchronously. The load counter then proves that setStateInformation was
    // not called, so the old state is intact.
    ASSERT_TRUE(zeqtest::pumpUntil([] { return shownAlert().isNotEmpty(); }));
    EXPECT_EQ(shownAlert(), "Error whilst loading");
    EXPECT_EQ(probe->stateLoads, 0);
    // The first alert has to be gone before the next step, or shownAlert could still find it and
    // end the wait too early.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    zeqtest::pumpFor(20);

    // The parent folders do not exist, so the file cannot be written.
    completeStateSave(*holder, settings.folder.getChildFile("no/such/folder/x.state"));
    ASSERT_TRUE(zeqtest::pumpUntil([] { return shownAlert().isNotEmpty(); }));
    EXPECT_EQ(shownAlert(), "Error whilst saving");
}

TEST_F(PagesTest, DismissedChooserEndsSilently)
{
    makeHolder();
    holder->setLastFile(settings.folder.getChildFile("kept.state"));
    // A chooser that was never launched has no result, just like one the user dismissed.
    juce::FileChooser dismissed("Load a saved state");
    completeStateLoad(*holder, dismissed);
    completeStateSave(*holder, dismissed);
    // Gives an alert time to appear, so that finding none means something.
    zeqtest::pumpFor(50);
    EXPECT_EQ(shownAlert(), "");
    EXPECT_EQ(settings.properties->getValue("lastStateFile"),
              settings.folder.getChildFile("kept.state").getFullPathName());
    EXPECT_EQ(probeOf(*holder)->stateLoads, 0);
}

} // namespace
} // namespace zeq::standalonetest
