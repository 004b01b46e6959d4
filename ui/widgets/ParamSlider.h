#pragma once

#include "engine/parameters/ParameterDescription.h"
#include "engine/proxy/ElementView.h"
#include "ui/widgets/EditionPanel.h"
#include "ui/widgets/ParamValueFormatter.h"
#include "ui/widgets/ParamWidgetSupport.h"
#include "ui/widgets/Slider.h"
#include "ui/widgets/SliderRange.h"

#include <memory>
#include <optional>

namespace zeq
{

// A slider bound to one float, int or bool parameter of the element at a path: the knob of every
// editor. Float parameters run in normalised units (a bipolar one with its real 0 at slider 0);
// time and rate parameters switch to the 30 note values while the element follows the host
// tempo. A press or a wheel turn opens one host change gesture and its end closes it; alt-click
// restores the default; a right click may open the parameter's edition settings panel.
// Disabled while no element is bound. Message thread only.
class ParamSlider : public Slider, public SimpleElementParameterView
{
public:
    ParamSlider(EngineProxy& proxy, juce::Slider::SliderStyle style);
    ParamSlider(EngineProxy& proxy, const Path& path, unsigned id, juce::Slider::SliderStyle style);
    ~ParamSlider() override;

    // The slider's value (the view's typed reads give the parameter's).
    using Slider::getValue;

    // Replaces the description's text conversions.
    void setFormatter(std::unique_ptr<ParamValueFormatter> formatter);
    void setValueValidator(std::unique_ptr<ParamValueValidator> validator);
    // A float description used instead of the registry's.
    void setDescription(std::unique_ptr<ParameterDescription<float>> description);
    // Limits the slider to that part of the parameter's real range.
    void setDisplayRange(float minimum, float maximum);
    // The value (real units) that alt-click and resetToDefault restore instead of the
    // description's default.
    void setDefaultValue(float value);
    void resetToDefault();
    // Overrides the write mode the description asks for (true: queued for the render thread).
    void setDeferredChange(bool deferred);
    void setMidiModulationPanelEnabled(bool on) { panelOptions.midiModulationPanelEnabled = on; }
    void setMidiControlPanelEnabled(bool on) { panelOptions.midiControlPanelEnabled = on; }
    void setPanelShowsHostAutomation(bool on) { panelOptions.panelShowsHostAutomation = on; }

    const SliderRange& getSliderRange() const noexcept { return range; }
    bool isDeferredChange() const noexcept { return writeMode.isDeferred(); }
    bool isGestureInProgress() const noexcept { return gesture.isActive(); }
    bool isSynced() const noexcept { return sync.isKnown() && sync.isSynced(); }
    float getLastRealValue() const noexcept { return lastRealValue; }
    juce::Component* getEditionPanel() const noexcept { return panel.getPanel(); }
    // The description the float parameter is shown with: the override or the registry's.
    const ParameterDescription<float>& floatDescription() const;

    void setKnobStrip(const juce::Image& strip, std::optional<int> frameCount = std::nullopt,
                      std::optional<int> orientation = std::nullopt) override;

    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void valueChanged() override;
    double getValueFromText(const juce::String& text) override;
    juce::String getTextFromValue(double value) override;
    double snapValue(double attemptedValue, juce::Slider::DragMode dragMode) override;

    void onElementBound(const ElementBinding& binding) override;
    void onFloatChanged(const ParameterChange<float>& change) override;
    void onIntChanged(const ParameterChange<int>& change) override;
    void onBoolChanged(const ParameterChange<bool>& change) override;
    void setParameter(const Path& path, unsigned id) override;

protected:
    // The real value a float slider value stands for.
    float realValueOf(double sliderValue) const;
    bool isMouseHeld() const noexcept { return mouseHeld; }
    ParameterGesture& getGesture() noexcept { return gesture; }

private:
    void setUpRange();
    void applyRange(const SliderRange& r);
    void applyDragDistance();
    void showFloat(float value);
    String textOf(double value) const;

    std::unique_ptr<ParamValueFormatter> formatter;
    std::unique_ptr<ParamValueValidator> validator;
    std::unique_ptr<ParameterDescription<float>> descriptionOverride;
    SliderRange range;
    float lastRealValue = 0.0f;
    SyncToHostFollower sync;
    std::optional<DisplayRange> displayRange;
    std::optional<float> defaultOverride;
    WriteMode writeMode;
    EditionPanelOptions panelOptions;
    bool mouseHeld = false;
    ParameterGesture gesture;
    EditionPanelSlot panel{*this};
};

} // namespace zeq
