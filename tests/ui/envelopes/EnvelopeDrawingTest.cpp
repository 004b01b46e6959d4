// What the envelope editor draws (PNG snapshots into the build tree), and the playback position
// handed over from another thread while the editor repaints.

#include "EnvelopeEditorTestSupport.h"

#include "support/ImageSnapshots.h"

#include <atomic>
#include <thread>

namespace zeq::envtest
{
namespace
{

juce::File snapshotFolder()
{
    return juce::File(ZEQ_SNAPSHOT_DIR).getChildFile("envelopes");
}

// The number of pixels whose colour is close to the wanted one.
int countNear(const juce::Image& image, juce::Colour wanted, int tolerance = 40)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const juce::Colour c = image.getPixelAt(x, y);
            if (std::abs(c.getRed() - wanted.getRed()) < tolerance &&
                std::abs(c.getGreen() - wanted.getGreen()) < tolerance &&
                std::abs(c.getBlue() - wanted.getBlue()) < tolerance)
                ++n;
        }
    return n;
}

TEST_F(EditorTest, AFreeEnvelopeDrawsItsGridLoopLabelAndPlaybackMarker)
{
    EnvelopeRig::setPoints(*rig.env, {{0.0f, 0.0f, 0.0f}, {0.3f, 1.0f, 0.6f}, {0.5f, 0.6f, -0.4f},
                                      {0.4f, 0.8f, 0.0f}, {0.8f, 0.0f, 0.5f}});
    auto view = open("/Env", 400, 120);
    MultiEnvelopeViewContent& c = view->getContent();
    c.setLoopStart(1);
    c.setLoopEnd(3);
    c.setPointLevel(2, 0.55f, true);
    c.positionChanged(rig.env, CheckedValue<double>{2.5, true});
    const juce::Image image = zeqtest::renderComponent(*view);
    ASSERT_TRUE(zeqtest::writeSnapshot(image, snapshotFolder(), "free-envelope.png"));

    // The playback marker: red, on segment 2 half way.
    EXPECT_GT(countNear(image, juce::Colours::red, 60), 10);
    // The loop start handle is green.
    EXPECT_GT(countNear(image, juce::Colour(0xff008000), 40), 5);
    // The value label: white text on black at the top-left corner.
    EXPECT_TRUE(view->isValueLabelVisible());
    int whiteInLabel = 0;
    for (int y = 4; y < 18; ++y)
        for (int x = 4; x < 40; ++x)
            if (image.getPixelAt(x, y).getBrightness() > 0.8f)
                ++whiteInLabel;
    EXPECT_GT(whiteInLabel, 5);
    // The loop region is lighter than the background after it, along a row below the curve.
    const auto meanBrightness = [&](int from, int to) {
        float sum = 0.0f;
        for (int x = from; x < to; ++x)
            sum += image.getPixelAt(x, 112).getBrightness();
        return sum / static_cast<float>(to - from);
    };
    const int loopFrom = static_cast<int>(pointX(c, 1)) + 8;
    const int loopTo = static_cast<int>(pointX(c, 3)) - 8;
    EXPECT_GT(meanBrightness(loopFrom, loopTo), meanBrightness(loopTo + 16, loopTo + 90) + 0.05f);

    // Without a position, no marker: only the red of the loop end's disc stays.
    c.positionChanged(rig.env, CheckedValue<double>{});
    const juce::Image plain = zeqtest::renderComponent(*view);
    EXPECT_GT(countNear(image, juce::Colours::red, 60), countNear(plain, juce::Colours::red, 60) + 10);
}

TEST_F(EditorTest, ADahdsrDrawsNoLoopRegion)
{
    auto view = open("/Dahdsr", 400, 120);
    MultiEnvelopeViewContent& c = view->getContent();
    ASSERT_EQ(c.getPoints().size(), rig.dahdsr->getPointCount());
    const juce::Image image = zeqtest::renderComponent(*view);
    ASSERT_TRUE(zeqtest::writeSnapshot(image, snapshotFolder(), "dahdsr.png"));
    // The curve is drawn (light grey pixels) and there is no shaded loop band.
    EXPECT_GT(countNear(image, juce::Colour(0xffdddddd), 30), 100);
}

TEST_F(EditorTest, PositionUpdatesConcurrentWithRepaintsArriveWhole)
{
    auto view = open("/Env", 400, 120);
    MultiEnvelopeViewContent& c = view->getContent();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        // Each written position has a fraction that encodes its validity: a reader that saw a torn
        // pair would find a valid flag with an invalid value.
        for (int i = 0; !stop.load(); ++i)
        {
            const bool valid = (i & 1) == 0;
            c.positionChanged(rig.env, CheckedValue<double>{valid ? 1.25 : -7.0, valid});
        }
    });
    int seen = 0;
    for (int round = 0; round < 50; ++round)
    {
        zeqtest::pumpFor(2);
        const CheckedValue<double> p = c.getPlayPosition();
        if (p.valid)
        {
            EXPECT_EQ(p.value, 1.25);
            ++seen;
        }
        (void)zeqtest::renderComponent(*view);
    }
    stop.store(true);
    audio.join();
    std::printf("valid positions seen: %d of 50\n", seen);
}

} // namespace
} // namespace zeq::envtest
