/*
 * Drives buttons bound to one parameter of an engine element and checks both directions. A click
 * writes the on or off value as one gesture of begin, change and end, and a change made in the
 * engine reaches the toggle state once settle() has run. The tests get their buttons from
 * button(), which puts them into the fixture's window. They also follow a binding by path while
 * the element appears, goes or is replaced, and cover the right-click panel and the dimming of a
 * disabled button.
 */
#include "WidgetTestSupport.h"

#include "ui/widgets/ParamButton.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeq::widgettest;

namespace
{

class ParamButtonTest : public WidgetTest
{
protected:
    // The extra values are the off value and then the on value. The caller owns the button; the
    // window only shows it, so it leaves the window when the pointer is reset.
    template <typename... Values>
    std::unique_ptr<ParamButton> button(const char* path, unsigned id, Values... values)
    {
        auto b = std::make_unique<ParamButton>(*fx.proxy, Path(path), id, values...);
        b->setBounds(10, 10, 30, 20);
        window.addAndMakeVisible(*b);
        return b;
    }

    // Press and release carry the same modifiers, so a right click stays one to its end.
    static void click(ParamButton& b, juce::ModifierKeys mods = leftButton())
    {
        b.mouseDown(mouseAt(b, {5.0f, 5.0f}, mods));
        b.mouseUp(mouseAt(b, {5.0f, 5.0f}, mods));
    }
};

} // namespace

TEST_F(ParamButtonTest, ClickWritesTheOnAndOffValuesInOneGestureEach)
{
    auto b = button("/Fx", i.on);
    EXPECT_EQ(b->getName(), "ParamButton");
    EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(b->getClickingTogglesState());
    EXPECT_FALSE(b->getToggleState());
    Log log(*fx.proxy, probe());

    click(*b);
    EXPECT_TRUE(b->getToggleState());
    EXPECT_TRUE(probe()->getBoolParameter(i.on));
    click(*b);
    EXPECT_FALSE(b->getToggleState());
    EXPECT_FALSE(probe()->getBoolParameter(i.on));
    const std::string id = std::to_string(i.on);
    const std::vector<std::string> expected = {"begin " + id, "change " + id, "end " + id,
                                               "begin " + id, "change " + id, "end " + id};
    EXPECT_EQ(log.events, expected);
    EXPECT_FALSE(b->isGestureInProgress());
}

TEST_F(ParamButtonTest, IntAndFloatValuesAndTheOnState)
{
    // The first click writes 9, the on value, and the second goes back to 2.
    auto mode = button("/Fx", i.mode, 2, 9);
    click(*mode);
    EXPECT_EQ(probe()->getIntParameter(i.mode), 9);
    click(*mode);
    EXPECT_EQ(probe()->getIntParameter(i.mode), 2);

    // A float button shows on only at its on value: a value between off and on shows off.
    auto level = button("/Fx", i.level, 0.25f, 0.75f);
    struct Case
    {
        float value;
        bool on;
    };
    // The match is exact and not a threshold: 1.0 lies above the on value of 0.75 and still shows
    // off.
    const Case cases[] = {{0.75f, true}, {0.5f, false}, {0.25f, false}, {1.0f, false}};
    for (const auto& c : cases)
    {
        probe()->setFloatParameter(i.level, c.value);
        ASSERT_TRUE(settle());
        EXPECT_EQ(level->getToggleState(), c.on) << c.value;
    }
    // A NaN counts as the on value too, while 0.7499 just below it does not.
    EXPECT_TRUE(level->isOnValue(std::nanf("")));
    EXPECT_TRUE(level->isOnValue(0.75f));
    EXPECT_FALSE(level->isOnValue(0.7499f));

    probe()->setIntParameter(i.mode, 9);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(mode->getToggleState());
}

// A deferred write leaves the prototype state as it was and marks changes as pending; an immediate
// one is in the state right after the click and marks nothing. Taking the pending mark also clears
// it, so each check sees only the click before it.
TEST_F(ParamButtonTest, DeferredAndImmediateWrites)
{
    ProbeElement* p = probe();
    auto& proto = static_cast<ProbeState&>(*p->getPrototypeState());
    (void)p->takeChangesPending();

    auto on = button("/Fx", i.on);
    EXPECT_TRUE(on->isDeferredChange());
    click(*on);
    EXPECT_FALSE(proto.on.load());
    EXPECT_TRUE(p->takeChangesPending());

    auto level = button("/Fx", i.level, 0.0f, 1.0f);
    EXPECT_FALSE(level->isDeferredChange());
    click(*level);
    EXPECT_FLOAT_EQ(proto.floats[1].load(), 1.0f);
    EXPECT_FALSE(p->takeChangesPending());
}

