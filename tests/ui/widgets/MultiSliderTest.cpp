// The bar slider: constraining, painting by drag, fine and default drags, the wheel, the text
// box and the reset menu, and its drawing by the look-and-feel.

#include "WidgetTestSupport.h"

#include "ui/lookandfeel/ZeqLookAndFeel.h"
#include "ui/widgets/MultiSlider.h"

#include "support/ImageSnapshots.h"
#include "support/MenuProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace zeq;
using namespace zeq::widgettest;

namespace
{

// What the slider announced: the index of each edit, "end" for each drag end, in order.
struct Recorder : Trackable
{
    // Both signals write into one list, so a test can check where the drag end falls among the
    // edits.
    explicit Recorder(MultiSlider& s)
    {
        s.valueEdited.connect(this, &Recorder::edited);
        s.dragEnded.connect(this, &Recorder::ended);
    }
    // Disconnects while the event list still exists; a signal from a slider that lives on then
    // finds no dead recorder.
    ~Recorder() override { disconnectAll(); }

    void edited(MultiSlider*, unsigned int index) { events.push_back(std::to_string(index)); }
    void ended() { events.push_back("end"); }
    // Leaves out the "end" entries, for tests that care about which bars changed but not about how
    // many gestures it took.
    std::vector<std::string> editsOnly() const
    {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e != "end")
                out.push_back(e);
        return out;
    }

    std::vector<std::string> events;
};

// Turns bar numbers into the same strings that edited() records, so expected and recorded lists
// compare directly.
std::vector<std::string> indexes(std::initializer_list<int> list)
{
    std::vector<std::string> out;
    for (int i : list)
        out.push_back(std::to_string(i));
    return out;
}

// Stands above the slider and counts the wheel events it passes up. A component that does not use
// the wheel hands it to its parent, so a count of 0 means the slider kept the event.
struct WheelParent : juce::Component
{
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
    int wheels = 0;
};

// Only the vertical turn varies. The other fields are fixed so that neither direction nor smooth
// scrolling can influence the expected values.
juce::MouseWheelDetails wheelBy(float deltaY)
{
    juce::MouseWheelDetails w;
    w.deltaX = 0.0f;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

// Calls the slider's mouse handlers directly, without real input. With ten bars on 100 by 100
// pixels and the range 0 ... 1, a press at x, y means bar x / 10 and value 1 - y / 100: (45, 30)
// is bar 4 at 0.7. Tests that set another range or size have their own arithmetic.
class MultiSliderTest : public ::testing::Test
{
protected:
    MultiSliderTest()
    {
        window.setBounds(0, 0, 400, 200);
        window.addAndMakeVisible(slider);
        slider.setLookAndFeel(&lnf);
        slider.setBounds(0, 0, 100, 100); // ten bars of 10 pixels, values 0 ... 1 over 100 pixels
        slider.setNumValues(10);
    }
    // Detaches the look-and-feel while both it and the slider are still alive.
    ~MultiSliderTest() override { slider.setLookAndFeel(nullptr); }

    void down(float x, float y, int mods = 0) { slider.mouseDown(mouseAt(slider, {x, y}, leftButton(mods))); }
    void drag(float x, float y, int mods = 0)
    {
        slider.mouseDrag(mouseAt(slider, {x, y}, leftButton(mods), 1, true));
    }
    // Carries neither a button nor a modifier, also after an Alt or Ctrl drag, so the end of a
    // gesture is expected without them.
    void up(float x, float y) { slider.mouseUp(mouseAt(slider, {x, y}, juce::ModifierKeys())); }
    std::vector<double> values() const
    {
        std::vector<double> v;
        for (int i = 0; i < slider.getNumValues(); ++i)
            v.push_back(slider.getValue(i));
        return v;
    }

    // The order of these members matters, as they are destroyed in reverse: the recorder
    // disconnects while the slider still exists, the slider leaves before its parent and its
    // look-and-feel, and gui outlives them all.
    Gui gui;
    ZeqLookAndFeel lnf;
    WheelParent window;
    MultiSlider slider;
    Recorder log{slider};
};

} // namespace

TEST_F(MultiSliderTest, StartsEmptyOverZeroToOne)
{
    MultiSlider fresh;
    EXPECT_EQ(fresh.getName(), "MultiSlider");
    EXPECT_EQ(fresh.getNumValues(), 0);
    EXPECT_EQ(fresh.getRange().minimum, 0.0);
    EXPECT_EQ(fresh.getRange().maximum, 1.0);
    EXPECT_TRUE(fresh.isContextMenuEnabled());
    EXPECT_FALSE(fresh.isShowingValueOnHover());
    EXPECT_EQ(fresh.getHighlightedIndex(), -1);
    // Reading a bar that does not exist gives 0 instead of reaching outside the stored values.
    EXPECT_EQ(fresh.getValue(0), 0.0);
}

