// The Yelmor editor's moving parts (the modulation trace, the reels, the record display switch),
// a restored state, and pictures of the whole window in each size, written as PNGs into the
// build tree (snapshots/) to be looked at.

#include "TapeEditorSuite.h"
#include "YelmorEditorRig.h"

#include "products/Yelmor/editor/VoicesDisplay.h"
#include "products/Yelmor/editor/YelmorEditor.h"
#include "products/Yelmor/editor/YelmorLookAndFeel.h"
#include "products/tapeeditor/TapeResponseDisplay.h"
#include "products/tapeeditor/TapeSections.h"
#include "ui/displays/ScrollCurve.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ParamComboBox.h"
#include "ui/widgets/Slider.h"
#include "utils/monitoring/SignalMonitoringFIFO.h"

#include "support/ImageSnapshots.h"

#include <atomic>
#include <thread>

using namespace zeq;
using P = zeq::YelmorParam;
using zeqtest::pumpUntil;

namespace
{

using YelmorEditorParts = yelmortest::YelmorEditorTest;

TEST_F(YelmorEditorParts, ReelsTurnBeforeThePluginIsPrepared)
{
    // Replaces the rig's prepared plug-in with one that never saw prepareToPlay. The old processor
    // went with the old plug-in, so the pointer has to be fetched again before use.
    plugin = std::make_unique<YelmorPlugin>();
    processor = plugin->findProcessor();
    ASSERT_FALSE(processor->isPrepared());
    YelmorEditor& panel = *open().getKnobPanel();
    // With the timer stopped, the single timerCallback() below is the one tick between the two
    // readings.
    panel.stopTimer();
    const std::size_t before = panel.getModulationTrace()->getCurve(0).history.size();
    const float start = panel.getReelPosition();
    panel.timerCallback();
    EXPECT_GT(panel.getReelPosition(), start);
    // The tick turns the reels, but with no audio processed the trace gains no entry.
    EXPECT_EQ(panel.getModulationTrace()->getCurve(0).history.size(), before);
}

TEST_F(YelmorEditorParts, AStoredReelTimeThatIsNotANumberStartsAtZero)
{
    // Stored before open(), because the editor picks the value up when it is created.
    zeq::Preferences::instance()->setFloat(zeq::String("ui.reelTime"), std::nanf(""));
    YelmorEditor& panel = *open().getKnobPanel();
    // A NaN that got through would fail here, as it compares unequal to everything, zero included.
    EXPECT_EQ(panel.getReelPosition(), 0.0f);
}

TEST_F(YelmorEditorParts, ARestoredStateRebindsTheWindow)
{
    // The state is saved with 3 voices and the link off, then both are changed. The window opens
    // on 6 voices, so a later reading of 3 can come from the restored state alone.
    processor->setIntParameter(id(P::Voices), 3);
    processor->setBoolParameter(id(P::NRLink), false);
    juce::MemoryBlock saved;
    plugin->getStateInformation(saved);
    processor->setIntParameter(id(P::Voices), 6);
    processor->setBoolParameter(id(P::NRLink), true);

    YelmorPluginUI& window = open();
    YelmorEditor& panel = *window.getKnobPanel();
    ASSERT_EQ(panel.getProcessor(), processor);
    EXPECT_EQ(panel.getVoicesDisplay()->getVoices(), 6);

    plugin->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    // Restoring replaces the processor object. The member still holds the old address here, used
    // for comparison and not dereferenced; it is refreshed once both the plug-in and the panel
    // have moved on.
    ASSERT_TRUE(
        pumpUntil([&] { return plugin->findProcessor() != processor && panel.getProcessor() != processor; }));
    processor = plugin->findProcessor();
    // The display follows its parameter through the message loop, so the value is waited for
    // rather than read at once.
    ASSERT_TRUE(pumpUntil([&] { return panel.getVoicesDisplay()->getVoices() == 3; }));
    EXPECT_EQ(panel.getProcessor(), processor);
    ASSERT_NE(panel.getFifo(), nullptr);
    // The decoder menu is shown with NRLink off, as in the saved state; the link was on just
    // before the restore.
    EXPECT_TRUE(panel.getLowerStrip().compander->getDecoderMenu()->isVisible());

    // The new processor feeds the trace.
    plugin->prepareToPlay(48000.0, 512);
    // A timer tick between the steps below could take blocks from the FIFO early, so the tick is
    // made by hand.
    panel.stopTimer();
    // Entries already queued would be counted along with the two blocks rendered next.
    panel.getFifo()->clear();
    const std::size_t before = panel.getModulationTrace()->getCurve(0).history.size();
    renderBlocks(*plugin, 2);
    panel.timerCallback();
    // One history entry per rendered block: two blocks, two entries.
    EXPECT_EQ(panel.getModulationTrace()->getCurve(0).history.size(), before + 2);
}

// Pictures of the window, with a little audio through it so that the trace moves.
TEST_F(YelmorEditorParts, SnapshotsOfEachSize)
{
    struct Shot
    {
        bool expanded;
        int voices;
        float feedback;
        const char* file;
    };
    for (const Shot& s :
         {Shot{false, 8, 0.0f, "yelmor_editor_min.png"}, Shot{true, 8, 0.0f, "yelmor_editor_max.png"},
          Shot{true, 3, 0.7f, "yelmor_editor_max_3voices.png"}})
    {
        SCOPED_TRACE(s.file);
        // Set before open(), since the window takes its size from this preference as it is built.
        zeq::Preferences::instance()->setBool(zeq::String("ui.expanded"), s.expanded);
        processor->setIntParameter(id(P::Voices), s.voices);
        processor->setFloatParameter(id(P::Feedback), s.feedback);
        processor->setFloatParameter(id(P::FlutterMod), 0.6f);
        YelmorPluginUI& window = open();
        ASSERT_TRUE(
            pumpUntil([&] { return window.getKnobPanel()->getVoicesDisplay()->getVoices() == s.voices; }));
        // Twelve rounds of ten blocks with 25 ms of message loop after each, so the editor's timer
        // can draw on the audio while it is still arriving.
        for (int i = 0; i < 12; ++i)
        {
            renderBlocks(*plugin, 10);
            zeqtest::pumpFor(25);
        }
        EXPECT_EQ(window.getHeight(), s.expanded ? 656 : 435);
        const juce::Image image = zeqtest::renderComponent(window);
        ASSERT_TRUE(zeqtest::writeSnapshot(image, juce::File(ZEQ_SNAPSHOT_DIR), s.file));

        // The window is its picture with the controls over it: no pixel left unpainted.
        int clear = 0;
        // Samples a grid of every fifth pixel in both directions, which is enough to find an
        // unpainted area without reading the whole image.
        for (int y = 0; y < image.getHeight(); y += 5)
            for (int x = 0; x < image.getWidth(); x += 5)
                clear += image.getPixelAt(x, y).getAlpha() < 255 ? 1 : 0;
        EXPECT_EQ(clear, 0);
        // The voices display draws its curves over the screen of the background.
        const juce::Rectangle<int> voices = inWindow(*window.getKnobPanel()->getVoicesDisplay());
        const juce::Image withCurves = image.getClippedImage(voices);
        // Hiding the display and rendering again leaves the background alone in that rectangle, so
        // a difference shows that curves had been drawn there.
        window.getKnobPanel()->getVoicesDisplay()->setVisible(false);
        const juce::Image without = zeqtest::renderComponent(window).getClippedImage(voices);
        EXPECT_TRUE(zeqtest::imagesDiffer(withCurves, without));
        // Closes the window so that the next shot opens a new one under its own size preference.
        ui.reset();
    }
}

} // namespace

namespace
{

// Used as a template argument below, which calls for a constant with static storage, not a local
// array. The small picture comes first, then the large one.
constexpr const char* yelmorBackgrounds[] = {"$Resource/resource/assets/_chorus/_bkg_min.png",
                                             "$Resource/resource/assets/_chorus/_bkg_max.png"};

using YelmorParts =
    TapeEditorPartsOf<yelmortest::YelmorEditorTest, YelmorPlugin, YelmorPluginUI, YelmorProcessor,
                      YelmorParam, false, &getYelmorLookAndFeel, yelmorBackgrounds>;

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Yelmor, TapeEditorParts, YelmorParts);
