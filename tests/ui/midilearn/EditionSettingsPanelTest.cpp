// The MIDI-learn and host-automation panel on a small engine: its forms, the controller menu,
// learning from the controller signal, Clear, the host automation slots and its keys.

#include "ui/midilearn/SimpleEditionSettingsPanel.h"

#include "engine/events/EventTypes.h"
#include "engine/processing/modulation/SignalConnectionImpl.h"
#include "engine/proxy/AutomationSlots.h"
#include "ui/widgets/ParamSlider.h"
#include "utils/render/RenderContext.h"

#include "support/ImageSnapshots.h"
#include "support/MenuProbe.h"
#include "ui/widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace zeq;
using namespace zeq::widgettest;

namespace
{

// Three host slots; the first bound to "/Fx" "WtGain" unless told otherwise. Records calls.
struct FakeSlots : AutomationSlots
{
    // Three slots plus the panel's \"None\" entry give the four box items that
    // HostSlotsAreAssignedAndReleased counts.
    int32_t getAutomationSlotCount() const override { return 3; }
    String getAutomationSlotName(int32_t index) const override
    {
        // Slot indices are zero-based while the shown names start at one, so index 1 reads \"Slot
        // 2\".
        return String("Slot %1").argInt(index + 1, 10);
    }
    std::optional<int32_t> findAutomationSlot(const String& path, unsigned id) const override
    {
        // Path and id must both match. The map is walked in index order, so a parameter bound to
        // two slots reports the lower one.
        for (const auto& [index, bound] : slots)
            if (bound.first == path.toStdString() && bound.second == id)
                return index;
        return std::nullopt;
    }
    void releaseAutomationSlot(int32_t index) override
    {
        // The call is logged even when the slot holds nothing, as erasing a missing key does
        // nothing; tests therefore see each request and not just those that changed a binding.
        calls.push_back("release " + std::to_string(index));
        slots.erase(index);
    }
    // Overwrites whatever the slot held, but leaves any other slot bound to the same parameter
    // alone. Moving a parameter therefore needs a separate release, which the tests look for in
    // the call log.
    void assignAutomationSlot(int32_t index, const String& path, const String& name) override
    {
        calls.push_back("assign " + std::to_string(index) + " " + path.toStdString() + " " +
                        name.toStdString());
        // The interface passes a name while lookups go by id, so the name is turned back into one.
        // Only the gain parameter is recognised; another name stores id 0, and a later lookup by
        // its real id finds nothing.
        slots[index] = {path.toStdString(),
                        ParameterRegistry::instance().getName(ids().gain) == name ? ids().gain : 0u};
    }
    // Zero-based slot index to path and parameter id. An absent key means a free slot, and it
    // stays empty until a test or the panel binds something.
    std::map<int32_t, std::pair<std::string, unsigned>> slots;
    // Requests in the order they arrived, so a test can check that a release came before an
    // assignment.
    std::vector<std::string> calls;
};

// The helpers work on \"/Fx\" and, unless given another id, on its gain parameter. They reach
// connections through the engine side and not through the panel, so a test can compare what the
// panel shows with what really exists.
class PanelTest : public WidgetTest
{
protected:
    std::unique_ptr<SimpleEditionSettingsPanel> open(bool modulation, bool control, bool host,
                                                     unsigned id = 0)
    {
        // Id 0 stands for the gain parameter. The caller owns the panel: the window only gets it
        // as a child, and a JUCE component leaves its parent when destroyed.
        auto panel = std::make_unique<SimpleEditionSettingsPanel>(
            *fx.proxy, Path("/Fx"), id == 0 ? i.gain : id, modulation, control, host);
        window.addAndMakeVisible(*panel);
        return panel;
    }

    // Mode 1 holds the control connections and mode 0 the modulation ones; the two lists are
    // independent.
    std::vector<String> connections(int mode, unsigned id = 0)
    {
        std::vector<String> names;
        probe()->getConnections(id == 0 ? i.gain : id, names, mode);
        return names;
    }