TEST_F(ParamButtonTest, BindingComesAndGoesWithTheElement)
{
    auto b = button("/Later", i.on);
    // Nothing exists at this path yet, so the button hides at once.
    b->setVisibleWhenUnbound(false);
    EXPECT_FALSE(b->isEnabled());
    EXPECT_FALSE(b->isVisible());

    // Adding the element is enough to bind the button; no further call on it is needed.
    ProbeElement* later = fx.addProbe("Later");
    EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(b->getTooltip(), "WtOn"); // the display name
    later->setBoolParameter(i.on, true);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(b->getToggleState());

    fx.removeProbe("Later");
    EXPECT_FALSE(b->isEnabled());
    EXPECT_FALSE(b->isVisible());
    Log log(*fx.proxy);
    // Without an element the click has nothing to write to and opens no gesture.
    click(*b);
    EXPECT_TRUE(log.events.empty());

    // Unbound and visible by default, then rebound to a fresh engine.
    auto other = button("/Fx", i.on);
    other->clearParameter();
    EXPECT_FALSE(other->isEnabled());
    EXPECT_TRUE(other->isVisible());
    other->setParameter(Path("/Fx"), i.on);
    // The path is the same but the element is a new object, and the button has to let go of the
    // old one and find it.
    ProbeElement* fresh = fx.replaceEngine(0.0f);
    fresh->setBoolParameter(i.on, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(other->getElement(), fresh);
    EXPECT_TRUE(other->getToggleState());
}

TEST_F(ParamButtonTest, EngineChangesWaitWhileTheButtonIsHeld)
{
    auto b = button("/Fx", i.on);
    b->mouseDown(mouseAt(*b, {5.0f, 5.0f}, leftButton()));
    // A held button keeps its state, so the engine cannot flip it under the user's finger.
    probe()->setBoolParameter(i.on, true);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(b->getToggleState());
    b->mouseUp(mouseAt(*b, {5.0f, 5.0f}, leftButton()));
    // The release may toggle the button itself, so the engine is given a known value before the
    // two are compared.
    probe()->setBoolParameter(i.on, false);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(b->getToggleState());
}

TEST_F(ParamButtonTest, RightClickOpensOnePanelForModulatableParameters)
{
    PanelProbe panels;
    auto level = button("/Fx", i.level, 0.0f, 1.0f);
    // The level parameter offers no modulation, so the right click does nothing.
    click(*level, rightButton());
    EXPECT_TRUE(panels.requests.empty());

    auto on = button("/Fx", i.on);
    Log log(*fx.proxy);
    click(*on, rightButton());
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].mode, EditionPanelMode::midiControl);
    EXPECT_TRUE(panels.requests[0].showsHostAutomation);
    EXPECT_TRUE(log.events.empty()); // neither a gesture nor a toggle
    EXPECT_FALSE(on->getToggleState());
    // The panel of the first click is still open, and a second one is not requested.
    click(*on, rightButton());
    EXPECT_EQ(panels.requests.size(), 1u);

    juce::Component* panel = on->getEditionPanel();
    ASSERT_NE(panel, nullptr);
    // Leaving the modal state takes effect through the message loop, so the test waits until the
    // button has dropped its panel.
    panel->exitModalState(0);
    ASSERT_TRUE(pumpUntil([&] { return on->getEditionPanel() == nullptr; }));

    on->setPanelShowsHostAutomation(false);
    // Alt with the right button asks for the modulation panel instead of the control panel.
    click(*on, rightButton(juce::ModifierKeys::altModifier));
    ASSERT_EQ(panels.requests.size(), 2u);
    EXPECT_EQ(panels.requests[1].mode, EditionPanelMode::midiModulation);
    EXPECT_FALSE(panels.requests[1].showsHostAutomation);

    // An open panel goes with its button.
    ASSERT_NE(on->getEditionPanel(), nullptr);
    juce::Component::SafePointer<juce::Component> open(on->getEditionPanel());
    on.reset();
    EXPECT_EQ(open.getComponent(), nullptr);
}

TEST_F(ParamButtonTest, DimmedWhileDisabled)
{
    // No element exists at this path, so the button is unbound and therefore disabled.
    auto b = button("/Later", i.on);
    b->setImageMode(Button::overlayImage); // no picture: only the dimming draws
    juce::Image image(juce::Image::ARGB, 30, 20, true);
    {
        juce::Graphics g(image);
        b->paintEntireComponent(g, false);
    }
    const auto grey = image.getPixelAt(15, 10);
    // The dimming is a half-opaque mid grey; the tolerance of 2 allows for rounding in the blend.
    EXPECT_NEAR(grey.getAlpha(), 128, 2);
    EXPECT_NEAR(grey.getRed(), 128, 2);
    b->setDimWhenDisabled(false);
    // Cleared first, as the earlier grey would otherwise remain where nothing is drawn.
    image.clear(image.getBounds());
    {
        juce::Graphics g(image);
        b->paintEntireComponent(g, false);
    }
    EXPECT_EQ(image.getPixelAt(15, 10).getAlpha(), 0);
}
