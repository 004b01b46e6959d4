/*
 * Builds the lower strip in one pass: each section, display and switch is created with new, placed
 * by its box from the strip layout and added to the parent. The returned struct holds plain
 * pointers to those children and the ids of the four section switches, which a panel can pass with
 * views() to watchTapeSections. Child order matters, since a child added later lies in front of
 * earlier ones where their boxes overlap.
 */
#include "products/tapeeditor/TapeLowerStrip.h"

#include "products/tapeeditor/TapeResponseDisplay.h"
#include "products/tapeeditor/TapeSections.h"
#include "products/tapeeditor/TapeStripLayout.h"
#include "products/tapeeditor/TapeWidgetSetup.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ParamButton.h"

namespace zeq
{

namespace layout = tapestrip;

TapeSectionViews TapeLowerStrip::views(juce::Component* trace) const
{
    // The values fill TapeSectionViews by position. All its fields are juce::Component pointers,
    // so two swapped entries would still compile and grey out the wrong view.
    return {tape, recordResponse, magneticWaveform, playback, playHeadResponse, compander, transport, trace};
}

TapeLowerStrip addTapeLowerStrip(juce::Component& parent, EngineProxy& proxy, const Path& path,
                                 const TapeParameterIds& ids, const TapeLowerStripOptions& options)
{
    auto addSwitch = [&](unsigned id, juce::Rectangle<int> bounds, const char* prefix, const char* tooltip)
    { return addTapeSwitch(parent, proxy, path, id, bounds, prefix, tooltip, options.switchPanels); };
    // Unlike addSwitch, this makes a plain Button bound to no parameter. Radio group 1 joins the
    // two view buttons, so turning one on turns the other off; another button in the same parent
    // with that group id would join them. Both get a copy of onViewChange.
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
    // By position again: record head, playhead filter, compander, transport.
    strip.switches = {ids.applyRecordHead, ids.applyPlayheadFilter, options.applyCompander,
                      options.applyTransport};
    strip.tape = new TapeSection(proxy, path, ids);
    strip.tape->setBounds(boundsOf(layout::tapeSection));
    parent.addAndMakeVisible(strip.tape);
    addSwitch(ids.applyRecordHead, boundsOf(layout::tapeGroup.titleSwitch), "b_xt-tapesim",
              "Enable tape filtering and distortion");
    strip.recordResponse = new RecordResponseDisplay(proxy, path, ids);
    strip.recordResponse->setBounds(boundsOf(layout::recordDisplay));
    parent.addAndMakeVisible(strip.recordResponse);
    // Takes the same box as the record response and is added after it, so it lies in front while
    // both are visible.
    strip.magneticWaveform = new MagneticWaveformDisplay(proxy, path, ids);
    strip.magneticWaveform->setBounds(boundsOf(layout::recordDisplay));
    if (options.opaqueDisplays)
        strip.magneticWaveform->setOpaque(true);
    parent.addAndMakeVisible(strip.magneticWaveform);
    strip.waveformView =
        addViewSwitch(boundsOf(layout::waveformViewSwitch), "b_rateFreq", "Display magnetization effect on signal waveform");
    // Set without notification, so that onViewChange does not run while the strip is half built
    // and responseView is still null.
    strip.waveformView->setToggleState(true, juce::dontSendNotification);
    strip.responseView = addViewSwitch(boundsOf(layout::responseViewSwitch), "b_rateInt", "Display tape frequency response");

    strip.compander = new CompanderSection(proxy, path, ids);
    strip.compander->setBounds(boundsOf(layout::companderSection));
    // The compander starts greyed out, while the other three sections keep the state they were
    // constructed with.
    setTapeSectionState(strip.compander, false);
    parent.addAndMakeVisible(strip.compander);
    addSwitch(options.applyCompander, boundsOf(layout::companderGroup.titleSwitch), "b_xt-compander", "Enable noise reduction");

    strip.playback = new PlaybackSection(proxy, path, ids);
    strip.playback->setBounds(boundsOf(layout::playbackSection));
    parent.addAndMakeVisible(strip.playback);
    addSwitch(ids.applyPlayheadFilter, boundsOf(layout::playbackGroup.titleSwitch), "b_xt-filtering", "Enable playback filtering");
    strip.playHeadResponse = new PlayHeadResponseDisplay(proxy, path, ids);
    strip.playHeadResponse->setBounds(boundsOf(layout::playHeadDisplay));
    if (options.opaqueDisplays)
        strip.playHeadResponse->setOpaque(true);
    parent.addAndMakeVisible(strip.playHeadResponse);

    strip.transport = new TransportSection(proxy, path, ids, options.transportWow);
    strip.transport->setBounds(boundsOf(layout::transportSection));
    parent.addAndMakeVisible(strip.transport);
    addSwitch(options.applyTransport, boundsOf(layout::transportGroup.titleSwitch), "b_xt-modulations",
              "Enable transport modulations");
    // An id of 0 means the product has no such switch, and strip.lowLatency then stays null, so
    // callers must check it.
    if (options.lowLatency != 0)
    {
        strip.lowLatency =
            addSwitch(options.lowLatency, boundsOf(layout::lowLatencySwitch), "b_lowlatency", options.lowLatencyTooltip);
        // The parameter menu takes its right click.
        setTapeEditionOptions(*strip.lowLatency, false);
        // The true also passes on mouse events from components nested inside the switch.
        strip.lowLatency->addMouseListener(&parent, true);
    }
    return strip;
}

} // namespace zeq