    String sourceOf(const String& connection, unsigned id = 0)
    {
        const String name = ParameterRegistry::instance().getName(id == 0 ? i.gain : id);
        // A connection sits below an element named after its parameter with \">\" in front, for
        // example \"/Fx\", then \">WtGain\", then the connection's name.
        Element* c = fx.proxy->getElementProxy(
            Path("/Fx").child(Path(String(">").append(name))).child(Path(connection)), true);
        // A missing connection yields a text that no source uses, so the comparison fails with a
        // readable value instead of a null access.
        return c != nullptr ? c->getStringParameter(SignalConnectionImpl::sourceId()) : String("<none>");
    }

    // Makes a connection without a panel. Call it before open() when the panel has to find the
    // connection on opening.
    void connect(const char* source, int mode, const char* name = "")
    {
        ConnectionRequest r;
        r.name = String(name);
        r.parameterIndex = i.gain;
        r.sourceName = String(source);
        r.mode = mode;
        r.ratio = 1.0f;
        probe()->addConnection(r, true);
    }

    void controller(unsigned number, unsigned value = 64)
    {
        // 176 is the MIDI control change status on the first channel. The event goes straight to
        // the MIDI state on the test's own thread, so a listening panel has already noted the
        // controller when this returns.
        fx.engine->getMidiState().handleEvent(
            context, fromMidi(0, 176, 0, 0, static_cast<int>(number), static_cast<int>(value)));
    }

    RenderContext context;
};

} // namespace

TEST_F(PanelTest, FormsFollowTheOpenersFlags)
{
    FakeSlots slots;
    // Host controls need the control form, the host flag and installed slots together: the third
    // row lacks the slots and the first is the modulation form, so neither has them.
    const struct
    {
        bool modulation, control, host, withSlots;
        const char* title;
        bool ratio, hostControls;
    } cases[] = {
        {true, false, true, true, "MIDI Modulation: WtGain", true, false},
        {false, true, false, true, "MIDI Control: WtGain", false, false},
        {false, true, true, false, "MIDI Control: WtGain", false, false},
        {false, true, true, true, "MIDI/Automation Control: WtGain", false, true},
        {false, false, false, true, "", false, false},
    };
    for (const auto& c : cases)
    {
        // Set before the panel is opened, because the controls are checked right after
        // construction.
        fx.proxy->setAutomationSlots(c.withSlots ? &slots : nullptr);
        auto panel = open(c.modulation, c.control, c.host);
        EXPECT_EQ(panel->getName(), "SimpleEditionSettingsPanel");
        EXPECT_EQ(panel->getWidth(), 400);
        EXPECT_EQ(panel->getHeight(), 150);
        EXPECT_EQ(panel->getTitleLabel().getText().toStdString(), c.title);
        EXPECT_EQ(panel->getRatioSlider() != nullptr, c.ratio) << c.title;
        EXPECT_EQ(panel->getHostAutomationBox() != nullptr, c.hostControls) << c.title;
        EXPECT_EQ(panel->getHostAutomationLabel() != nullptr, c.hostControls) << c.title;
        EXPECT_EQ(panel->getSourceLabel().getText(), "None");
        EXPECT_EQ(panel->getClearButton().getButtonText(), "Clear");
        EXPECT_EQ(panel->getCloseButton().getButtonText(), "Close");
        // Centred in the 400 wide panel: (400 - 80) / 2 = 160.
        EXPECT_EQ(panel->getCloseButton().getBounds(), juce::Rectangle<int>(160, 120, 80, 20));
        // Each child is fitted into its cell keeping its proportions (a 250 x 30 label in a
        // 113 x 30 cell at (10, 45) becomes 113 x 14).
        if (c.ratio)
        {
            EXPECT_EQ(panel->getSourceLabel().getBounds(), juce::Rectangle<int>(10, 53, 113, 14));
            EXPECT_EQ(panel->getRatioSlider()->getBounds(), juce::Rectangle<int>(149, 50, 100, 20));
            EXPECT_EQ(panel->getClearButton().getBounds(), juce::Rectangle<int>(302, 50, 80, 20));
        }
        else
        {
            // Without a ratio slider the label's cell is 180 wide: 250 x 30 scales by 0.72 to 180
            // x 22, centred in the 30 high row at 45 + (30 - 22) / 2 = 49.
            EXPECT_EQ(panel->getSourceLabel().getBounds(), juce::Rectangle<int>(10, 49, 180, 22));
            EXPECT_EQ(panel->getClearButton().getBounds(), juce::Rectangle<int>(260, 50, 80, 20));
        }
        if (c.hostControls)
        {
            EXPECT_EQ(panel->getHostAutomationLabel()->getText(), "Host Automation");
            EXPECT_EQ(panel->getHostAutomationLabel()->getBounds(), juce::Rectangle<int>(10, 83, 180, 14));
            EXPECT_EQ(panel->getHostAutomationBox()->getBounds(), juce::Rectangle<int>(230, 80, 140, 20));
        }
    }
    // The proxy belongs to the fixture and outlives the local slots, so it must drop the pointer
    // before they go out of scope.
    fx.proxy->setAutomationSlots(nullptr);
}

