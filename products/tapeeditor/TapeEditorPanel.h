#pragma once

#include "engine/proxy/ElementParameterValue.h"
#include "engine/proxy/ElementProxy.h"
#include "engine/proxy/ElementView.h"
#include "products/tapeeditor/TapeLayout.h"
#include "products/tapeeditor/TapeLowerStrip.h"

#include <boost/shared_ptr.hpp>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace zeq
{

class ParameterMenu;
class ParamSlider;
class ScrollCurve;
class SignalMonitoringFIFO;
class Slider;
class TapeModulePresetDisplay;
class TapeProcessor;

// What the main panel of every tape product's window does the same way, whatever it shows: the
// parameter menu a right click opens, the reels and their stored state, the lower strip and the
// watchers that grey out its sections, the display feed bound to the product's processor and the
// 20 ms timer that moves it onto the modulation trace and turns the reels, and the teardown order
// (timer, reel state, watchers, menu, children). A product's panel derives from it, builds its own
// children in its constructor and binds its path there. Message thread only.
class TapeEditorPanel : public juce::Component, public SimpleElementView, public juce::Timer
{
public:
    // Finds the product's processor under the bound element.
    using ProcessorFinder = TapeProcessor* (*)(Element*);
    template <typename Processor> static TapeProcessor* finderFor(Element* element)
    {
        return firstRealElementAs<Processor>(element);
    }

    ~TapeEditorPanel() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void onElementBound(const ElementBinding& binding) override;
    void timerCallback() override;

    // The magnetic waveform shows while its view switch is on, the record response while the
    // frequency view switch is on.
    void updateResponseDisplays();

    // The children and state, for the window and tests.
    ScrollCurve* getModulationTrace() const noexcept { return modulationTrace; }
    TapeProcessor* getTapeProcessor() const noexcept { return processor; }
    const boost::shared_ptr<SignalMonitoringFIFO>& getFifo() const noexcept { return fifo; }
    const TapeLowerStrip& getLowerStrip() const noexcept { return lowerStrip; }
    TapeModulePresetDisplay* getTapePresetDisplay() const noexcept { return tapePresetDisplay; }
    ParamSlider* getMakeupKnob() const noexcept { return makeupKnob; }
    Slider* getLeftReel() const noexcept { return leftReel; }
    Slider* getRightReel() const noexcept { return rightReel; }
    float getReelPosition() const noexcept { return reelPosition; }
    bool isReelRunning() const noexcept { return reelRunning; }
    ParameterMenu& getParameterMenu() const noexcept { return *parameterMenu; }

protected:
    // speedId is the product's tape speed parameter, which sets how fast the reels turn. With
    // reelsTurnUnprepared the reels turn before the processor is prepared too.
    TapeEditorPanel(EngineProxy& proxy, const Path& path, ProcessorFinder findProcessor, unsigned speedId,
                    bool reelsTurnUnprepared);

    // A large knob beside the deck with its value field under it. The parameter menu takes its right
    // click; with valuePopup it shows its value while it turns.
    ParamSlider* addLargeKnob(EngineProxy& proxy, const Path& path, unsigned id, tapelayout::LargeKnobIndex place,
                              const char* tooltip, bool valuePopup, juce::Colour valueColour,
                              const juce::Font& font);
    // The input, drive, output and mix knobs, in that order, with the shared tooltips.
    void addGainKnobs(EngineProxy& proxy, const Path& path, std::array<unsigned, 4> ids, bool valuePopup,
                      juce::Colour valueColour, const juce::Font& font);

    // The preset bar of the tape settings and the makeup knob left of it, at the strip table's places.
    void addTapePresetBar(EngineProxy& proxy, const Path& path, const char* product, unsigned padId,
                          bool midiControl);

    ScrollCurve* modulationTrace = nullptr;
    TapeLowerStrip lowerStrip;
    TapeModulePresetDisplay* tapePresetDisplay = nullptr;
    ParamSlider* makeupKnob = nullptr;
    Slider* leftReel = nullptr;
    Slider* rightReel = nullptr;
    float reelPosition = 0.0f;
    bool reelRunning = true;
    std::unique_ptr<ParameterMenu> parameterMenu;
    // Watchers that reach children: cleared before the children go.
    std::vector<std::unique_ptr<ElementParameterValue<bool>>> sectionWatchers;

private:
    ProcessorFinder findProcessor;
    unsigned speedId;
    bool reelsTurnUnprepared;
    boost::shared_ptr<SignalMonitoringFIFO> fifo;
    std::vector<float> scratch;
    TapeProcessor* processor = nullptr;
};

} // namespace zeq
