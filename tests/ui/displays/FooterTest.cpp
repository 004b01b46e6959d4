/*
 * Checks the two things the footer strip shows: the tooltip of the component under the mouse and
 * the version text at the right. The fixture puts a footer and a knob in a temporary desktop
 * window and replaces the mouse lookup with a lambda that returns the member under. A test sets
 * under, calls update() and reads getText(), so the real pointer plays no part. The version area
 * is worked out on request from the footer's size and the parent editor's state, with no update()
 * needed.
 */
#include "ui/displays/Footer.h"
#include "ui/lookandfeel/ZeqLookAndFeel.h"

#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

namespace
{

struct Knob : juce::Component, juce::SettableTooltipClient
{
};

struct Window : juce::Component, zeq::ExpandableEditor
{
    bool shown = true;
    bool isTapeSettingsShown() const override { return shown; }
};

class FooterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.setBounds(0, 0, 1130, 656);
        window.addAndMakeVisible(footer);
        footer.setBounds(0, 636, 1130, 20);
        knob.setTooltip("Output gain - right click to lock");
        window.addAndMakeVisible(knob);
        window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
        window.setVisible(true);
        footer.setComponentUnderMouseSource([this] { return under; });
    }
    void TearDown() override { window.removeFromDesktop(); }

    // Declared ahead of gui so that the atoms are made before JUCE starts up. Members are
    // destroyed in reverse, so gui also outlives the window, footer and knob.
    struct Atoms
    {
        Atoms() { zeqtest::makeWindowManagerAtoms(); }
    } atoms;
    juce::ScopedJuceInitialiser_GUI gui;
    Window window;
    zeq::Footer footer;
    Knob knob;
    juce::Component* under = nullptr;
};

} // namespace

TEST_F(FooterTest, ShowsTheTooltipUnderTheMouse)
{
    under = &knob;
    footer.update();
    EXPECT_EQ(footer.getText(), "Output gain - right click to lock");
    under = &window; // no tooltip client
    footer.update();
    EXPECT_TRUE(footer.getText().isEmpty());
    under = nullptr;
    footer.update();
    EXPECT_TRUE(footer.getText().isEmpty());
}

TEST_F(FooterTest, NothingWhileAModalPanelBlocksTheEditor)
{
    juce::Component panel;
    panel.setSize(50, 50);
    panel.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    panel.enterModalState(false);
    under = &knob;
    footer.update();
    EXPECT_TRUE(footer.getText().isEmpty());
    panel.exitModalState(0);
    panel.removeFromDesktop();
    footer.update();
    EXPECT_EQ(footer.getText(), "Output gain - right click to lock");
}

TEST_F(FooterTest, IdleWhileNotShowing)
{
    under = &knob;
    footer.setVisible(false);
    footer.update();
    EXPECT_TRUE(footer.getText().isEmpty());
}

TEST_F(FooterTest, VersionMovesLeftWhileTheTapeSettingsAreHidden)
{
    EXPECT_EQ(footer.versionText(), "1.0.0 x64");
    EXPECT_EQ(footer.versionArea(), juce::Rectangle<int>(0, 0, 1125, 20));
    window.shown = false;
    // With the tape settings shown the right margin is 5 pixels (1130 - 5 = 1125); hidden, it
    // grows by 50 to give 1075.
    EXPECT_EQ(footer.versionArea(), juce::Rectangle<int>(0, 0, 1075, 20));

    // Without a parent editor to ask, the footer keeps the 5 pixel margin: 300 - 5 = 295.
    zeq::Footer loose;
    loose.setSize(300, 20);
    EXPECT_EQ(loose.versionArea(), juce::Rectangle<int>(0, 0, 295, 20));
}

TEST_F(FooterTest, PaintsTooltipAndVersionInTheirGreys)
{
    zeq::ZeqLookAndFeel lnf;
    footer.setLookAndFeel(&lnf);
    under = &knob;
    footer.update();
    juce::Image shot(juce::Image::ARGB, 1130, 20, true);
    {
        juce::Graphics g(shot);
        footer.paintEntireComponent(g, false);
    }
    // Text drawn on a clear image keeps its colour in every pixel it touches (only the alpha
    // varies), so each part is checked for its grey.
    auto inked = [&](int from, int to, int grey)
    {
        // Faint edge pixels are left out because a colour read back from a low alpha is too
        // coarse; above 160 the rounding stays within the tolerance of 2.
        int count = 0, wrong = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = from; x < to; ++x)
                if (const auto c = shot.getPixelAt(x, y); c.getAlpha() > 160)
                    ++count, wrong += std::abs(static_cast<int>(c.getRed()) - grey) > 2 ? 1 : 0;
        return std::make_pair(count, wrong);
    };
    // The brightened grey is 255 - (255 - 100) / 1.4 = 144, which is 0x90.
    const auto middle = inked(300, 830, 0x90); // 0xff646464 brightened by 0.4
    const auto right = inked(1040, 1130, 0x64);
    EXPECT_GT(middle.first, 50);
    EXPECT_GT(right.first, 5);
    EXPECT_EQ(middle.second, 0);
    EXPECT_EQ(right.second, 0);
    // The footer outlives the local lnf, so it has to let go of it before lnf is destroyed.
    footer.setLookAndFeel(nullptr);
}
