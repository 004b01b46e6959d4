#pragma once

#include "products/tapeeditor/TapeEditorPanel.h"

namespace zeq
{

class ParamSlider;
class SavrinProcessor;
class SpeakerUI;
class TextureUI;

// The main panel of the Savrin window, under the tool bar: input, drive, output, amount and mix
// knobs, the level meters, the turning reels, the texture and speaker stages with their
// switches, and below them the tape settings (sections, their switches, the response displays,
// the modulation trace, the low-latency switch and the makeup gain), which a collapsed window
// cuts off. A section or stage greys out while its switch is off. The trace is fed from the
// processor's display FIFO every 20 ms; the reels turn with the tape speed, and a click on one
// starts or stops them. A right click on a main knob or the low-latency switch opens the
// parameter menu (lock, MIDI learn). Message thread only.
class SavrinEditor : public TapeEditorPanel
{
public:
    SavrinEditor(EngineProxy& proxy, const Path& elementPath);

    SavrinProcessor* getProcessor() const noexcept;
    TextureUI* getTexturePanel() const noexcept { return texturePanel; }
    SpeakerUI* getSpeakerPanel() const noexcept { return speakerPanel; }
    ParamSlider* getAmountKnob() const noexcept { return amountKnob; }

private:
    ParamSlider* amountKnob = nullptr;
    TextureUI* texturePanel = nullptr;
    SpeakerUI* speakerPanel = nullptr;
};

} // namespace zeq
