#pragma once

#include "products/tapeeditor/TapeEditorPanel.h"

#include <cstdint>

namespace zeq
{

class VoicesDisplay;
class YelmorProcessor;

// The main panel of the Yelmor window, under the tool bar: gain, drive, output and mix knobs, the
// level meters, the turning reels and, between them, the chorus controls with the voices picture;
// below them the tape settings (sections, their switches, the response displays, the modulation
// trace and the low-latency switch), which a collapsed window cuts off. A section and its
// displays grey out while its switch is off. The trace is fed from the processor's display FIFO
// every 20 ms; the reels turn with the tape speed, and a click on one starts or stops them. A
// right click on a main knob or the low-latency switch opens the parameter menu (lock, MIDI
// learn). Message thread only.
class YelmorEditor : public TapeEditorPanel
{
public:
    static constexpr std::uint32_t labelColour = 0xffb86546;

    YelmorEditor(EngineProxy& proxy, const Path& elementPath);

    YelmorProcessor* getProcessor() const noexcept;
    VoicesDisplay* getVoicesDisplay() const noexcept { return voicesDisplay; }

private:
    VoicesDisplay* voicesDisplay = nullptr;
};

} // namespace zeq
