// The parameter widgets bound to a parameter at three values, drawn from the Wendrel archive with
// the Wendrel look-and-feel on a piece of its background, written as PNGs into the build tree
// (snapshots/) to be looked at.

#include "../ui/widgets/WidgetTestSupport.h"

#include "products/Wendrel/editor/WendrelLookAndFeel.h"
#include "ui/resources/DisplayScale.h"
#include "ui/resources/ResourceLoading.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamComboBox.h"
#include "ui/widgets/ParamLabel.h"
#include "ui/widgets/ParamSlider.h"
#include "ui/widgets/ParamSpinnerLabel.h"
#include "utils/files/ResourceFS.h"
#include "utils/files/VFSHolder.h"

#include "support/ImageSnapshots.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zeq;
using namespace zeq::widgettest;

namespace
{

// Draws parameter widgets at chosen values, writes the pictures as PNGs and checks that
// neighbouring values look different. A test binds a widget to the Fx element through the
// fixture's proxy; snapshot then sets the parameter on the element, waits in settle and paints the
// widget into a row of captioned cells. The bubble test composes its picture itself, because it
// needs two components at their screen positions. SetUp and TearDown swap process-wide holders,
// the display scale and the default look-and-feel, so their order matters.
class ParamWidgetSnapshots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops the holders an earlier test in this process may have left, so the mount below does
        // not meet their contents.
        delete VFSHolder::instance();
        delete NativeResourceManagerHolder::instance();
        ASSERT_TRUE(
            VFSHolder::instance()->mountResourceArchive(String("audio.zeq.Wendrel"), true, Path("/x")));
        // A fixed scale keeps the pictures independent of the display the tests run on.
        DisplayScale::setSource([] { return 1.0; });
        lnf = std::make_unique<WendrelLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel(lnf.get());
        fx = std::make_unique<Fixture>();
        window.setBounds(0, 0, 400, 200);
        window.setLookAndFeel(lnf.get());
    }
    void TearDown() override
    {
        // Lets go in order of use: the window and JUCE's default setting both refer to the
        // look-and-feel without owning it, so they are cleared before lnf is destroyed. The
        // widgets are locals of the test body and are already gone by now.
        window.setLookAndFeel(nullptr);
        fx.reset();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        lnf.reset();
        DisplayScale::setSource({});
        delete VFSHolder::instance();
    }

    // The cast is unchecked and relies on the fixture registering a ProbeElement under "Fx".
    // Looking it up on each call avoids keeping a pointer past fx.reset().
    ProbeElement* probe() { return static_cast<ProbeElement*>(fx->engine->findElement(String("Fx"))); }

    // Three cells side by side on the background of the knob panel, each with a caption: for each
    // value, set(value) puts the parameter there and the widget is drawn after the change arrived.
    void snapshot(const char* file, juce::Component& widget,
                  const std::vector<std::pair<float, juce::String>>& values,
                  const std::function<void(float)>& set, int cellWidth = 110)
    {
        // A 44 x 44 knob with three values gives a sheet of 330 x 88. The 44 extra rows hold 12
        // above the widget, a gap of 6, the caption's 18 and 8 below.
        const int w = cellWidth * static_cast<int>(values.size());
        const int cellHeight = widget.getHeight() + 44;
        juce::Image image = canvas(w, cellHeight);
        juce::Graphics g(image);
        std::vector<juce::Image> cells;
        for (std::size_t k = 0; k < values.size(); ++k)
        {
            set(values[k].first);
            // On failure this leaves only the helper, before the PNG is written; the calling test
            // runs on.
            ASSERT_TRUE(settle());
            const int x0 = cellWidth * static_cast<int>(k);
            juce::Graphics::ScopedSaveState state(g);
            // Centres the widget in its cell: a knob 44 wide in a cell of 110 starts 33 pixels in.
            g.setOrigin(x0 + (cellWidth - widget.getWidth()) / 2, 12);
            {
                // The inner state ends before the caption is drawn; with the clip still in place
                // the caption, which lies below the widget, would be cut away.
                juce::Graphics::ScopedSaveState clip(g);
                g.reduceClipRegion(widget.getLocalBounds());
                widget.paintEntireComponent(g, false);
            }
            // A second rendering of the widget alone serves the comparison, since in the sheet the
            // captions would make the cells differ anyway.
            cells.push_back(widget.createComponentSnapshot(widget.getLocalBounds(), false));
            // setOrigin is relative, so this steps back to the cell's left edge and down to 6
            // pixels below the widget.
            g.setOrigin(-(cellWidth - widget.getWidth()) / 2, widget.getHeight() + 6);
            g.setColour(juce::Colour(0xff3c3c3c));
            g.setFont(lnf->getDefaultFont().withHeight(15.0f));
            g.drawText(values[k].second, 0, 0, cellWidth, 18, juce::Justification::centred);
        }
        // Each value looks different from the one before it.
        for (std::size_t k = 1; k < cells.size(); ++k)
            EXPECT_TRUE(differ(cells[k - 1], cells[k])) << file << " value " << k;
        save(image, file);
    }

    // The shading of the flange-mode panel's plain inside, taken from the background.
    juce::Image canvas(int w, int h)
    {
        juce::Image image(juce::Image::ARGB, w, h, true);
        juce::Graphics g(image);
        const auto background = loadCachedImage(Path("resource/assets/_flanger/_bkg_lfo_max.png"), true);
        EXPECT_TRUE(background.isValid());
        // Two pixels of one column, at heights 240 and 355, become the top and bottom colours, so
        // the shading stretches to any canvas height.
        g.setGradientFill(juce::ColourGradient(background.getPixelAt(420, 240), 0.0f, 0.0f,
                                               background.getPixelAt(420, 355), 0.0f, static_cast<float>(h),
                                               false));
        g.fillAll();
        return image;
    }

    static void save(const juce::Image& image, const char* file)
    {
        ASSERT_TRUE(zeqtest::writeSnapshot(image, juce::File(ZEQ_SNAPSHOT_DIR), file));
    }

    static bool differ(const juce::Image& a, const juce::Image& b)
    {
        // Unequal sizes count as a difference, which also keeps the pixel loop inside both images.
        if (a.getBounds() != b.getBounds())
            return true;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                    return true;
        return false;
    }

    // The returned function keeps this and finds the probe when called, so it must not outlive the
    // test.
    std::function<void(float)> setFloat(unsigned id)
    {
        return [this, id](float v)
        {
            probe()->setFloatParameter(id, v);
        };
    }
    std::function<void(float)> setInt(unsigned id)
    {
        return [this, id](float v)
        {
            // The cast cuts off fractions; the callers pass whole numbers.
            probe()->setIntParameter(id, static_cast<int>(v));
        };
    }

    // Declared first and so destroyed last, after the window and the other members.
    Gui gui;
    std::unique_ptr<WendrelLookAndFeel> lnf;
    std::unique_ptr<Fixture> fx;
    juce::Component window;
    const Ids& i = ids();
};

} // namespace

