#include "products/Yelmor/editor/YelmorEditor.h"

#include "engine/proxy/ElementProxy.h"
#include "engine/yelmor/YelmorProcessor.h"
#include "products/Yelmor/editor/VoicesDisplay.h"
#include "products/Yelmor/editor/YelmorTapeParameterIds.h"
#include "products/tapeeditor/ModulePresetDisplay.h"
#include "products/tapeeditor/ParameterMenu.h"
#include "products/tapeeditor/TapeKnobPanel.h"
#include "products/tapeeditor/TapeResponseDisplay.h"
#include "products/tapeeditor/TapeSections.h"
#include "products/tapeeditor/TapeWidgetSetup.h"
#include "ui/displays/ScrollCurve.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamLabel.h"
#include "ui/widgets/ParamSlider.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

using P = YelmorParam;

// A vertical-drag knob drawn from a strip under the assets folder, without the value bubble.
ParamSlider* makeKnob(EngineProxy& proxy, const Path& path, P p, const char* strip,
                      juce::Rectangle<int> bounds, const char* tooltip)
{
    ParamSlider* knob = makeTapeKnob(proxy, path, yelmorParameterId(p), strip, 129, bounds, tooltip);
    knob->setPopupEnabled(false);
    return knob;
}

ParamLabel* makeValueLabel(EngineProxy& proxy, const Path& path, P p, juce::Rectangle<int> bounds,
                           const juce::Font& font)
{
    return makeTapeValueLabel(proxy, path, yelmorParameterId(p), bounds,
                              juce::Colour(YelmorEditor::labelColour), font);
}

} // namespace

