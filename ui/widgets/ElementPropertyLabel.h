#pragma once

#include "engine/elements/ElementProperty.h"
#include "engine/proxy/ElementView.h"
#include "ui/widgets/PropertyValueFormatter.h"
#include "utils/signals/Signal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zeq
{

// A label showing one named property of the element at a path, through an optional formatter:
// the default text while the element or the property is missing. It follows the property
// through the element's property-changed signal. Message thread only.
class ElementPropertyLabel : public juce::Label, public SimpleElementView, public Trackable
{
public:
    explicit ElementPropertyLabel(EngineProxy& proxy);
    ElementPropertyLabel(EngineProxy& proxy, const Path& path, const String& propertyName);
    ~ElementPropertyLabel() override;

    virtual void setElementProperty(const Path& path, const String& propertyName);
    virtual void propertyChanged(const String& name, const ElementProperty& property);
    void onElementBound(const ElementBinding& binding) override;

    void setDefaultText(const String& text);
    // Takes ownership (null: none) and shows the current value through the new formatter.
    void setFormatter(std::unique_ptr<PropertyValueFormatter> formatter);
    // Whether the property's raw text also becomes the tooltip.
    void setShowTooltip(bool show) noexcept { showTooltip = show; }

    const String& getPropertyName() const noexcept { return propertyName; }
    const String& getDefaultText() const noexcept { return defaultText; }

private:
    void showText(const String& text);

    String propertyName = String("");
    String defaultText = String("");
    std::unique_ptr<PropertyValueFormatter> formatter;
    bool showTooltip = false;
};

} // namespace zeq
