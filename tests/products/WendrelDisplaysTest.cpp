/*
 * Checks the Wendrel flange and LFO displays at two levels. The curve functions are tested as pure
 * geometry: the points of a returned path are compared with a formula written out here or with the
 * tape LFO itself. The components are then bound through the rig's proxy to a processor path, and
 * parameters, timer ticks and menu answers are fed in by hand. Menu tests install a runner that
 * stores the callback, so an answer can arrive late, arrive as zero, or come after the display has
 * been destroyed.
 */
#include "engine/parameters/ParameterInfo.h"
#include "products/Wendrel/editor/FlangeDisplay.h"
#include "products/Wendrel/editor/LFOWaveformDisplay.h"
#include "products/Wendrel/editor/WendrelDisplayCurves.h"

#include "DisplayTestRig.h"
#include "support/ImageSnapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace zeq;
using namespace zeq::wendrel_display;
using P = zeq::WendrelParam;

namespace
{

// The deck formula written out: two periods across the width, shifted by b.
double deckFormula(double x, double b, bool negated, int w, int h)
{
    // The constant is 4 pi, so x has to run over the full width w for two periods: at w = 271 one
    // period is 135.5 pixels. A positive b moves the wave to the right.
    const double s = std::sin((x - b) * 12.566370964050293 / w);
    // Maps the sine to y with 2.5 pixels kept free at top and bottom. For h = 94 a sine of 1 gives
    // 2.5 and a sine of -1 gives 91.5, so larger values lie higher in the picture.
    return (0.5 - 0.5 * (negated ? -s : s)) * (h - 5) + 2.5;
}

// A menu runner that keeps what it was asked to show and answers when told.
struct HeldMenu final : MenuRunner
{
    // Stores the request and returns without answering. The test calls result later with an item
    // number, which lets it change or destroy things between the opening of the menu and the
    // choice.
    void show(const juce::PopupMenu& m, const juce::PopupMenu::Options& o, Done r) override
    {
        menu = m;
        options = o;
        result = std::move(r);
        ++shown;
    }
    // Holds the latest request only; a second show overwrites the menu, the options and the
    // callback, while shown keeps counting.
    juce::PopupMenu menu;
    juce::PopupMenu::Options options;
    Done result;
    int shown = 0;
};

// Writes begin and end events into one list, so their interleaving can be checked as well as their
// number. The element is kept as a bare pointer and is only compared, not followed.
struct GestureLog : Trackable
{
    void began(const Element& e, unsigned id) { log.push_back({true, &e, id}); }
    void ended(Element& e, unsigned id) { log.push_back({false, &e, id}); }
    struct Entry
    {
        bool begin;
        const Element* element;
        unsigned id;
    };
    std::vector<Entry> log;
};

class WendrelDisplays : public ::testing::Test
{
protected:
    zeqtest::WendrelDisplayRig rig;
    static unsigned id(P p) { return zeqtest::WendrelDisplayRig::id(p); }
};

} // namespace

// ----- flange display ----------------------------------------------------------------------------------

TEST(FlangeCurves, DecksAgainstTheFormula)
{
    // The same size that the component tests give the flange display.
    const int w = 271, h = 94;
    const float depths[] = {0.0f, 0.001f, 0.005f, 0.015f};
    const float positions[] = {-1.0f, -0.25f, 0.0f, 0.6f, 1.0f};
    for (float depth : depths)
    {
        // The shift grows linearly with depth: at 0.015 it is 0.4 of the width, 108.4 pixels here,
        // and at 0.005 it is about 36.1 pixels.
        const float b = flangeShift(depth, w);
        EXPECT_NEAR(b, depth * 26.666666666666668 * w, 1e-4) << depth;
        for (float position : positions)
        {
            // The position scales the second deck's shift from 0 at -1 to twice b at +1; at 0.6 it
            // is 1.6 times b.
            const float e = secondDeckShift(position, b);
            EXPECT_FLOAT_EQ(e, (position + 1.0f) * b);
            for (bool negated : {false, true})
            {
                const auto points = zeqtest::pathPoints(deckCurve(e, negated, w, h));
                // A curve has four points per pixel plus the closing one at x = w, so 271 pixels
                // give 1085 points. This must hold before the loop turns an index back into x as i
                // / 4.
                ASSERT_EQ(points.size(), static_cast<std::size_t>(4 * w + 1));
                // An odd stride makes the samples fall on whole, quarter, half and three-quarter
                // pixels alike, without testing all 1085 points.
                for (std::size_t i = 0; i < points.size(); i += 37)
                {
                    const double x = 0.25 * static_cast<double>(i);
                    EXPECT_FLOAT_EQ(points[i].x, static_cast<float>(x));
                    EXPECT_NEAR(points[i].y, deckFormula(x, e, negated, w, h), 1e-4)
                        << depth << " " << position;
                }
            }
        }
    }
}

