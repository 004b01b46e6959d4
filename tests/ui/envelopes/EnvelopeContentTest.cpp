// The envelope editor's content on real envelopes through the engine proxy: binding and layout,
// the pixel mapping, zoom, insertion, appending and removal, loop points, snapping, the Alt line,
// fixed-shape refusals, group writes and the edit reports.

#include "EnvelopeEditorTestSupport.h"

#include "engine/elements/ElementProperty.h"
#include "engine/proxy/ElementProxy.h"
#include "ui/envelopes/EnvelopeAnalysis.h"

#include <boost/make_shared.hpp>

#include <cmath>
#include <limits>

namespace zeq::envtest
{
namespace
{

using Content = MultiEnvelopeViewContent;

// Drives a bound editor with made-up mouse events and direct calls, then compares the engine's
// envelope with what the editor shows. SetUp gives the envelope four points and opens the view on
// it, so a test starts from a fitted editor. Point times are durations since the previous point,
// so a position on screen comes from their running sum. Some edits are queued and show up in the
// parameters after applyQueuedChangesToStates, while changes made on the engine side reach the
// editor through settle().
class ContentTest : public EditorTest
{
protected:
    void SetUp() override
    {
        // The durations 0, 1, 1 and 2 put the point ends at 0, 1, 2 and 4, the absolute times used
        // below. They are set before open(), so the first layout already fits them.
        EnvelopeRig::setPoints(*rig.env, {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, 0.5f, 0.0f}, {2.0f, 0.0f, 0.0f}});
        view = open();
    }

    Content& content() { return view->getContent(); }

    // Returns the stored durations, not absolute end times; a test that needs an end time has to
    // add them up.
    std::vector<float> envTimes(MultiPointEnvelope& e)
    {
        std::vector<float> out;
        for (std::uint32_t i = 0; i < e.getPointCount(); ++i)
            out.push_back(e.getPoint(i).time);
        return out;
    }