TEST_F(ParamWidgetSnapshots, KnobAtThreeValues)
{
    ParamSlider knob(*fx->proxy, Path("/Fx"), i.gain, juce::Slider::RotaryVerticalDrag);
    // Setting the strip of 129 frames also sizes the knob to one frame, so no bounds are set here.
    knob.setKnobImage(String("resource/assets/k_black-large_44x44x129.png"), 129);
    EXPECT_EQ(knob.getBounds(), juce::Rectangle<int>(0, 0, 44, 44));
    window.addAndMakeVisible(knob);
    snapshot("param-slider-knob.png", knob, {{-24.0f, "-24 dB"}, {0.0f, "0 dB"}, {12.0f, "+12 dB"}},
             setFloat(i.gain));
}

TEST_F(ParamWidgetSnapshots, BipolarBarAtThreeValues)
{
    ParamSlider bar(*fx->proxy, Path("/Fx"), i.gain, juce::Slider::LinearHorizontal);
    const juce::Colour accent(WendrelLookAndFeel::accent);
    bar.setBarGradients(
        juce::ColourGradient(accent.brighter(0.4f), 0.0f, 0.0f, accent.darker(0.3f), 0.0f, 1.0f, false),
        juce::ColourGradient(juce::Colour(0xff2a2a2a), 0.0f, 0.0f, juce::Colour(0xff4a4a4a), 0.0f, 1.0f,
                             false));
    // snapshot takes the sheet's height from the widget, here 12 + 44 = 56, so the size must be
    // set before the call.
    bar.setSize(90, 12);
    window.addAndMakeVisible(bar);
    snapshot("param-slider-bar.png", bar, {{-18.0f, "-18 dB"}, {0.0f, "0 dB"}, {9.0f, "+9 dB"}},
             setFloat(i.gain));
}

TEST_F(ParamWidgetSnapshots, SwitchAtThreeValues)
{
    // A float switch: on only at its on value, so the middle value shows off.
    ParamButton button(*fx->proxy, Path("/Fx"), i.level, 0.0f, 1.0f);
    auto image = [](const char* state)
    {
        // The state replaces %1, so "on-over" loads b_sync-on-over.png.
        return loadCachedImage(Path(String("resource/assets/b_sync-%1.png").arg(state)), true);
    };
    button.setImages(image("off"), image("on"), image("off-over"), image("on-over"));
    EXPECT_EQ(button.getBounds(), juce::Rectangle<int>(0, 0, 27, 26));
    window.addAndMakeVisible(button);
    // The order matters: 0 followed directly by 0.5 would show the same off picture twice and fail
    // snapshot's difference check.
    snapshot("param-button.png", button, {{0.0f, "off (0)"}, {1.0f, "on (1)"}, {0.5f, "off (0.5)"}},
             setFloat(i.level));
    EXPECT_FALSE(button.getToggleState());
}

