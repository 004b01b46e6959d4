// Widgets drawn from the Wendrel archive with the Wendrel look-and-feel, written as PNGs into the
// build tree (snapshots/) to be looked at.

#include "products/Wendrel/editor/WendrelLookAndFeel.h"
#include "ui/displays/Footer.h"
#include "ui/resources/DisplayScale.h"
#include "ui/resources/ResourceLoading.h"
#include "utils/files/ResourceFS.h"
#include "utils/files/VFSHolder.h"

#include "support/ImageSnapshots.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{

using zeq::Path;

// Members are built in the order they are declared and destroyed in reverse, so the atoms exist
// before JUCE starts, and JUCE is still running when the look-and-feel goes.
class WidgetSnapshots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both holders are process-wide singletons. Deleting them here drops what an earlier test
        // left behind, and the next instance() call starts from a new holder.
        delete VFSHolder::instance();
        delete NativeResourceManagerHolder::instance();
        // A failed mount ends SetUp at once; gtest then skips the test body but still runs
        // TearDown, where resetting a null lnf does nothing.
        ASSERT_TRUE(
            VFSHolder::instance()->mountResourceArchive(zeq::String("audio.zeq.Wendrel"), true, Path("/x")));
        // A fixed scale of 1.0 keeps the pictures and the pixel checks independent of the screen
        // the tests run on. TearDown hands back an empty source.
        zeq::DisplayScale::setSource([] { return 1.0; });
        lnf = std::make_unique<zeq::WendrelLookAndFeel>();
    }
    void TearDown() override
    {
        // The look-and-feel goes first, while the archive it was created with is still mounted.
        lnf.reset();
        zeq::DisplayScale::setSource({});
        delete VFSHolder::instance();
    }

    // ASSERT_TRUE needs a function returning void. A failure marks the test as failed but returns
    // from save alone, so the calling test carries on.
    static void save(const juce::Image& image, const char* name)
    {
        ASSERT_TRUE(zeqtest::writeSnapshot(image, juce::File(ZEQ_SNAPSHOT_DIR), name));
    }

    // A piece of the Wendrel background to draw on, as the editor would.
    juce::Image canvas(int w, int h, int fromX, int fromY)
    {
        juce::Image image(juce::Image::ARGB, w, h, true);
        juce::Graphics g(image);
        const auto background = zeq::loadCachedImage(Path("resource/assets/_flanger/_bkg_lfo_max.png"), true);
        // The negative offset puts background pixel (fromX, fromY) at the canvas origin, and the
        // rest is clipped. canvas(160, 44, 310, 477) thus shows columns 310 to 469 and rows 477 to
        // 520.
        g.drawImageAt(background, -fromX, -fromY);
        return image;
    }

    // The work is done in a constructor so that it can run as a member initialiser, ahead of gui
    // below.
    struct Atoms
    {
        Atoms() { zeqtest::makeWindowManagerAtoms(); }
    } atoms;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<zeq::WendrelLookAndFeel> lnf;
};

using zeqtest::imagesDiffer;

} // namespace

TEST_F(WidgetSnapshots, RotaryKnobFrames)
{
    // As a film-strip knob draws it: frame (int)(N x p), clamped, at p = 0, 0.25, 0.5, 0.75, 1.
    const auto strip = zeq::loadCachedImage(Path("resource/assets/k_black-large_44x44x129.png"), true);
    ASSERT_TRUE(strip.isValid());
    auto image = canvas(5 * 70, 80, 50, 110);
    juce::Graphics g(image);
    std::vector<juce::Image> frames;
    for (int i = 0; i < 5; ++i)
    {
        const float p = 0.25f * static_cast<float>(i);
        // The strip stacks 129 square frames of 44 pixels. The five positions give 0, 32, 64, 96
        // and 129; the last is one past the end, so the clamp holds it to 128.
        const int frame = juce::jlimit(0, 128, static_cast<int>(129.0f * p));
        auto f = strip.getClippedImage({0, frame * 44, 44, 44});
        // The clipped image refers to the strip's own pixels, while the copy is a separate 44 by
        // 44 image for the comparison below.
        frames.push_back(f.createCopy());
        // Cells are 70 by 80, so 13 and 18 centre a 44 pixel frame in its cell.
        g.drawImageAt(f, 13 + i * 70, 18);
    }
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE(
            imagesDiffer(frames[static_cast<std::size_t>(i - 1)], frames[static_cast<std::size_t>(i)]))
            << i;
    save(image, "knob-frames.png");
}