YelmorEditor::YelmorEditor(EngineProxy& proxy, const Path& path) : SimpleElementView(proxy)
{
    const juce::Font font = tapeLabelFont(*this);
    const bool midiControl = midiControlPanelAllowed(proxy);
    const TapeParameterIds ids = yelmorTapeParameterIds();
    parameterMenu = std::make_unique<ParameterMenu>(proxy, path);
    parameterMenu->onChoice = [this]
    {
        repaint();
    };

    loadTapeReelState(reelRunning, reelPosition);

    struct Large
    {
        P parameter;
        juce::Rectangle<int> knob;
        juce::Rectangle<int> label;
        const char* tooltip;
    };
    for (const Large& k :
         {Large{P::InputGain,
                {76, 83, 44, 44},
                {58, 160, 80, 18},
                "Input gain - not compensated on output -  right click to lock"},
          Large{P::Drive,
                {76, 228, 44, 44},
                {58, 305, 80, 18},
                "Amount of tape drive - compensated on output  - right click to lock"},
          Large{P::OutputGain, {1010, 83, 44, 44}, {992, 160, 80, 18}, "Output gain - right click to lock"},
          Large{P::Mix, {1010, 228, 44, 44}, {992, 305, 80, 18}, "Dry/wet mix  - right click to lock"}})
    {
        ParamSlider* knob =
            makeKnob(proxy, path, k.parameter, "k_black-large_44x44x129.png", k.knob, k.tooltip);
        // The parameter context menu takes the right click instead of the panels.
        setTapeEditionOptions(*knob, false);
        addAndMakeVisible(knob);
        knob->addMouseListener(this, true);
        addAndMakeVisible(makeValueLabel(proxy, path, k.parameter, k.label, font));
    }

    auto addSwitch = [&](P parameter, juce::Rectangle<int> bounds, const char* prefix, const char* tooltip)
    {
        auto* button = new ParamButton(proxy, path, yelmorParameterId(parameter));
        setSwitchImages(*button, prefix);
        button->setBounds(bounds.withSize(button->getWidth(), button->getHeight()));
        button->setTooltip(tooltip);
        setTapeEditionOptions(*button, midiControl);
        addAndMakeVisible(button);
        return button;
    };
    auto addViewSwitch = [&](juce::Rectangle<int> bounds, const char* prefix, const char* tooltip)
    {
        auto* button = new Button();
        setSwitchImages(*button, prefix);
        button->setBounds(bounds.withSize(button->getWidth(), button->getHeight()));
        button->setTooltip(tooltip);
        button->setClickingTogglesState(true);
        button->setRadioGroupId(1);
        button->onClick = [this]
        {
            updateResponseDisplays();
        };
        addAndMakeVisible(button);
        return button;
    };

    tapeSection = new TapeSection(proxy, path, ids);
    tapeSection->setBounds(28, 511, 268, 50);
    addAndMakeVisible(tapeSection);
    addSwitch(P::ApplyRecordHead, {18, 381, 138, 18}, "b_xt-tapesim", "Enable tape filtering and distortion");
    recordResponseDisplay = new RecordResponseDisplay(proxy, path, ids);
    recordResponseDisplay->setBounds(63, 424, 201, 59);
    addAndMakeVisible(recordResponseDisplay);
    magneticWaveformDisplay = new MagneticWaveformDisplay(proxy, path, ids);
    magneticWaveformDisplay->setBounds(63, 424, 201, 59);
    addAndMakeVisible(magneticWaveformDisplay);
    magnetizationViewButton =
        addViewSwitch({22, 429, 24, 24}, "b_rateFreq", "Display magnetization effect on signal waveform");
    magnetizationViewButton->setToggleState(true, juce::dontSendNotification);
    frequencyViewButton = addViewSwitch({22, 454, 24, 24}, "b_rateInt", "Display tape frequency response");

    companderSection = new CompanderSection(proxy, path, ids);
    companderSection->setBounds(314, 441, 150, 117);
    companderSection->setEnabled(false);
    companderSection->setAlpha(0.5f);
    addAndMakeVisible(companderSection);
    addSwitch(P::ApplyCompander, {299, 381, 116, 18}, "b_xt-compander", "Enable noise reduction");

    playbackSection = new PlaybackSection(proxy, path, ids);
    playbackSection->setBounds(503, 529, 247, 26);
    addAndMakeVisible(playbackSection);
    addSwitch(P::ApplyPlayheadFilter, {473, 381, 154, 18}, "b_xt-filtering", "Enable playback filtering");
    playHeadResponseDisplay = new PlayHeadResponseDisplay(proxy, path, ids);
    playHeadResponseDisplay->setBounds(514, 424, 225, 59);
    addAndMakeVisible(playHeadResponseDisplay);

    // The wow knobs are the chorus depth and rate, on the main panel.
    transportSection = new TransportSection(proxy, path, ids, false);
    transportSection->setBounds(807, 498, 314, 57);
    addAndMakeVisible(transportSection);
    addSwitch(P::ApplyTransport, {777, 381, 120, 18}, "b_xt-modulations", "Enable transport modulations");
    ParamButton* lowLatency = addSwitch(
        P::LowLatencyMode, {895, 377, 24, 24}, "b_lowlatency",
        "Reduce latency to 10 ms instead of 60 ms (maximal wow depth is also reduced as a consequence) "
        "- right click to lock");
    setTapeEditionOptions(*lowLatency, false);
    lowLatency->addMouseListener(this, true);

    modulationTrace = addTapeModulationTrace(*this, 0.4f);

    addTapeLevelMeters(*this, proxy, path);

    leftReel = addTapeReel(*this, "_chorus/k_reel-chorus-L_166x255x180.png", false, reelPosition, *this);
    rightReel = addTapeReel(*this, "_chorus/k_reel-chorus-R_166x255x180.png", true, reelPosition, *this);

    voicesDisplay = new VoicesDisplay(proxy, path);
    voicesDisplay->setBounds(415, 76, 300, 102);
    addAndMakeVisible(voicesDisplay);

    struct Small
    {
        P parameter;
        int x;
        juce::Rectangle<int> label;
        const char* tooltip;
    };
    auto addSmall = [&](const Small& k)
    {
        ParamSlider* knob =
            makeKnob(proxy, path, k.parameter, "k_black-small_28x28x129.png", {k.x, 242, 28, 28}, k.tooltip);
        setTapeEditionOptions(*knob, midiControl);
        addAndMakeVisible(knob);
        addAndMakeVisible(makeValueLabel(proxy, path, k.parameter, k.label, font));
    };
    for (const Small& k : {Small{P::Voices, 393, {376, 296, 62, 18}, "Number of voices"},
                           Small{P::WowRate, 456, {439, 296, 62, 18}, "Chorus Rate"},
                           Small{P::WowMod, 519, {490, 296, 86, 18}, "Chorus Depth"},
                           Small{P::Spread, 582, {565, 296, 62, 18}, "Stereo spread"},
                           Small{P::Delay, 645, {628, 296, 62, 18}, "Delay before feedback"}})
        addSmall(k);
    addSwitch(P::ApplyFeedbackCompensation, {742, 217, 24, 24}, "b_fbcomp",
              "Compensate playback filter gain in feedback loop to avoid instability");
    addSmall({P::Feedback, 708, {691, 296, 62, 18}, "Amount of feedback"});

    std::unique_ptr<TapeModulePresetDisplay> tapePresets =
        TapeModulePresetDisplay::forProduct(proxy, path, "Yelmor");
    tapePresetDisplay = tapePresets.release();
    tapePresetDisplay->setTapeParameterNames(yelmorTapePresetParameterNames());
    tapePresetDisplay->setBounds(807, 341, 254, 26);
    addAndMakeVisible(tapePresetDisplay);

    ParamSlider* pad = makeKnob(proxy, path, P::OutputPad, "k_17x17x129.png", {794, 345, 17, 17},
                                "Tape settings makeup gain");
    pad->setPopupEnabled(true);
    setTapeEditionOptions(*pad, midiControl);
    addAndMakeVisible(pad);

    setPath(path);

    watchTapeSections(sectionWatchers, proxy, path,
                      {yelmorParameterId(P::ApplyRecordHead), yelmorParameterId(P::ApplyPlayheadFilter),
                       yelmorParameterId(P::ApplyCompander), yelmorParameterId(P::ApplyTransport)},
                      {tapeSection, recordResponseDisplay, magneticWaveformDisplay, playbackSection,
                       playHeadResponseDisplay, companderSection, transportSection, modulationTrace});
}

