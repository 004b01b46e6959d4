#pragma once

#include "engine/omblix/OmblixParameters.h"
#include "engine/proxy/ElementParameterValue.h"
#include "engine/proxy/ElementView.h"
#include "products/tapeeditor/TapeLowerStrip.h"

#include <boost/shared_ptr.hpp>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace zeq
{

class Button;
class OmblixProcessor;
class ParameterMenu;
class ParamLabel;
class ParamSlider;
class ScrollCurve;
class SignalMonitoringFIFO;
class Slider;
class SnapMenu;
class TapeModulePresetDisplay;

// The main panel of the Omblix window, under the tool bar: gain, drive, output and mix knobs, the
// four heads (delay slider and label, level, pan), feedback with its head choice, the multiplier,
// ping-pong and spread, the head-time snap menu, meters and turning reels, and below them the tape
// settings with their preset bar, which a collapsed window cuts off. While the echo follows the host tempo
// the heads show their synced times and the synced multiplier; in ping-pong mode the pans give way to the
// spread. A section and its displays grey out while its switch is off. The monitoring curve is fed from the
// processor's FIFO every 20 ms; a click on a reel starts or stops both. Message thread only.
class OmblixEditor : public juce::Component, public SimpleElementView, public juce::Timer
{
public:
    static constexpr int headCount = 4;
    using Heads = std::array<ParamSlider*, headCount>;
    using HeadLabels = std::array<ParamLabel*, headCount>;

    OmblixEditor(EngineProxy& proxy, const Path& elementPath);
    ~OmblixEditor() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void onElementBound(const ElementBinding& binding) override;
    void timerCallback() override;

    // The magnetic waveform shows while its button is on, the record response while its button is.
    void updateDisplayVisibility();

    // The children, for the window and tests.
    ScrollCurve* getMonitoringCurve() const noexcept { return monitoringCurve; }
    OmblixProcessor* getProcessor() const noexcept { return processor; }
    const boost::shared_ptr<SignalMonitoringFIFO>& getFifo() const noexcept { return fifo; }
    const Heads& getFreeDelaySliders() const noexcept { return freeDelays; }
    const Heads& getSyncDelaySliders() const noexcept { return syncDelays; }
    const Heads& getPanKnobs() const noexcept { return pans; }
    const HeadLabels& getFreeDelayLabels() const noexcept { return freeDelayLabels; }
    const HeadLabels& getSyncDelayLabels() const noexcept { return syncDelayLabels; }
    ParamSlider* getSpreadKnob() const noexcept { return spread; }
    ParamSlider* getFreeMultiplierKnob() const noexcept { return freeMultiplier; }
    ParamSlider* getSyncMultiplierKnob() const noexcept { return syncMultiplier; }
    SnapMenu* getSnapMenu() const noexcept { return snapMenu; }
    const TapeLowerStrip& getLowerStrip() const noexcept { return lowerStrip; }
    TapeModulePresetDisplay* getTapePresetDisplay() const noexcept { return tapePresetDisplay; }
    Slider* getLeftReel() const noexcept { return leftReel; }
    Slider* getRightReel() const noexcept { return rightReel; }
    float getReelTime() const noexcept { return reelTime; }
    bool isReelRunning() const noexcept { return reelRunning; }
    ParameterMenu& getParameterMenu() const noexcept { return *parameterMenu; }

private:
    void showSynced(bool synced);
    void showPingPong(bool on);

    ScrollCurve* monitoringCurve = nullptr;
    boost::shared_ptr<SignalMonitoringFIFO> fifo;
    std::vector<float> scratch;
    OmblixProcessor* processor = nullptr;
    EngineProxy& engineProxy;
    Path elementPath;
    Heads freeDelays{};
    Heads syncDelays{};
    Heads pans{};
    ParamSlider* spread = nullptr;
    ParamSlider* freeMultiplier = nullptr;
    ParamSlider* syncMultiplier = nullptr;
    HeadLabels freeDelayLabels{};
    HeadLabels syncDelayLabels{};
    SnapMenu* snapMenu = nullptr;
    TapeLowerStrip lowerStrip;
    TapeModulePresetDisplay* tapePresetDisplay = nullptr;
    Slider* leftReel = nullptr;
    Slider* rightReel = nullptr;
    float reelTime = 0.0f;
    bool reelRunning = true;
    std::unique_ptr<ParameterMenu> parameterMenu;
    std::unique_ptr<ElementParameterValue<bool>> syncWatcher;
    std::unique_ptr<ElementParameterValue<bool>> pingPongWatcher;
    std::vector<std::unique_ptr<ElementParameterValue<bool>>> sectionWatchers;
};

} // namespace zeq