// The special positions are compared point for point without a tolerance. That works because
// multiplying b by exactly 1 or 0 brings in no rounding, so both paths are built from identical
// numbers.
TEST(FlangeCurves, WhereTheDecksLie)
{
    const int w = 271, h = 94;
    const float b = flangeShift(0.005f, w);
    // At position 0 the decks coincide; at -1 the second is unshifted; at +1 shifted twice.
    EXPECT_EQ(zeqtest::pathPoints(deckCurve(secondDeckShift(0.0f, b), false, w, h)),
              zeqtest::pathPoints(deckCurve(b, false, w, h)));
    EXPECT_EQ(zeqtest::pathPoints(deckCurve(secondDeckShift(-1.0f, b), false, w, h)),
              zeqtest::pathPoints(deckCurve(0.0f, false, w, h)));
    EXPECT_FLOAT_EQ(secondDeckShift(1.0f, b), 2.0f * b);
    // Without depth nothing moves, whatever the position.
    EXPECT_EQ(flangeShift(0.0f, w), 0.0f);
    // The position only multiplies the shift, so a shift of 0 stays 0 at position 0.8 too.
    EXPECT_EQ(secondDeckShift(0.8f, 0.0f), 0.0f);
    // Inverted: mirrored about the middle line.
    for (double x : {0.0, 10.25, 100.5, 271.0})
        EXPECT_NEAR(deckY(x, b, false, w, h) + deckY(x, b, true, w, h), static_cast<float>(h), 1e-4);
    // A width of zero has to give an empty path, not a single point or a division by zero.
    EXPECT_TRUE(deckCurve(b, false, 0, h).isEmpty());
}

// Ticks are triggered by calling timerCallback directly, so the position checks depend on no real
// time passing.
TEST_F(WendrelDisplays, FlangeDisplayPollsTheBoundProcessor)
{
    FlangeDisplay display(*rig.proxy, Path("/Wendrel"));
    display.setSize(271, 94);
    EXPECT_EQ(display.getProcessor(), rig.wendrel);
    EXPECT_TRUE(display.isTimerRunning());
    EXPECT_EQ(display.getTimerInterval(), 20);
    EXPECT_FLOAT_EQ(display.getDepth(), 0.005f); // the default flange depth
    EXPECT_FALSE(display.isPhaseInverted());

    rig.render(4);
    display.timerCallback();
    EXPECT_EQ(display.getPosition(), rig.wendrel->getFlangePosition());
    // Writes the atomic behind the processor's back. The display keeps no link to it, so the new
    // value shows up only after the next tick.
    rig.wendrel->flangePosition.store(0.4f); // as the audio thread would
    display.timerCallback();
    EXPECT_FLOAT_EQ(display.getPosition(), 0.4f);

    const juce::Image upright = zeqtest::renderComponent(display);
    // The lambda asks the display and not the processor: the change must have arrived in the view
    // before the second picture is taken.
    ASSERT_TRUE(rig.setBool(P::PhaseInvert, true, [&] { return display.isPhaseInverted(); }));
    EXPECT_TRUE(zeqtest::imagesDiffer(upright, zeqtest::renderComponent(display)));
    ASSERT_TRUE(rig.set(P::MaxRelativeDelay, 0.012f, [&] { return display.getDepth() == 0.012f; }));

    // Removing the element from the engine must make the display let go of it and stop its timer,
    // since a further tick would poll a processor that is gone. The rig's own pointer is cleared
    // as well, so nothing later in the test can use it.
    rig.engine.removeElement(rig.wendrel);
    rig.wendrel = nullptr;
    EXPECT_EQ(display.getProcessor(), nullptr);
    EXPECT_FALSE(display.isTimerRunning());
}

