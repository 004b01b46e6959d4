// The Wendrel editor's displays drawn over their places in the Wendrel background, each at two
// parameter settings, written as PNGs into the build tree (snapshots/) to be looked at.

#include "products/Wendrel/editor/FlangeDisplay.h"
#include "products/Wendrel/editor/LFOWaveformDisplay.h"
#include "products/Wendrel/editor/WendrelDisplayCurves.h"
#include "products/Wendrel/editor/WendrelLookAndFeel.h"
#include "products/Wendrel/editor/WendrelTapeParameterIds.h"
#include "products/tapeeditor/TapeResponseDisplay.h"
#include "ui/displays/AudioMeter.h"
#include "ui/displays/ScrollCurve.h"
#include "ui/resources/DisplayScale.h"
#include "ui/resources/ResourceLoading.h"
#include "utils/files/ResourceFS.h"
#include "utils/files/VFSHolder.h"

#include "DisplayTestRig.h"
#include "support/ImageSnapshots.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using P = zeq::WendrelParam;

namespace
{

// Fixture for drawing single displays without a window. The tests set values through the rig,
// paint a display over its cut-out of the background with shoot, write the picture with save and
// ask drewOver whether anything was painted. The rig and the atoms are members, so they are built
// anew for each test and exist before SetUp runs.
class WendrelDisplaySnapshots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Holders left from an earlier test go first, so that the archive is mounted into a new
        // one and no earlier mount is found in its place.
        delete VFSHolder::instance();
        delete NativeResourceManagerHolder::instance();
        ASSERT_TRUE(
            VFSHolder::instance()->mountResourceArchive(zeq::String("audio.zeq.Wendrel"), true, Path("/x")));
        // One picture pixel per component pixel: drewOver and the fixed pixel checks compare
        // positions directly and would miss at another scale.
        DisplayScale::setSource([] { return 1.0; });
    }
    void TearDown() override
    {
        DisplayScale::setSource({});
        delete VFSHolder::instance();
    }

    // An assertion in a helper leaves only the helper: if writing fails, the test is marked as
    // failed but goes on to its remaining checks.
    static void save(const juce::Image& image, const juce::String& name)
    {
        ASSERT_TRUE(zeqtest::writeSnapshot(image, juce::File(ZEQ_SNAPSHOT_DIR), name));
    }

    // The component drawn where the Wendrel window puts it, with a margin of the background
    // around it (window coordinates).
    static juce::Image shoot(juce::Component& c, juce::Rectangle<int> inWindow, const char* background,
                             int margin = 8)
    {
        // For the flange display at 430, 104 with size 271 x 94 and margin 8, the area is 422, 96
        // with size 287 x 110. Drawing the background at -422, -96 brings that part of it into the
        // image.
        const auto area = inWindow.expanded(margin);
        juce::Image image(juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics g(image);
        // The raw text belongs to a temporary string that lives until the end of this statement,
        // long enough for the path and the load made from it.
        const auto picture =
            loadCachedImage(Path((juce::String("resource/assets/_flanger/") + background).toRawUTF8()), true);
        g.drawImageAt(picture, -area.getX(), -area.getY());
        // Only the size matters here, as the component paints from its own top left corner. The
        // origin moves by the margin after the background is drawn; done earlier, it would shift
        // the background too.
        c.setBounds(inWindow.withZeroOrigin());
        g.setOrigin(margin, margin);
        c.paintEntireComponent(g, false);
        return image;
    }

    // Whether the display changed the background under it.
    static bool drewOver(const juce::Image& shot, juce::Rectangle<int> inWindow, const char* background,
                         int margin = 8)
    {
        // The margin must be the one given to shoot, or the two pictures are compared out of step.
        // With margin 8, pixel 8, 8 of the shot lies over pixel 430, 104 of the background for the
        // flange display.
        const auto picture =
            loadCachedImage(Path((juce::String("resource/assets/_flanger/") + background).toRawUTF8()), true);
        int changed = 0;
        for (int y = 0; y < inWindow.getHeight(); ++y)
            for (int x = 0; x < inWindow.getWidth(); ++x)
                if (shot.getPixelAt(x + margin, y + margin) !=
                    picture.getPixelAt(x + inWindow.getX(), y + inWindow.getY()))
                    ++changed;
        // A handful of differing pixels is not enough to count as a drawn display.
        return changed > 20;
    }

    // Declared before the rig because members are built in the order of declaration: the atoms are
    // there when the rig is made.
    struct Atoms
    {
        Atoms() { zeqtest::makeWindowManagerAtoms(); }
    } atoms;
    zeqtest::WendrelDisplayRig rig;
};

