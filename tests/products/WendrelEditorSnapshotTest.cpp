// The Wendrel editor's moving parts (the modulation trace, the reels) and its lifetime, and
// pictures of the whole window in each flange mode and size, written as PNGs into the build tree
// (snapshots/) to be looked at.

#include "TapeEditorSuite.h"
#include "WendrelEditorRig.h"

#include "products/Wendrel/editor/FlangeModePanels.h"
#include "products/Wendrel/editor/WendrelEditor.h"
#include "products/tapeeditor/TapeResponseDisplay.h"
#include "products/tapeeditor/TapeSections.h"
#include "ui/displays/ScrollCurve.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ParamComboBox.h"
#include "ui/widgets/Slider.h"
#include "utils/monitoring/SignalMonitoringFIFO.h"

#include "support/AllocationCounter.h"
#include "support/ImageSnapshots.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace zeq;
using P = zeq::WendrelParam;
using zeqtest::pumpUntil;

namespace
{

class WendrelEditorParts : public zeqtest::WendrelEditorTest
{
};

TEST_F(WendrelEditorParts, TheTraceDrainsTenMillisecondChunks)
{
    WendrelPluginUI& window = open();
    WendrelEditor& panel = *window.getKnobPanel();
    panel.stopTimer();
    ASSERT_EQ(panel.getProcessor(), processor);
    ASSERT_NE(panel.getFifo(), nullptr);
    SignalMonitoringFIFO& fifo = *panel.getFifo();
    fifo.clear();
    const auto& history = panel.getModulationTrace()->getCurve(0).history;
    const std::size_t before = history.size();

    // 1000 values at 48 kHz: two chunks of 480 go to the trace, 40 wait for the next tick.
    std::vector<float> values(1000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = (i == 100 ? 0.3f : (i == 700 ? -0.1f : -0.2f));
    fifo.push(values.data(), static_cast<std::uint32_t>(values.size()));
    panel.timerCallback();
    ASSERT_EQ(history.size(), before + 2);
    EXPECT_FLOAT_EQ(history[history.size() - 2], 0.3f);
    EXPECT_FLOAT_EQ(history[history.size() - 1], -0.1f);
    EXPECT_EQ(fifo.available(), 40u);

    // Less than a chunk waits.
    panel.timerCallback();
    EXPECT_EQ(history.size(), before + 2);
    EXPECT_EQ(fifo.available(), 40u);

    // Draining whole chunks allocates nothing once the block buffer has its size.
    if (zeqtest::AllocationCounter::available())
    {
        fifo.clear();
        fifo.push(values.data(), 960);
        zeqtest::AllocationCounter::clear();
        {
            zeqtest::AllocationCounter::Scope counting;
            panel.timerCallback();
        }
        EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
        EXPECT_EQ(fifo.available(), 0u);
        fifo.push(values.data(), 40);
    }

    // While the plug-in renders, the processor feeds the same FIFO.
    const std::size_t drained = history.size();
    renderBlocks(*plugin, 4);
    EXPECT_EQ(fifo.available(), 40u + 4u * 512u);
    panel.timerCallback();
    EXPECT_EQ(history.size(), drained + (40 + 4 * 512) / 480);
}

// Pictures of the window, with a little audio through it so that the trace and the flange
// display move.
TEST_F(WendrelEditorParts, SnapshotsOfEachModeAndSize)
{
    struct Shot
    {
        int mode;
        bool lfoSettings;
        bool expanded;
        const char* file;
    };
    for (const Shot& s : {Shot{0, false, false, "wendrel_editor_manual_min.png"},
                          Shot{0, false, true, "wendrel_editor_manual_max.png"},
                          Shot{1, false, false, "wendrel_editor_lfo_min.png"},
                          Shot{1, false, true, "wendrel_editor_lfo_max.png"},
                          Shot{1, true, false, "wendrel_editor_lfo-edit_min.png"},
                          Shot{1, true, true, "wendrel_editor_lfo-edit_max.png"}})
    {
        SCOPED_TRACE(s.file);
        zeq::Preferences::instance()->setBool(zeq::String("ui.expanded"), s.expanded);
        processor->setIntParameter(id(P::FlangeMode), s.mode);
        processor->setFloatParameter(id(P::WowMod), 0.6f);
        WendrelPluginUI& window = open();
        ASSERT_TRUE(pumpUntil([&] { return window.getFlangeMode() == s.mode; }));
        if (s.lfoSettings)
        {
            window.getLfoSettingsButton()->triggerClick();
            ASSERT_TRUE(pumpUntil([&] { return window.getLfoModeUI()->isEditMode(); }));
        }
        for (int i = 0; i < 12; ++i)
        {
            renderBlocks(*plugin, 10);
            zeqtest::pumpFor(25);
        }
        EXPECT_EQ(window.getHeight(), s.expanded ? 656 : 435);
        const juce::Image image = zeqtest::renderComponent(window);
        ASSERT_TRUE(zeqtest::writeSnapshot(image, juce::File(ZEQ_SNAPSHOT_DIR), s.file));

        // The picture is the background with the controls over it, not the plain grey fill.
        const juce::Colour grey(0xffd3d3d3);
        int grey_pixels = 0;
        for (int y = 0; y < image.getHeight(); y += 7)
            for (int x = 0; x < image.getWidth(); x += 7)
                grey_pixels += image.getPixelAt(x, y) == grey ? 1 : 0;
        EXPECT_LT(grey_pixels, image.getWidth() * image.getHeight() / 49 / 2);
        ui.reset();
    }
}

} // namespace

namespace
{

TEST_F(WendrelEditorParts, ARestoredStateRebindsTheWindow)
{
    processor->setIntParameter(id(P::FlangeMode), 0);
    processor->setBoolParameter(id(P::NRLink), false);
    juce::MemoryBlock saved;
    plugin->getStateInformation(saved);
    processor->setIntParameter(id(P::FlangeMode), 1);
    processor->setBoolParameter(id(P::NRLink), true);

    WendrelPluginUI& window = open();
    ASSERT_TRUE(pumpUntil([&] { return window.getFlangeMode() == 1; }));
    WendrelEditor& panel = *window.getKnobPanel();
    ASSERT_EQ(panel.getProcessor(), processor);

    plugin->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_TRUE(
        pumpUntil([&] { return plugin->findProcessor() != processor && panel.getProcessor() != processor; }));
    processor = plugin->findProcessor();
    ASSERT_TRUE(pumpUntil([&] { return window.getFlangeMode() == 0; }));
    EXPECT_EQ(panel.getProcessor(), processor);
    ASSERT_NE(panel.getFifo(), nullptr);
    EXPECT_TRUE(window.getManualModeUI()->isVisible());
    EXPECT_FALSE(window.getLfoModeUI()->isVisible());
    EXPECT_TRUE(panel.getLowerStrip().compander->getDecoderMenu()->isVisible());

    // The new processor feeds the trace.
    plugin->prepareToPlay(48000.0, 512);
    panel.stopTimer();
    panel.getFifo()->clear();
    const std::size_t before = panel.getModulationTrace()->getCurve(0).history.size();
    renderBlocks(*plugin, 2);
    panel.timerCallback();
    EXPECT_EQ(panel.getModulationTrace()->getCurve(0).history.size(), before + 2);
}

} // namespace

namespace
{

using WendrelParts = TapeEditorPartsOf<zeqtest::WendrelEditorTest, WendrelPlugin, WendrelPluginUI, WendrelProcessor, WendrelParam, true>;

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Wendrel, TapeEditorParts, WendrelParts);
