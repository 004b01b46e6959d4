#pragma once

#include "engine/proxy/ElementParameterValue.h"
#include "engine/proxy/ElementView.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeq
{

class WendrelProcessor;

// The picture between the reels: one sine per tape deck, the first shifted by the flange depth,
// the second by the processor's current flange position (polled every 20 ms) and upside down
// while the phase is inverted. Paints no background: the panel's picture shows through.
class FlangeDisplay : public juce::Component, public SimpleElementView, public juce::Timer
{
public:
    FlangeDisplay(EngineProxy& proxy, const Path& elementPath);
    ~FlangeDisplay() override;

    void paint(juce::Graphics& g) override;
    void onElementBound(const ElementBinding& binding) override;
    void timerCallback() override;

    float getDepth() const noexcept { return depthWatcher.getLastValue(); }
    bool isPhaseInverted() const noexcept { return phaseWatcher.getLastValue(); }
    float getPosition() const noexcept { return position; }
    WendrelProcessor* getProcessor() const noexcept { return processor; }

private:
    ElementParameterValue<float> depthWatcher;
    ElementParameterValue<bool> phaseWatcher;
    WendrelProcessor* processor = nullptr;
    float position = 0.0f;
};

} // namespace zeq