YelmorEditor::~YelmorEditor()
{
    stopTimer();
    saveTapeReelState(reelRunning, reelPosition);
    // The watchers reach the children: they go first, the last bound first.
    sectionWatchers.clear();
    // A learn panel the menu opened goes first.
    parameterMenu.reset();
    deleteAllChildren();
}

void YelmorEditor::mouseDown(const juce::MouseEvent& e)
{
    handleTapePanelMouseDown(e, *parameterMenu, leftReel, rightReel, reelRunning);
}

void YelmorEditor::onElementBound(const ElementBinding& binding)
{
    SimpleElementView::onElementBound(binding);
    processor = bindTapeMonitoring<YelmorProcessor>(element, fifo, *this);
}

void YelmorEditor::timerCallback()
{
    if (processor == nullptr)
        return;

    if (processor->isPrepared())
        feedTapeModulationTrace(fifo.get(), processor->getSampleRate(), scratch, *modulationTrace);

    // The reels turn even before the processor is prepared.
    if (reelRunning)
        turnTapeReels(*leftReel, *rightReel, reelPosition,
                      processor->getFloatParameter(yelmorParameterId(P::Speed)));
}

void YelmorEditor::updateResponseDisplays()
{
    magneticWaveformDisplay->setVisible(magnetizationViewButton->getToggleState());
    recordResponseDisplay->setVisible(frequencyViewButton->getToggleState());
}

} // namespace zeq
