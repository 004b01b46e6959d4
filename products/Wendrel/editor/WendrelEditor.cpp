#include "products/Wendrel/editor/WendrelEditor.h"

#include "engine/proxy/ElementProxy.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "products/Wendrel/editor/FlangeDisplay.h"
#include "products/Wendrel/editor/WendrelLayout.h"
#include "products/Wendrel/editor/WendrelTapeParameterIds.h"
#include "products/Wendrel/editor/WendrelWidgetSetup.h"
#include "products/tapeeditor/ModulePresetDisplay.h"
#include "products/tapeeditor/ParameterMenu.h"
#include "products/tapeeditor/TapeKnobPanel.h"
#include "products/tapeeditor/TapeLayout.h"
#include "products/tapeeditor/TapeLowerStrip.h"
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
        tapelayout::LargeKnobIndex place;
        const char* tooltip;
    };
    for (const Large& k : {Large{P::InputGain, tapelayout::inputKnob,
                                 "Input gain - not compensated on output -  right click to lock"},
                           Large{P::Drive, tapelayout::driveKnob,
                                 "Amount of tape drive - compensated on output  - right click to lock"},
                           Large{P::OutputGain, tapelayout::outputKnob, "Output gain - right click to lock"},
                           Large{P::Mix, tapelayout::fourthKnob, "Dry/wet mix  - right click to lock"}})
    {
        const tapelayout::LargeKnob& place = tapelayout::largeKnobs[k.place];
        ParamSlider* knob =
            makeWendrelKnob(proxy, path, k.parameter, largeStrip, 129, boundsOf(place.knob), k.tooltip);
        knob->setPopupEnabled(true);
        // The parameter context menu takes the right click instead of the panels.
        setTapeEditionOptions(*knob, false);
        addAndMakeVisible(knob);
        knob->addMouseListener(this, true);
        addAndMakeVisible(
            makeWendrelValueLabel(proxy, path, k.parameter, boundsOf(place.value), valueColour, labelFont));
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

    TapeLowerStripOptions options;
    options.applyCompander = wendrelId(P::ApplyCompander);
    options.applyTransport = wendrelId(P::ApplyTransport);
    options.lowLatency = wendrelId(P::ApplyLowLatency);
    options.lowLatencyTooltip =
        "Reduce latency to 10 ms instead of 60 ms (maximal wow depth and flange depth are reduced as a "
        "consequence) - right click to lock";
    options.switchPanels = midiControl;
    options.onViewChange = [this]
    {
        updateResponseDisplays();
    };
    lowerStrip = addTapeLowerStrip(*this, proxy, path, ids, options);

    modulationTrace = addTapeModulationTrace(*this, 0.4f);

    addTapeLevelMeters(*this, proxy, path);

    leftReel = addTapeReel(*this, "_flanger/k_reel-flanger-L_166x255x180.png", false, reelPosition, *this);
    rightReel = addTapeReel(*this, "_flanger/k_reel-flanger-R_166x255x180.png", true, reelPosition, *this);

    addSwitch(P::PhaseInvert, boundsOf(wendrellayout::phaseSwitch), "_flanger/b_phase",
              "Invert phase of second deck");

    flangeDisplay = new FlangeDisplay(proxy, path);
    flangeDisplay->setBounds(boundsOf(wendrellayout::flangeScreen));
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

    watchTapeSections(sectionWatchers, proxy, path, lowerStrip.switches, lowerStrip.views(modulationTrace));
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
    lowerStrip.magneticWaveform->setVisible(lowerStrip.waveformView->getToggleState());
    lowerStrip.recordResponse->setVisible(lowerStrip.responseView->getToggleState());
}

} // namespace zeq