TEST_F(WendrelDisplays, FlangeDisplayWithoutProcessorStandsStill)
{
    FlangeDisplay display(*rig.proxy, Path("/Missing"));
    display.setSize(271, 94);
    EXPECT_EQ(display.getProcessor(), nullptr);
    EXPECT_FALSE(display.isTimerRunning());
    // Depth 0 gives a shift of 0 for either deck, which is why the picture below shows both curves
    // in the same place.
    EXPECT_EQ(display.getDepth(), 0.0f);
    EXPECT_EQ(display.getPosition(), 0.0f);
    EXPECT_FALSE(display.isOpaque());
    // Both decks on top of each other, unshifted: the second deck (the wider) hides the first.
    const juce::Image image = zeqtest::renderComponent(display);
    // Only fully opaque pixels are judged. Those on the antialiased rim are partly transparent and
    // are left out of the colour check.
    int opaque = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const juce::Colour c = image.getPixelAt(x, y); c.getAlpha() == 255)
            {
                ++opaque;
                EXPECT_NEAR(c.getRed(), 0x90, 12) << x << " " << y;
                EXPECT_NEAR(c.getGreen(), 0x6a, 12) << x << " " << y;
            }
    // More than one opaque pixel per column on average. Without this bound an empty picture would
    // pass, as the colour checks in the loop would not run.
    EXPECT_GT(opaque, 271);
    // At x = 135 the unshifted curve has just finished its first period and lies near y = 48, so
    // the pixel at y = 10 is well away from the line.
    EXPECT_EQ(image.getPixelAt(135, 10).getAlpha(), 0); // no background
}

// ----- LFO shape display -------------------------------------------------------------------------------

TEST(LfoCurves, EachPresetAgainstTheTapeLfo)
{
    const int w = 64, h = 18;
    for (const LfoPreset& p : lfoPresets())
        for (float swing : {0.0f, 0.5f})
        {
            const LfoShape s{p.shape, p.symmetry, p.phase, swing};
            // The normaliser is the wave's value a quarter period in, with phase, symmetry and
            // swing at zero. It depends on the shape alone, so the other three can alter the drawn
            // wave without changing its scale.
            const float norm = tapeLfoWaveform(0.25f, 0.0f, p.shape, 0.0f, 0.0f);
            const auto points = zeqtest::pathPoints(lfoDisplayCurve(s, w, h));
            ASSERT_EQ(points.size(), static_cast<std::size_t>(4 * w + 1)) << p.name;
            for (std::size_t i = 0; i < points.size(); i += 7)
            {
                const float x = 0.25f * static_cast<float>(i);
                // The first argument counts periods: x = 32 of 64 gives 1.0, one full period, so
                // the width holds two.
                const float v = tapeLfoWaveform(2.0f * x / w, p.phase, p.shape, p.symmetry, swing);
                // For h = 18 a value equal to the normaliser lands on 2.5 and its negative on
                // 15.5.
                EXPECT_NEAR(points[i].y, (0.5f - v / norm * 0.5f) * (h - 5) + 2.5f, 1e-4f)
                    << p.name << " " << x;
            }
        }
}

TEST(LfoCurves, TheTrianglePresetSpansTheHeight)
{
    const auto points = zeqtest::pathPoints(lfoDisplayCurve({0.0f, 0.0f, 0.0f, 0.0f}, 64, 18));
    // Both start values lie outside the picture on the wrong side, so the first point replaces
    // them.
    float top = 100.0f, bottom = -100.0f;
    for (const auto& p : points)
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    EXPECT_NEAR(top, 2.5f, 0.2f);
    EXPECT_NEAR(bottom, 15.5f, 0.2f);
}