// The order is clamp, round if integer only, then snap to the nearest multiple of the step. With
// 3.4 over 0 ... 10 in 4 whole-number steps: rounded to 3, divided by the step 2.5 gives 1.2, so
// one step, 2.5. As the snap comes last, a result can lie beyond the maximum: 4.0 over 1 ... 4 in
// 2 steps is 2.67 steps of 1.5, rounded to 3, which is 4.5.
TEST_F(MultiSliderTest, ConstrainingClampsRoundsAndSnapsToAGridFromZero)
{
    struct Case
    {
        double minimum, maximum;
        int steps;
        bool integerOnly;
        double value, expected;
    };
    const Case cases[] = {
        {-1, 1, 4, false, 0.3, 0.25}, // each side of zero has 4 steps
        {-1, 1, 4, false, -0.6, -0.5},
        {-1, 1, 4, false, 0.1, 0.0},
        {-1, 1, 4, false, -1.0, -1.0},
        {-2, 1, 2, false, -1.2, -1.0}, // below zero the step is -2 / 2
        {-2, 1, 2, false, 0.7, 0.5},   // above it 1 / 2
        {-2, 1, 2, false, 0.8, 1.0},
        {0, 10, 0, true, 3.5, 4.0},
        {0, 10, 0, true, 3.49, 3.0},
        {0, 10, 4, true, 3.4, 2.5}, // rounded first, then snapped: the grid need not be whole
        {1, 4, 2, false, 4.0, 4.5}, // the grid 0, 1.5, 3, 4.5 is counted from zero, not from 1
        {1, 4, 2, false, 1.0, 1.5},
        {1, 4, 2, false, 0.2, 1.5}, // clamped to 1 first
        {1, 4, 2, false, 2.2, 1.5},
        {0, 1, 0, false, 1.7, 1.0},
        {0, 1, 0, false, -3.0, 0.0},
        {0, 1, 0, false, std::numeric_limits<double>::infinity(), 1.0},
        {-1, 0, 4, false, 0.0, 0.0}, // the side of zero without width has no grid
        {-1, 0, 4, false, 0.4, 0.0},
        {-1, 0, 4, false, -0.3, -0.25},
        {2, 2, 4, false, 5.0, 2.0}, // an empty range keeps its one value
    };
    for (const auto& c : cases)
    {
        slider.setRange({c.minimum, c.maximum}, 0.0, c.integerOnly);
        slider.setNumSteps(c.steps);
        const std::string what = std::to_string(c.value) + " over " + std::to_string(c.minimum) + " ... " +
                                 std::to_string(c.maximum) + ", " + std::to_string(c.steps) + " steps" +
                                 (c.integerOnly ? ", integer only" : "");
        EXPECT_DOUBLE_EQ(slider.constrain(c.value), c.expected) << what;
        // Storing has to apply the same constraint as the direct call above; the last argument
        // keeps it silent.
        slider.setValue(3, c.value, false);
        EXPECT_DOUBLE_EQ(slider.getValue(3), c.expected) << what;
    }
}

TEST_F(MultiSliderTest, SettingAValueNotifiesOnlyAChange)
{
    // The virtual hook and the signal append to the same list, which shows that the hook runs
    // before the signal.
    struct Hooked : MultiSlider
    {
        void valueChanged(int index) override { order.push_back("hook " + std::to_string(index)); }
        std::vector<std::string> order;
    } hooked;
    hooked.setNumValues(4);
    // Declared after the slider it listens to, so it is destroyed first and disconnects from a
    // living object.
    struct Order : Trackable
    {
        explicit Order(Hooked& h) : hooked(h) { h.valueEdited.connect(this, &Order::edited); }
        ~Order() override { disconnectAll(); }
        void edited(MultiSlider* s, unsigned int index)
        {
            EXPECT_EQ(s, &hooked);
            hooked.order.push_back("signal " + std::to_string(index));
        }
        Hooked& hooked;
    } order(hooked);

    hooked.setValue(2, 0.5, true);
    EXPECT_EQ(hooked.order, (std::vector<std::string>{"hook 2", "signal 2"}));
    hooked.setValue(2, 0.5, true); // unchanged: nothing
    hooked.setValue(2, 0.7, false); // stored silently
    EXPECT_EQ(hooked.getValue(2), 0.7);
    hooked.setValue(-1, 0.3, true); // out of range: ignored
    hooked.setValue(4, 0.3, true);
    hooked.setValue(1, std::numeric_limits<double>::quiet_NaN(), true); // not a number: ignored
    EXPECT_EQ(hooked.getValue(1), 0.0);
    hooked.setValue(1, 2.0, true); // constrained to 1, a change
    EXPECT_EQ(hooked.order, (std::vector<std::string>{"hook 2", "signal 2", "hook 1", "signal 1"}));
    hooked.setValue(1, 5.0, true); // constrains to what it holds: nothing
    EXPECT_EQ(hooked.order.size(), 4u);

    // More bars start at 0; the same count changes nothing.
    hooked.setNumValues(6);
    EXPECT_EQ(hooked.getValue(2), 0.7);
    EXPECT_EQ(hooked.getValue(5), 0.0);
    hooked.setNumValues(2);
    EXPECT_EQ(hooked.getNumValues(), 2);
}

