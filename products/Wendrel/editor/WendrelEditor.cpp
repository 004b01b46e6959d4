#include "products/Wendrel/editor/WendrelEditor.h"

#include "engine/proxy/ElementProxy.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "products/Wendrel/editor/FlangeDisplay.h"
#include "products/Wendrel/editor/WendrelTapeParameterIds.h"
#include "products/Wendrel/editor/WendrelWidgetSetup.h"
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

using P = WendrelParam;

constexpr std::uint32_t labelColour = 0xff906aae;
constexpr const char* largeStrip = "k_black-large_44x44x129.png";

} // namespace

WendrelEditor::WendrelEditor(EngineProxy& proxy, const Path& path)
    : SimpleElementView(proxy), engineProxy(proxy), elementPath(path)
{
    const juce::Font labelFont = wendrelLabelFont(*this);
    const juce::Colour valueColour(labelColour);
    const bool midiControl = midiControlPanelAllowed(proxy);
    const TapeParameterIds ids = wendrelTapeParameterIds();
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
        ParamSlider* knob = makeWendrelKnob(proxy, path, k.parameter, largeStrip, 129, k.knob, k.tooltip);
        knob->setPopupEnabled(true);
        // The parameter context menu takes the right click instead of the panels.
        setTapeEditionOptions(*knob, false);
        addAndMakeVisible(knob);
        knob->addMouseListener(this, true);
        addAndMakeVisible(makeWendrelValueLabel(proxy, path, k.parameter, k.label, valueColour, labelFont));
    }

    auto addSwitch = [&](P parameter, juce::Rectangle<int> bounds, const char* prefix, const char* tooltip)
    {
        auto* button = new ParamButton(proxy, path, wendrelId(parameter));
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

    transportSection = new TransportSection(proxy, path, ids);
    transportSection->setBounds(807, 498, 314, 57);
    addAndMakeVisible(transportSection);
    addSwitch(P::ApplyTransport, {777, 381, 120, 18}, "b_xt-modulations", "Enable transport modulations");
    ParamButton* lowLatency = addSwitch(
        P::ApplyLowLatency, {895, 377, 24, 24}, "b_lowlatency",
        "Reduce latency to 10 ms instead of 60 ms (maximal wow depth and flange depth are reduced as a "
        "consequence) - right click to lock");
    setTapeEditionOptions(*lowLatency, false);
    lowLatency->addMouseListener(this, true);

    modulationTrace = addTapeModulationTrace(*this, 0.4f);

    addTapeLevelMeters(*this, proxy, path);

    leftReel = addTapeReel(*this, "_flanger/k_reel-flanger-L_166x255x180.png", false, reelPosition, *this);
    rightReel = addTapeReel(*this, "_flanger/k_reel-flanger-R_166x255x180.png", true, reelPosition, *this);

    addSwitch(P::PhaseInvert, {556, 197, 18, 18}, "_flanger/b_phase", "Invert phase of second deck");

    flangeDisplay = new FlangeDisplay(proxy, path);
    flangeDisplay->setBounds(430, 59, 271, 94);
    addAndMakeVisible(flangeDisplay);

    // Factory tape presets from the archive, the user's under "ZEQ/Wendrel/Tape User Presets/".
    tapePresetDisplay = TapeModulePresetDisplay::forProduct(proxy, path, "Wendrel").release();
    tapePresetDisplay->setBounds(807, 341, 254, 26);
    addAndMakeVisible(tapePresetDisplay);
    tapePresetDisplay->getNameLabel().repaint();

    ParamSlider* pad = makeWendrelKnob(proxy, path, P::OutputPad, "k_17x17x129.png", 129, {794, 345, 17, 17},
                                       "Tape settings makeup gain");
    pad->setPopupEnabled(true);
    setTapeEditionOptions(*pad, midiControl);
    addAndMakeVisible(pad);

    setPath(path);

    watchTapeSections(sectionWatchers, proxy, path,
                      {wendrelId(P::ApplyRecordHead), wendrelId(P::ApplyPlayheadFilter),
                       wendrelId(P::ApplyCompander), wendrelId(P::ApplyTransport)},
                      {tapeSection, recordResponseDisplay, magneticWaveformDisplay, playbackSection,
                       playHeadResponseDisplay, companderSection, transportSection, modulationTrace});
}

WendrelEditor::~WendrelEditor()
{
    stopTimer();
    saveTapeReelState(reelRunning, reelPosition);
    // The watchers reach the children: they go first.
    sectionWatchers.clear();
    // A learn panel the menu opened goes first.
    parameterMenu.reset();
    deleteAllChildren();
}

void WendrelEditor::mouseDown(const juce::MouseEvent& e)
{
    handleTapePanelMouseDown(e, *parameterMenu, leftReel, rightReel, reelRunning);
}

void WendrelEditor::onElementBound(const ElementBinding& binding)
{
    SimpleElementView::onElementBound(binding);
    processor = bindTapeMonitoring<WendrelProcessor>(element, fifo, *this);
}

void WendrelEditor::timerCallback()
{
    if (processor == nullptr || !processor->isPrepared())
        return;

    feedTapeModulationTrace(fifo.get(), processor->getSampleRate(), scratch, *modulationTrace);

    if (reelRunning)
        turnTapeReels(*leftReel, *rightReel, reelPosition, processor->getFloatParameter(wendrelId(P::Speed)));
}

void WendrelEditor::updateResponseDisplays()
{
    magneticWaveformDisplay->setVisible(magnetizationViewButton->getToggleState());
    recordResponseDisplay->setVisible(frequencyViewButton->getToggleState());
}

} // namespace zeq
