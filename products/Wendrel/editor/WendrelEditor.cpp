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

} // namespace

WendrelEditor::WendrelEditor(EngineProxy& proxy, const Path& path)
    : TapeEditorPanel(proxy, path, finderFor<WendrelProcessor>, wendrelId(P::Speed), false)
{
    const juce::Font labelFont = wendrelLabelFont(*this);
    const juce::Colour valueColour(labelColour);
    const bool midiControl = midiControlPanelAllowed(proxy);
    const TapeParameterIds ids = wendrelTapeParameterIds();
    addGainKnobs(proxy, path,
                 {wendrelId(P::InputGain), wendrelId(P::Drive), wendrelId(P::OutputGain), wendrelId(P::Mix)}, true,
                 valueColour, labelFont);

    auto addSwitch = [&](P parameter, juce::Rectangle<int> bounds, const char* prefix, const char* tooltip)
    { return addTapeSwitch(*this, proxy, path, wendrelId(parameter), bounds, prefix, tooltip, midiControl, true); };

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

    addTapePresetBar(proxy, path, "Wendrel", wendrelId(P::OutputPad), midiControl);
    tapePresetDisplay->getNameLabel().repaint();

    setPath(path);

    watchTapeSections(sectionWatchers, proxy, path, lowerStrip.switches, lowerStrip.views(modulationTrace));
}

WendrelProcessor* WendrelEditor::getProcessor() const noexcept
{
    return static_cast<WendrelProcessor*>(getTapeProcessor());
}

} // namespace zeq