// The bar is the whole part of x * bars / width, held within 0 and the last bar. With 3 bars over
// 100 pixels, x 33 gives 0.99 and so bar 0, x 34 gives 1.02 and so bar 1. Without bars or without
// width the answer is 0, so a caller has to check the number of bars itself before using the
// index.
TEST_F(MultiSliderTest, GeometryOfBarsAndValues)
{
    struct Case
    {
        int values, width, x, expected;
    };
    const Case cases[] = {
        {10, 100, -5, 0}, {10, 100, 0, 0},  {10, 100, 9, 0},  {10, 100, 10, 1}, {10, 100, 99, 9},
        {10, 100, 100, 9}, {10, 100, 250, 9}, {3, 100, 33, 0}, {3, 100, 34, 1},  {3, 100, 67, 2},
        {0, 100, 50, 0},  {10, 0, 50, 0},
    };
    for (const auto& c : cases)
    {
        MultiSlider s;
        s.setNumValues(c.values);
        s.setSize(c.width, 50);
        EXPECT_EQ(s.getIndexAt(c.x), c.expected) << c.values << " bars, " << c.width << " wide, x " << c.x;
    }
    // Positions count down from the top: the maximum is at 0 and the minimum at the full height of
    // 100. Position 25 is three quarters up the range, -1 + 0.75 * 2 = 0.5.
    slider.setRange({-1.0, 1.0}, 0.0, false);
    EXPECT_DOUBLE_EQ(slider.getPositionOfValue(1.0), 0.0);
    EXPECT_DOUBLE_EQ(slider.getPositionOfValue(0.0), 50.0);
    EXPECT_DOUBLE_EQ(slider.getPositionOfValue(-1.0), 100.0);
    EXPECT_DOUBLE_EQ(slider.getValueForPosition(25.0), 0.5);
    slider.setRange({3.0, 3.0}, 3.0, false);
    // An empty range has no width to divide by; the proportion is 0 and not a NaN.
    EXPECT_EQ(slider.valueToProportion(3.0), 0.0);
}

// x 45 is bar 4 and y 30 is 0.7. The press alone makes the edit; the release at the same spot adds
// just the drag end.
TEST_F(MultiSliderTest, AClickSetsTheBarUnderTheMouse)
{
    down(45.0f, 30.0f);
    up(45.0f, 30.0f);
    std::vector<double> expected(10, 0.0);
    expected[4] = 0.7;
    const auto v = values();
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(v[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], 1e-12) << i;
    EXPECT_EQ(log.events, (std::vector<std::string>{"4", "end"}));
}

TEST_F(MultiSliderTest, DragsAcrossBarsFillTheSkippedOnesInTheDragsDirection)
{
    // From bar 2 to bar 7 in one event: a straight line from 0.2 to 0.8.
    down(25.0f, 80.0f);
    // The line from 0.2 to 0.8 spans five bars, so each bar rises by 0.12. Bar 2 already got its
    // 0.2 from the press and is not announced a second time.
    drag(75.0f, 20.0f);
    up(75.0f, 20.0f);
    const double forwards[] = {0.2, 0.32, 0.44, 0.56, 0.68, 0.8};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(slider.getValue(2 + i), forwards[i], 1e-12) << "bar " << 2 + i;
    EXPECT_EQ(log.events, (std::vector<std::string>{"2", "3", "4", "5", "6", "7", "end"}));

    // Back from bar 7 to bar 2 walks 7, 6, ..., 2.
    log.events.clear();
    // Bar 7 still holds 0.8 from the first drag, so the press to 0.5 is a change and opens the
    // list. From there to 0.1 each bar falls by 0.08.
    down(75.0f, 50.0f);
    drag(25.0f, 90.0f);
    up(25.0f, 90.0f);
    const double backwards[] = {0.5, 0.42, 0.34, 0.26, 0.18, 0.1}; // bars 7 down to 2
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(slider.getValue(7 - i), backwards[i], 1e-12) << "bar " << 7 - i;
    EXPECT_EQ(log.events, (std::vector<std::string>{"7", "6", "5", "4", "3", "2", "end"}));
    // The bars next to either end of the line stay untouched: the fill covers just the span
    // between the two positions.
    EXPECT_EQ(slider.getValue(1), 0.0);
    EXPECT_EQ(slider.getValue(8), 0.0);
}