TEST(LfoCurves, AZeroNormaliserDrawsTheWaveUnscaled)
{
    // Shape -1 flattens the wave to 0 a quarter period in.
    ASSERT_EQ(tapeLfoWaveform(0.25f, 0.0f, -1.0f, 0.0f, 0.0f), 0.0f);
    // The curve divides by this number, so a zero has to be replaced by 1. Otherwise the heights
    // would be infinite or not a number, which the loop below looks for.
    EXPECT_EQ(lfoNormaliser(-1.0f), 1.0f);
    for (const auto& p : zeqtest::pathPoints(lfoDisplayCurve({-1.0f, 0.0f, 0.0f, 0.0f}, 64, 18)))
        EXPECT_TRUE(std::isfinite(p.y));
    EXPECT_FLOAT_EQ(lfoNormaliser(0.2f), tapeLfoWaveform(0.25f, 0.0f, 0.2f, 0.0f, 0.0f));
}

TEST(LfoCurves, PresetTable)
{
    // The order matters beyond this table: menu item ids are the index plus one, so moving a row
    // would change what an id selects. Values are compared exactly because they are plain
    // constants.
    const auto& p = lfoPresets();
    const struct
    {
        const char* name;
        float phase, shape, symmetry;
    } expected[] = {{"Triangle", 0.0f, 0.0f, 0.0f},
                    {"Sine", 0.0f, 0.2f, 0.0f},
                    {"Square", 0.0f, 0.99f, 0.0f},
                    {"Ramp Down", 0.0f, 0.0f, -1.0f},
                    {"Ramp", -0.5f, 0.0f, 1.0f}};
    for (std::size_t i = 0; i < 5; ++i)
    {
        EXPECT_STREQ(p[i].name, expected[i].name);
        EXPECT_EQ(p[i].phase, expected[i].phase);
        EXPECT_EQ(p[i].shape, expected[i].shape);
        EXPECT_EQ(p[i].symmetry, expected[i].symmetry);
    }
}

TEST(LfoCurves, PresetItemPictures)
{
    const int w = 100, h = 50;
    for (const LfoPreset& p : lfoPresets())
    {
        const auto points = zeqtest::pathPoints(lfoPresetCurve(p.phase, p.shape, p.symmetry, w, h));
        // The picture keeps 12 pixels free on the left and right. A width of 100 leaves 76 for the
        // wave, hence 305 points from x = 12 to x = 88.
        ASSERT_EQ(points.size(), static_cast<std::size_t>(4 * (w - 24) + 1)) << p.name;
        EXPECT_FLOAT_EQ(points.front().x, 12.0f);
        EXPECT_FLOAT_EQ(points.back().x, 88.0f);
        for (std::size_t i = 0; i < points.size(); i += 11)
        {
            const float x = 0.25f * static_cast<float>(i);
            // Here x is counted from the left margin and the whole wave is one period, unlike the
            // display, which shows two. The shape is capped only from above, the symmetry on both
            // sides.
            const float v = tapeLfoWaveform(x * (1.0f / 76.0f), p.phase, std::min(p.shape, 0.99f),
                                            std::clamp(p.symmetry, -0.99f, 0.99f), 0.0f);
            // No normaliser is applied to item pictures. With h = 50 the wave spans 30 pixels from
            // y = 10, so a value of 1 lies at 10 and a value of -1 at 40.
            EXPECT_NEAR(points[i].y, (0.5f - 0.5f * v) * 30.0f + 10.0f, 1e-4f) << p.name;
        }
    }
    // Symmetries beyond 0.99 and shapes above 0.99 draw as 0.99.
    EXPECT_EQ(zeqtest::pathPoints(lfoPresetCurve(0.0f, 0.0f, 1.0f, w, h)),
              zeqtest::pathPoints(lfoPresetCurve(0.0f, 0.0f, 0.99f, w, h)));
    EXPECT_EQ(zeqtest::pathPoints(lfoPresetCurve(0.0f, 0.0f, -3.0f, w, h)),
              zeqtest::pathPoints(lfoPresetCurve(0.0f, 0.0f, -0.99f, w, h)));
    EXPECT_EQ(zeqtest::pathPoints(lfoPresetCurve(0.0f, 1.5f, 0.0f, w, h)),
              zeqtest::pathPoints(lfoPresetCurve(0.0f, 0.99f, 0.0f, w, h)));
    // A width of 24 is used up by the margins and 10 is less than they need; both must give an
    // empty path instead of a negative point count.
    EXPECT_TRUE(lfoPresetCurve(0.0f, 0.0f, 0.0f, 24, h).isEmpty());
    EXPECT_TRUE(lfoPresetCurve(0.0f, 0.0f, 0.0f, 10, h).isEmpty());
}

