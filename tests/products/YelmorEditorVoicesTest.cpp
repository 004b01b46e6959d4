/*
 * Checks the chorus voice curves twice over: through the static functions that give count, colour,
 * thickness and path, and through the pixels of a rendered display. In the rendered tests a value
 * set on the processor travels through an engine proxy and arrives while the message loop is
 * pumped, so setVoices and setFeedback wait for the display to report it before a picture is
 * taken. peakColumns works out on its own where the curves should touch the top, which tells the
 * pixel checks where to look. Those checks depend on the fixed display size and its 2.5 pixel
 * margin.
 */
#include "products/Yelmor/editor/VoicesDisplay.h"

#include "engine/processing/Engine.h"
#include "engine/proxy/EngineProxy.h"
#include "engine/yelmor/YelmorProcessor.h"

#include "support/ImageSnapshots.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace zeq;
using P = zeq::YelmorParam;

namespace
{

constexpr int width = 300;
constexpr int height = 102;

// An engine holding one chorus at "/Yelmor" behind a proxy, as the editor sees it.
class VoicesDisplayTest : public ::testing::Test
{
protected:
    VoicesDisplayTest()
    {
        // The fixture keeps a plain pointer for setting parameters and never deletes the processor
        // itself.
        yelmor = new YelmorProcessor();
        engine.addElement(yelmor);
        proxy = std::make_unique<EngineProxy>(nullptr, &engine, false);
        display = std::make_unique<VoicesDisplay>(*proxy, Path("/Yelmor"));
        display->setSize(width, height);
    }
    ~VoicesDisplayTest() override
    {
        // The display was built on the proxy and the proxy on the engine, so they are taken down
        // in the opposite order.
        display.reset();
        proxy.reset();
    }

    // Returns false when the display has not followed in time. Callers assert on it, so no picture
    // is judged against a stale voice count.
    bool setVoices(int n)
    {
        yelmor->setIntParameter(yelmorParameterId(P::Voices), n);
        return zeqtest::pumpUntil([&] { return display->getVoices() == n; });
    }
    bool setFeedback(float f)
    {
        yelmor->setFloatParameter(yelmorParameterId(P::Feedback), f);
        // An exact comparison of floats: the value has to reach the display unrounded.
        return zeqtest::pumpUntil([&] { return display->getFeedback() == f; });
    }

    juce::Image render() { return zeqtest::renderComponent(*display); }

    // Declared first, so JUCE is running before the display is created and until after it is gone.
    juce::ScopedJuceInitialiser_GUI gui;
    Engine engine{String("")};
    YelmorProcessor* yelmor = nullptr;
    std::unique_ptr<EngineProxy> proxy;
    std::unique_ptr<VoicesDisplay> display;
};

// The columns where curve i of n reaches the top (y = 2.5), away from the edges.
std::vector<int> peakColumns(int i, int n)
{
    std::vector<int> columns;
    for (int k = -2; k < 4; ++k)
    {
        // Two periods fill the width, so peaks of one voice lie 150 pixels apart, and voice i is
        // moved left by i/n of a period. Voice 0 peaks at 37.5 and 187.5, giving columns 37 and
        // 187; voice 7 of 8 peaks at 56.25 and 206.25. The range of k is wider than needed, and
        // the test below drops what falls outside.
        const double x = width * (0.125 - i * 0.5 / n + k * 0.5);
        if (x >= 4.0 && x <= width - 4.0)
            columns.push_back(static_cast<int>(std::floor(x)));
    }
    return columns;
}

// Runs of opaque pixels along a row, between the edge margins: one per peak touching that row.
int opaqueRuns(const juce::Image& image, int row)
{
    int runs = 0;
    bool inRun = false;
    for (int x = 4; x < width - 4; ++x)
    {
        // The threshold ignores the faint edges of antialiased lines. Even with eight voices
        // neighbouring peaks are 18.75 pixels apart, far enough to count as separate runs.
        const bool opaque = image.getPixelAt(x, row).getAlpha() > 200;
        if (opaque && !inRun)
            ++runs;
        inRun = opaque;
    }
    return runs;
}

// A difference of 3 per channel allows for antialiasing and rounding, and the pixel has to be
// practically opaque. The text in where says which sample failed.
void expectColourNear(juce::Colour actual, juce::Colour expected, const std::string& where)
{
    EXPECT_GE(actual.getAlpha(), 250) << where;
    EXPECT_LE(std::abs(actual.getRed() - expected.getRed()), 3) << where;
    EXPECT_LE(std::abs(actual.getGreen() - expected.getGreen()), 3) << where;
    EXPECT_LE(std::abs(actual.getBlue() - expected.getBlue()), 3) << where;
}

// Takes the first point of each path element, which is the whole curve when the path is made of
// straight segments.
std::vector<juce::Point<float>> points(const juce::Path& path)
{
    std::vector<juce::Point<float>> out;
    for (juce::Path::Iterator it(path); it.next();)
        out.emplace_back(it.x1, it.y1);
    return out;
}

bool isBlank(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return false;
    return true;
}

} // namespace