TEST_F(MultiSliderTest, ABarFollowsAVerticalDragWithinIt)
{
    // Three heights on one bar: y 30, 60 and 10 give 0.7, 0.4 and 0.9. The step from x 35 to 36
    // stays within bar 3, so no other bar is touched.
    down(35.0f, 30.0f);
    drag(35.0f, 60.0f);
    drag(36.0f, 10.0f);
    up(36.0f, 10.0f);
    EXPECT_NEAR(slider.getValue(3), 0.9, 1e-12);
    EXPECT_EQ(log.editsOnly(), indexes({3, 3, 3}));

    // The same with the hover display on, whose tracking leaves the bar's own value behind.
    slider.setShowValueOnHover(true);
    log.events.clear();
    // The hover move makes bar 5 the tracked one before the press. A drag that stays on the
    // tracked bar must still edit it: y 40 gives 0.6, then y 75 gives 0.25.
    slider.mouseMove(mouseAt(slider, {55.0f, 40.0f}, juce::ModifierKeys()));
    down(55.0f, 40.0f);
    EXPECT_NEAR(slider.getValue(5), 0.6, 1e-12);
    drag(55.0f, 75.0f);
    up(55.0f, 75.0f);
    EXPECT_NEAR(slider.getValue(5), 0.25, 1e-12);
    EXPECT_EQ(log.events, (std::vector<std::string>{"5", "5", "end"}));
}

TEST_F(MultiSliderTest, AltDragsSetTheDefaultValue)
{
    slider.setRange({0.0, 1.0}, 0.5, false);
    for (int i = 0; i < 10; ++i)
        slider.setValue(i, 0.9, false);
    slider.setValue(4, 0.5, false); // already the default: no signal for it
    // With Alt the height of the pointer has no effect; y 80 and y 10 would otherwise mean 0.2 and
    // 0.9. The drag from x 15 to 65 covers bars 1 to 6, including those skipped between the two
    // events.
    down(15.0f, 80.0f, juce::ModifierKeys::altModifier);
    drag(65.0f, 10.0f, juce::ModifierKeys::altModifier);
    up(65.0f, 10.0f);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(slider.getValue(i), (i >= 1 && i <= 6) ? 0.5 : 0.9) << i;
    EXPECT_EQ(log.events, (std::vector<std::string>{"1", "2", "3", "5", "6", "end"}));
}

TEST_F(MultiSliderTest, ControlDragsMoveOneBarByATenthOfTheRangePerHeight)
{
    slider.setRange({0.0, 2.0}, 0.0, false);
    slider.setValue(3, 1.0, false);
    // In JUCE this is the Ctrl key on Windows and Linux and the Cmd key on macOS.
    const int ctrl = juce::ModifierKeys::commandModifier;
    down(35.0f, 0.0f, ctrl); // starts the fine gesture: nothing changes
    EXPECT_EQ(slider.getValue(3), 1.0);
    EXPECT_TRUE(log.events.empty());
    // A tenth of the range 0 ... 2 is 0.2, spread over the height of 100 pixels. So 100 pixels
    // down lead from 1.0 to 0.8, and going back up to y 50 leads to 0.9.
    drag(35.0f, 100.0f, ctrl); // the full height down: a tenth of the range less
    EXPECT_NEAR(slider.getValue(3), 0.8, 1e-12);
    drag(38.0f, 50.0f, ctrl); // half way back
    EXPECT_NEAR(slider.getValue(3), 0.9, 1e-12);
    // Onto another bar: the gesture starts again there, nothing changes.
    drag(55.0f, 0.0f, ctrl);
    EXPECT_EQ(slider.getValue(5), 0.0);
    // Counted from y 0, where the gesture began again on bar 5: 100 pixels up add 0.2 to its 0.
    // The pointer may leave the slider, as the negative y shows.
    drag(55.0f, -100.0f, ctrl);
    EXPECT_NEAR(slider.getValue(5), 0.2, 1e-12);
    up(55.0f, -100.0f);
    EXPECT_NEAR(slider.getValue(3), 0.9, 1e-12);
    // The two events that only started a gesture on a bar left no entry, and the move from bar 3
    // to bar 5 did not end the drag.
    EXPECT_EQ(log.events, (std::vector<std::string>{"3", "3", "5", "end"}));
    // Bar 4 lay between the two bars of the drag and is still 0: a fine drag does not fill skipped
    // bars as a plain one does.
    for (int i : {0, 1, 2, 4, 6, 7, 8, 9})
        EXPECT_EQ(slider.getValue(i), 0.0) << i;

    // The fine movement stops at the ends of the range.
    down(35.0f, 0.0f, ctrl);
    // 2000 pixels are twenty heights, or 4.0 in value, far more than the 0.9 that bar 3 holds; it
    // stops at 0.
    drag(35.0f, 2000.0f, ctrl);
    EXPECT_EQ(slider.getValue(3), 0.0);
    up(35.0f, 2000.0f);
}

