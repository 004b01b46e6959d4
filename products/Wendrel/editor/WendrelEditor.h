#pragma once

#include "products/tapeeditor/TapeEditorPanel.h"

namespace zeq
{

class FlangeDisplay;
class WendrelProcessor;

// The main panel of the Wendrel window, under the tool bar: gain, drive, output and mix knobs, the
// level meters, the turning reels, the phase switch and the flange display, and below them the
// tape settings (sections, their switches, the response displays, the modulation trace and the
// low-latency switch), which a collapsed window cuts off. A section and its displays grey out
// while its switch is off. The trace is fed from the processor's display FIFO every 20 ms; the
// reels turn with the tape speed, and a click on one starts or stops them. A right click on a
// main knob or the low-latency switch opens the parameter menu (lock, MIDI learn). Message thread
// only.
class WendrelEditor : public TapeEditorPanel
{
public:
    WendrelEditor(EngineProxy& proxy, const Path& elementPath);

    WendrelProcessor* getProcessor() const noexcept;
    FlangeDisplay* getFlangeDisplay() const noexcept { return flangeDisplay; }

private:
    FlangeDisplay* flangeDisplay = nullptr;
};

} // namespace zeq
