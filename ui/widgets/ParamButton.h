#pragma once

#include "engine/proxy/ElementView.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/EditionPanel.h"
#include "ui/widgets/ParamWidgetSupport.h"

namespace zeq
{

// A button bound to one bool, int or float parameter of the element at a path. Clicking toggles
// it and writes the on or off value; engine-side changes set its state (not while the mouse
// holds it); a press opens and a release closes one host change gesture; a right click may open
// the parameter's edition settings panel. Disabled (and hidden, when asked) while no element is
// bound. Message thread only.
class ParamButton : public Button, public SimpleElementParameterView
{
public:
    // The values written for off and on; the bool forms also read as 0 and 1 for other kinds.
    struct Value
    {
        bool b = false;
        int i = 0;
        float f = 0.0f;
    };

    // Unbound, bool values.
    explicit ParamButton(EngineProxy& proxy);
    // Bool values false and true.
    ParamButton(EngineProxy& proxy, const Path& path, unsigned id);
    ParamButton(EngineProxy& proxy, const Path& path, unsigned id, bool offValue, bool onValue);
    ParamButton(EngineProxy& proxy, const Path& path, unsigned id, int offValue, int onValue);
    ParamButton(EngineProxy& proxy, const Path& path, unsigned id, float offValue, float onValue);
    ~ParamButton() override;

    void setVisibleWhenUnbound(bool visible);
    void setDimWhenDisabled(bool dim) { dimWhenDisabled = dim; }
    // Overrides the write mode the description asks for (true: queued for the render thread).
    void setDeferredChange(bool deferred);
    void setMidiModulationPanelEnabled(bool on) { panelOptions.midiModulationPanelEnabled = on; }
    void setMidiControlPanelEnabled(bool on) { panelOptions.midiControlPanelEnabled = on; }
    void setPanelShowsHostAutomation(bool on) { panelOptions.panelShowsHostAutomation = on; }

    bool isDeferredChange() const noexcept { return writeMode.isDeferred(); }
    bool isGestureInProgress() const noexcept { return gesture.isActive(); }
    const Value& getOffValue() const noexcept { return offValue; }
    const Value& getOnValue() const noexcept { return onValue; }
    juce::Component* getEditionPanel() const noexcept { return panel.getPanel(); }

    // Whether a value of the bound kind is the on value (a float also when unordered).
    bool isOnValue(float value) const noexcept;
    bool isOnValue(int value) const noexcept { return value == onValue.i; }
    bool isOnValue(bool value) const noexcept { return value == onValue.b; }

    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paintOverChildren(juce::Graphics&) override;

    void onElementBound(const ElementBinding& binding) override;
    void onFloatChanged(const ParameterChange<float>& change) override;
    void onIntChanged(const ParameterChange<int>& change) override;
    void onBoolChanged(const ParameterChange<bool>& change) override;

protected:
    void clicked() override;

private:
    ParamButton(EngineProxy& proxy, Value off, Value on);
    void bind(const Path& path, unsigned id);
    void showState(bool on);
    void openEditionPanel(const juce::MouseEvent& e);

    Value offValue;
    Value onValue;
    WriteMode writeMode;
    bool dimWhenDisabled = true;
    bool visibleWhenUnbound = true;
    EditionPanelOptions panelOptions;
    bool mouseHeld = false;
    ParameterGesture gesture;
    EditionPanelSlot panel{*this};
};

} // namespace zeq
