// The segment and handle items of the envelope editor driven with synthesised mouse events and
// modifier keys, and the curve shape as a table of cases.

#include "EnvelopeEditorTestSupport.h"

#include "support/MenuProbe.h"

#include <cmath>

namespace zeq::envtest
{
namespace
{

// x is the offset into a segment of the given width, and curve bends the way from start to end.
struct CurveCase
{
    std::uint32_t x, width;
    double start, end, curve, expected;
};

class CurveShape : public ::testing::TestWithParam<CurveCase>
{
};

TEST_P(CurveShape, Value)
{
    const CurveCase& c = GetParam();
    // The tolerance is tight enough that the end points and the flat case have to come out
    // practically exact.
    EXPECT_NEAR(envelopeCurveValue(c.x, c.width, c.start, c.end, c.curve), c.expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CurveShape,
    ::testing::Values(CurveCase{50, 100, 1, 0, 0.5, 0.75},     // falling, positive: stays high longer
                      CurveCase{50, 100, 0, 1, 0.5, 0.25},     // rising, positive: stays low longer
                      CurveCase{50, 100, 0, 1, -0.5, 0.75},    // rising, negative: gets there sooner
                      CurveCase{25, 100, 0, 1, 0.0, 0.25},     // straight
                      CurveCase{0, 100, 0.3, 1, 0.7, 0.3},     // the start
                      CurveCase{100, 100, 0.3, 1, 0.7, 1.0},   // the end
                      CurveCase{150, 100, 0.3, 1, 0.7, 1.0},   // past the end
                      CurveCase{40, 100, 0.6, 0.6, 0.9, 0.6},  // flat
                      CurveCase{40, 100, 0.2, 0.8, -1.0, 0.8}, // fully early
                      CurveCase{40, 100, 0.2, 0.8, 1.0, 0.2},  // fully late
                      CurveCase{5, 0, 0.2, 0.8, 0.3, 0.8},     // no width
                      // r = 1 (m - end = start - m): curve 0 in disguise, the straight line
                      CurveCase{50, 100, 2, 0, 1e-300, 1.0}));

// Fixture with seven points in an open editor. Its helpers look items up by point index, where
// segment i is the stretch that leads to point i.
class ItemsTest : public EditorTest
{
protected:
    void SetUp() override
    {
        // Rising 0 -> 1, falling to 0.4, flat, falling to 0; loops over points 2 .. 5 when asked.
        EnvelopeRig::setPoints(*rig.env, {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, 0.4f, 0.0f},
                                          {1.0f, 0.4f, 0.0f}, {1.0f, 0.2f, 0.0f}, {1.0f, 0.1f, 0.0f},
                                          {1.0f, 0.0f, 0.0f}});
        // Opened after the points are set, so that a segment and a handle exist for the indexes
        // the tests use.
        view = open();
    }

    MultiEnvelopeViewContent& content() { return view->getContent(); }
    // This and the next helper dereference without a check, so the index must belong to an
    // existing item. They look the item up on each call, which matters once points have been added
    // or removed.
    MultiEnvelopeViewSegment& segment(int i) { return *content().getSegment(i); }
    MultiEnvelopeViewHandle& handle(int i) { return *content().getHandle(i); }

    // Presses at the point's disc and drags by (dx, dy) with the given modifiers.
    void dragHandle(int i, float dx, float dy, juce::ModifierKeys mods)
    {
        MultiEnvelopeViewHandle& h = handle(i);
        // The press position comes from the point's current level, so a second drag of the same
        // handle starts on its disc again.
        const juce::Point<float> at(static_cast<float>(h.getWidth()) / 2.0f,
                                    content().valueToY(content().getPointLevel(i)));
        h.mouseDown(mouseEvent(h, at, at, mods));
        // The press position stays the same through the gesture, and the item gets the movement as
        // the difference between the two positions.
        h.mouseDrag(mouseEvent(h, at + juce::Point<float>(dx, dy), at, mods));
        h.mouseUp(mouseEvent(h, at + juce::Point<float>(dx, dy), at, mods));
    }

    // A member of the derived fixture, so it is destroyed before the inherited rig whose envelope
    // it edits.
    std::unique_ptr<MultiEnvelopeView> view;
};

TEST_F(ItemsTest, DraggingARisingSegmentDownBendsItAndShiftSlowsIt)
{
    MultiEnvelopeViewSegment& s = segment(1);
    const juce::Point<float> at(20, 60);
    s.mouseDown(mouseEvent(s, at, at, left()));
    s.mouseDrag(mouseEvent(s, at + juce::Point<float>(0, 60), at, left()));
    // The curve is the tanh of the distance dragged. 60 pixels give an argument of 0.5, or 1 for
    // each 120 pixels at this size, and the curve ends near 0.462.
    EXPECT_NEAR(content().getPointCurve(1), std::tanh(0.5), 1e-6);
    EXPECT_TRUE(view->isValueLabelVisible());
    s.mouseUp(mouseEvent(s, at + juce::Point<float>(0, 60), at, left()));
    EXPECT_FALSE(view->isValueLabelVisible());

    // Alt-click straightens it.
    s.mouseDown(mouseEvent(s, at, at, left(juce::ModifierKeys::altModifier)));
    // Checked before the button is released, because the press alone resets the curve.
    EXPECT_FLOAT_EQ(content().getPointCurve(1), 0.0f);
    s.mouseUp(mouseEvent(s, at, at, left()));

    // Shift from the start: a tenth of the movement; releasing Shift jumps to the full movement.
    const auto shift = left(juce::ModifierKeys::shiftModifier);
    s.mouseDown(mouseEvent(s, at, at, shift));
    s.mouseDrag(mouseEvent(s, at + juce::Point<float>(0, 60), at, shift));
    EXPECT_NEAR(content().getPointCurve(1), std::tanh(0.05), 1e-6);
    // The mouse has not moved since the last event, only Shift is gone. The full value shows that
    // the curve is worked out from the whole distance since the press and not added up step by
    // step.
    s.mouseDrag(mouseEvent(s, at + juce::Point<float>(0, 60), at, left()));
    EXPECT_NEAR(content().getPointCurve(1), std::tanh(0.5), 1e-6);
    // The release is reported back at the press position, yet the curve keeps its value. Only drag
    // events change it.
    s.mouseUp(mouseEvent(s, at, at, left()));
    // The edit is queued, so the queue is applied before the curve is read from the envelope
    // itself.
    rig.env->applyQueuedChangesToStates();
    EXPECT_NEAR(rig.env->getPoint(1).curve, std::tanh(0.5), 1e-6);
}

TEST_F(ItemsTest, FallingSegmentsBendTheOtherWayAndFlatOnesNotAtAll)
{
    // This segment falls from 1 to 0.4, so the same downward drag has to give the opposite sign.
    MultiEnvelopeViewSegment& falling = segment(2);
    const juce::Point<float> at(20, 60);
    falling.mouseDown(mouseEvent(falling, at, at, left()));
    falling.mouseDrag(mouseEvent(falling, at + juce::Point<float>(0, 60), at, left()));
    EXPECT_NEAR(content().getPointCurve(2), std::tanh(-0.5), 1e-6);
    // Far drags approach but never reach the limits.
    falling.mouseDrag(mouseEvent(falling, at + juce::Point<float>(0, 6000), at, left()));
    // 6000 pixels give an argument of 50, where tanh rounds to 1 in a float. The curve is
    // therefore held at 0.9999, just short of the limit.
    EXPECT_FLOAT_EQ(content().getPointCurve(2), -0.9999f);
    falling.mouseUp(mouseEvent(falling, at, at, left()));

    // Both ends are at 0.4, so there is no up or down for a bend to follow and the curve stays 0.
    MultiEnvelopeViewSegment& flat = segment(3);
    flat.mouseDown(mouseEvent(flat, at, at, left()));
    flat.mouseDrag(mouseEvent(flat, at + juce::Point<float>(0, 60), at, left()));
    EXPECT_FLOAT_EQ(content().getPointCurve(3), 0.0f);
    flat.mouseUp(mouseEvent(flat, at, at, left()));
}

TEST_F(ItemsTest, StrokeAndHitBandWidths)
{
    // The segment has no editor around it, so the widths can come only from its own size.
    MultiEnvelopeViewSegment probe(0);
    probe.setSize(250, 120);
    EXPECT_FLOAT_EQ(probe.strokeThickness(true), 2.4f);
    EXPECT_FLOAT_EQ(probe.strokeThickness(false), 1.8f);
    EXPECT_FLOAT_EQ(probe.hitThickness(), 24.0f);
    probe.setSize(500, 300);
    // The size grows more than the stroke does, from 2.4 to only 4.0, so the thickness does not
    // simply scale with the item. The thin stroke stays at three quarters of the thick one and the
    // hit band at ten times it.
    EXPECT_FLOAT_EQ(probe.strokeThickness(true), 4.0f);
    EXPECT_FLOAT_EQ(probe.strokeThickness(false), 3.0f);
    EXPECT_FLOAT_EQ(probe.hitThickness(), 40.0f);
}

TEST_F(ItemsTest, ClicksBesideTheCurveFallThroughAndTheFirstSegmentStartsAtZero)
{
    MultiEnvelopeViewSegment& s = segment(1);
    // The curve is inset by this margin on the left, so a + 2 lies just inside its start.
    const int a = content().getMargin();
    // The rising straight segment runs from the bottom-left to the top-right of its inner area.
    EXPECT_TRUE(s.hitTest(s.getWidth() / 2, 60));
    // Near the left end the curve is at the bottom, so a click close to the top misses it and is
    // free for whatever lies behind.
    EXPECT_FALSE(s.hitTest(a + 2, 5));
    // Both x values are the outer edges of the item. There the curve holds the level of its nearer
    // end, 0 on the left and 1 on the right.
    EXPECT_FLOAT_EQ(s.getCurveYAt(0.0f), content().valueToY(0.0f));
    EXPECT_FLOAT_EQ(s.getCurveYAt(static_cast<float>(s.getWidth())), content().valueToY(1.0f));
}

TEST_F(ItemsTest, ADoubleClickOnASegmentSplitsItOnTheCurve)
{
    MultiEnvelopeViewSegment& s = segment(1);
    // Read before the double click, because the split changes the segments. The halves use whole
    // pixels, so an odd width of 101 would split at 50 / 101 and not at 0.5.
    const int W = s.getWidth();
    const juce::Point<float> at(static_cast<float>(W / 2), 60);
    s.mouseDoubleClick(mouseEvent(s, at, at, left(), 2));
    ASSERT_EQ(rig.env->getPointCount(), 8u);
    EXPECT_NEAR(rig.env->getPoint(1).time, static_cast<float>(W / 2) / static_cast<float>(W), 1e-5f);
    // The segment is straight from 0 to 1 over one beat, so a point on it has a level equal to its
    // time.
    EXPECT_NEAR(rig.env->getPoint(1).level, static_cast<float>(W / 2) / static_cast<float>(W), 1e-5f);
    // The old point moves up to index 2 and keeps only the rest of the beat, so its position does
    // not change.
    EXPECT_NEAR(rig.env->getPoint(1).time + rig.env->getPoint(2).time, 1.0f, 1e-5f);
}

TEST_F(ItemsTest, ShiftDragMovesTheLevelATenthAsFar)
{
    dragHandle(2, 0.0f, 10.0f, left(juce::ModifierKeys::shiftModifier));
    // Full range is 114 pixels here. Ten pixels at a tenth of the speed count as one, so the level
    // drops by 1 / 114 to about 0.391.
    EXPECT_NEAR(content().getPointLevel(2), 0.4f - 10.0f * 0.1f / 114.0f, 1e-6f);
    EXPECT_NEAR(content().getPointTime(2), 1.0f, 1e-6f);
}

TEST_F(ItemsTest, AbsoluteDragsKeepTheFollowingPointAndRelativeDragsMoveIt)
{
    // Read once for the whole test. The later checks rely on the zoom staying as it is while
    // points are dragged.
    const float tpp = content().getTimePerPixel();
    const auto ctrlOff = left(juce::ModifierKeys::altModifier); // level locked
    dragHandle(2, 20.0f, 0.0f, ctrlOff);
    EXPECT_NEAR(content().getPointTime(2), 1.0f + 20.0f * tpp, 1e-5f);
    // What point 2 gains, point 3 loses, so point 3 and those after it keep their positions.
    EXPECT_NEAR(content().getPointTime(3), 1.0f - 20.0f * tpp, 1e-5f);
    EXPECT_FLOAT_EQ(content().getPointLevel(2), 0.4f);
    // Past the following point: stops at it.
    dragHandle(2, 1000.0f, 0.0f, ctrlOff);
    // The two times still add up to 2 beats. Point 2 takes all of it and point 3 is left with 0,
    // so the order of the points is kept.
    EXPECT_NEAR(content().getPointTime(2), 2.0f, 1e-5f);
    EXPECT_NEAR(content().getPointTime(3), 0.0f, 1e-5f);

    // Relative mode: every later point moves along.
    view->setSegmentMode(1);
    // Taken after the earlier drags and the change of mode, so the difference below comes from
    // this drag alone.
    const float before = content().getPointEndTime(4);
    dragHandle(4, 30.0f, 0.0f, ctrlOff);
    EXPECT_NEAR(content().getPointTime(4), 1.0f + 30.0f * tpp, 1e-5f);
    // The following time stays at 1, and that is what pushes the later points along with the
    // dragged one.
    EXPECT_NEAR(content().getPointTime(5), 1.0f, 1e-6f);
    EXPECT_NEAR(content().getPointEndTime(4), before + 30.0f * tpp, 1e-4f);

    // Ctrl with Shift swaps the mode for that drag, at full speed.
    const auto swap = left(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier |
                           juce::ModifierKeys::altModifier);
    dragHandle(5, 10.0f, 0.0f, swap);
    // Relative mode is still on, so the swap makes this drag absolute: point 6 gives up what point
    // 5 gains. The distance is the full 10 pixels, not the tenth that Shift alone gives.
    EXPECT_NEAR(content().getPointTime(5), 1.0f + 10.0f * tpp, 1e-5f);
    EXPECT_NEAR(content().getPointTime(6), 1.0f - 10.0f * tpp, 1e-5f);
}

TEST_F(ItemsTest, CtrlLocksTheTimeAndLevelsStayInRange)
{
    // The drag also goes 40 pixels sideways, which Ctrl has to ignore. The upward part is far
    // beyond the range and stops at 1.
    dragHandle(2, 40.0f, -1000.0f, left(juce::ModifierKeys::ctrlModifier));
    EXPECT_FLOAT_EQ(content().getPointLevel(2), 1.0f);
    EXPECT_FLOAT_EQ(content().getPointTime(2), 1.0f);
    dragHandle(2, 0.0f, 5000.0f, left());
    EXPECT_FLOAT_EQ(content().getPointLevel(2), 0.0f);
    // One gesture, one report per parameter.
    Log log(*rig.proxy);
    dragHandle(3, 5.0f, 5.0f, left());
    EXPECT_EQ(log.count("begin", MultiPointEnvelope::stepLevelId(3)), 1);
    EXPECT_EQ(log.count("end", MultiPointEnvelope::stepLevelId(3)), 1);
    // Dragging point 3 in absolute mode also changes the time of point 4. That parameter needs its
    // own single begin and end.
    EXPECT_EQ(log.count("begin", MultiPointEnvelope::stepTimeId(4)), 1);
    EXPECT_EQ(log.count("end", MultiPointEnvelope::stepTimeId(4)), 1);
}

TEST_F(ItemsTest, ShiftRightClickRemovesAPointAndKeepsTheLaterPositions)
{
    // Point 5 becomes point 4 once point 2 is gone. Its end time can stay at 5 beats only if the
    // next point takes over the removed beat and lasts 2.
    const float end5 = content().getPointEndTime(5);
    MultiEnvelopeViewHandle& h = handle(2);
    const juce::Point<float> at(6, 60);
    h.mouseDown(mouseEvent(h, at, at, right(juce::ModifierKeys::shiftModifier)));
    ASSERT_EQ(rig.env->getPointCount(), 6u);
    EXPECT_NEAR(content().getPointEndTime(4), end5, 1e-6f);
}

TEST_F(ItemsTest, ThePointMenuOffersTheLoopPointsThatFit)
{
    zeqtest::MenuProbe probe;
    content().setLoopStart(2);
    content().setLoopEnd(5);
    // Opens the menu with a plain right click and collects the ids of its rows. Separators are
    // left out, so the lists hold only real choices.
    const auto menuOf = [&](int i) {
        MultiEnvelopeViewHandle& h = handle(i);
        const juce::Point<float> at(6, 60);
        h.mouseDown(mouseEvent(h, at, at, right()));
        std::vector<int> ids;
        for (const auto& r : zeqtest::MenuProbe::rows(probe.last().menu))
            if (!r.separator)
                ids.push_back(r.id);
        return ids;
    };
    // With a loop from 2 to 5, point 1 can become the start but not the end, and point 6 the end
    // but not the start. Point 3 lies between and can be either. Id 1, which removes the point, is
    // on offer each time.
    EXPECT_EQ(menuOf(1), (std::vector<int>{1, 2}));
    EXPECT_EQ(menuOf(6), (std::vector<int>{1, 3}));
    EXPECT_EQ(menuOf(3), (std::vector<int>{1, 2, 3}));
    // The 3 is the id of the menu row and not the point. The answer goes to the menu opened last,
    // which was that of point 3, so the loop end moves there.
    probe.answer(3);
    EXPECT_EQ(rig.env->getLoopEnd().value, 3u);
    menuOf(3);
    probe.answer(1);
    EXPECT_EQ(rig.env->getPointCount(), 6u);
    // Without a loop there is nothing to move, so only removal is left.
    rig.env->disableLoop();
    EXPECT_EQ(menuOf(2), (std::vector<int>{1}));
}

TEST_F(ItemsTest, LoopPointsAreDrawnGreenAndRed)
{
    content().setLoopStart(2);
    content().setLoopEnd(4);
    EXPECT_EQ(handle(2).discColourId(), MultiEnvelopeViewHandle::loopStartColourId);
    EXPECT_EQ(handle(4).discColourId(), MultiEnvelopeViewHandle::loopEndColourId);
    EXPECT_EQ(handle(3).discColourId(), MultiEnvelopeViewHandle::pointColourId);
    // Start and end now share point 2, and the start colour wins.
    content().setLoopEnd(2);
    EXPECT_EQ(handle(2).discColourId(), MultiEnvelopeViewHandle::loopStartColourId);
    EXPECT_EQ(handle(2).findColour(MultiEnvelopeViewHandle::loopStartColourId), juce::Colour(0xff008000));
}

TEST_F(ItemsTest, TheLevelTextBoxClampsAndEscapeLeavesTheLevel)
{
    MultiEnvelopeViewHandle& h = handle(2);
    const juce::Point<float> at(6, 60);
    h.mouseDoubleClick(mouseEvent(h, at, at, left(), 2));
    juce::TextEditor* box = h.getValueEditor();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), juce::String("EditTextBox"));
    // An exact comparison, so the text in the box has to read back as the very same float.
    EXPECT_EQ(box->getText().getFloatValue(), 0.4f);
    box->setText("2");
    // The return handler is called directly, with the box as its argument, so the test needs no
    // keyboard focus.
    h.textEditorReturnKeyPressed(*box);
    EXPECT_FLOAT_EQ(content().getPointLevel(2), 1.0f);
    // The box is looked for only after pending work has run, since it need not be gone when the
    // handler returns.
    settle();
    EXPECT_EQ(h.getValueEditor(), nullptr);

