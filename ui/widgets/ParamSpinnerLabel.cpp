/*
 * Shows a parameter's value as a text label and lets the arrow keys change it, leaving dragging
 * and value display to ParamSlider. While no element is bound, the label holds the fallback text,
 * which is written again after each binding change and each new fallback. Arrow keys write to the
 * element directly, in the parameter's own units, and wrap each write in its own gesture. Hit
 * testing narrows the mouse area to the drawn text.
 */
#include "ui/widgets/ParamSpinnerLabel.h"

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/proxy/EngineProxy.h"

namespace zeq
{

ParamSpinnerLabel::ParamSpinnerLabel(EngineProxy& proxy)
    : ParamSlider(proxy, juce::Slider::RotaryVerticalDrag)
{
    // The label has to be requested first, because showFallback does nothing while getValueLabel()
    // is null.
    showValueAsLabel();
    showFallback();
}

ParamSpinnerLabel::ParamSpinnerLabel(EngineProxy& proxy, const Path& path, unsigned id)
    : ParamSpinnerLabel(proxy)
{
    // The delegated constructor has finished by now, so the label and fallback exist if binding
    // calls onElementBound, which already resolves to this class's override.
    setParameter(path, id);
}

void ParamSpinnerLabel::showFallback()
{
    if (element == nullptr && getValueLabel() != nullptr)
        getValueLabel()->setText(fallbackText->toJuce(), juce::dontSendNotification);
}

void ParamSpinnerLabel::setFallbackText(std::shared_ptr<const String> text)
{
    // Ignoring null keeps fallbackText dereferenceable in showFallback. The second test compares
    // pointers, not contents.
    if (text == nullptr || text == fallbackText)
        return;
    fallbackText = std::move(text);
    showFallback();
}

void ParamSpinnerLabel::onElementBound(const ElementBinding& binding)
{
    ParamSlider::onElementBound(binding);
    showFallback();
}

void ParamSpinnerLabel::mouseDown(const juce::MouseEvent& e)
{
    ParamSlider::mouseDown(e);
    // JUCE gives focus to the component itself only if it wants it, so the flag is set before the
    // grab; keyPressed depends on that focus.
    setWantsKeyboardFocus(true);
    grabKeyboardFocus();
}

bool ParamSpinnerLabel::keyPressed(const juce::KeyPress& key)
{
    const bool up = key.getKeyCode() == juce::KeyPress::upKey;
    const bool down = key.getKeyCode() == juce::KeyPress::downKey;
    if (element == nullptr || (!up && !down) || (kind != IntKind && kind != FloatKind))
        return false;

    EngineProxy& proxy = getProxy();
    if (kind == IntKind)
    {
        const auto& d = ParameterRegistry::instance().findInt(parameterId);
        // Widened before adding, so 2147483647 plus a step of 1 fails the maximum test instead of
        // overflowing int.
        const long long next = static_cast<long long>(getInt()) + (up ? d.step : -d.step);
        // A step that would leave the range is dropped, not clamped: with maximum 10 and step 3,
        // Up at 9 changes nothing. The key still counts as handled, so it does not travel on to
        // the parent.
        if (next < d.minimum || next > d.maximum)
            return true;
        proxy.gestureBegan.emit(*element, parameterId);
        element->changeIntParameter(parameterId, static_cast<int>(next), isDeferredChange());
        proxy.gestureEnded.emit(*element, parameterId);
        return true;
    }

    const auto& d = floatDescription();
    const float next = getFloat() + (up ? d.step : -d.step);
    // Written as a negated range test so that NaN is refused too.
    if (!(next >= d.minimum && next <= d.maximum))
        return true;
    proxy.gestureBegan.emit(*element, parameterId);
    element->changeFloatParameter(parameterId, next, isDeferredChange());
    proxy.gestureEnded.emit(*element, parameterId);
    return true;
}

std::optional<juce::Rectangle<float>> ParamSpinnerLabel::textHitArea(float textWidth, int width, int height,
                                                                     juce::BorderSize<int> border,
                                                                     juce::Justification justification)
{
    if (textWidth >= static_cast<float>(width))
        return std::nullopt;
    float x0 = static_cast<float>(border.getLeft());
    // With width 100, a left border of 5 and text 40 wide, 50 pixels are free. Centred text then
    // starts at 5 + 25 = 30, and the returned area runs from 20 to 80.
    const float freeWidth = static_cast<float>(width - 2 * border.getLeft()) - textWidth;
    if (justification.testFlags(juce::Justification::horizontallyCentred))
        x0 += freeWidth * 0.5f;
    else if (justification.testFlags(juce::Justification::right))
        x0 += freeWidth;
    float y0 = 0.0f;
    if (justification.testFlags(juce::Justification::top))
        y0 = static_cast<float>(border.getTop());
    else if (justification.testFlags(juce::Justification::bottom))
        y0 = -static_cast<float>(border.getTop());
    return juce::Rectangle<float>(x0 - 10.0f, y0 - 10.0f, textWidth + 20.0f,
                                  static_cast<float>(height) + 20.0f);
}

bool ParamSpinnerLabel::hitTest(int x, int y)
{
    const juce::Label* label = getValueLabel();
    if (!textHitAreaOnly || label == nullptr)
        return ParamSlider::hitTest(x, y);
    const float textWidth = label->getFont().getStringWidthFloat(label->getText());
    const auto area = textHitArea(textWidth, getWidth(), getHeight(), label->getBorderSize(),
                                  label->getJustificationType());
    // No area means the text fills the label, so every point hits. Empty text still leaves a
    // target 20 pixels wide.
    return !area.has_value() || area->contains(static_cast<float>(x), static_cast<float>(y));
}

} // namespace zeq
