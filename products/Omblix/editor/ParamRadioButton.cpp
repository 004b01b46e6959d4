/*
 * Lets a group of buttons act as a selector for one parameter. A click on an unlit button writes
 * its radio value to the element, and parameter changes come back through onFloatChanged or
 * onIntChanged, where matches decides whether this button lights up.
 */
#include "products/Omblix/editor/ParamRadioButton.h"

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterTypes.h"

namespace zeq
{

ParamRadioButton::ParamRadioButton(EngineProxy& proxy) : ParamButton(proxy)
{
    setName("ParamRadioButton");
}

ParamRadioButton::ParamRadioButton(EngineProxy& proxy, const Path& path, unsigned id, float value,
                                   const Range<float>* range)
    : ParamButton(proxy)
{
    setName("ParamRadioButton");
    // The float and int values share one union, so the overload used has to fit the parameter's
    // kind. Value and range are set before setParameter binds the button.
    radioValue.f = value;
    if (range != nullptr)
        floatRange = *range;
    setParameter(path, id);
}

ParamRadioButton::ParamRadioButton(EngineProxy& proxy, const Path& path, unsigned id, int value,
                                   const Range<int>* range)
    : ParamButton(proxy)
{
    setName("ParamRadioButton");
    radioValue.i = value;
    if (range != nullptr)
        intRange = *range;
    setParameter(path, id);
}

ParamRadioButton::~ParamRadioButton() = default;

void ParamRadioButton::setRadioValue(float value)
{
    radioValue.f = value;
}

void ParamRadioButton::setRadioValue(int value)
{
    radioValue.i = value;
}

void ParamRadioButton::applyRadioValue()
{
    if (element == nullptr)
        return;
    if (kind == FloatKind)
        element->changeFloatParameter(parameterId, radioValue.f, isDeferredChange());
    else if (kind == IntKind)
        element->changeIntParameter(parameterId, radioValue.i, isDeferredChange());
}

bool ParamRadioButton::matches(float value) const noexcept
{
    // The default range {1, 0} ends up here and asks for equality. A proper range includes both
    // ends and ignores the radio value: {0.25, 0.5} matches 0.25 and 0.5 but not 0.6.
    if (floatRange.max < floatRange.min)
        return value == radioValue.f;
    return floatRange.min <= value && value <= floatRange.max;
}

bool ParamRadioButton::matches(int value) const noexcept
{
    if (intRange.max < intRange.min)
        return value == radioValue.i;
    return intRange.min <= value && value <= intRange.max;
}

void ParamRadioButton::internalClickCallback(const juce::ModifierKeys& mods)
{
    // The state has to be read before the base call, because JUCE's click handling is what toggles
    // the button.
    if (!getToggleState())
        applyRadioValue();
    ParamButton::internalClickCallback(mods);
}

void ParamRadioButton::onFloatChanged(const ParameterChange<float>& change)
{
    if (isMouseButtonDown())
        return;
    // Lighting this button makes JUCE turn off the rest of its radio group. No notification is
    // sent, so showing a value does not count as a click.
    if (matches(change.value))
        setToggleState(true, juce::dontSendNotification);
}

void ParamRadioButton::onIntChanged(const ParameterChange<int>& change)
{
    if (isMouseButtonDown())
        return;
    if (matches(change.value))
        setToggleState(true, juce::dontSendNotification);
}

} // namespace zeq
