// The meters and scrolling graphs drawn at two settings each, written as PNGs into the build tree
// (snapshots/) to be looked at.

#include "engine/processing/Engine.h"
#include "ui/displays/AudioMeter.h"
#include "ui/displays/ScrollCurve.h"
#include "ui/displays/ScrollGraph.h"
#include "ui/lookandfeel/ZeqLookAndFeel.h"

#include "support/ImageSnapshots.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Draws components into images without a window. The look and feel, engine and proxy are members,
// so they outlive the meters and graphs that the tests make as locals.
class DisplaySnapshots : public ::testing::Test
{
protected:
    static void save(const juce::Image& image, const char* name)
    {
        // A fatal failure leaves only this helper, so the calling test goes on to its remaining
        // pictures and checks.
        ASSERT_TRUE(zeqtest::writeSnapshot(image, juce::File(ZEQ_SNAPSHOT_DIR), name));
    }

    // The component on a plain panel colour, with a few pixels around it.
    static juce::Image shoot(juce::Component& c, juce::Colour panel)
    {
        // A component's pixel (x, y) ends up at (x + 6, y + 6) in the image, which is why the
        // tests add 6 to the places they look at. A 40 by 264 meter gives a 52 by 276 image.
        const int border = 6;
        juce::Image image(juce::Image::ARGB, c.getWidth() + 2 * border, c.getHeight() + 2 * border, true);
        juce::Graphics g(image);
        g.fillAll(panel);
        g.setOrigin(border, border);
        c.paintEntireComponent(g, false);
        return image;
    }

    // The area is in image coordinates, border included. Colours are compared exactly, so one
    // slightly blended pixel is enough, and an empty area gives false.
    static bool inked(const juce::Image& image, juce::Rectangle<int> area, juce::Colour panel)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt(x, y) != panel)
                    return true;
        return false;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    zeq::ZeqLookAndFeel lnf;
    zeq::Engine engine{zeq::String("")};
    zeq::EngineProxy proxy{nullptr, &engine, false};
};

// Decibels to linear amplitude, the form setLevel takes: -20 dB gives 0.1, and 1.5 dB gives about
// 1.19, which is above full scale.
float fromDb(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

} // namespace

TEST_F(DisplaySnapshots, LevelMeterQuietAndLoud)
{
    const juce::Colour panel(0xffd8d9db);
    const struct
    {
        const char* file;
        float before[2]; // a louder moment the peaks remember
        float now[2];
    } shots[] = {{"meter_quiet.png", {-24.0f, -20.0f}, {-34.0f, -28.0f}},
                 {"meter_loud.png", {1.5f, -1.0f}, {-5.0f, -8.0f}}};
    for (const auto& shot : shots)
    {
        zeq::AudioMeter meter(proxy, 0, 2);
        meter.setLookAndFeel(&lnf);
        meter.setBounds(0, 0, 40, 264);
        for (int c = 0; c < 2; ++c)
            meter.setLevel(c, fromDb(shot.before[c]));
        // These meters are bound to no element and have no timer, so each update() stands for one
        // tick. This one lets the peaks catch the louder moment before the levels drop.
        for (auto* bar : meter.getBars())
            bar->update();
        for (int c = 0; c < 2; ++c)
            meter.setLevel(c, fromDb(shot.now[c]));
        // Four ticks are fewer than the 16 for which a peak is held by default, so the picture
        // shows the bars below peaks that still stand at the earlier levels.
        for (int t = 0; t < 4; ++t)
            for (auto* bar : meter.getBars())
                bar->update();
        const juce::Image image = shoot(meter, panel);
        save(image, shot.file);
        EXPECT_TRUE(inked(image, {6 + 29, 6, 20, 264}, panel)); // the scale
        meter.setLookAndFeel(nullptr);
    }
}