constexpr const char* lfoBackground = "_bkg_lfo_max.png";

} // namespace

TEST_F(WendrelDisplaySnapshots, FlangeDisplay)
{
    // The tool bar adds 45 to a panel's y: 59 + 45 = 104 here, and 424 + 45 = 469 for the tape
    // screens below.
    const juce::Rectangle<int> place(430, 104, 271, 94); // the panel's 430, 59 under the tool bar
    FlangeDisplay display(*rig.proxy, Path("/Wendrel"));
    const struct
    {
        const char* file;
        float depth, position;
        bool invert;
    } shots[] = {{"flange_display_a.png", 0.005f, 0.5f, false},
                 {"flange_display_b.png", 0.012f, -0.6f, true}};
    for (const auto& s : shots)
    {
        // The check asks the display and not the processor, so the picture shows the new value.
        // Exact comparison works here since the value reaches the display unchanged.
        ASSERT_TRUE(rig.set(P::MaxRelativeDelay, s.depth, [&] { return display.getDepth() == s.depth; }));
        ASSERT_TRUE(
            rig.setBool(P::PhaseInvert, s.invert, [&] { return display.isPhaseInverted() == s.invert; }));
        // The position is no parameter but a value the processor publishes, so it is stored
        // directly. The timer callback is then called by hand, after the store, to have the
        // display pick it up without waiting for a timer.
        rig.wendrel->flangePosition.store(s.position);
        display.timerCallback();
        const juce::Image image = shoot(display, place, lfoBackground);
        save(image, s.file);
        EXPECT_TRUE(drewOver(image, place, lfoBackground));
    }
}

TEST_F(WendrelDisplaySnapshots, LfoShapeDisplayAndItsPresetItems)
{
    const juce::Rectangle<int> place(603, 240, 64, 18);
    LFOWaveformDisplay display(*rig.proxy, Path("/Wendrel"));
    const struct
    {
        const char* file;
        float shape, symmetry, phase, swing;
    } shots[] = {{"lfo_display_triangle.png", 0.0f, 0.0f, 0.0f, 0.0f},
                 {"lfo_display_skewed.png", 0.6f, 0.4f, 0.25f, 0.5f}};
    for (const auto& s : shots)
    {
        ASSERT_TRUE(rig.set(P::LFOShape, s.shape, [&] { return display.getShape() == s.shape; }));
        ASSERT_TRUE(rig.set(P::LFOSymmetry, s.symmetry, [&] { return display.getSymmetry() == s.symmetry; }));
        ASSERT_TRUE(rig.set(P::LFOPhase, s.phase, [&] { return display.getPhase() == s.phase; }));
        ASSERT_TRUE(rig.set(P::LFOSwing, s.swing, [&] { return display.getSwing() == s.swing; }));
        // The wider margin makes an image of 88 x 42 from a display of 64 x 18; drewOver below
        // gets the same 12.
        const juce::Image image = shoot(display, place, lfoBackground, 12);
        save(image, s.file);
        EXPECT_TRUE(drewOver(image, place, lfoBackground, 12));
    }

    // The menu's five items as the menu shows them (the third one under the mouse), stacked.
    WendrelLookAndFeel lnf;
    const auto& presets = wendrel_display::lfoPresets();
    juce::Image menu(juce::Image::ARGB, 100, 50 * 5, true);
    {
        // The graphics context ends with this block, before the image is saved and its pixels are
        // read.
        juce::Graphics g(menu);
        for (std::size_t i = 0; i < presets.size(); ++i)
        {
            // The arguments go phase, shape, symmetry, unlike the order of the settings above; all
            // are plain numbers, so a swap would still compile.
            LFOWaveformPopupMenuCustomComponent item(presets[i].phase, presets[i].shape, presets[i].symmetry);
            item.setLookAndFeel(&lnf);
            item.setSize(100, 50);
            item.setHighlighted(i == 2);
            // Origins add up, so each item's shift is undone afterwards. Without that the third
            // item would start at 0 + 50 + 100 = 150 instead of 100.
            g.saveState();
            g.setOrigin(0, static_cast<int>(i) * 50);
            g.reduceClipRegion(0, 0, 100, 50); // as the menu clips its items
            item.paintEntireComponent(g, false);
            g.restoreState();
            // The look and feel is declared outside the loop and outlives each item, which lets go
            // of it before it ends.
            item.setLookAndFeel(nullptr);
        }
    }
    save(menu, "lfo_preset_items.png");
    EXPECT_EQ(menu.getPixelAt(2, 2), juce::Colour(0xffe6e6e6));
    // Row 102 is two pixels into the third item, as row 2 is into the first, so both checks look
    // at the same spot of an item.
    EXPECT_NE(menu.getPixelAt(2, 102), juce::Colour(0xffe6e6e6)); // highlighted: darkened
}