TEST_F(WidgetSnapshots, SwitchInItsFourStates)
{
    auto image = canvas(4 * 160, 70, 0, 416);
    juce::Graphics g(image);
    std::vector<juce::Image> sync;
    // The suffix completes both file names, as in b_sync-on-over.png. The position in this list is
    // also the column in the picture and the number printed on a failure.
    const char* states[] = {"-off.png", "-on.png", "-off-over.png", "-on-over.png"};
    for (int s = 0; s < 4; ++s)
    {
        const auto title = zeq::loadCachedImage(
            Path((std::string("resource/assets/b_xt-tapesim") + states[s]).c_str()), true);
        const auto key =
            zeq::loadCachedImage(Path((std::string("resource/assets/b_sync") + states[s]).c_str()), true);
        ASSERT_TRUE(title.isValid());
        ASSERT_TRUE(key.isValid());
        EXPECT_EQ(title.getBounds(), juce::Rectangle<int>(0, 0, 138, 18));
        EXPECT_EQ(key.getBounds(), juce::Rectangle<int>(0, 0, 27, 26));
        g.drawImageAt(title, 10 + s * 160, 10);
        g.drawImageAt(key, 10 + s * 160, 36);
        sync.push_back(key);
    }
    // Starting b at a + 1 compares the six distinct pairs once and no image with itself. The keys
    // alone are compared; the titles are checked for size.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_TRUE(imagesDiffer(sync[static_cast<std::size_t>(a)], sync[static_cast<std::size_t>(b)]))
                << a << " " << b;
    save(image, "switch-states.png");
}

TEST_F(WidgetSnapshots, ComboBox)
{
    juce::ComboBox box;
    box.setLookAndFeel(lnf.get());
    box.addItem("Type A", 1);
    box.addItem("Type B", 2);
    box.setSelectedId(1, juce::dontSendNotification);
    box.setBounds(0, 0, 119, 24);
    auto image = canvas(160, 44, 310, 477);
    {
        // The scope ends the Graphics before the pixels are read below.
        juce::Graphics g(image);
        g.setOrigin(19, 10);
        box.paintEntireComponent(g, false);
    }
    // The dark body of the product's combo boxes: 0xff212121 shaded from brighter(0.15) at the top
    // to darker(0.15) at the bottom, about 45 in the middle.
    EXPECT_NEAR(image.getPixelAt(19 + 60, 10 + 12).getRed(), 45, 4);
    // Rows 4 and 20 of the box, in a column near its middle: the upper one has to be the lighter,
    // which a flat fill would fail.
    EXPECT_GT(image.getPixelAt(19 + 60, 10 + 4).getRed(), image.getPixelAt(19 + 60, 10 + 20).getRed());
    save(image, "combo-box.png");
    // Detaches the box from the look-and-feel, which TearDown destroys.
    box.setLookAndFeel(nullptr);
}

TEST_F(WidgetSnapshots, Tooltip)
{
    const juce::String tip = "Amount of tape drive - compensated on output  - right click to lock";
    const auto bounds = lnf->getTooltipBounds(tip, {200, 20}, {0, 0, 800, 200});
    // The image below takes its size from these bounds, so an empty or tiny result stops the test
    // here.
    ASSERT_GT(bounds.getWidth(), 100);
    juce::Image image(juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    {
        juce::Graphics g(image);
        lnf->drawTooltip(g, tip, bounds.getWidth(), bounds.getHeight());
    }
    EXPECT_EQ(image.getPixelAt(2, 2).getARGB(), 0xff3c3c3cu);
    save(image, "tooltip.png");
}

TEST_F(WidgetSnapshots, Footer)
{
    // A bare component that carries a tooltip. It is never added to the window; the footer learns
    // of it through the source set below.
    struct Knob : juce::Component, juce::SettableTooltipClient
    {
    } knob;
    knob.setTooltip("Reduce latency to 10 ms instead of 60 ms - right click to lock");
    juce::Component window;
    window.setBounds(0, 0, 1130, 20);
    zeq::Footer footer;
    footer.setLookAndFeel(lnf.get());
    footer.setBounds(0, 0, 1130, 20);
    window.addAndMakeVisible(footer);
    window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    window.setVisible(true);
    // Stands in for the real mouse position, so no pointer has to be moved. The lambda holds knob
    // by reference, and knob, declared first, outlives the footer. Calling update() directly
    // avoids waiting for the footer to refresh itself.
    footer.setComponentUnderMouseSource([&] { return &knob; });
    footer.update();
    EXPECT_EQ(footer.getText(), knob.getTooltip());

    auto image = canvas(1130, 20, 0, 636);
    {
        juce::Graphics g(image);
        footer.paintEntireComponent(g, false);
    }
    save(image, "footer.png");
    window.removeFromDesktop();
    footer.setLookAndFeel(nullptr);
}
