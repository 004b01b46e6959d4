#pragma once

#include "engine/proxy/ElementProxy.h"
#include "products/tapeeditor/TapeKnobPanel.h"
#include "products/tapeeditor/TapeParameterIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zeq
{

class Button;
class CompanderSection;
class MagneticWaveformDisplay;
class ParamButton;
class PlaybackSection;
class PlayHeadResponseDisplay;
class RecordResponseDisplay;
class TapeSection;
class TransportSection;

// What tells one product's lower tape strip from another's.
struct TapeLowerStripOptions
{
    // The ids of the compander's and the transport's switches (the others are in the tape ids).
    unsigned applyCompander = 0;
    unsigned applyTransport = 0;
    // The low-latency switch beside the transport's, with its tooltip; 0 for none.
    unsigned lowLatency = 0;
    const char* lowLatencyTooltip = "";
    // The switches open the MIDI-control panel on a right click.
    bool switchPanels = false;
    // The transport shows the wow knobs (a product whose wow is its own depth and rate shows them
    // on its main panel instead).
    bool transportWow = true;
    // The magnetisation and playback displays paint every pixel of their bounds.
    bool opaqueDisplays = false;
    // Called when the record stage's view switches change.
    std::function<void()> onViewChange;
};

// The strip along the lower edge of every tape product's window, at the same pixels in each: the
// tape, compander, playback and transport sections with their switches, the record stage's two
// displays and the switches between them, and the playback head's response. The parent owns the
// children (it deletes them with its others).
struct TapeLowerStrip
{
    TapeSection* tape = nullptr;
    RecordResponseDisplay* recordResponse = nullptr;
    MagneticWaveformDisplay* magneticWaveform = nullptr;
    Button* waveformView = nullptr; // shows the magnetisation display; on at first
    Button* responseView = nullptr; // shows the record response
    CompanderSection* compander = nullptr;
    PlaybackSection* playback = nullptr;
    PlayHeadResponseDisplay* playHeadResponse = nullptr;
    TransportSection* transport = nullptr;
    ParamButton* lowLatency = nullptr; // null without one
    TapeSectionSwitches switches;      // the ids of its four section switches

    // The views each tape switch greys out, with the modulation trace under the transport.
    TapeSectionViews views(juce::Component* trace) const;
};

// Adds the strip's children to parent, in the same order in every product. The parent listens to
// the low-latency switch's mouse (its right click opens the parameter menu).
TapeLowerStrip addTapeLowerStrip(juce::Component& parent, EngineProxy& proxy, const Path& path,
                                 const TapeParameterIds& ids, const TapeLowerStripOptions& options);

} // namespace zeq