TEST_F(PanelTest, ControllerMenuConnectsAndReplacesUnderTheSameName)
{
    zeqtest::MenuProbe menus;
    auto panel = open(false, true, false);
    panel->mouseDown(mouseAt(panel->getSourceLabel(), {5.0f, 5.0f}, leftButton()));
    ASSERT_EQ(menus.shown.size(), 1u);
    const auto rows = zeqtest::MenuProbe::rows(menus.last().menu);
    ASSERT_EQ(rows.size(), 128u);
    EXPECT_EQ(rows[0].text, "MIDI CC 0 (Bank Select MSB)");
    // Item ids are the controller number plus one, because JUCE reports 0 for a menu closed
    // without a choice.
    EXPECT_EQ(rows[0].id, 1);
    // A controller without a name of its own falls back to its number.
    EXPECT_EQ(rows[3].text, "MIDI CC 3 (CC#3)");
    EXPECT_EQ(rows[74].text, "MIDI CC 74 (Sound Brightness)");
    EXPECT_EQ(rows[127].text, "MIDI CC 127 (Poly Operation)");
    EXPECT_EQ(rows[127].id, 128);
    EXPECT_EQ(menus.last().options.getTargetComponent(), &panel->getSourceLabel());
    EXPECT_EQ(menus.last().options.getStandardItemHeight(), 16);

    // Id 75 selects controller 74. The connection's source carries a leading \"@\", which the
    // label leaves out.
    menus.answer(75);
    std::vector<String> names = connections(1);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(sourceOf(names[0]), String("@MIDI CC 74"));
    EXPECT_EQ(panel->getMidiConnectionName(), names[0]);
    EXPECT_EQ(panel->getSourceLabel().getText(), "MIDI CC 74");
    EXPECT_EQ(panel->getCloseCount(), 0); // stays open
    EXPECT_TRUE(connections(0).empty());

    // Another choice replaces it, under the same name.
    panel->mouseDown(mouseAt(panel->getSourceLabel(), {5.0f, 5.0f}, leftButton()));
    menus.answer(2);
    std::vector<String> again = connections(1);
    ASSERT_EQ(again.size(), 1u);
    // An equal name together with a count of one shows a replacement and not a second connection
    // beside the first.
    EXPECT_EQ(again[0], names[0]);
    EXPECT_EQ(sourceOf(again[0]), String("@MIDI CC 1"));
    EXPECT_EQ(panel->getSourceLabel().getText(), "MIDI CC 1");

    // A dismissed menu changes nothing; a click elsewhere opens none.
    panel->mouseDown(mouseAt(panel->getSourceLabel(), {5.0f, 5.0f}, leftButton()));
    menus.answer(0);
    EXPECT_EQ(sourceOf(again[0]), String("@MIDI CC 1"));
    panel->mouseDown(mouseAt(*panel, {5.0f, 5.0f}, leftButton()));
    // Three clicks on the label opened three menus; the click on the panel's own area added none.
    EXPECT_EQ(menus.shown.size(), 3u);
}