TEST_F(WendrelDisplays, LfoDisplayFollowsTheFourShapeParameters)
{
    LFOWaveformDisplay display(*rig.proxy, Path("/Wendrel"));
    display.setSize(64, 18);
    EXPECT_EQ(display.getElement(), rig.wendrel);
    const juce::Image before = zeqtest::renderComponent(display);
    EXPECT_FALSE(display.isOpaque());

    // The host changes the swing, which no preset touches: the picture skews.
    ASSERT_TRUE(rig.set(P::LFOSwing, 0.6f, [&] { return display.getSwing() == 0.6f; }));
    EXPECT_TRUE(zeqtest::imagesDiffer(before, zeqtest::renderComponent(display)));
    ASSERT_TRUE(rig.set(P::LFOShape, 0.5f, [&] { return display.getShape() == 0.5f; }));
    ASSERT_TRUE(rig.set(P::LFOSymmetry, -0.3f, [&] { return display.getSymmetry() == -0.3f; }));
    ASSERT_TRUE(rig.set(P::LFOPhase, 0.25f, [&] { return display.getPhase() == 0.25f; }));
}

TEST_F(WendrelDisplays, PresetMenuItems)
{
    LFOWaveformDisplay display(*rig.proxy, Path("/Wendrel"));
    display.setSize(64, 18);
    HeldMenu runner;
    // Routes menus to the runner for as long as the scope lives. Being declared after the runner,
    // it is destroyed first.
    ScopedMenuRunner scope(runner);
    display.showPresetMenu();
    ASSERT_EQ(runner.shown, 1);
    EXPECT_EQ(runner.options.getTargetComponent(), &display);
    EXPECT_EQ(runner.options.getMinimumWidth(), 64);
    EXPECT_EQ(runner.options.getStandardItemHeight(), 18);
    EXPECT_EQ(runner.options.getMaximumNumColumns(), 0);

    std::vector<std::pair<int, juce::String>> items;
    for (juce::PopupMenu::MenuItemIterator it(runner.menu); it.next();)
    {
        const juce::PopupMenu::Item& item = it.getItem();
        items.emplace_back(item.itemID, item.text);
        auto* picture = dynamic_cast<LFOWaveformPopupMenuCustomComponent*>(item.customComponent.get());
        ASSERT_NE(picture, nullptr) << item.text;
        EXPECT_TRUE(picture->isTriggeredAutomatically());
        // Ids start at 1 because JUCE reports 0 for a dismissed menu, so the table index is the id
        // minus one.
        const LfoPreset& p = lfoPresets()[static_cast<std::size_t>(item.itemID - 1)];
        EXPECT_EQ(picture->getPhase(), p.phase);
        EXPECT_EQ(picture->getShape(), p.shape);
        EXPECT_EQ(picture->getSymmetry(), p.symmetry);
        int iw = 0, ih = 0;
        picture->getIdealSize(iw, ih);
        EXPECT_EQ(iw, 100);
        EXPECT_EQ(ih, 50);
        // Wider than the ideal 100, to show that the curve is built for the size the item really
        // gets.
        picture->setSize(120, 50);
        EXPECT_EQ(picture->getCurve(), lfoPresetCurve(p.phase, p.shape, p.symmetry, 120, 50));
    }
    const std::vector<std::pair<int, juce::String>> expected = {
        {1, "Triangle"}, {2, "Sine"}, {3, "Square"}, {4, "Ramp Down"}, {5, "Ramp"}};
    EXPECT_EQ(items, expected);
}

