/*
 * Shows a preset path as a bare file name, with a "*" while the element is modified. Binding reads
 * the element's modified state and connects to its signal. The signal handler stores the new state
 * in an atomic and asks for an asynchronous update, which repaints on the message thread; paint()
 * then reads the state back through getShownText().
 */
#include "products/tapeeditor/PresetName.h"

#include "engine/elements/Element.h"

namespace zeq
{

String PresetNamePropertyValueFormatter::format(Element*, const String& text) const
{
    if (text.isEmpty())
        return String("default");
    return Path(text).fileNameWithoutExtension();
}

PresetName::PresetName(EngineProxy& proxy, bool showMark)
    : ElementPropertyLabel(proxy), showModifiedMark(showMark)
{
    setDefaultText(String("default"));
    setFormatter(std::make_unique<PresetNamePropertyValueFormatter>());
}

PresetName::~PresetName()
{
    // The signals go first: with the order reversed, one arriving in between could queue a new
    // update after the cancel.
    disconnectAll();
    cancelPendingUpdate();
}

void PresetName::onElementBound(const ElementBinding& binding)
{
    ElementPropertyLabel::onElementBound(binding);
    // Read at binding so that the mark is right before any signal arrives; without an element it
    // is cleared.
    modifiedMark.store(element != nullptr && element->isModified());
    if (element != nullptr)
        element->getSignals().modified.connect(this, &PresetName::elementModified);
    repaint();
}

void PresetName::elementModified(Element* changed)
{
    if (changed != nullptr)
        modifiedMark.store(changed->isModified());
    triggerAsyncUpdate();
}

void PresetName::handleAsyncUpdate()
{
    repaint();
}

bool PresetName::isModifiedMarkShown() const noexcept
{
    return element != nullptr && showModifiedMark && modifiedMark.load();
}

juce::String PresetName::getShownText() const
{
    juce::String text = getText();
    if (isModifiedMarkShown())
        text << "*";
    return text;
}

void PresetName::paint(juce::Graphics& g)
{
    g.fillAll(findColour(juce::Label::backgroundColourId));
    if (!isBeingEdited())
    {
        const float alpha = isEnabled() ? 1.0f : 0.5f;
        const juce::Font font(getFont());
        g.setColour(findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
        g.setFont(font);
        const auto area = getBorderSize().subtractedFrom(getLocalBounds());
        // As many whole lines as fit, but at least one: a 40 pixel area with a 15 pixel font gives
        // 2.
        const int lines = juce::jmax(1, (int)((float)area.getHeight() / font.getHeight()));
        g.drawFittedText(getShownText(), area, getJustificationType(), lines, getMinimumHorizontalScale());
        g.setColour(findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha));
    }
    else if (isEnabled())
        g.setColour(findColour(juce::Label::outlineColourId));
    g.drawRect(getLocalBounds());
}

} // namespace zeq