TEST_F(MultiSliderTest, RightButtonDragsAreIgnored)
{
    // With the menu switched off, the right button has no other job left here, so what remains to
    // check is that it does not paint.
    slider.setContextMenuEnabled(false);
    slider.mouseDown(mouseAt(slider, {25.0f, 20.0f}, rightButton()));
    slider.mouseDrag(mouseAt(slider, {75.0f, 20.0f}, rightButton(), 1, true));
    EXPECT_EQ(values(), std::vector<double>(10, 0.0));
    EXPECT_TRUE(log.events.empty());
}

TEST_F(MultiSliderTest, TheWheelTurnsTheBarUnderItUnlessAButtonIsHeld)
{
    slider.setValue(6, 0.2, false);
    // A turn of 1 moves the bar by 0.15 over the range of 1: 0.2 becomes 0.35, and half a turn
    // back takes off 0.075. The turn of 20 further down would add 3.0 and is held at the maximum.
    slider.mouseWheelMove(mouseAt(slider, {65.0f, 50.0f}, juce::ModifierKeys()), wheelBy(1.0f));
    EXPECT_NEAR(slider.getValue(6), 0.35, 1e-12);
    slider.mouseWheelMove(mouseAt(slider, {65.0f, 50.0f}, juce::ModifierKeys()), wheelBy(-0.5f));
    EXPECT_NEAR(slider.getValue(6), 0.275, 1e-12);
    slider.mouseWheelMove(mouseAt(slider, {65.0f, 50.0f}, juce::ModifierKeys()), wheelBy(20.0f));
    EXPECT_EQ(slider.getValue(6), 1.0);
    EXPECT_EQ(log.events, indexes({6, 6, 6}));
    EXPECT_EQ(window.wheels, 0);

    // With a button down, without a vertical turn or while disabled the bar stays and the parent
    // gets the wheel.
    log.events.clear();
    // The bar is at its maximum, so these turns go downwards: a turn that was acted on would show
    // as a change.
    slider.mouseWheelMove(mouseAt(slider, {65.0f, 50.0f}, leftButton()), wheelBy(-1.0f));
    slider.mouseWheelMove(mouseAt(slider, {65.0f, 50.0f}, rightButton()), wheelBy(-1.0f));
    slider.mouseWheelMove(mouseAt(slider, {65.0f, 50.0f}, juce::ModifierKeys()), wheelBy(0.0f));
    slider.setEnabled(false);
    slider.mouseWheelMove(mouseAt(slider, {65.0f, 50.0f}, juce::ModifierKeys()), wheelBy(-1.0f));
    EXPECT_EQ(slider.getValue(6), 1.0);
    EXPECT_TRUE(log.events.empty());
    // One count for each of the four turns above: the slider neither swallows nor doubles an event
    // that it does not use.
    EXPECT_EQ(window.wheels, 4);
}

TEST_F(MultiSliderTest, NothingWhileDisabled)
{
    // The handlers are called directly, so the slider itself has to refuse while disabled. Not
    // even the drag end is announced.
    slider.setEnabled(false);
    down(25.0f, 20.0f);
    drag(75.0f, 20.0f);
    up(75.0f, 20.0f);
    slider.mouseDoubleClick(mouseAt(slider, {25.0f, 20.0f}, leftButton(), 2));
    EXPECT_EQ(values(), std::vector<double>(10, 0.0));
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(slider.getEditBox(), nullptr);
}

// The box is as wide as its bar, but at least 40 pixels, and is centred on the bar. Since it is a
// child of the slider's parent, its bounds include the slider's own offset of 10, 20. For 4 bars
// over 320, x 170 falls in bar 2, which starts at 160 and is 80 wide, so the centre is 10 + 160 +
// 40.
TEST_F(MultiSliderTest, TheTextBoxIsAtLeastFortyPixelsWideOverItsBar)
{
    struct Case
    {
        int bars, width, x, expectedWidth, expectedCentreX;
    };
    const Case cases[] = {
        {32, 320, 25, 40, 10 + 20 + 5},   // 320 / 32 = 10 is below 40
        {4, 320, 170, 80, 10 + 160 + 40}, // a quarter of 320
        {3, 100, 80, 40, 10 + 66 + 16},   // bar 2 starts at (int) 66.67
    };
    slider.setTopLeftPosition(10, 20);
    for (const auto& c : cases)
    {
        slider.setSize(c.width, 100);
        slider.setNumValues(c.bars);
        slider.mouseDoubleClick(mouseAt(slider, {static_cast<float>(c.x), 40.0f}, leftButton(), 2));
        auto* box = slider.getEditBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getParentComponent(), &window);
        EXPECT_EQ(box->getName(), "EditTextBox");
        EXPECT_FALSE(box->isMultiLine());
        EXPECT_EQ(box->getWidth(), c.expectedWidth) << c.bars << " bars over " << c.width;
        // One line of text high, centred on the slider's height of 100 whatever the height of the
        // click.
        EXPECT_EQ(box->getHeight(), box->getTextHeight());
        EXPECT_GT(box->getHeight(), 0);
        EXPECT_EQ(box->getBounds().getCentreX(), c.expectedCentreX) << c.bars << " bars over " << c.width;
        EXPECT_EQ(box->getBounds().getCentreY(), 20 + 50);
        EXPECT_EQ(box->getKeyboardType(), juce::TextInputTarget::numericKeyboard);
        // Closes the box so that the next case opens a new one at its own size and bar.
        slider.textEditorEscapeKeyPressed(*box);
        EXPECT_EQ(slider.getEditBox(), nullptr);
    }
    // The slider is the one child left: each box was taken out of the parent when it closed.
    EXPECT_EQ(window.getNumChildComponents(), 1);
}