TEST_F(DisplaySnapshots, LevelMeterFromAStrip)
{
    // A strip drawn here: 20 frames, a lit column growing from the bottom.
    juce::Image strip(juce::Image::ARGB, 10, 20 * 60, true);
    {
        // The inner scope ends the Graphics, and with it the drawing, before the strip is handed
        // to the meter.
        juce::Graphics g(strip);
        for (int f = 0; f < 20; ++f)
        {
            g.setColour(juce::Colour(0xff303236));
            g.fillRect(0, f * 60, 10, 60);
            g.setColour(juce::Colour(0xff48c070));
            // Multiplying before dividing keeps the integer result exact: frame 0 lights 3 rows,
            // frame 4 lights 15 and frame 19 all 60. Dividing first would give 0 for all but the
            // last frame.
            const int lit = 60 * (f + 1) / 20;
            g.fillRect(1, f * 60 + 60 - lit, 8, lit);
        }
    }
    zeq::AudioMeter meter(proxy, 0, 1);
    meter.setLookAndFeel(&lnf);
    meter.setShowScale(false);
    meter.setBarImageStrip(strip, 20);
    // The bar is made as tall as one frame, 60 pixels, so its rows match the strip's rows.
    meter.setBounds(0, 0, 16, 60);
    meter.setLevel(0, fromDb(-12.0f));
    meter.getBars()[0]->update();
    const juce::Image image = shoot(meter, juce::Colour(0xffd8d9db));
    save(image, "meter_strip.png");
    // Row 58 is lit even in the first frame, and row 2 only in the last. The two checks together
    // hold for any frame but the last, so they don't pin down which one -12 dB selects.
    EXPECT_EQ(image.getPixelAt(6 + 8, 6 + 58), juce::Colour(0xff48c070)); // lit at the bottom
    EXPECT_EQ(image.getPixelAt(6 + 8, 6 + 2), juce::Colour(0xff303236));  // dark at the top
    meter.setLookAndFeel(nullptr);
}

TEST_F(DisplaySnapshots, ScrollCurveTraceAndFills)
{
    zeq::ScrollCurve trace;
    trace.setBounds(0, 0, 275, 59);
    const unsigned i = trace.addCurve();
    trace.setCurveStyle(i, zeq::ScrollCurve::traceOnly);
    trace.setCurveRange(i, {-0.4f, 0.4f});
    trace.setCurveColour(i, juce::Colour(0xff369977));
    trace.setCurveThickness(i, 2.0f);
    // With 400 values for a width of 275 the trace has history all the way across. The swing
    // starts at 0.3 and decays, so it stays inside the range of -0.4 to 0.4.
    for (int x = 0; x < 400; ++x)
        trace.pushValue(i, 0.3f * std::sin(0.045f * static_cast<float>(x)) *
                               std::exp(-0.002f * static_cast<float>(x)));
    save(shoot(trace, juce::Colour(0xff2a2b2f)), "scroll_curve_trace.png");

    zeq::ScrollCurve filled;
    filled.setBounds(0, 0, 275, 59);
    const unsigned low = filled.addCurve();
    filled.setCurveRange(low, {0.0f, 1.0f});
    filled.setCurveColour(low, juce::Colour(0xff4f7fcf));
    const unsigned high = filled.addCurve();
    filled.setCurveStyle(high, zeq::ScrollCurve::fillToTop);
    filled.setCurveRange(high, {0.0f, 1.0f});
    filled.setCurveColour(high, juce::Colour(0xffcf8f4f));
    for (int x = 0; x < 200; ++x) // the curves grow in from the right
    {
        const float t = static_cast<float>(x);
        // The low curve moves between 0.15 and 0.45 and the high one between 0.7 and 0.9, so they
        // never cross and a band stays open between the two.
        filled.pushValue(low, 0.3f + 0.15f * std::sin(0.07f * t));
        filled.pushValue(high, 0.8f + 0.1f * std::cos(0.05f * t));
    }
    const juce::Image image = shoot(filled, juce::Colour(0xff2a2b2f));
    save(image, "scroll_curve_filled.png");
    // The expected colour is not the panel's, so this pixel was painted by the component itself:
    // its background, left of where the 200 values reach.
    EXPECT_EQ(image.getPixelAt(6 + 40, 6 + 50), juce::Colour(0xff1a1a1a)); // no history there yet
}

TEST_F(DisplaySnapshots, ScrollGraphTwoRanges)
{
    const struct
    {
        const char* file;
        juce::Range<float> range;
    } shots[] = {{"scroll_graph_unit.png", {0.0f, 1.0f}}, {"scroll_graph_wide.png", {-1.0f, 2.0f}}};
    for (const auto& shot : shots)
    {
        zeq::ScrollGraph graph;
        graph.setBounds(0, 0, 200, 50);
        graph.setRange(shot.range);
        // The values run from 0.1 to 0.9. They take up most of the unit range, but only about 0.37
        // to 0.63 of the height in the range from -1 to 2.
        for (int x = 0; x < 160; ++x)
            graph.pushValue(0.5f + 0.4f * std::sin(0.12f * static_cast<float>(x)));
        save(shoot(graph, juce::Colour(0xff2a2b2f)), shot.file);
    }
}