TEST_F(PanelTest, FirstLearntControllerWinsAndThePanelCloses)
{
    // Learning needs none of the three flags. With all of them off the panel has no title and
    // still connects in control mode.
    auto panel = open(false, false, false);
    EXPECT_EQ(panel->getTitleLabel().getText(), "");
    // Both controllers arrive before any message is pumped, so the second finds 74 still pending
    // and must not overwrite it.
    controller(74);
    controller(20);
    EXPECT_TRUE(panel->isLearnPending());
    EXPECT_EQ(panel->getLearnedController(), 74);
    EXPECT_TRUE(connections(1).empty()); // nothing changes on the render side
    // Pumping messages lets the panel pick up the pending controller, connect it and close.
    ASSERT_TRUE(pumpUntil([&] { return panel->getCloseCount() > 0; }));
    std::vector<String> names = connections(1);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(sourceOf(names[0]), String("@MIDI CC 74"));
    EXPECT_EQ(panel->getCloseCount(), 1);

    // One panel learns once.
    controller(30);
    // That nothing happens cannot be waited for as a condition, so several poll periods pass to
    // give a second learn time to show itself.
    zeqtest::pumpFor(3 * SimpleEditionSettingsPanel::learnPollMilliseconds);
    EXPECT_EQ(panel->getCloseCount(), 1);
    EXPECT_EQ(sourceOf(names[0]), String("@MIDI CC 74"));
    EXPECT_EQ(connections(1).size(), 1u);
}

TEST_F(PanelTest, ModulationFormUsesModulationConnectionsAndARatioSlider)
{
    connect("@MIDI CC 7", 1); // a control connection is not the modulation form's
    auto panel = open(true, false, false);
    EXPECT_TRUE(panel->getMidiConnectionName().isEmpty());
    controller(11);
    ASSERT_TRUE(pumpUntil([&] { return panel->getCloseCount() > 0; }));
    std::vector<String> names = connections(0);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(sourceOf(names[0]), String("@MIDI CC 11"));
    // The existing control connection survives, as learning here only touches mode 0.
    EXPECT_EQ(connections(1).size(), 1u);
    ParamSlider* ratio = panel->getRatioSlider();
    ASSERT_NE(ratio, nullptr);
    // The slider edits the ratio of the connection itself, not the gain parameter, and is usable
    // once learning has made that connection.
    EXPECT_EQ(ratio->getParameterId(), SignalConnectionImpl::ratioId());
    EXPECT_FLOAT_EQ(ratio->floatDescription().minimum, -1.0f);
    EXPECT_FLOAT_EQ(ratio->floatDescription().maximum, 1.0f);
    EXPECT_TRUE(ratio->isEnabled());
}

TEST_F(PanelTest, ClearRemovesOnlyTheMidiConnectionAndCloses)
{
    // A control connection whose source is not a MIDI controller: the panel must neither show it
    // as its own nor remove it.
    connect("@Alternate", 1, "Other");
    connect("@midi CC 9", 1, "Learnt"); // any letter case counts
    auto panel = open(false, true, false);
    EXPECT_EQ(panel->getMidiConnectionName(), String("Learnt"));
    panel->buttonClicked(&panel->getClearButton());
    EXPECT_EQ(panel->getCloseCount(), 1);
    std::vector<String> names = connections(1);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], String("Other"));
    EXPECT_TRUE(panel->getMidiConnectionName().isEmpty());

    // Without one it only closes.
    panel->buttonClicked(&panel->getClearButton());
    // The count adds up over calls. Closing does not destroy the panel here, since the test owns
    // it.
    EXPECT_EQ(panel->getCloseCount(), 2);
    EXPECT_EQ(connections(1).size(), 1u);
    panel->buttonClicked(&panel->getCloseButton());
    EXPECT_EQ(panel->getCloseCount(), 3);
}