TEST_F(MultiSliderTest, TheTextBoxCommitsANumberOrZero)
{
    slider.setRange({0.2, 1.0}, 0.5, false);
    slider.setValue(2, 0.25, false);
    slider.mouseDoubleClick(mouseAt(slider, {25.0f, 40.0f}, leftButton(), 2));
    auto* box = slider.getEditBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getText(), "0.25");
    // While the box is open drags change nothing.
    down(75.0f, 20.0f);
    drag(85.0f, 20.0f);
    // Setting the range to 0.2 ... 1 did not touch the stored values, so an untouched bar still
    // reads 0. A drag that got through would have left about 0.8 here.
    EXPECT_EQ(slider.getValue(7), 0.0);

    box->setText("0.7");
    slider.textEditorReturnKeyPressed(*box);
    EXPECT_NEAR(slider.getValue(2), 0.7, 1e-6);
    EXPECT_EQ(slider.getEditBox(), nullptr);
    // Closing the box also forgets the tracked bar, so nothing later continues from it.
    EXPECT_EQ(slider.getLastIndex(), std::nullopt);

    struct Case
    {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"abc", 0.2},     // not a number: 0, constrained to the minimum
        {"", 0.2},
        {"0.45xyz", 0.45}, // the leading number counts
        {" 0.9", 0.9},
        {"-3", 0.2},
        {"12", 1.0},
    };
    for (const auto& c : cases)
    {
        // None of the cases expects 0.6, so the value checked below can only come from the text of
        // the box.
        slider.setValue(2, 0.6, false);
        slider.mouseDoubleClick(mouseAt(slider, {25.0f, 40.0f}, leftButton(), 2));
        ASSERT_NE(slider.getEditBox(), nullptr);
        slider.getEditBox()->setText(c.text);
        // Losing the focus commits the text just as Return does. The box is gone afterwards, so a
        // pointer to it must not be kept.
        slider.textEditorFocusLost(*slider.getEditBox());
        EXPECT_NEAR(slider.getValue(2), c.expected, 1e-6) << "\"" << c.text << "\"";
        EXPECT_EQ(slider.getEditBox(), nullptr);
    }

    // Escape and a click outside while modal close the box without a change.
    slider.setValue(2, 0.6, false);
    slider.mouseDoubleClick(mouseAt(slider, {25.0f, 40.0f}, leftButton(), 2));
    // 0.3 lies in the range and differs from the stored 0.6, so a commit on either way of closing
    // would be noticed.
    slider.getEditBox()->setText("0.3");
    slider.textEditorEscapeKeyPressed(*slider.getEditBox());
    slider.mouseDoubleClick(mouseAt(slider, {25.0f, 40.0f}, leftButton(), 2));
    slider.getEditBox()->setText("0.3");
    slider.inputAttemptWhenModal();
    EXPECT_EQ(slider.getEditBox(), nullptr);
    EXPECT_EQ(slider.getValue(2), 0.6);
    EXPECT_EQ(slider.getLastIndex(), std::nullopt);
}

TEST_F(MultiSliderTest, TheReturnKeyOfTheBoxCommits)
{
    slider.mouseDoubleClick(mouseAt(slider, {45.0f, 40.0f}, leftButton(), 2));
    auto* box = slider.getEditBox();
    ASSERT_NE(box, nullptr);
    box->setText("0.4");
    // The key goes through the editor, unlike the direct callbacks in the tests above. JUCE's
    // editor reports Return by a posted message, so the loop has to run before the slider hears of
    // it and closes the box.
    box->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return slider.getEditBox() == nullptr; }));
    EXPECT_NEAR(slider.getValue(4), 0.4, 1e-6);
    EXPECT_EQ(log.events, indexes({4}));
}

