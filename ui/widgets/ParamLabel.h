#pragma once

#include "engine/proxy/ElementView.h"
#include "ui/widgets/ParamValueFormatter.h"
#include "ui/widgets/ParamWidgetSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zeq
{

// A label showing one parameter's value as text; made editable, typed text is written back
// (always queued for the render thread), and text that does not read, or that the description's
// range rejects, puts the current value back. Time and rate parameters follow the element's
// "SyncToHost" as the parameter slider does. Message thread only.
class ParamLabel : public juce::Label, public SimpleElementParameterView
{
public:
    explicit ParamLabel(EngineProxy& proxy);
    ParamLabel(EngineProxy& proxy, const Path& path, unsigned id);
    ~ParamLabel() override;

    void setFormatter(std::unique_ptr<ParamValueFormatter> formatter);
    // Shown while no element is bound.
    void setPlaceholderText(const String& text);
    void setDisabledWhenUnbound(bool disabled);

    const String& getPlaceholderText() const noexcept { return placeholder; }
    float getLastFloatValue() const noexcept { return lastFloatValue; }

    void onElementBound(const ElementBinding& binding) override;
    void onFloatChanged(const ParameterChange<float>& change) override;
    void onIntChanged(const ParameterChange<int>& change) override;
    void onBoolChanged(const ParameterChange<bool>& change) override;
    void onStringChanged(const ParameterChange<String>& change) override;
    void setParameter(const Path& path, unsigned id) override;
    // Reads the label's new text and writes it, or puts the current value back.
    void textWasEdited() override;

private:
    void showFloat(float value);
    void show(const String& text);

    std::unique_ptr<ParamValueFormatter> formatter;
    String placeholder = String("");
    bool disabledWhenUnbound = false;
    float lastFloatValue = 0.0f;
    SyncToHostFollower sync;
};

} // namespace zeq