TEST_F(WendrelDisplaySnapshots, TapeResponseDisplays)
{
    const TapeParameterIds ids = wendrelTapeParameterIds();
    const juce::Rectangle<int> tapeScreen(63, 469, 201, 59); // the panel's 63, 424
    const juce::Rectangle<int> headScreen(514, 469, 225, 59);
    MagneticWaveformDisplay magnetic(*rig.proxy, Path("/Wendrel"), ids);
    RecordResponseDisplay record(*rig.proxy, Path("/Wendrel"), ids);
    PlayHeadResponseDisplay playback(*rig.proxy, Path("/Wendrel"), ids);

    // The processor keeps some parameters in another form: they read back within rounding.
    auto near = [](float a, float b)
    {
        // Exact comparison, as the other tests use it, could fail for good on a value converted
        // there and back, and the set would then never be confirmed.
        return std::fabs(a - b) < 1e-5f;
    };
    const struct
    {
        const char* suffix;
        float hardness, hysteresis;
        float speed, spacing, thickness, azimuth, width;
    } shots[] = {{"a", 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.8f},
                 {"b", 0.15f, 0.6f, 0.3f, 0.5f, 0.6f, 0.7f, 0.3f}};
    for (const auto& s : shots)
    {
        // The two tape settings are confirmed through the record display, the five settings of
        // speed and head through the playback display.
        ASSERT_TRUE(rig.set(P::MagneticHardness, s.hardness,
                            [&] { return near(record.getSettings().magneticHardness, s.hardness); }));
        ASSERT_TRUE(rig.set(P::Hysteresis, s.hysteresis,
                            [&] { return near(record.getSettings().hysteresis, s.hysteresis); }));
        ASSERT_TRUE(rig.set(P::Speed, s.speed, [&] { return near(playback.getSettings().speed, s.speed); }));
        ASSERT_TRUE(
            rig.set(P::Spacing, s.spacing, [&] { return near(playback.getSettings().spacing, s.spacing); }));
        ASSERT_TRUE(rig.set(P::Thickness, s.thickness,
                            [&] { return near(playback.getSettings().thickness, s.thickness); }));
        ASSERT_TRUE(
            rig.set(P::Azimuth, s.azimuth, [&] { return near(playback.getSettings().azimuth, s.azimuth); }));
        ASSERT_TRUE(rig.set(P::TrackWidthRatio, s.width,
                            [&] { return near(playback.getSettings().trackWidthRatio, s.width); }));

        // Held as plain components so that one loop can draw all three. The magnetic and record
        // displays share one screen, so they are shot separately and never over each other.
        const std::pair<juce::Component*, std::pair<const char*, juce::Rectangle<int>>> displays[] = {
            {&magnetic, {"magnetic_waveform_", tapeScreen}},
            {&record, {"record_response_", tapeScreen}},
            {&playback, {"playhead_response_", headScreen}}};
        for (const auto& [display, where] : displays)
        {
            const juce::Image image = shoot(*display, where.second, lfoBackground);
            // The suffix keeps the two settings apart, as in magnetic_waveform_a.png and
            // magnetic_waveform_b.png.
            save(image, juce::String(where.first) + s.suffix + ".png");
            EXPECT_TRUE(drewOver(image, where.second, lfoBackground)) << where.first << s.suffix;
        }
    }
}