TEST_F(MultiSliderTest, NoTextBoxWithoutBarsAndNoneLeftBehind)
{
    slider.setNumValues(0);
    // Without bars getIndexAt still answers 0, so the double click needs its own check that there
    // is a bar to edit.
    slider.mouseDoubleClick(mouseAt(slider, {25.0f, 40.0f}, leftButton(), 2));
    EXPECT_EQ(slider.getEditBox(), nullptr);
    EXPECT_EQ(window.getNumChildComponents(), 1);

    // A slider destroyed with its box open takes the box with it.
    auto other = std::make_unique<MultiSlider>();
    other->setBounds(0, 100, 100, 50);
    other->setNumValues(4);
    window.addAndMakeVisible(*other);
    other->mouseDoubleClick(mouseAt(*other, {25.0f, 20.0f}, leftButton(), 2));
    // The safe pointer turns null when the editor is deleted. The box belongs to the window as a
    // child, so removing the slider from the window would not delete it; the slider's destructor
    // has to.
    juce::Component::SafePointer<juce::TextEditor> box(other->getEditBox());
    ASSERT_NE(box, nullptr);
    other.reset();
    EXPECT_EQ(box, nullptr);
    EXPECT_EQ(window.getNumChildComponents(), 1);
}

TEST_F(MultiSliderTest, ResetAllValuesThroughTheMenuRunner)
{
    // Takes the place of the real popup: it keeps what would have been shown, and the test chooses
    // the answer and its moment.
    zeqtest::MenuProbe menus;
    slider.setRange({0.0, 1.0}, 0.4, false);
    slider.setNumSteps(5); // the default snaps to 0.4
    for (int i : {1, 3, 8})
        slider.setValue(i, 1.0, false);
    slider.setValue(5, 0.4, false);

    slider.mouseDown(mouseAt(slider, {15.0f, 50.0f}, rightButton()));
    ASSERT_EQ(menus.shown.size(), 1u);
    const auto rows = zeqtest::MenuProbe::rows(menus.last().menu);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "Reset all values");
    EXPECT_EQ(rows[0].id, 1);
    const auto& options = menus.last().options;
    EXPECT_EQ(options.getTargetComponent(), &slider);
    EXPECT_EQ(options.getStandardItemHeight(), 16);
    // The target area has a position but no size: the menu opens at the click, given in screen
    // coordinates, and not along an edge of the slider.
    EXPECT_TRUE(options.getTargetScreenArea().isEmpty());
    EXPECT_EQ(options.getTargetScreenArea().getPosition(), slider.localPointToGlobal(juce::Point<int>(15, 50)));
    // Nothing happens until the menu answers; dismissing it changes nothing.
    EXPECT_EQ(slider.getValue(1), 1.0);
    // 0 is the result JUCE reports for a menu closed without a choice; the reset row has the id 1.
    menus.answer(0);
    EXPECT_EQ(slider.getValue(1), 1.0);
    EXPECT_TRUE(log.editsOnly().empty());

    slider.mouseDown(mouseAt(slider, {15.0f, 50.0f}, rightButton()));
    // Answers the second menu. The reset sends each bar to the default of 0.4, which lies on the
    // grid of 0.2 steps, so snapping does not shift it.
    menus.answer(1);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(slider.getValue(i), 0.4, 1e-12) << i;
    // Every bar but the one that already held the default, in index order.
    EXPECT_EQ(log.editsOnly(), indexes({0, 1, 2, 3, 4, 6, 7, 8, 9}));

    // No menu when it is switched off or the slider is disabled.
    slider.setContextMenuEnabled(false);
    slider.mouseDown(mouseAt(slider, {15.0f, 50.0f}, rightButton()));
    slider.setContextMenuEnabled(true);
    slider.setEnabled(false);
    slider.mouseDown(mouseAt(slider, {15.0f, 50.0f}, rightButton()));
    // Still the two menus from above: neither of the last presses opened one.
    EXPECT_EQ(menus.shown.size(), 2u);
}

// The menu's answer may arrive when its slider no longer exists, so its callback must not rely on
// a plain pointer. Nothing can be compared after the answer; a touch of the dead slider would show
// as a crash or in a memory checker.
TEST_F(MultiSliderTest, AMenuAnsweredAfterTheSliderWentChangesNothing)
{
    zeqtest::MenuProbe menus;
    auto other = std::make_unique<MultiSlider>();
    other->setSize(100, 50);
    other->setNumValues(3);
    other->setRange({0.0, 1.0}, 0.5, false);
    other->mouseDown(mouseAt(*other, {15.0f, 20.0f}, rightButton()));
    ASSERT_EQ(menus.shown.size(), 1u);
    other.reset();
    menus.answer(1);
}

// ----- drawing -------------------------------------------------------------------------------------------

namespace
{

juce::Image paintSlider(MultiSlider& s)
{
    return zeqtest::renderComponent(s);
}

} // namespace

