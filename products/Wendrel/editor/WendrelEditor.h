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

class AudioMeter;
class Button;
class FlangeDisplay;
class ParamButton;
class ParameterMenu;
class ParamSlider;
class ScrollCurve;
class SignalMonitoringFIFO;
class TapeModulePresetDisplay;
class Slider;
class WendrelProcessor;

// The main panel of the Wendrel window, under the tool bar: gain, drive, output and mix knobs, the
// level meters, the turning reels, the phase switch and the flange display, and below them the
// tape settings (sections, their switches, the response displays, the modulation trace and the
// low-latency switch), which a collapsed window cuts off. A section and its displays grey out
// while its switch is off. The trace is fed from the processor's display FIFO every 20 ms; the
// reels turn with the tape speed, and a click on one starts or stops them. A right click on a
// main knob or the low-latency switch opens the parameter menu (lock, MIDI learn). Message thread
// only.
class WendrelEditor : public juce::Component, public SimpleElementView, public juce::Timer
{
public:
    WendrelEditor(EngineProxy& proxy, const Path& elementPath);
    ~WendrelEditor() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void onElementBound(const ElementBinding& binding) override;
    void timerCallback() override;

    // The magnetic waveform shows while its view switch is on, the record response while the
    // frequency view switch is on.
    void updateResponseDisplays();

    // The children, for the window and tests.
    ScrollCurve* getModulationTrace() const noexcept { return modulationTrace; }
    WendrelProcessor* getProcessor() const noexcept { return processor; }
    const boost::shared_ptr<SignalMonitoringFIFO>& getFifo() const noexcept { return fifo; }
    const TapeLowerStrip& getLowerStrip() const noexcept { return lowerStrip; }
    FlangeDisplay* getFlangeDisplay() const noexcept { return flangeDisplay; }
    TapeModulePresetDisplay* getTapePresetDisplay() const noexcept { return tapePresetDisplay; }
    Slider* getLeftReel() const noexcept { return leftReel; }
    Slider* getRightReel() const noexcept { return rightReel; }
    float getReelPosition() const noexcept { return reelPosition; }
    bool isReelRunning() const noexcept { return reelRunning; }
    ParameterMenu& getParameterMenu() const noexcept { return *parameterMenu; }

private:
    void addKnob(ParamSlider* knob);

    ScrollCurve* modulationTrace = nullptr;
    boost::shared_ptr<SignalMonitoringFIFO> fifo;
    std::vector<float> scratch;
    WendrelProcessor* processor = nullptr;
    EngineProxy& engineProxy;
    Path elementPath;
    TapeLowerStrip lowerStrip;
    FlangeDisplay* flangeDisplay = nullptr;
    TapeModulePresetDisplay* tapePresetDisplay = nullptr;
    Slider* leftReel = nullptr;
    Slider* rightReel = nullptr;
    float reelPosition = 0.0f;
    bool reelRunning = true;
    std::unique_ptr<ParameterMenu> parameterMenu;
    std::vector<std::unique_ptr<ElementParameterValue<bool>>> sectionWatchers;
};

} // namespace zeq
