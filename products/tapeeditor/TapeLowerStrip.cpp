#include "products/tapeeditor/TapeLowerStrip.h"

#include "products/tapeeditor/TapeResponseDisplay.h"
#include "products/tapeeditor/TapeSections.h"
#include "products/tapeeditor/TapeWidgetSetup.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ParamButton.h"

namespace zeq
{

TapeSectionViews TapeLowerStrip::views(juce::Component* trace) const
{
    return {tape, recordResponse, magneticWaveform, playback, playHeadResponse, compander, transport, trace};
}

TapeLowerStrip addTapeLowerStrip(juce::Component& parent, EngineProxy& proxy, const Path& path,
                                 const TapeParameterIds& ids, const TapeLowerStripOptions& options)
{
    auto addSwitch = [&](unsigned id, juce::Rectangle<int> bounds, const char* prefix, const char* tooltip)
    {
        auto* button = new ParamButton(proxy, path, id);
        setSwitchImages(*button, prefix);
        button->setBounds(bounds);
        button->setTooltip(tooltip);
        setTapeEditionOptions(*button, options.switchPanels);
        parent.addAndMakeVisible(button);
        return button;
    };
    auto addViewSwitch = [&](juce::Rectangle<int> bounds, const char* prefix, const char* tooltip)
    {
        auto* button = new Button();
        setSwitchImages(*button, prefix);
        button->setBounds(bounds);
        button->setTooltip(tooltip);
        button->setClickingTogglesState(true);
        button->setRadioGroupId(1);
        button->onClick = options.onViewChange;
        parent.addAndMakeVisible(button);
        return button;
    };

    TapeLowerStrip strip;
    strip.switches = {ids.applyRecordHead, ids.applyPlayheadFilter, options.applyCompander,
                      options.applyTransport};
    strip.tape = new TapeSection(proxy, path, ids);
    strip.tape->setBounds(28, 511, 268, 50);
    parent.addAndMakeVisible(strip.tape);
    addSwitch(ids.applyRecordHead, {18, 381, 138, 18}, "b_xt-tapesim",
              "Enable tape filtering and distortion");
    strip.recordResponse = new RecordResponseDisplay(proxy, path, ids);
    strip.recordResponse->setBounds(63, 424, 201, 59);
    parent.addAndMakeVisible(strip.recordResponse);
    strip.magneticWaveform = new MagneticWaveformDisplay(proxy, path, ids);
    strip.magneticWaveform->setBounds(63, 424, 201, 59);
    if (options.opaqueDisplays)
        strip.magneticWaveform->setOpaque(true);
    parent.addAndMakeVisible(strip.magneticWaveform);
    strip.waveformView =
        addViewSwitch({22, 429, 24, 24}, "b_rateFreq", "Display magnetization effect on signal waveform");
    strip.waveformView->setToggleState(true, juce::dontSendNotification);
    strip.responseView = addViewSwitch({22, 454, 24, 24}, "b_rateInt", "Display tape frequency response");

    strip.compander = new CompanderSection(proxy, path, ids);
    strip.compander->setBounds(314, 441, 150, 117);
    setTapeSectionState(strip.compander, false);
    parent.addAndMakeVisible(strip.compander);
    addSwitch(options.applyCompander, {299, 381, 116, 18}, "b_xt-compander", "Enable noise reduction");

    strip.playback = new PlaybackSection(proxy, path, ids);
    strip.playback->setBounds(503, 529, 247, 26);
    parent.addAndMakeVisible(strip.playback);
    addSwitch(ids.applyPlayheadFilter, {473, 381, 154, 18}, "b_xt-filtering", "Enable playback filtering");
    strip.playHeadResponse = new PlayHeadResponseDisplay(proxy, path, ids);
    strip.playHeadResponse->setBounds(514, 424, 225, 59);
    if (options.opaqueDisplays)
        strip.playHeadResponse->setOpaque(true);
    parent.addAndMakeVisible(strip.playHeadResponse);

    strip.transport = new TransportSection(proxy, path, ids, options.transportWow);
    strip.transport->setBounds(807, 498, 314, 57);
    parent.addAndMakeVisible(strip.transport);
    addSwitch(options.applyTransport, {777, 381, 120, 18}, "b_xt-modulations",
              "Enable transport modulations");
    if (options.lowLatency != 0)
    {
        strip.lowLatency =
            addSwitch(options.lowLatency, {895, 377, 24, 24}, "b_lowlatency", options.lowLatencyTooltip);
        // The parameter menu takes its right click.
        setTapeEditionOptions(*strip.lowLatency, false);
        strip.lowLatency->addMouseListener(&parent, true);
    }
    return strip;
}

} // namespace zeq
