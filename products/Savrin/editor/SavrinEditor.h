#pragma once

#include "engine/proxy/ElementParameterValue.h"
#include "engine/proxy/ElementView.h"
#include "products/tapeeditor/TapeLowerStrip.h"

#include <boost/shared_ptr.hpp>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace zeq
{

class Button;
class ParameterMenu;
class ParamSlider;
class SavrinProcessor;
class ScrollCurve;
class SignalMonitoringFIFO;
class Slider;
class SpeakerUI;
class TapeModulePresetDisplay;
class TextureUI;

// The main panel of the Savrin window, under the tool bar: input, drive, output, amount and mix
// knobs, the level meters, the turning reels, the texture and speaker stages with their
// switches, and below them the tape settings (sections, their switches, the response displays,
// the modulation trace, the low-latency switch and the makeup gain), which a collapsed window
// cuts off. A section or stage greys out while its switch is off. The trace is fed from the
// processor's display FIFO every 20 ms; the reels turn with the tape speed, and a click on one
// starts or stops them. A right click on a main knob or the low-latency switch opens the
// parameter menu (lock, MIDI learn). Message thread only.
class SavrinEditor : public juce::Component, public SimpleElementView, public juce::Timer
{
public:
    SavrinEditor(EngineProxy& proxy, const Path& elementPath);
    ~SavrinEditor() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void onElementBound(const ElementBinding& binding) override;
    void timerCallback() override;

    // The magnetic waveform shows while its view switch is on, the record response while the
    // frequency view switch is on.
    void updateDisplays();

    // The children, for the window and tests.
    ScrollCurve* getModulationTrace() const noexcept { return modulationTrace; }
    SavrinProcessor* getProcessor() const noexcept { return processor; }
    const TapeLowerStrip& getLowerStrip() const noexcept { return lowerStrip; }
    TextureUI* getTexturePanel() const noexcept { return texturePanel; }
    SpeakerUI* getSpeakerPanel() const noexcept { return speakerPanel; }
    ParamSlider* getAmountKnob() const noexcept { return amountKnob; }
    TapeModulePresetDisplay* getTapePresetDisplay() const noexcept { return tapePresetDisplay; }
    Slider* getLeftReel() const noexcept { return leftReel; }
    Slider* getRightReel() const noexcept { return rightReel; }
    float getReelPosition() const noexcept { return reelPosition; }
    bool isReelRunning() const noexcept { return reelRunning; }
    ParameterMenu& getParameterMenu() const noexcept { return *parameterMenu; }

private:
    ScrollCurve* modulationTrace = nullptr;
    boost::shared_ptr<SignalMonitoringFIFO> fifo;
    std::vector<float> scratch;
    SavrinProcessor* processor = nullptr;
    EngineProxy& engineProxy;
    Path elementPath;
    TapeLowerStrip lowerStrip;
    ParamSlider* amountKnob = nullptr;
    TapeModulePresetDisplay* tapePresetDisplay = nullptr;
    Slider* leftReel = nullptr;
    Slider* rightReel = nullptr;
    float reelPosition = 0.0f;
    bool reelRunning = true;
    TextureUI* texturePanel = nullptr;
    SpeakerUI* speakerPanel = nullptr;
    std::unique_ptr<ParameterMenu> parameterMenu;
    std::vector<std::unique_ptr<ElementParameterValue<bool>>> watchers;
};

} // namespace zeq