TEST_F(PanelTest, ReturnAndEscapeCloseWithoutConsumingTheKey)
{
    auto panel = open(false, true, false);
    // Returning false lets JUCE offer the key to the parent components, even though the panel has
    // reacted to it.
    EXPECT_FALSE(panel->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_FALSE(panel->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(panel->keyPressed(juce::KeyPress('a')));
    // Return and escape count once each; the letter does not close.
    EXPECT_EQ(panel->getCloseCount(), 2);
}

TEST_F(PanelTest, HostSlotsAreAssignedAndReleased)
{
    FakeSlots slots;
    // Bound before opening, so that the box starts on the slot that already holds the parameter.
    slots.slots[0] = {"/Fx", i.gain};
    fx.proxy->setAutomationSlots(&slots);
    auto panel = open(false, true, true);
    juce::ComboBox* box = panel->getHostAutomationBox();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->getNumItems(), 4);
    EXPECT_EQ(box->getItemText(0), "None");
    EXPECT_EQ(box->getItemId(0), 1);
    EXPECT_EQ(box->getItemText(2), "Slot 2");
    EXPECT_EQ(box->getItemId(2), 3);
    // \"None\" takes id 1, so a slot's id is its index plus two: slot 0 is 2 and slot 2 is 4.
    EXPECT_EQ(box->getSelectedId(), 2); // slot 0 holds the parameter

    // The synchronous notification runs the panel's handler before this returns, so the log can be
    // read at once.
    box->setSelectedId(4, juce::sendNotificationSync);
    EXPECT_EQ(slots.calls, (std::vector<std::string>{"release 0", "assign 2 /Fx WtGain"}));
    EXPECT_EQ(box->getText(), "WtGain");
    EXPECT_EQ(panel->getCloseCount(), 0);

    slots.calls.clear();
    box->setSelectedId(1, juce::sendNotificationSync);
    // Choosing \"None\" releases slot 2, which the panel can only find because the fake stored the
    // gain's id on assignment.
    EXPECT_EQ(slots.calls, (std::vector<std::string>{"release 2"}));
    EXPECT_TRUE(slots.slots.empty());
    fx.proxy->setAutomationSlots(nullptr);
}

TEST_F(PanelTest, PanelSnapshot)
{
    FakeSlots slots;
    fx.proxy->setAutomationSlots(&slots);
    connect("@MIDI CC 74", 1);
    auto panel = open(false, true, true);
    juce::Image image = zeqtest::renderComponent(*panel);
    EXPECT_TRUE(zeqtest::writeSnapshot(image, juce::File(ZEQ_SNAPSHOT_DIR), "EditionSettingsPanel.png"));
    // The modulation form needs a mode 0 connection for its ratio slider to be enabled; the
    // control connection made above does not count.
    connect("@MIDI CC 1", 0);
    auto modulation = open(true, false, false);
    ASSERT_NE(modulation->getRatioSlider(), nullptr);
    EXPECT_TRUE(modulation->getRatioSlider()->isEnabled());
    EXPECT_TRUE(zeqtest::writeSnapshot(zeqtest::renderComponent(*modulation), juce::File(ZEQ_SNAPSHOT_DIR),
                                       "EditionSettingsPanelModulation.png"));
    fx.proxy->setAutomationSlots(nullptr);
}

TEST_F(PanelTest, WidgetsRightClickOpensThePanelThroughTheirSeam)
{
    // Must run before the right clicks, which open the panel through what is installed here.
    installEditionSettingsPanel();
    const struct
    {
        int modifiers;
        const char* title;
        bool ratio;
    } cases[] = {{0, "MIDI Control: WtGain", false},
                 {juce::ModifierKeys::altModifier, "MIDI Modulation: WtGain", true}};
    for (const auto& c : cases)
    {
        // A new slider each round, so no panel or state carries over from the previous form.
        ParamSlider slider(*fx.proxy, Path("/Fx"), i.gain, juce::Slider::RotaryVerticalDrag);
        window.addAndMakeVisible(slider);
        slider.setBounds(10, 10, 40, 40);
        slider.mouseDown(mouseAt(slider, {5.0f, 5.0f}, rightButton(c.modifiers)));
        auto* panel = dynamic_cast<SimpleEditionSettingsPanel*>(slider.getEditionPanel());
        ASSERT_NE(panel, nullptr) << c.title;
        EXPECT_EQ(panel->getTitleLabel().getText().toStdString(), c.title);
        EXPECT_EQ(panel->getRatioSlider() != nullptr, c.ratio);
        EXPECT_EQ(panel->getParentComponent(), &window);
        EXPECT_TRUE(panel->isCurrentlyModal());

        // Learning through it connects the controller to the slider's parameter, in its mode.
        controller(21);
        // The slider lets go of its panel once learning has closed it, so the panel pointer is not
        // used after this wait.
        ASSERT_TRUE(pumpUntil([&] { return slider.getEditionPanel() == nullptr; })) << c.title;
        // Both rounds learn controller 21 but in different modes, so each list holds exactly one
        // connection.
        std::vector<String> names = connections(c.ratio ? 0 : 1);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(sourceOf(names[0]), String("@MIDI CC 21"));
    }
}