// The level meter and the modulation trace as the Wendrel panel sets them up.
TEST_F(WendrelDisplaySnapshots, WendrelMeterAndTrace)
{
    const juce::Rectangle<int> meterPlace(16, 97, 5, 264); // the panel's 16, 52
    const juce::Rectangle<int> tracePlace(818, 469, 275, 59);
    WendrelLookAndFeel lnf;
    const struct
    {
        const char* suffix;
        float level;
        float depth;
    } shots[] = {{"a", 0.08f, 0.1f}, {"b", 0.7f, 0.35f}};
    for (const auto& s : shots)
    {
        // Meter and trace are made anew for each row, so no level or curve of row a shows in row
        // b.
        AudioMeter meter(*rig.proxy, zeq::String("/Wendrel"), 0, 0, false);
        meter.setLookAndFeel(&lnf);
        meter.setShowScale(false);
        // With one colour for all zones, the check for a lit pixel does not depend on the zone it
        // falls in.
        for (int id : {meter::zone0ColourId, meter::zone1ColourId, meter::zone2ColourId, meter::zone3ColourId,
                       meter::zone4ColourId, meter::zeroDbLineColourId})
            meter.setColour(id, juce::Colour(0xffffffff));
        meter.setColour(meter::backgroundColourId, juce::Colour(0xffa3a3a3));
        meter.setBounds(meterPlace.withZeroOrigin());
        meter.stopTimer();                     // the levels come from here, not from audio
        ASSERT_EQ(meter.getBars().size(), 2u); // stereo: 2 pixels each, 1 apart
        // A louder level comes first and one update takes it in; the lower one then gets six. In
        // row b the left bar is given 0.98 and then 0.7, the right one 0.77 and then 0.56.
        for (int c = 0; c < 2; ++c)
            meter.setLevel(c, s.level * (c == 0 ? 1.4f : 1.1f));
        for (auto* bar : meter.getBars())
            bar->update();
        for (int c = 0; c < 2; ++c)
            meter.setLevel(c, s.level * (c == 0 ? 1.0f : 0.8f));
        for (int t = 0; t < 6; ++t)
            for (auto* bar : meter.getBars())
                bar->update();
        const juce::Image image = shoot(meter, meterPlace, lfoBackground, 12);
        save(image, juce::String("wendrel_meter_") + s.suffix + ".png");
        // The meter starts at 12, 12 in the image and is 264 high, so 263 is its last row. Column
        // 1 is the second pixel of the left bar; near the top the same column must still show the
        // background colour.
        EXPECT_EQ(image.getPixelAt(12 + 1, 12 + 263), juce::Colour(0xffffffff)); // lit from the bottom
        EXPECT_EQ(image.getPixelAt(12 + 1, 12 + 1), juce::Colour(0xffa3a3a3));
        meter.setLookAndFeel(nullptr);

        ScrollCurve trace;
        // Fully transparent, so that drewOver counts the pixels of the curve and not a filled
        // background.
        trace.setColour(ScrollCurve::backgroundColourId, juce::Colour(0x00ffffff));
        trace.setBounds(tracePlace.withZeroOrigin());
        const unsigned i = trace.addCurve();
        trace.setCurveStyle(i, ScrollCurve::traceOnly);
        // Row b goes past this range: at t = 26 the value is about 0.35 + 0.105 * 0.98 = 0.45. Row
        // a stays within 0.1 * 1.3 = 0.13.
        trace.setCurveRange(i, {-0.4f, 0.4f});
        trace.setCurveColour(i, juce::Colour(0xff369977));
        trace.setCurveThickness(i, 2.0f);
        // More values than the trace has pixels across, 300 against 275.
        for (int x = 0; x < 300; ++x)
        {
            const float t = static_cast<float>(x);
            trace.pushValue(i, s.depth * std::sin(0.06f * t) + 0.3f * s.depth * std::sin(0.31f * t));
        }
        const juce::Image traced = shoot(trace, tracePlace, lfoBackground);
        save(traced, juce::String("wendrel_trace_") + s.suffix + ".png");
        EXPECT_TRUE(drewOver(traced, tracePlace, lfoBackground));
    }
}