TEST_F(MultiSliderTest, HoverLabelOnlyWhileThePointerIsOver)
{
    // At twice the width the ten bars are 20 pixels wide each, so x 45 falls in bar 2.
    slider.setSize(200, 100);
    slider.setValue(2, 0.5, false);
    // Renders the slider anew on each call and probes one pixel near the top left corner, which is
    // black only while the label covers it.
    auto labelShown = [&]
    {
        const auto image = paintSlider(slider);
        return image.getPixelAt(3, 3) == juce::Colours::black; // the label's background
    };
    slider.mouseEnter(mouseAt(slider, {45.0f, 40.0f}, juce::ModifierKeys()));
    slider.mouseMove(mouseAt(slider, {45.0f, 40.0f}, juce::ModifierKeys()));
    EXPECT_FALSE(labelShown()); // the hover display is off
    EXPECT_EQ(slider.getLastIndex(), std::nullopt);

    slider.setShowValueOnHover(true);
    slider.mouseMove(mouseAt(slider, {45.0f, 40.0f}, juce::ModifierKeys()));
    EXPECT_EQ(slider.getLastIndex(), 2);
    // The tracked value is the bar's own 0.5 and not the 0.6 that the pointer's height of 40 would
    // stand for.
    EXPECT_EQ(slider.getLastValue(), 0.5);
    EXPECT_TRUE(labelShown());
    slider.mouseExit(mouseAt(slider, {250.0f, 40.0f}, juce::ModifierKeys()));
    EXPECT_EQ(slider.getLastIndex(), std::nullopt);
    EXPECT_FALSE(labelShown());

    // While dragging it shows the value at the pointer.
    down(45.0f, 20.0f);
    EXPECT_TRUE(labelShown());
    // The pointer left before the press, so the label was there for the drag alone and goes with
    // the release.
    up(45.0f, 20.0f);
    EXPECT_FALSE(labelShown());
}

// Writes four pictures to the snapshot directory, plain and hovered for two kinds of data, and
// checks that hovering changes each kind.
TEST_F(MultiSliderTest, Snapshots)
{
    // The slider over a panel of the editor, as it would sit.
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff2b2f33)); }
    } backdrop;
    backdrop.setLookAndFeel(&lnf);
    backdrop.setSize(340, 140);
    MultiSlider bars;
    // The bars have no look-and-feel of their own and take the one of their parent, as JUCE
    // components do. Declared after the backdrop, they are also destroyed before it.
    backdrop.addAndMakeVisible(bars);
    bars.setBounds(10, 10, 320, 120);

    // Sixteen bars over -1 ... 1: one period of a sine, one bar at exactly zero.
    bars.setNumValues(16);
    bars.setRange({-1.0, 1.0}, 0.0, false);
    for (int i = 0; i < 16; ++i)
        bars.setValue(i, std::sin(2.0 * juce::MathConstants<double>::pi * i / 16.0), false);
    bars.setValue(0, 0.0, false);

    // Draws the backdrop with the bars on it. For a hover picture the pointer first enters and
    // then moves, as the move is what picks the bar: x 70 over 16 bars of 20 pixels is bar 3.
    auto shoot = [&](const char* file, bool hover, float x, float y)
    {
        bars.setShowValueOnHover(hover);
        if (hover)
        {
            bars.mouseEnter(mouseAt(bars, {x, y}, juce::ModifierKeys()));
            bars.mouseMove(mouseAt(bars, {x, y}, juce::ModifierKeys()));
        }
        const auto image = zeqtest::renderComponent(backdrop);
        EXPECT_TRUE(zeqtest::writeSnapshot(image, juce::File(ZEQ_SNAPSHOT_DIR), file));
        // Moves the pointer out again so that the tracked bar and its label do not carry over into
        // the next picture.
        bars.mouseExit(mouseAt(bars, {-10.0f, y}, juce::ModifierKeys()));
        return image;
    };
    const auto plain = shoot("multislider-bipolar.png", false, 0, 0);
    const auto hovered = shoot("multislider-bipolar-hover.png", true, 70.0f, 60.0f);
    EXPECT_TRUE(zeqtest::imagesDiffer(plain, hovered));

    // Twelve bars of an integer-only level 0 ... 8, one bar highlighted.
    bars.setNumValues(12);
    bars.setRange({0.0, 8.0}, 0.0, true);
    const int levels[] = {8, 6, 7, 3, 5, 0, 2, 8, 4, 1, 6, 3};
    for (int i = 0; i < 12; ++i)
        bars.setValue(i, levels[i], false);
    bars.setHighlightedIndex(4);
    const auto steps = shoot("multislider-levels.png", false, 0, 0);
    // Twelve bars over 320 pixels are about 26.7 wide, so x 250 falls in bar 9, away from the
    // highlighted bar 4.
    const auto stepsHover = shoot("multislider-levels-hover.png", true, 250.0f, 60.0f);
    EXPECT_TRUE(zeqtest::imagesDiffer(steps, stepsHover));
    // Detached before the fixture's look-and-feel goes; the backdrop is a local and ends with this
    // test.
    backdrop.setLookAndFeel(nullptr);
}
