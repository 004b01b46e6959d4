// The Wendrel editor's moving parts (the modulation trace, the reels) and its lifetime, and
// pictures of the whole window in each flange mode and size, written as PNGs into the build tree
// (snapshots/) to be looked at.

#include "TapeEditorSuite.h"
#include "WendrelEditorRig.h"

#include "products/Wendrel/editor/FlangeModePanels.h"
#include "products/Wendrel/editor/WendrelEditor.h"
#include "products/Wendrel/editor/WendrelLookAndFeel.h"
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

using WendrelEditorParts = zeqtest::WendrelEditorTest;

// Pictures of the window, with a little audio through it so that the trace and the flange
// display move.
TEST_F(WendrelEditorParts, SnapshotsOfEachModeAndSize)
{
    // One picture to take: the flange mode, whether the LFO settings are open, the window size and
    // the file name. The settings apply to LFO mode only, so manual mode has two pictures and LFO
    // mode four.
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
        // The size is chosen through the preference before the window opens; no click on the
        // expand button follows.
        zeq::Preferences::instance()->setBool(zeq::String("ui.expanded"), s.expanded);
        processor->setIntParameter(id(P::FlangeMode), s.mode);
        processor->setFloatParameter(id(P::WowMod), 0.6f);
        WendrelPluginUI& window = open();
        // The window takes over the mode asynchronously. Without this wait the picture could still
        // show the panel of the wrong mode.
        ASSERT_TRUE(pumpUntil([&] { return window.getFlangeMode() == s.mode; }));
        if (s.lfoSettings)
        {
            // In JUCE triggerClick posts the click instead of performing it, so messages must run
            // before the edit mode can be expected.
            window.getLfoSettingsButton()->triggerClick();
            ASSERT_TRUE(pumpUntil([&] { return window.getLfoModeUI()->isEditMode(); }));
        }
        expectSnapshot(juce::File(ZEQ_SNAPSHOT_DIR), s.file, s.expanded);
    }
}

} // namespace

namespace
{

// The saved state is manual mode with the noise reduction unlinked, and the live one is then set
// to the opposite. Both differences show in the window, so a display still bound to the old
// processor could not pass.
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

    // Restoring replaces the processor object. Both the plug-in and the panel must have moved on
    // from the old address before the fixture's pointer is renewed; the old pointer is only
    // compared from here on.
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
    // With the timer stopped and the queue emptied, the only thing left for the manual callback is
    // what the two blocks bring. One trace point per block makes the history grow by exactly 2.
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

// The small window's picture comes first, then the expanded one. The array is at namespace scope
// because it is passed as a template argument, which needs an object with static storage.
constexpr const char* wendrelBackgrounds[] = {"_bkg_lfo_min.png", "_bkg_lfo_max.png"};

using WendrelParts =
    TapeEditorPartsOf<zeqtest::WendrelEditorTest, WendrelPlugin, WendrelPluginUI, WendrelProcessor,
                      WendrelParam, true, &getWendrelLnF, wendrelBackgrounds>;

} // namespace

// Runs the shared tape editor suites with the Wendrel types above, so behaviour common to the tape
// editors is not repeated in this product's own tests.
INSTANTIATE_TYPED_TEST_SUITE_P(Wendrel, TapeEditorParts, WendrelParts);
INSTANTIATE_TYPED_TEST_SUITE_P(Wendrel, TapeEditorBars, WendrelParts);
