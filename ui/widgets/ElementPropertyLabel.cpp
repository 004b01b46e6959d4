/*
 * Shows one property of the bound element as the label's text, or the default text when there is
 * no element or it lacks the property. onElementBound() shows the present value and then
 * subscribes to changes; both paths, and setFormatter(), end in propertyChanged().
 */
#include "ui/widgets/ElementPropertyLabel.h"

#include "engine/elements/Element.h"

namespace zeq
{

ElementPropertyLabel::ElementPropertyLabel(EngineProxy& proxy)
    : juce::Label("ElementPropertyLabel", juce::String()), SimpleElementView(proxy)
{
}

ElementPropertyLabel::ElementPropertyLabel(EngineProxy& proxy, const Path& path, const String& name)
    : ElementPropertyLabel(proxy)
{
    // Stored before setPath(), so that a binding made during that call already looks up the right
    // property.
    propertyName = name;
    setPath(path);
}

ElementPropertyLabel::~ElementPropertyLabel()
{
    disconnectAll();
    unwatchAll();
}

void ElementPropertyLabel::setElementProperty(const Path& path, const String& name)
{
    propertyName = name;
    setPath(path);
}

void ElementPropertyLabel::showText(const String& text)
{
    setText(text.toJuce(), juce::dontSendNotification);
}

void ElementPropertyLabel::onElementBound(const ElementBinding& binding)
{
    SimpleElementView::onElementBound(binding);
    // Comes before the null test, so that a label without an element keeps no subscription and a
    // new binding does not add a second one.
    disconnectAll();
    if (element == nullptr)
    {
        showText(defaultText);
        return;
    }
    if (element->hasProperty(propertyName))
        propertyChanged(propertyName, element->getProperty(propertyName));
    else
        showText(defaultText);
    element->getSignals().propertyChanged.connect(this, &ElementPropertyLabel::propertyChanged);
}

void ElementPropertyLabel::propertyChanged(const String& name, const ElementProperty& property)
{
    // The signal also reports other properties of the element.
    if (!(name == propertyName))
        return;
    // Presence is asked of the element, not of the value passed in, so a property that is gone
    // leads to the default text.
    if (element != nullptr && element->hasProperty(propertyName))
    {
        String text = property.valueOr(String(""));
        // The tooltip takes the value before formatting, the label the formatted one.
        if (showTooltip)
            setTooltip(text.toJuce());
        if (formatter != nullptr)
            text = formatter->format(element, text);
        showText(text);
        return;
    }
    showText(defaultText);
    setTooltip(juce::String());
}

void ElementPropertyLabel::setDefaultText(const String& text)
{
    defaultText = text;
    // A property value on show stays; the new default is kept for later.
    if (element == nullptr || !element->hasProperty(propertyName))
        showText(defaultText);
}

void ElementPropertyLabel::setFormatter(std::unique_ptr<PropertyValueFormatter> newFormatter)
{
    formatter = std::move(newFormatter);
    if (element != nullptr)
        propertyChanged(propertyName, element->getProperty(propertyName));
}

} // namespace zeq
