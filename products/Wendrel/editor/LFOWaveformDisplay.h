#pragma once

#include "engine/proxy/ElementParameterValue.h"
#include "engine/proxy/ElementView.h"
#include "ui/widgets/MenuRunner.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeq
{

// One item of the LFO shape menu, drawn as one period of its preset's waveform.
class LFOWaveformPopupMenuCustomComponent : public juce::PopupMenu::CustomComponent
{
public:
    LFOWaveformPopupMenuCustomComponent(float phase, float shape, float symmetry);
    ~LFOWaveformPopupMenuCustomComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void getIdealSize(int& idealWidth, int& idealHeight) override;

    float getPhase() const noexcept { return phase; }
    float getShape() const noexcept { return shape; }
    float getSymmetry() const noexcept { return symmetry; }
    const juce::Path& getCurve() const noexcept { return curve; }

private:
    juce::Path curve;
    float phase;
    float shape;
    float symmetry;
};

// The small picture of the flanger's LFO waveform beside the LFO settings. A click opens the
// menu of shape presets; picking one sets the LFO's phase, shape and symmetry, each in a host
// gesture of its own. Paints no background.
class LFOWaveformDisplay : public juce::Component, public SimpleElementView
{
public:
    LFOWaveformDisplay(EngineProxy& proxy, const Path& elementPath);
    ~LFOWaveformDisplay() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    // Opens the preset menu, as a click does.
    void showPresetMenu();
    // What choosing menu item id does (1 ... 5; anything else changes nothing).
    void applyPreset(int id);

    float getShape() const noexcept { return shapeWatcher.getLastValue(); }
    float getSymmetry() const noexcept { return symmetryWatcher.getLastValue(); }
    float getPhase() const noexcept { return phaseWatcher.getLastValue(); }
    float getSwing() const noexcept { return swingWatcher.getLastValue(); }

private:
    ElementParameterValue<float> shapeWatcher;
    ElementParameterValue<float> symmetryWatcher;
    ElementParameterValue<float> phaseWatcher;
    ElementParameterValue<float> swingWatcher;
};

} // namespace zeq