TEST(VoicesCurves, CountHeldToTheRange)
{
    // Zero stays zero, meaning nothing to draw. Other values are held to 2 through 8, so 1 and -4
    // both give 2, and 1000 gives 8.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 2}, {-4, 2}, {2, 2}, {5, 5}, {8, 8}, {9, 8}, {1000, 8}};
    for (const auto& [voices, shown] : cases)
        EXPECT_EQ(VoicesDisplay::shownVoices(voices), shown) << voices;
}

TEST(VoicesCurves, ColoursAndWidths)
{
    struct Case
    {
        int i, n;
        float feedback;
        std::uint32_t argb;
    };
    // The first voice is orange and the last grey, whatever the count. As an example of the
    // darkening, red 0xd9 is 217, and 217 / 1.2 = 180.8, cut to 180 or 0xb4. Lightening takes it
    // to 217 + 38 / 6 = 223, which is 0xdf.
    const Case cases[] = {
        {0, 8, 0.0f, 0xffd96f4a},
        {7, 8, 0.0f, 0xffcccccc},
        {0, 2, 0.0f, 0xffd96f4a},
        {1, 2, 0.0f, 0xffcccccc},
        // Red, green and blue divided by 1.2 and truncated.
        {0, 8, 1.0f, 0xffb45c3d},
        {7, 8, 1.0f, 0xffaaaaaa},
        // A sixth of the way towards white.
        {0, 8, -1.0f, 0xffdf8768},
        {7, 8, -1.0f, 0xffd4d4d4},
        // Out of range holds to the ends; not a number tints nothing.
        {0, 8, 3.0f, 0xffb45c3d},
        {0, 8, -7.0f, 0xffdf8768},
        {0, 8, std::nanf(""), 0xffd96f4a},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoicesDisplay::voiceColour(c.i, c.n, c.feedback).getARGB(), c.argb)
            << c.i << " of " << c.n << " at " << c.feedback;

    // Halfway: the library's blend by t x 255 rounded, per channel.
    const juce::Colour mid = VoicesDisplay::voiceColour(1, 3, 0.0f);
    EXPECT_EQ(mid, juce::Colour(0xffd96f4a).interpolatedWith(juce::Colour(0xffcccccc), 0.5f));
    // Rules out a blend that merely returned one of its two ends.
    EXPECT_NE(mid.getARGB(), 0xffd96f4au);
    EXPECT_NE(mid.getARGB(), 0xffccccccu);

    // Thickness falls evenly from 2 to 1 over the voices: voice 2 of 5 is 2/4 of the way down,
    // which gives 1.5.
    EXPECT_FLOAT_EQ(VoicesDisplay::voiceThickness(0, 8), 2.0f);
    EXPECT_FLOAT_EQ(VoicesDisplay::voiceThickness(7, 8), 1.0f);
    EXPECT_FLOAT_EQ(VoicesDisplay::voiceThickness(2, 5), 1.5f);
}

TEST(VoicesCurves, PathSpansTwoPeriodsInsideTheMargins)
{
    const juce::Path path = VoicesDisplay::voicePath(0, 4, width, height);
    const juce::Rectangle<float> bounds = path.getBounds();
    EXPECT_NEAR(bounds.getX(), 0.0f, 1e-4f);
    EXPECT_NEAR(bounds.getRight(), float(width), 1e-3f);
    EXPECT_NEAR(bounds.getY(), 2.5f, 1e-3f);
    EXPECT_NEAR(bounds.getBottom(), height - 2.5f, 1e-3f);
    // Voice 1 of 2 is voice 0 moved half a period (a quarter of the width) to the left.
    const auto zero = points(VoicesDisplay::voicePath(0, 2, width, height));
    const auto one = points(VoicesDisplay::voicePath(1, 2, width, height));
    ASSERT_EQ(zero.size(), one.size());
    ASSERT_EQ(zero.size(), std::size_t(width * 4 + 1)); // every quarter pixel, both ends included
    const std::size_t quarter = width;                  // a quarter of the width in quarter pixels
    // A point 300 entries further on lies 75 pixels to the right. The step of 37 does not divide
    // 300, so the samples fall on varying parts of the wave.
    for (std::size_t k = 0; k + quarter < zero.size(); k += 37)
    {
        EXPECT_FLOAT_EQ(one[k].x, zero[k].x);
        EXPECT_NEAR(one[k].y, zero[k + quarter].y, 2e-3f) << k;
    }
}

TEST_F(VoicesDisplayTest, UnboundDrawsNothing)
{
    // No element lives at this path, so the display has no voice count to show and reports zero
    // instead of the default of 8.
    VoicesDisplay unbound(*proxy, Path("/Elsewhere"));
    unbound.setSize(width, height);
    EXPECT_EQ(unbound.getVoices(), 0);
    EXPECT_TRUE(isBlank(zeqtest::renderComponent(unbound)));
}

