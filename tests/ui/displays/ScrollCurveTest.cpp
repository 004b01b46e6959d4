/*
 * Checks two scrolling displays of a value over time. ScrollCurve keeps one history per curve,
 * with room for one value per pixel column, and builds a path from it when painting; its static
 * helpers valueToY() and makePath() are tested without a component. ScrollGraph instead draws each
 * value into an image buffer as it is pushed and tracks a write position that wraps. Both take
 * their capacity from the component's size, so values pushed before setSize() are dropped.
 */
#include "ui/displays/ScrollCurve.h"
#include "ui/displays/ScrollGraph.h"

#include "support/ImageSnapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using zeq::ScrollCurve;
using zeq::ScrollGraph;

namespace
{

class ScrollCurveTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

// Builds a curve without a component, on a range of -0.4 to 0.4. The capacity has to be set before
// the values go in, because a history with no room keeps nothing; 100 matches the width used by
// the path test.
ScrollCurve::Curve curveOf(int style, std::initializer_list<float> values, int capacity = 100)
{
    ScrollCurve::Curve c;
    c.style = style;
    c.rangeBottom = -0.4f;
    c.rangeTop = 0.4f;
    c.history.set_capacity(static_cast<std::size_t>(capacity));
    for (float v : values)
        c.history.push_back(v);
    return c;
}

} // namespace

TEST_F(ScrollCurveTest, CurvesAreNumberedInOrder)
{
    ScrollCurve curve;
    EXPECT_EQ(curve.addCurve(), 0u);
    EXPECT_EQ(curve.addCurve(), 1u);
    const ScrollCurve::Curve& c = curve.getCurve(0);
    EXPECT_EQ(c.style, 1);
    // The default range is upside down, with 1 at the bottom and 0 at the top, so larger values
    // are drawn lower. The default colour is fully transparent, so a curve stays unseen until it
    // is given one.
    EXPECT_EQ(c.rangeBottom, 1.0f);
    EXPECT_EQ(c.rangeTop, 0.0f);
    EXPECT_EQ(c.colour, juce::Colour(0x00000000));
    EXPECT_EQ(c.thickness, 1.5f);
    EXPECT_EQ(curve.findColour(ScrollCurve::backgroundColourId), juce::Colour(0xff1a1a1a));
}

TEST_F(ScrollCurveTest, APushBeforeLayoutIsIgnored)
{
    ScrollCurve curve;
    curve.addCurve();
    curve.pushValue(0, 0.5f);
    EXPECT_TRUE(curve.getCurve(0).history.empty());
    curve.setSize(275, 59);
    curve.pushValue(0, 0.5f);
    EXPECT_EQ(curve.getCurve(0).history.size(), 1u);
    // An index without a curve is ignored by the setters too, and none of these calls may create
    // one.
    curve.pushValue(3, 0.5f); // no such curve
    curve.setCurveColour(3, juce::Colours::red);
    curve.setCurveRange(3, {0.0f, 1.0f});
    EXPECT_EQ(curve.getNumCurves(), 1u);
}

TEST_F(ScrollCurveTest, KeepsOneValuePerColumn)
{
    ScrollCurve curve;
    curve.setSize(275, 59);
    curve.addCurve(); // laid out at once
    for (int i = 0; i < 275; ++i)
        curve.pushValue(0, static_cast<float>(i));
    // A reference into the live curve, so the later checks see each push and resize without
    // fetching it again.
    const auto& h = curve.getCurve(0).history;
    EXPECT_EQ(h.size(), 275u);
    EXPECT_EQ(h.front(), 0.0f);
    // The 276th value pushes out the oldest, so the history now runs from 1 to 275.
    curve.pushValue(0, 275.0f);
    EXPECT_EQ(h.size(), 275u);
    EXPECT_EQ(h.front(), 1.0f);
    EXPECT_EQ(h.back(), 275.0f);

    // Narrower keeps the oldest that fit; an empty size changes nothing.
    curve.setSize(100, 59);
    EXPECT_EQ(h.size(), 100u);
    EXPECT_EQ(h.front(), 1.0f);
    // The capacity stays at 100, so a passing empty layout does not throw the history away.
    curve.setSize(0, 0);
    EXPECT_EQ(h.capacity(), 100u);
}

