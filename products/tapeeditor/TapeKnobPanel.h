#pragma once

#include "engine/proxy/ElementParameterValue.h"
#include "engine/proxy/ElementProxy.h"
#include "engine/proxy/ElementView.h"

#include <boost/shared_ptr.hpp>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace zeq
{

class ParameterMenu;
class ScrollCurve;
class SignalMonitoringFIFO;
class Slider;

// The pieces every tape product's knob panel shares: the modulation trace, the level meters, the
// turning reels with their stored state, and the greying of a section whose switch is off. Each
// panel keeps its own children and calls these in its own order. Message thread only.

// A section and its controls grey out and stop taking clicks while its switch is off.
void setTapeSectionState(juce::Component* section, bool on);

// The four tape switches and what each greys out while it is off.
struct TapeSectionSwitches
{
    unsigned recordHead = 0;
    unsigned playheadFilter = 0;
    unsigned compander = 0;
    unsigned transport = 0;
};
struct TapeSectionViews
{
    juce::Component* tape = nullptr;
    juce::Component* recordResponse = nullptr;
    juce::Component* magneticWaveform = nullptr;
    juce::Component* playback = nullptr;
    juce::Component* playHeadResponse = nullptr;
    juce::Component* compander = nullptr;
    juce::Component* transport = nullptr;
    juce::Component* trace = nullptr;
};
using TapeSwitchWatchers = std::vector<std::unique_ptr<ElementParameterValue<bool>>>;

// Adds to watchers one watcher per tape switch. The views must outlive the watchers.
void watchTapeSections(TapeSwitchWatchers& watchers, EngineProxy& proxy, const Path& path,
                       const TapeSectionSwitches& switches, const TapeSectionViews& views);

// The green modulation trace under the transport switch, spanning -range..range.
ScrollCurve* addTapeModulationTrace(juce::Component& panel, float range);

// The input and output level meters at the panel's left and right edges.
void addTapeLevelMeters(juce::Component& panel, EngineProxy& proxy, const Path& path);

// One of the two reels, drawn from a 180-frame strip under the assets folder and shown at the
// stored position. It does not drag; `listener` gets its clicks to start and stop the reels.
Slider* addTapeReel(juce::Component& panel, const char* strip, bool right, float position,
                    juce::MouseListener& listener);

// The reels' stored state, shared by the products; a stored time that is not a number reads as 0.
void loadTapeReelState(bool& running, float& position);
void saveTapeReelState(bool running, float position);

// A right click on a parameter widget opens the parameter menu; a click on a reel starts or stops
// the reels.
void handleTapePanelMouseDown(const juce::MouseEvent& e, ParameterMenu& menu, const Slider* leftReel,
                              const Slider* rightReel, bool& reelRunning);

// Moves what the FIFO holds onto the trace, one point per 10 ms of audio: the largest value.
void feedTapeModulationTrace(SignalMonitoringFIFO* fifo, float sampleRate, std::vector<float>& scratch,
                             ScrollCurve& trace);

// Shows the reels at the current position, then moves it on by the tape speed.
void turnTapeReels(Slider& leftReel, Slider& rightReel, float& position, float speed);

} // namespace zeq