TEST_F(VoicesDisplayTest, EachVoiceCountDrawsThatManyCurves)
{
    for (int n = 2; n <= 8; ++n)
    {
        ASSERT_TRUE(setVoices(n)) << n;
        const juce::Image image = render();
        int expectedPeaks = 0;
        for (int i = 0; i < n; ++i)
        {
            const juce::Colour colour = VoicesDisplay::voiceColour(i, n, 0.0f);
            for (int x : peakColumns(i, n))
            {
                // Counted here, as the number of visible peaks is not simply twice n: voice 2 of 8
                // would peak at 0, 150 and 300, and the edge margin leaves just the middle one.
                // Eight voices give 15.
                ++expectedPeaks;
                expectColourNear(image.getPixelAt(x, 2), colour,
                                 "voice " + std::to_string(i) + " of " + std::to_string(n) + " at " +
                                     std::to_string(x));
                // The same curve at its lowest, half a period on, at the bottom margin.
                const int trough = static_cast<int>(std::floor(x + width / 4.0));
                if (trough < width - 4)
                    expectColourNear(image.getPixelAt(trough, height - 3), colour, "trough");
            }
        }
        // The colour samples prove that the expected curves are there; this count proves that
        // there are no others.
        EXPECT_EQ(opaqueRuns(image, 2), expectedPeaks) << n;
        zeqtest::writeSnapshot(image, juce::File(ZEQ_SNAPSHOT_DIR),
                               "yelmor-voices-" + juce::String(n) + ".png");
    }
}

TEST_F(VoicesDisplayTest, TopCurveIsThickAndBottomCurveThin)
{
    ASSERT_EQ(display->getVoices(), 8); // the default
    const juce::Image image = render();
    // Column 37 for the first voice and 56 for the last, clear of each other, so the rows above
    // and below show one line's thickness.
    const int first = peakColumns(0, 8).front();
    const int last = peakColumns(7, 8).front();
    expectColourNear(image.getPixelAt(first, 2), juce::Colour(0xffd96f4a), "voice 0");
    expectColourNear(image.getPixelAt(last, 2), juce::Colour(0xffcccccc), "voice 7");
    // Two pixels wide: half covered above and below the centre row.
    EXPECT_GT(image.getPixelAt(first, 1).getAlpha(), 80);
    EXPECT_GT(image.getPixelAt(first, 3).getAlpha(), 80);
    // One pixel wide: the centre row alone.
    EXPECT_LT(image.getPixelAt(last, 1).getAlpha(), 40);
    EXPECT_LT(image.getPixelAt(last, 3).getAlpha(), 40);
}

TEST_F(VoicesDisplayTest, TwoVoicesHalfAPeriodApart)
{
    ASSERT_TRUE(setVoices(2));
    const juce::Image image = render();
    // Voice 0 peaks at an eighth of the width, voice 1 a quarter of the width further on.
    expectColourNear(image.getPixelAt(width / 8, 2), juce::Colour(0xffd96f4a), "voice 0");
    expectColourNear(image.getPixelAt(width / 8 + width / 4, 2), juce::Colour(0xffcccccc), "voice 1");
    // Column 74 is midway between the peaks in columns 37 and 112. Both curves are near mid-height
    // there, so the top row has to be empty.
    EXPECT_EQ(image.getPixelAt(width / 8 + width / 8, 2).getAlpha(), 0);
}

TEST_F(VoicesDisplayTest, FeedbackTintsEveryCurve)
{
    ASSERT_TRUE(setVoices(4));
    // Zero comes last to show that the tint goes away again after the two extremes.
    const std::pair<float, std::uint32_t> cases[] = {
        {1.0f, 0xffb45c3d}, {-1.0f, 0xffdf8768}, {0.0f, 0xffd96f4a}};
    for (const auto& [feedback, top] : cases)
    {
        ASSERT_TRUE(setFeedback(feedback));
        const juce::Image image = render();
        expectColourNear(image.getPixelAt(peakColumns(0, 4).front(), 2), juce::Colour(top),
                         "feedback " + std::to_string(feedback));
        expectColourNear(image.getPixelAt(peakColumns(3, 4).front(), 2),
                         VoicesDisplay::voiceColour(3, 4, feedback), "last voice");
    }
    ASSERT_TRUE(setFeedback(0.6f));
    zeqtest::writeSnapshot(render(), juce::File(ZEQ_SNAPSHOT_DIR), "yelmor-voices-4-feedback.png");
}

TEST_F(VoicesDisplayTest, OtherChorusParametersLeaveThePictureAlone)
{
    ASSERT_TRUE(setVoices(5));
    const juce::Image before = render();
    yelmor->setFloatParameter(yelmorParameterId(P::Delay), 0.008f);
    yelmor->setFloatParameter(yelmorParameterId(P::Spread), 0.2f);
    yelmor->setFloatParameter(yelmorParameterId(P::WowMod), 0.9f);
    // None of these values changes anything the display reports, so there is no condition to wait
    // for. A fixed 50 ms gives the changes time to arrive before the second picture.
    zeqtest::pumpFor(50);
    EXPECT_FALSE(zeqtest::imagesDiffer(before, render()));
}