// The proportion of the range is measured from the bottom and flipped into y: 0 is halfway from
// -0.4 to 0.4, so it lands at 29.5 of 59. With bottom 1 and top 0 the same rule puts 0.25 at 25 of
// 100.
TEST_F(ScrollCurveTest, ValuesOnTheRange)
{
    EXPECT_FLOAT_EQ(ScrollCurve::valueToY(0.4f, -0.4f, 0.4f, 59), 0.0f);
    EXPECT_FLOAT_EQ(ScrollCurve::valueToY(-0.4f, -0.4f, 0.4f, 59), 59.0f);
    EXPECT_FLOAT_EQ(ScrollCurve::valueToY(0.0f, -0.4f, 0.4f, 59), 29.5f);
    EXPECT_FLOAT_EQ(ScrollCurve::valueToY(0.25f, 1.0f, 0.0f, 100), 25.0f); // the default range
    // Drawable whatever comes in.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FLOAT_EQ(ScrollCurve::valueToY(nan, -0.4f, 0.4f, 59), 59.0f);
    EXPECT_TRUE(std::isfinite(ScrollCurve::valueToY(1e30f, -0.4f, 0.4f, 59)));
    EXPECT_TRUE(std::isfinite(ScrollCurve::valueToY(0.1f, 0.3f, 0.3f, 59)));
    // A huge value is limited to something finite but still lands more than a full height above
    // the top, so it is not pinned to the visible edge.
    EXPECT_LT(ScrollCurve::valueToY(1e30f, -0.4f, 0.4f, 59), -59.0f);
}

TEST_F(ScrollCurveTest, PathGeometryByStyle)
{
    const int w = 100, h = 50;
    // Three values fill the three rightmost columns.
    const auto trace = ScrollCurve::makePath(curveOf(2, {0.4f, 0.0f, -0.4f}), w, h);
    auto bounds = trace.getBounds();
    EXPECT_FLOAT_EQ(bounds.getX(), 97.0f);
    EXPECT_FLOAT_EQ(bounds.getRight(), 99.0f);
    EXPECT_FLOAT_EQ(bounds.getY(), 0.0f);
    EXPECT_FLOAT_EQ(bounds.getBottom(), 50.0f);
    EXPECT_FALSE(trace.isEmpty());

    const auto below = ScrollCurve::makePath(curveOf(1, {0.0f, 0.0f, 0.0f}), w, h);
    bounds = below.getBounds();
    EXPECT_FLOAT_EQ(bounds.getX(), 97.0f);
    EXPECT_FLOAT_EQ(bounds.getRight(), 100.0f); // closed along the bottom to the right edge
    EXPECT_FLOAT_EQ(bounds.getY(), 25.0f);
    EXPECT_FLOAT_EQ(bounds.getBottom(), 50.0f);
    EXPECT_TRUE(below.contains(98.5f, 40.0f));
    EXPECT_FALSE(below.contains(98.5f, 10.0f));

    // Style 0 closes its fill one pixel above the component, at y = -1, and covers the side above
    // the trace.
    const auto above = ScrollCurve::makePath(curveOf(0, {0.0f, 0.0f, 0.0f}), w, h);
    bounds = above.getBounds();
    EXPECT_FLOAT_EQ(bounds.getY(), -1.0f);
    EXPECT_FLOAT_EQ(bounds.getBottom(), 25.0f);
    EXPECT_TRUE(above.contains(98.5f, 10.0f));

    // With no values there must be no path at all, not a fill closed around nothing.
    EXPECT_TRUE(ScrollCurve::makePath(curveOf(1, {}), w, h).isEmpty());
}