TEST_F(ParamWidgetSnapshots, ComboBoxAtThreeValues)
{
    ParamComboBox box(*fx->proxy, Path("/Fx"), i.preset);
    box.setPathItems(true);
    box.setFormatter(nullptr);
    box.setBounds(0, 0, 119, 24);
    window.addAndMakeVisible(box);
    // The box is 119 wide and would overlap its neighbours in the default cell of 110.
    snapshot("param-combo-box.png", box,
             {{0.0f, "Basic/Warm"}, {4.0f, "Vintage/Tape/Fast"}, {5.0f, "Vintage/Wide"}}, setInt(i.preset),
             150);
}

TEST_F(ParamWidgetSnapshots, LabelAndSpinnerAtThreeValues)
{
    ParamLabel label(*fx->proxy, Path("/Fx"), i.gain);
    label.setBounds(0, 0, 90, 20);
    label.setJustificationType(juce::Justification::centred);
    label.setFont(lnf->getDefaultFont().withHeight(17.0f));
    label.setColour(juce::Label::textColourId, juce::Colour(0xff3c3c3c));
    window.addAndMakeVisible(label);
    snapshot("param-label.png", label, {{-24.0f, "-24 dB"}, {-3.5f, "-3.5 dB"}, {12.0f, "+12 dB"}},
             setFloat(i.gain));

    // The label is still a child of the window at the same place, but snapshot paints only the
    // widget it is given.
    ParamSpinnerLabel spinner(*fx->proxy, Path("/Fx"), i.mode);
    spinner.setBounds(0, 0, 60, 20);
    spinner.getValueLabel()->setColour(juce::Label::textColourId, juce::Colour(0xff3c3c3c));
    spinner.getValueLabel()->setFont(lnf->getDefaultFont().withHeight(17.0f));
    window.addAndMakeVisible(spinner);
    snapshot("param-spinner-label.png", spinner, {{0.0f, "0"}, {3.0f, "3"}, {10.0f, "10"}}, setInt(i.mode));
}

TEST_F(ParamWidgetSnapshots, KnobWithItsValueBubble)
{
    // The bubble is compared in screen coordinates, so the window needs a real place on the
    // desktop, unlike in the other tests.
    window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    window.setTopLeftPosition(200, 200);
    window.setVisible(true);
    ParamSlider knob(*fx->proxy, Path("/Fx"), i.gain, juce::Slider::RotaryVerticalDrag);
    knob.setKnobImage(String("resource/assets/k_black-large_44x44x129.png"), 129);
    knob.setTopLeftPosition(150, 90);
    window.addAndMakeVisible(knob);
    probe()->setFloatParameter(i.gain, -6.0f);
    ASSERT_TRUE(settle());
    // Calls the handler directly, with the pointer at the centre of the 44 x 44 knob, instead of
    // moving a real mouse.
    knob.mouseEnter(mouseAt(knob, {22.0f, 22.0f}, juce::ModifierKeys()));
    auto* bubble = knob.getPopup();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->getText(), knob.getTextFromValue(knob.getValue()));

    // The bubble sits above or below the knob, centred on it, its arrow pointing at it.
    const auto knobOnScreen = knob.getScreenBounds();
    const auto bubbleOnScreen = bubble->getScreenBounds();
    EXPECT_FALSE(knobOnScreen.contains(bubbleOnScreen.getCentre()));
    EXPECT_NEAR(bubbleOnScreen.getCentreX(), knobOnScreen.getCentreX(), 2);
    // Covers both components with 20 pixels to spare. Subtracting this area's position turns
    // screen positions into canvas positions, so knob and bubble keep their distance in the
    // picture.
    const auto area = knobOnScreen.getUnion(bubbleOnScreen).expanded(20);
    juce::Image image = canvas(area.getWidth(), area.getHeight());
    {
        juce::Graphics g(image);
        g.setOrigin(knobOnScreen.getPosition() - area.getPosition());
        knob.paintEntireComponent(g, false);
    }
    {
        juce::Graphics g(image);
        g.setOrigin(bubbleOnScreen.getPosition() - area.getPosition());
        bubble->paintEntireComponent(g, false);
    }
    save(image, "param-slider-bubble.png");
    // x = 80 lies outside the knob's width of 44, as for a pointer that has really left.
    knob.mouseExit(mouseAt(knob, {80.0f, 22.0f}, juce::ModifierKeys()));
    window.removeFromDesktop();
}
