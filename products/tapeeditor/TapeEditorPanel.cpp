/*
 * Holds the behaviour that tape panels share: knobs with value labels, the tape preset bar, the
 * parameter menu, and a timer that feeds the modulation trace and turns the reels. Binding an
 * element finds its processor, takes over the processor's monitoring FIFO and starts the timer.
 * Child widgets are raw pointers that the component tree holds until the destructor deletes them,
 * so whatever refers to them has to stop first. The reel state is loaded from the preferences on
 * construction and saved on destruction.
 */
#include "products/tapeeditor/TapeEditorPanel.h"

#include "engine/tapeprocessor/TapeProcessor.h"
#include "products/tapeeditor/ModulePresetDisplay.h"
#include "products/tapeeditor/ParameterMenu.h"
#include "products/tapeeditor/TapeKnobPanel.h"
#include "products/tapeeditor/TapeResponseDisplay.h"
#include "products/tapeeditor/TapeStripLayout.h"
#include "products/tapeeditor/TapeWidgetSetup.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamLabel.h"
#include "ui/widgets/ParamSlider.h"
#include "utils/monitoring/SignalMonitoringFIFO.h"

namespace zeq
{

TapeEditorPanel::TapeEditorPanel(EngineProxy& proxy, const Path& path, ProcessorFinder finder, unsigned speed,
                                 bool turnUnprepared)
    : SimpleElementView(proxy), findProcessor(finder), speedId(speed), reelsTurnUnprepared(turnUnprepared)
{
    parameterMenu = std::make_unique<ParameterMenu>(proxy, path);
    parameterMenu->onChoice = [this]
    {
        repaint();
    };
    loadTapeReelState(reelRunning, reelPosition);
}

TapeEditorPanel::~TapeEditorPanel()
{
    // Ticks use the trace and the reels, which are deleted further down.
    stopTimer();
    saveTapeReelState(reelRunning, reelPosition);
    sectionWatchers.clear();
    // A learn panel the menu opened goes before the widgets.
    parameterMenu.reset();
    deleteAllChildren();
}

ParamSlider* TapeEditorPanel::addLargeKnob(EngineProxy& proxy, const Path& path, unsigned id,
                                           tapelayout::LargeKnobIndex place, const char* tooltip, bool valuePopup,
                                           juce::Colour valueColour, const juce::Font& font)
{
    const tapelayout::LargeKnob& at = tapelayout::largeKnobs[place];
    ParamSlider* knob = makeTapeKnob(proxy, path, id, "k_black-large_44x44x129.png", 129, boundsOf(at.knob), tooltip);
    knob->setPopupEnabled(valuePopup);
    // The parameter menu takes the right click instead of the panels.
    setTapeEditionOptions(*knob, false);
    addAndMakeVisible(knob);
    // With true, presses on the knob's inner components also arrive at mouseDown(), which opens
    // the parameter menu.
    knob->addMouseListener(this, true);
    addAndMakeVisible(makeTapeValueLabel(proxy, path, id, boundsOf(at.value), valueColour, font));
    return knob;
}

void TapeEditorPanel::addGainKnobs(EngineProxy& proxy, const Path& path, std::array<unsigned, 4> ids,
                                   bool valuePopup, juce::Colour valueColour, const juce::Font& font)
{
    // Pairs with ids by index, so the caller's order decides which knob lands where.
    const tapelayout::LargeKnobIndex places[] = {tapelayout::inputKnob, tapelayout::driveKnob,
                                                 tapelayout::outputKnob, tapelayout::fourthKnob};
    for (std::size_t i = 0; i < ids.size(); ++i)
        addLargeKnob(proxy, path, ids[i], places[i], tapelayout::largeKnobs[places[i]].tooltip, valuePopup,
                     valueColour, font);
}

void TapeEditorPanel::addTapePresetBar(EngineProxy& proxy, const Path& path, const char* product, unsigned padId,
                                       bool midiControl)
{
    // Factory tape presets from the archive, the user's under "ZEQ/<product>/Tape User Presets/".
    tapePresetDisplay = TapeModulePresetDisplay::forProduct(proxy, path, product).release();
    tapePresetDisplay->setBounds(boundsOf(tapestrip::tapePresetBar));
    // The factory's unique_ptr has been released, so from here the display is freed by
    // deleteAllChildren() in the destructor.
    addAndMakeVisible(tapePresetDisplay);

    makeupKnob = makeTapeKnob(proxy, path, padId, "k_grey_26x26x129.png", 129, boundsOf(tapestrip::makeupKnob),
                              "Tape settings makeup gain");
    makeupKnob->setPopupEnabled(true);
    setTapeEditionOptions(*makeupKnob, midiControl);
    addAndMakeVisible(makeupKnob);
}

void TapeEditorPanel::mouseDown(const juce::MouseEvent& e)
{
    handleTapePanelMouseDown(e, *parameterMenu, leftReel, rightReel, reelRunning);
}

void TapeEditorPanel::onElementBound(const ElementBinding& binding)
{
    SimpleElementView::onElementBound(binding);
    // The old timer and feed are dropped before the lookup, so a binding that finds no processor
    // leaves nothing running for the previous one.
    stopTimer();
    fifo.reset();
    processor = findProcessor(element);
    // Without a processor the timer stays stopped and the feed empty.
    if (processor == nullptr)
        return;
    fifo = processor->getMonitoringFIFO();
    // One tick per 20 ms, or 50 a second. The derived panel must have set modulationTrace and both
    // reels by the first tick, which dereferences them.
    startTimer(20);
}

void TapeEditorPanel::timerCallback()
{
    if (processor == nullptr)
        return;
    const bool prepared = processor->isPrepared();
    // The sample rate sets the block length of the trace, so it is read once the processor is
    // prepared.
    if (prepared)
        feedTapeModulationTrace(fifo.get(), processor->getSampleRate(), scratch, *modulationTrace);
    // The speed is read afresh on each turning tick, so a changed tape speed shows at once. The
    // call also advances reelPosition, which therefore stands still while the reels are stopped.
    if (reelRunning && (prepared || reelsTurnUnprepared))
        turnTapeReels(*leftReel, *rightReel, reelPosition, processor->getFloatParameter(speedId));
}

void TapeEditorPanel::updateResponseDisplays()
{
    // The two switches are independent: both displays can be visible together, or neither.
    lowerStrip.magneticWaveform->setVisible(lowerStrip.waveformView->getToggleState());
    lowerStrip.recordResponse->setVisible(lowerStrip.responseView->getToggleState());
}

} // namespace zeq
