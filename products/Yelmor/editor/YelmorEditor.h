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
class ScrollCurve;
class SignalMonitoringFIFO;
class Slider;
class TapeModulePresetDisplay;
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
class YelmorEditor : public juce::Component, public SimpleElementView, public juce::Timer
{
public:
    static constexpr std::uint32_t labelColour = 0xffb86546;

    YelmorEditor(EngineProxy& proxy, const Path& elementPath);
    ~YelmorEditor() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void onElementBound(const ElementBinding& binding) override;
    void timerCallback() override;

    // The magnetic waveform shows while its view switch is on, the record response while the
    // frequency view switch is on.
    void updateResponseDisplays();

    // The children, for the window and tests.
    ScrollCurve* getModulationTrace() const noexcept { return modulationTrace; }
    YelmorProcessor* getProcessor() const noexcept { return processor; }
    const boost::shared_ptr<SignalMonitoringFIFO>& getFifo() const noexcept { return fifo; }
    const TapeLowerStrip& getLowerStrip() const noexcept { return lowerStrip; }
    VoicesDisplay* getVoicesDisplay() const noexcept { return voicesDisplay; }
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
    YelmorProcessor* processor = nullptr;
    TapeLowerStrip lowerStrip;
    VoicesDisplay* voicesDisplay = nullptr;
    TapeModulePresetDisplay* tapePresetDisplay = nullptr;
    Slider* leftReel = nullptr;
    Slider* rightReel = nullptr;
    float reelPosition = 0.0f;
    bool reelRunning = true;
    std::unique_ptr<ParameterMenu> parameterMenu;
    std::vector<std::unique_ptr<ElementParameterValue<bool>>> sectionWatchers;
};

} // namespace zeq