    // As a member of the derived fixture it is destroyed before the base's proxy and
    // look-and-feel, both of which it refers to.
    std::unique_ptr<MultiEnvelopeView> view;
};

TEST_F(ContentTest, BindsTheEnvelopeAndLaysOutOneSegmentAndHandlePerPoint)
{
    Content& c = content();
    ASSERT_EQ(c.getPoints().size(), 4u);
    EXPECT_TRUE(c.isFreeEditing());
    EXPECT_EQ(c.getMargin(), 3);
    EXPECT_FLOAT_EQ(c.getTotalTime(), 4.0f);
    // The margin is taken off both sides: 400 - 2 * 3 leaves 394 pixels for 4 time units.
    EXPECT_FLOAT_EQ(c.getTimePerPixel(), 4.0f / (400 - 6));
    // Segment 2 spans from point 1 to point 2 with a margin on each side; handle 2 is centred on point 2.
    const int x1 = static_cast<int>(std::floor(pointX(c, 1) + 0.5f));
    const int x2 = static_cast<int>(std::floor(pointX(c, 2) + 0.5f));
    EXPECT_EQ(c.getSegment(2)->getBounds(), juce::Rectangle<int>(x1 - 3, 0, x2 - x1 + 6, 120));
    // Point 2 ends at time 2, half of the total, so x2 is 3 + 197 = 200 and the handle covers 194
    // to 206.
    EXPECT_EQ(c.getHandle(2)->getBounds(), juce::Rectangle<int>(x2 - 6, 0, 12, 120));
    EXPECT_EQ(c.getTooltip().startsWith("Double click/shift+click to add point"), true);
}

TEST_F(ContentTest, MapsValuesAndTimesToPixels)
{
    Content& c = content();
    // With a margin of 3 in a height of 120, the levels 1 to 0 spread over 114 pixels: y = 3 + (1
    // - level) * 114.
    EXPECT_FLOAT_EQ(c.valueToY(1.0f), 3.0f);
    EXPECT_FLOAT_EQ(c.valueToY(0.0f), 117.0f);
    EXPECT_FLOAT_EQ(c.yToValue(60.0f), 1.0f - 57.0f / 114.0f);
    // A position above the content is clamped to the highest level instead of being extrapolated.
    EXPECT_FLOAT_EQ(c.yToValue(-50.0f), 1.0f);
    EXPECT_FLOAT_EQ(c.xToTime(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(c.xToTime(103.0f), 100.0f * c.getTimePerPixel());
    EXPECT_EQ(c.getPointEndTime(1), 1.0f);
    // The last point has no follower to limit it, so its end is reported as unbounded although its
    // own time ends at 4.
    EXPECT_EQ(c.getPointEndTime(3), std::numeric_limits<float>::max());
    // An index past the last point gives 0 rather than reading outside the list.
    EXPECT_EQ(c.getPointLevel(9), 0.0f);
    rig.env->setBipolar(true);
    rig.env->setBoolParameter(MultiPointEnvelope::bipolarId(), true);
    // The editor learns of the bipolar switch through a parameter notice, so the mapping changes
    // once the message loop has run.
    settle();
    EXPECT_TRUE(c.isBipolar());
    // The same 114 pixels now cover 1 to -1, which puts level 0 half way at 3 + 57 = 60.
    EXPECT_FLOAT_EQ(c.valueToY(0.0f), 60.0f);
    EXPECT_FLOAT_EQ(c.yToValue(117.0f), -1.0f);
}

TEST_F(ContentTest, MarginFollowsTheHeight)
{
    view->setSize(400, 600);
    EXPECT_EQ(content().getMargin(), 6);
    // Going back to the first height shows that the margin is worked out anew and does not keep
    // its larger value.
    view->setSize(400, 120);
    EXPECT_EQ(content().getMargin(), 3);
}

TEST_F(ContentTest, EmptyEnvelopeKeepsAUsableScaleThroughZoom)
{
    EnvelopeRig::setPoints(*rig.env, {});
    settle();
    Content& c = content();
    view->resized();
    // An envelope without points has a total time of 0; a minimum span of 0.01 stands in for it,
    // because a scale of 0 would make the time-to-pixel division meaningless.
    EXPECT_FLOAT_EQ(c.getTimePerPixel(), 0.01f / 394.0f);
    c.mouseWheelMove(mouseEvent(c, {100, 50}, {100, 50}, {}), juce::MouseWheelDetails{0.0f, 1.0f, false, false, false});
    EXPECT_GT(c.getTimePerPixel(), 0.0f);
    EXPECT_TRUE(std::isfinite(c.getTimePerPixel()));
}

TEST_F(ContentTest, WheelZoomStaysWithinItsLimitsAndNeverScrollsPastTheLeftEdge)
{
    Content& c = content();
    for (int i = 0; i < 20; ++i)
    {
        c.mouseWheelMove(mouseEvent(c, {200, 50}, {200, 50}, {}),
                         juce::MouseWheelDetails{0.0f, 1.0f, false, false, false});
        // A positive x would leave a gap between the view's left edge and the start of the
        // envelope.
        EXPECT_LE(c.getX(), 0);
    }
    // Total time divided by time per pixel is the envelope's width in pixels. Zooming in stops at
    // 200 view widths, 80000 pixels.
    EXPECT_NEAR(c.getTotalTime() / c.getTimePerPixel(), 200.0f * 400.0f, 1.0f);
    // Zooming out takes more steps, since it has to cross the whole range from 80000 down to 20
    // pixels.
    for (int i = 0; i < 40; ++i)
        c.mouseWheelMove(mouseEvent(c, {200, 50}, {200, 50}, {}),
                         juce::MouseWheelDetails{0.0f, -1.0f, false, false, false});
    EXPECT_NEAR(c.getTotalTime() / c.getTimePerPixel(), 0.05f * 400.0f, 0.01f);
    EXPECT_EQ(c.getX(), 0);
}

TEST_F(ContentTest, ADoubleClickBetweenPointsSplitsTheSegmentAndKeepsTheFollowingPoints)
{
    Content& c = content();
    // Half way between the ends at 1 and 2 is time 1.5, so the new point and its follower get
    // about 0.5 each.
    const float x = (pointX(c, 1) + pointX(c, 2)) / 2.0f;
    c.mouseDoubleClick(mouseEvent(c, {x, 60.0f}, {x, 60.0f}, left(), 2));
    ASSERT_EQ(rig.env->getPointCount(), 5u);
    const std::vector<float> t = envTimes(*rig.env);
    // The new point takes its duration from the point after it. Their sum stays 1, which keeps the
    // later points where they were.
    EXPECT_NEAR(t[2] + t[3], 1.0f, 1e-6f);
    EXPECT_NEAR(t[2], c.xToTime(x) - 1.0f, 1e-5f);
    EXPECT_NEAR(t[4], 2.0f, 1e-6f);
    EXPECT_NEAR(rig.env->getPoint(2).level, c.yToValue(60.0f), 1e-6f);
    EXPECT_EQ(c.getPoints().size(), 5u);
    // Handles behind the insertion must carry their new index, or a drag would edit the wrong
    // point.
    EXPECT_EQ(c.getHandle(4)->getIndex(), 4);
}

TEST_F(ContentTest, ADoubleClickAfterTheLastPointAppendsAndOneLeftOfTheMarginFallsInTheFirstSegment)
{
    Content& c = content();
    view->setSize(400, 120);
    // Shrink the envelope's span so there is room after its last point.
    c.mouseWheelMove(mouseEvent(c, {0, 50}, {0, 50}, {}), juce::MouseWheelDetails{0.0f, -1.0f, false, false, false});
    const float end = pointX(c, 3);
    // Guards the set-up: without free room on the right the click would not land behind the last
    // point.
    ASSERT_LT(end + 40.0f, static_cast<float>(c.getWidth()));
    c.mouseDoubleClick(mouseEvent(c, {end + 40.0f, 30.0f}, {end + 40.0f, 30.0f}, left(), 2));
    ASSERT_EQ(rig.env->getPointCount(), 5u);
    // The appended duration is the clicked time minus the previous end at 4.
    EXPECT_NEAR(rig.env->getPoint(4).time, c.xToTime(end + 40.0f) - 4.0f, 1e-4f);

    // Point 0 has time 0: the first segment is empty, so a click left of the margin offers offset 0,
    // which is not below that point's time, and nothing is added.
    c.mouseDoubleClick(mouseEvent(c, {1.0f, 30.0f}, {1.0f, 30.0f}, left(), 2));
    EXPECT_EQ(rig.env->getPointCount(), 5u);
}

TEST_F(ContentTest, SnapsToTheTimeGridAndAddsNothingWhenTheSnappedTimeLeavesTheSegment)
{
    // These durations end at 0, 0.8, 0.98 and 1.98, so segment 2 is narrower than one grid step.
    EnvelopeRig::setPoints(*rig.env, {{0.0f, 0.0f, 0.0f}, {0.8f, 1.0f, 0.0f}, {0.18f, 0.5f, 0.0f}, {1.0f, 0.0f, 0.0f}});
    settle();
    Content& c = content();
    c.fitToSize(400, 120);
    EXPECT_FLOAT_EQ(c.snapTime(0.97f), 0.97f); // snapping off
    // Menu result 5 toggles snapping, the same path a click in the context menu takes.
    c.handleMenuResult(5);
    ASSERT_TRUE(c.getSnapToGrid().value_or(false));
    // 1.98 s over 394 pixels: 10 pixels are ~0.05 s, so the grid step is 0.1 s.
    EXPECT_FLOAT_EQ(c.snapTime(0.97f), 1.0f);
    EXPECT_FLOAT_EQ(c.snapTime(0.84f), 0.8f);
    // Near the end of segment 2 (0.8 .. 0.98 s) the snapped time 1.0 lies past it: nothing is added.
    const float x = static_cast<float>(c.getMargin()) + 0.97f / c.getTimePerPixel();
    c.mouseDoubleClick(mouseEvent(c, {x, 30.0f}, {x, 30.0f}, left(), 2));
    EXPECT_EQ(rig.env->getPointCount(), 4u);
    // Inside it, the point lands on the grid.
    const float inside = static_cast<float>(c.getMargin()) + 0.91f / c.getTimePerPixel();
    // 0.91 snaps to 0.9, which lies inside 0.8 to 0.98. The segment splits into 0.9 - 0.8 = 0.1
    // and 0.98 - 0.9 = 0.08.
    c.mouseDoubleClick(mouseEvent(c, {inside, 30.0f}, {inside, 30.0f}, left(), 2));
    ASSERT_EQ(rig.env->getPointCount(), 5u);
    EXPECT_NEAR(rig.env->getPoint(2).time, 0.1f, 1e-5f);
    EXPECT_NEAR(rig.env->getPoint(3).time, 0.08f, 1e-5f);
}

TEST_F(ContentTest, RemovingAPointKeepsTheEndTimesOfTheLaterPoints)
{
    Content& c = content();
    c.removePoint(1, true);
    const std::vector<float> t = envTimes(*rig.env);
    ASSERT_EQ(t.size(), 3u);
    // The removed point's time went to its follower (a deferred change the render applies).
    rig.env->applyQueuedChangesToStates();
    // Point 1 ended at 1 and its follower lasted 1 more, so the follower now lasts 2 and still
    // ends at time 2.
    EXPECT_FLOAT_EQ(rig.env->getFloatParameter(MultiPointEnvelope::stepTimeId(1)), 2.0f);
    EXPECT_FLOAT_EQ(c.getPointEndTime(1), 2.0f);
    EXPECT_EQ(c.getPoints().size(), 3u);
    // Never below 2 points.
    c.removePoint(0, true);
    // The two calls take the list from three points to one; point 0 can be removed like the
    // others.
    c.removePoint(0, true);
    EXPECT_EQ(c.getPoints().size(), 1u);
    // The last remaining point is kept, so this call leaves the list unchanged.
    c.removePoint(0, true);
    EXPECT_EQ(c.getPoints().size(), 1u);
}

TEST_F(ContentTest, LoopPointsShareTheirLevel)
{
    Content& c = content();
    // The release step starts in front of the later loop, so the test can see the loop calls move
    // it.
    rig.env->setReleaseStep(0, true);
    c.setLoopStart(1);
    c.setLoopEnd(2);
    EXPECT_TRUE(rig.env->isLooping());
    EXPECT_EQ(rig.env->getLoopStart().value, 1u);
    EXPECT_EQ(rig.env->getLoopEnd().value, 2u);
    // The release step has moved from 0 to the step right after the loop end, 2 + 1.
    EXPECT_EQ(rig.env->getReleaseStep().value, 3u);
    EXPECT_TRUE(c.isLoopStart(1));
    EXPECT_TRUE(c.isLoopEnd(2));

    // An edit of either loop point is copied to the other one, so the jump from loop end to loop
    // start has no step in level. Both directions are checked.
    c.setPointLevel(1, 0.3f, true);
    EXPECT_FLOAT_EQ(rig.env->getFloatParameter(MultiPointEnvelope::stepLevelId(2)), 0.3f);
    c.setPointLevel(2, 0.7f, true);
    EXPECT_FLOAT_EQ(rig.env->getFloatParameter(MultiPointEnvelope::stepLevelId(1)), 0.7f);
    EXPECT_TRUE(view->isValueLabelVisible());
    // The label follows the latest edit, 0.7 shown as a percentage, and stays until
    // clearValueLabel.
    EXPECT_EQ(view->getValueLabelText().toStdString(), "70.00%");
}

TEST_F(ContentTest, EachEditedParameterIsReportedOnceBeganAndOnceEndedPerGesture)
{
    Content& c = content();
    Log log(*rig.proxy);
    // The first change of a parameter begins its report; further changes in the same gesture must
    // not begin it again.
    c.setPointLevel(1, 0.2f, true);
    c.setPointLevel(1, 0.3f, true);
    c.setPointTime(1, 0.5f, true, true);
    c.setPointTime(1, 0.6f, true, true);
    c.setPointLevel(1, 0.3f, true); // unchanged: nothing
    const unsigned level = MultiPointEnvelope::stepLevelId(1);
    const unsigned time = MultiPointEnvelope::stepTimeId(1);
    EXPECT_EQ(log.count("begin", level), 1);
    EXPECT_EQ(log.count("begin", time), 1);
    EXPECT_EQ(log.count("end", level), 0);
    // Clearing the label closes the gesture and ends each parameter that was begun.
    c.clearValueLabel();
    EXPECT_EQ(log.count("end", level), 1);
    EXPECT_EQ(log.count("end", time), 1);
    EXPECT_FALSE(view->isValueLabelVisible());
    // Two begins and two ends, with the ends in the order of the begins: level, time, level, time.
    ASSERT_EQ(log.events.size(), 4u);
    EXPECT_EQ(log.events[0], "begin " + std::to_string(level));
    EXPECT_EQ(log.events[2], "end " + std::to_string(level));
    // A second gesture reports again.
    c.setPointLevel(1, 0.4f, true);
    c.clearValueLabel();
    EXPECT_EQ(log.count("begin", level), 2);
    EXPECT_EQ(log.count("end", level), 2);
}

TEST_F(ContentTest, OwnEditsKeepTheZoomAndOutsideChangesRefitIt)
{
    Content& c = content();
    c.mouseWheelMove(mouseEvent(c, {0, 50}, {0, 50}, {}), juce::MouseWheelDetails{0.0f, 1.0f, false, false, false});
    const float zoomed = c.getTimePerPixel();
    c.setPointTime(3, 2.5f, true, false);
    // Applying the queued change sends a notice back to the editor. It must recognise its own edit
    // there, or the view would jump to a new scale after a drag.
    rig.env->applyQueuedChangesToStates();
    settle();
    EXPECT_FLOAT_EQ(c.getTimePerPixel(), zoomed);
    // Automation elsewhere: the editor refits to the whole envelope.
    rig.env->setFloatParameter(MultiPointEnvelope::stepTimeId(3), 6.0f);
    settle();
    EXPECT_FLOAT_EQ(c.getPointTime(3), 6.0f);
    // The outside change makes the durations 0, 1, 1 and 6, so 8 time units are fitted into 394
    // pixels.
    EXPECT_NEAR(c.getTimePerPixel(), 8.0f / 394.0f, 1e-6f);
}

TEST_F(ContentTest, AnAltLineReplacesThePointsUnderIt)
{
    Content& c = content();
    // Five pixels of distance at both ends keep points 1 and 3 out of the range that the line
    // replaces.
    const float x0 = pointX(c, 1) + 5.0f; // after point 1 (time 1)
    const float x1 = pointX(c, 3) - 5.0f; // before point 3 (time 4)
    const auto alt = left(juce::ModifierKeys::altModifier);
    c.mouseDown(mouseEvent(c, {x0, 20.0f}, {x0, 20.0f}, alt));
    // Moves in steps of one pixel, so the line collects many samples that the reduction has to
    // bring down again.
    for (float x = x0 + 1.0f; x < x1; x += 1.0f)
        c.mouseDrag(mouseEvent(c, {x, 20.0f}, {x0, 20.0f}, alt));
    EXPECT_FALSE(c.getPolyLine().empty());
    c.mouseUp(mouseEvent(c, {x1, 20.0f}, {x0, 20.0f}, alt));
    EXPECT_TRUE(c.getPolyLine().empty());
    // Points 0, 1 and 3 stay, point 2 (under the line) goes; the flat line reduces to its two ends.
    ASSERT_EQ(rig.env->getPointCount(), 5u);
    EXPECT_FLOAT_EQ(rig.env->getPoint(1).level, 1.0f);
    // y = 20 stands for 1 - 17 / 114, about 0.85.
    EXPECT_NEAR(rig.env->getPoint(2).level, c.yToValue(20.0f), 1e-5f);
    EXPECT_NEAR(rig.env->getPoint(3).level, c.yToValue(20.0f), 1e-5f);
    EXPECT_FLOAT_EQ(rig.env->getPoint(4).level, 0.0f);
    // The durations must still add up to 4: the point after the line keeps its end time.
    float end = 0.0f;
    for (std::uint32_t i = 0; i < 5; ++i)
        end += rig.env->getPoint(i).time;
    EXPECT_NEAR(end, 4.0f, 1e-4f);
    EXPECT_EQ(c.getPoints().size(), 5u);

    // One mouse position changes nothing.
    c.mouseDown(mouseEvent(c, {50.0f, 50.0f}, {50.0f, 50.0f}, alt));
    c.mouseUp(mouseEvent(c, {50.0f, 50.0f}, {50.0f, 50.0f}, alt));
    EXPECT_EQ(rig.env->getPointCount(), 5u);
}

struct FixedShape
{
    const char* path;
    const char* type;
};

// Derives from EditorTest and not ContentTest, because each parameter opens an editor on its own
// path.
class FixedShapeTest : public EditorTest, public ::testing::WithParamInterface<FixedShape>
{
};

TEST_P(FixedShapeTest, IgnoresFreeGesturesAndMarksItsEditablePoints)
{
    auto view = open(GetParam().path);
    Content& c = view->getContent();
    MultiPointEnvelope* env = c.getEnvelope();
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->getTypeName(), String(GetParam().type));
    EXPECT_FALSE(c.isFreeEditing());
    EXPECT_EQ(c.getTooltip(), juce::String());
    const std::uint32_t before = env->getPointCount();
    ASSERT_EQ(c.getPoints().size(), before);
    const float x = pointX(c, 0) + 3.0f;
    // Tries the gestures that add or draw points on a free envelope: double click, shift+click and
    // an Alt line. The point count must survive them.
    c.mouseDoubleClick(mouseEvent(c, {x, 30.0f}, {x, 30.0f}, left(), 2));
    c.mouseDown(mouseEvent(c, {x, 30.0f}, {x, 30.0f}, left(juce::ModifierKeys::shiftModifier)));
    const auto alt = left(juce::ModifierKeys::altModifier);
    c.mouseDown(mouseEvent(c, {x, 30.0f}, {x, 30.0f}, alt));
    c.mouseDrag(mouseEvent(c, {x + 30, 40.0f}, {x, 30.0f}, alt));
    c.mouseUp(mouseEvent(c, {x + 60, 50.0f}, {x, 30.0f}, alt));
    EXPECT_EQ(env->getPointCount(), before);
    const bool ahd = String(GetParam().type) == String("AHD");
    for (int i = 0; i < static_cast<int>(before); ++i)
    {
        const auto* p = c.pointAt(i);
        // The one editable level is point 3 of the DAHDSR, where the decay ends and the sustain
        // level is held.
        EXPECT_EQ(p->levelEditable, !ahd && i == 3) << i;
        // Curves can be bent on the attack, decay and release stages; delay and hold have none to
        // edit.
        EXPECT_EQ(p->curveEditable, ahd ? (i == 0 || i == 2) : (i == 1 || i == 3 || i == 4)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, FixedShapeTest,
                         ::testing::Values(FixedShape{"/Ahd", "AHD"}, FixedShape{"/Dahdsr", "DAHDSR"}));

TEST_F(EditorTest, AGroupPathWritesEveryEditToEachEnvelope)
{
    EnvelopeRig::setPoints(*rig.env, {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});
    EnvelopeRig::setPoints(*rig.env2, {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});
    auto view = open("/Env");
    Content& c = view->getContent();
    // A path matching several envelopes binds their group element.
    auto group = boost::make_shared<ElementProxy>(std::vector<Element*>{rig.env, rig.env2}, String("/Env*"),
                                                  String("Env*"));
    c.onElementBound(ElementBinding{Path("/Env*"), group.get()});
    // The first member is the one displayed, while edits go to each envelope in getEnvelopes().
    ASSERT_EQ(c.getEnvelope(), group->getFirstMember());
    ASSERT_EQ(c.getEnvelopes().size(), 2u);
    // The old point 1 lasted 1, so the insertion leaves 0.25 for the new point and 0.75 for the
    // old one, now at index 2.
    c.insertPoint(1, 0.25f, 0.5f);
    c.setLoopStart(0);
    c.setLoopEnd(1);
    // Index 2 lies outside the loop from 0 to 1, so no loop partner changes along with it.
    c.setPointLevel(2, 0.8f, true);
    c.clearValueLabel();
    rig.env->applyQueuedChangesToStates();
    rig.env2->applyQueuedChangesToStates();
    for (MultiEnvelope* e : {rig.env, rig.env2})
    {
        ASSERT_EQ(e->getPointCount(), 4u);
        EXPECT_FLOAT_EQ(e->getPoint(1).time, 0.25f);
        EXPECT_FLOAT_EQ(e->getPoint(2).time, 0.75f);
        EXPECT_EQ(e->getLoopEnd().value, 1u);
        EXPECT_FLOAT_EQ(e->getFloatParameter(MultiPointEnvelope::stepLevelId(2)), 0.8f);
    }
    c.handleMenuResult(5);
    for (MultiEnvelope* e : {rig.env, rig.env2})
        EXPECT_EQ(e->getProperty(String("SnapToGrid")).value.toStdString(), "1");
    // The group is declared after the view and is therefore destroyed first. Binding null makes
    // the content let go of it before that.
    c.onElementBound(ElementBinding{Path("/Env"), nullptr});
}

TEST(EnvelopeReduction, KeepsTheEndsAndTheBudget)
{
    std::vector<EnvelopeSample> line;
    for (int i = 0; i < 50; ++i)
        line.push_back({static_cast<float>(i), 0.5f * static_cast<float>(i)});
    // The samples lie on one straight line, so the points between the ends add nothing and are
    // dropped.
    const auto straight = reducePoints(line, 0.01f, 128);
    ASSERT_EQ(straight.size(), 2u);
    EXPECT_FLOAT_EQ(straight[1].time, 49.0f);

    std::vector<float> noise;
    // A repeatable, jagged sequence between 0 and 1 that leaves far more corners than the budget
    // allows.
    for (int i = 0; i < 5000; ++i)
        noise.push_back(static_cast<float>((i * 7919) % 101) / 100.0f);
    const auto reduced = reducePoints(noise, 0.01f, 128);
    EXPECT_LE(reduced.size(), 128u);
    // The lower bound shows that the budget is really used and the curve is not flattened more
    // than needed.
    EXPECT_GT(reduced.size(), 100u);
    EXPECT_FLOAT_EQ(reduced.front().time, 0.0f);
    EXPECT_FLOAT_EQ(reduced.back().time, 4999.0f);
    for (std::size_t i = 1; i < reduced.size(); ++i)
        EXPECT_LT(reduced[i - 1].time, reduced[i].time);
    EXPECT_TRUE(reducePoints(std::vector<float>{}, 0.01f, 128).empty());
    // A peak in a flat line is kept.
    const auto peak = reducePoints(std::vector<float>{0, 0, 0, 1, 0, 0, 0}, 0.01f, 0);
    // Kept are times 0, 2, 3, 4 and 6: both ends, the peak and its two feet. The budget of 0 does
    // not limit the result here.
    ASSERT_EQ(peak.size(), 5u);
    EXPECT_FLOAT_EQ(peak[2].time, 3.0f);
}

TEST(EnvelopeElementView, TheMultiEnvelopeHandsOutTheEditorAt400By120)
{
    Gui gui;
    EnvelopeRig rig;
    ElementComponentContext context;
    context.element = rig.env;
    context.proxy = rig.proxy.get();
    // The caller owns the created component. Declared after the rig, it is destroyed while the
    // proxy still exists.
    std::unique_ptr<juce::Component> made(rig.env->createComponent(context));
    auto* view = dynamic_cast<MultiEnvelopeView*>(made.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getWidth(), 400);
    EXPECT_EQ(view->getHeight(), 120);
    EXPECT_EQ(view->getName(), juce::String("MultiEnvelopeView"));
    // Binding happens through the message loop, so the content has its envelope only after this
    // call.
    settle();
    EXPECT_EQ(view->getContent().getEnvelope(), rig.env);
}

} // namespace
} // namespace zeq::envtest