TEST_F(ScrollCurveTest, FillsHalfTransparentAndStrokesOpaque)
{
    ScrollCurve curve;
    // A transparent background lets the alpha of the fill and of the stroke be read on their own.
    curve.setColour(ScrollCurve::backgroundColourId, juce::Colour(0x00ffffff));
    curve.setSize(40, 40);
    curve.addCurve();
    curve.setCurveRange(0, {-0.4f, 0.4f});
    curve.setCurveColour(0, juce::Colour(0xff369977));
    curve.setCurveThickness(0, 2.0f);
    for (int i = 0; i < 40; ++i)
        curve.pushValue(0, 0.0f);
    const juce::Image image = zeqtest::renderComponent(curve);
    // Stored premultiplied: read back within a step of rounding.
    const juce::Colour fill = image.getPixelAt(20, 35);
    EXPECT_EQ(fill.getAlpha(), 0x80);
    EXPECT_NEAR(fill.getRed(), 0x36, 2);
    EXPECT_NEAR(fill.getGreen(), 0x99, 2);
    EXPECT_NEAR(fill.getBlue(), 0x77, 2);
    // The value 0 lies in the middle of the range, at y = 20, so the 2 pixel stroke covers this
    // row fully and hides the half transparent fill.
    EXPECT_EQ(image.getPixelAt(20, 20).getAlpha(), 255);
    EXPECT_EQ(image.getPixelAt(20, 5).getAlpha(), 0); // nothing above the trace
}

TEST_F(ScrollCurveTest, LaterCurvesDrawOverEarlierOnes)
{
    ScrollCurve curve;
    curve.setSize(20, 20);
    for (juce::uint32 colour : {0xffff0000u, 0xff0000ffu})
    {
        const unsigned i = curve.addCurve();
        curve.setCurveStyle(i, ScrollCurve::fillToBottom);
        curve.setCurveRange(i, {0.0f, 1.0f});
        curve.setCurveColour(i, juce::Colour(colour));
        for (int k = 0; k < 20; ++k)
            curve.pushValue(i, 0.5f);
    }
    // Both traces lie at y = 10, so this pixel is inside both fills. The later blue contributes
    // about half and leaves the red about a quarter.
    const juce::Colour under = zeqtest::renderComponent(curve).getPixelAt(10, 15);
    EXPECT_GT(under.getBlue(), under.getRed());
}

TEST_F(ScrollCurveTest, GraphScrollsTwoPixelsPerValue)
{
    ScrollGraph graph;
    graph.pushValue(0.5f); // before layout: ignored
    EXPECT_FALSE(graph.getBuffer().isValid());
    graph.setSize(40, 20);
    ASSERT_TRUE(graph.getBuffer().isValid());
    // The buffer is twice the component's width, while the write position below wraps at the width
    // itself: 5 values of 2 pixels reach 10, and 20 values reach 40, which is 0 again.
    EXPECT_EQ(graph.getBuffer().getWidth(), 80);
    graph.setRange({0.0f, 1.0f});
    for (int i = 0; i < 5; ++i)
        graph.pushValue(1.0f);
    EXPECT_EQ(graph.getWritePosition(), 10);
    for (int i = 0; i < 15; ++i)
        graph.pushValue(1.0f);
    EXPECT_EQ(graph.getWritePosition(), 0); // wrapped after width / 2 values

    // The newest value sits at the right edge: a step to the bottom shows there, older values
    // (at the top) to its left.
    graph.pushValue(0.0f);
    const juce::Image shown = zeqtest::renderComponent(graph);
    // Takes the brightest pixel of a box whose right and bottom limits are excluded, so a thin
    // line is found wherever it runs inside the box.
    auto brightest = [&](int x0, int x1, int y0, int y1)
    {
        float b = 0.0f;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                b = std::max(b, shown.getPixelAt(x, y).getBrightness());
        return b;
    };
    EXPECT_GT(brightest(35, 40, 12, 20), 0.5f);
    // The top rows are left out here, because the older values draw their line along the top edge.
    EXPECT_LT(brightest(0, 30, 4, 20), 0.1f);
    EXPECT_GT(brightest(18, 22, 0, 1), 0.3f);

    // The NaN must neither crash nor block the later calls; the position it leaves behind is reset
    // by setRange().
    graph.pushValue(std::numeric_limits<float>::quiet_NaN()); // survived
    graph.setRange({0.0f, 2.0f});
    EXPECT_EQ(graph.getWritePosition(), 0); // a new range clears the trace
}