TEST_F(WendrelDisplays, ChoosingAPresetSetsThreeParametersEachInItsGesture)
{
    LFOWaveformDisplay display(*rig.proxy, Path("/Wendrel"));
    display.setSize(64, 18);
    HeldMenu runner;
    ScopedMenuRunner scope(runner);
    // Set to a value other than zero beforehand, so a preset that wrongly reset the swing would be
    // noticed after the pick.
    rig.wendrel->setFloatParameter(id(P::LFOSwing), 0.3f);
    GestureLog gestures;
    rig.proxy->gestureBegan.connect(&gestures, &GestureLog::began);
    rig.proxy->gestureEnded.connect(&gestures, &GestureLog::ended);

    // Ordered so that a later pick has to undo an earlier one: item 3 returns phase and symmetry
    // to 0 after item 5, and item 4 returns the shape to 0 after item 3.
    const struct
    {
        int item;
        float phase, shape, symmetry;
    } picks[] = {{5, -0.5f, 0.0f, 1.0f}, {3, 0.0f, 0.99f, 0.0f}, {4, 0.0f, 0.0f, -1.0f}};
    for (const auto& pick : picks)
    {
        gestures.log.clear();
        display.showPresetMenu();
        runner.result(pick.item);
        EXPECT_EQ(rig.wendrel->getFloatParameter(id(P::LFOPhase)), pick.phase) << pick.item;
        EXPECT_EQ(rig.wendrel->getFloatParameter(id(P::LFOShape)), pick.shape) << pick.item;
        EXPECT_EQ(rig.wendrel->getFloatParameter(id(P::LFOSymmetry)), pick.symmetry) << pick.item;
        EXPECT_EQ(rig.wendrel->getFloatParameter(id(P::LFOSwing)), 0.3f); // not part of a preset

        const unsigned order[] = {id(P::LFOPhase), id(P::LFOShape), id(P::LFOSymmetry)};
        // Three parameters with one begin and one end apiece.
        ASSERT_EQ(gestures.log.size(), 6u);
        for (std::size_t k = 0; k < 6; ++k)
        {
            // Even entries open a gesture and odd ones close it, and k / 2 names the parameter:
            // entries 2 and 3 both belong to the shape. The gestures therefore follow one another
            // and do not nest.
            EXPECT_EQ(gestures.log[k].begin, k % 2 == 0);
            EXPECT_EQ(gestures.log[k].id, order[k / 2]);
            EXPECT_EQ(gestures.log[k].element, rig.wendrel);
        }
    }
    // The changes were queued for the audio thread, not written at once.
    EXPECT_TRUE(rig.wendrel->getFloatParameterInfo(id(P::LFOShape))->hasPending());

    // Dismissed: nothing changes, no gesture.
    gestures.log.clear();
    // The log was emptied above, so a single entry now would come from the dismissed menu. The
    // symmetry checked afterwards is the -1 left by item 4, the last pick.
    display.showPresetMenu();
    runner.result(0);
    EXPECT_TRUE(gestures.log.empty());
    EXPECT_EQ(rig.wendrel->getFloatParameter(id(P::LFOSymmetry)), -1.0f);
    rig.proxy->gestureBegan.disconnect(&gestures, &GestureLog::began);
    rig.proxy->gestureEnded.disconnect(&gestures, &GestureLog::ended);
}

TEST_F(WendrelDisplays, NoMenuWhileDisabledAndNoChangeOnceGone)
{
    juce::Component window;
    auto display = std::make_unique<LFOWaveformDisplay>(*rig.proxy, Path("/Wendrel"));
    window.addAndMakeVisible(*display);
    HeldMenu runner;
    ScopedMenuRunner scope(runner);
    // Disables the parent and not the display. In JUCE a component counts as disabled when a
    // parent is, and the display has to respect that before it opens a menu.
    window.setEnabled(false);
    display->showPresetMenu();
    EXPECT_EQ(runner.shown, 0);
    window.setEnabled(true);
    display->showPresetMenu();
    EXPECT_EQ(runner.shown, 1);

    // The answer comes after the window closed the display.
    const float symmetry = rig.wendrel->getFloatParameter(id(P::LFOSymmetry));
    // The runner still holds the callback of the open menu. Answering it now must neither touch
    // the destroyed display nor write the preset.
    display.reset();
    runner.result(5);
    EXPECT_EQ(rig.wendrel->getFloatParameter(id(P::LFOSymmetry)), symmetry);

    // Unbound: a pick has nothing to set.
    LFOWaveformDisplay loose(*rig.proxy, Path("/Missing"));
    // Replaces the stale callback in the runner with one from a display that found no processor.
    loose.showPresetMenu();
    runner.result(1);
    EXPECT_EQ(rig.wendrel->getFloatParameter(id(P::LFOSymmetry)), symmetry);
}