    h.mouseDoubleClick(mouseEvent(h, at, at, left(), 2));
    // Fetched again, because the first box no longer exists and the old pointer must not be used.
    box = h.getValueEditor();
    ASSERT_NE(box, nullptr);
    box->setText("0.1");
    h.textEditorEscapeKeyPressed(*box);
    settle();
    EXPECT_EQ(h.getValueEditor(), nullptr);
    // The level is still the 1 from the first half, so the typed 0.1 was dropped.
    EXPECT_FLOAT_EQ(content().getPointLevel(2), 1.0f);
}

TEST_F(EditorTest, FixedLevelsMoveOnlyInTimeAndOpenNoTextBox)
{
    auto view = open("/Ahd");
    MultiEnvelopeViewContent& c = view->getContent();
    MultiEnvelopeViewHandle& h = *c.getHandle(1);
    const float level = c.getPointLevel(1);
    const float time = c.getPointTime(1);
    const juce::Point<float> at(6, c.valueToY(level));
    h.mouseDown(mouseEvent(h, at, at, left()));
    // The drag goes both ways at once. The 30 pixels down must change nothing, while the 10 to the
    // right must lengthen the time.
    h.mouseDrag(mouseEvent(h, at + juce::Point<float>(10, 30), at, left()));
    h.mouseUp(mouseEvent(h, at + juce::Point<float>(10, 30), at, left()));
    EXPECT_FLOAT_EQ(c.getPointLevel(1), level);
    EXPECT_GT(c.getPointTime(1), time);
    h.mouseDoubleClick(mouseEvent(h, at, at, left(), 2));
    EXPECT_EQ(h.getValueEditor(), nullptr);
    // Shift + right click removes nothing.
    const std::uint32_t count = c.getEnvelope()->getPointCount();
    h.mouseDown(mouseEvent(h, at, at, right(juce::ModifierKeys::shiftModifier)));
    EXPECT_EQ(c.getEnvelope()->getPointCount(), count);
    // A segment whose curve is fixed ignores drags and Alt-clicks.
    MultiEnvelopeViewSegment& s = *c.getSegment(1);
    // The Alt press and the plain drag are tried in one gesture and checked together, so neither
    // way of changing a curve may have an effect.
    const float curve = c.getPointCurve(1);
    s.mouseDown(mouseEvent(s, at, at, left(juce::ModifierKeys::altModifier)));
    s.mouseDrag(mouseEvent(s, at + juce::Point<float>(0, 40), at, left()));
    EXPECT_FLOAT_EQ(c.getPointCurve(1), curve);
}

} // namespace
} // namespace zeq::envtest
