/*
 * Keeps a toggle button and one engine parameter in step. Engine changes arrive in the changed
 * callbacks and set the toggle silently; a click flips the toggle and clicked() writes the
 * matching value in the form the parameter's kind needs. The mouse handlers wrap that write in a
 * gesture and hold back engine updates for as long as the button is pressed.
 */
#include "ui/widgets/ParamButton.h"

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterTypes.h"

namespace zeq
{

ParamButton::ParamButton(EngineProxy& proxy, Value off, Value on)
    : Button(juce::String(), juce::String()), SimpleElementParameterView(proxy), offValue(off), onValue(on)
{
    setClickingTogglesState(true);
    setName("ParamButton");
    // Stays disabled until onElementBound reports an element.
    setEnabled(false);
}

ParamButton::ParamButton(EngineProxy& proxy) : ParamButton(proxy, Value{false, 0, 0.0f}, Value{true, 1, 1.0f})
{
}

ParamButton::ParamButton(EngineProxy& proxy, const Path& path, unsigned id) : ParamButton(proxy)
{
    bind(path, id);
}

// The two values may be swapped for an inverted button: off = true is kept as true, 1 and 1.0f, so
// the off state writes true.
ParamButton::ParamButton(EngineProxy& proxy, const Path& path, unsigned id, bool off, bool on)
    : ParamButton(proxy, Value{off, off ? 1 : 0, off ? 1.0f : 0.0f}, Value{on, on ? 1 : 0, on ? 1.0f : 0.0f})
{
    bind(path, id);
}

ParamButton::ParamButton(EngineProxy& proxy, const Path& path, unsigned id, int off, int on)
    : ParamButton(proxy, Value{off != 0, off, static_cast<float>(off)},
                  Value{on != 0, on, static_cast<float>(on)})
{
    bind(path, id);
}

// The integer form is truncated: 0.5f is kept as true, 0 and 0.5f. A double argument is ambiguous
// between the bool, int and float constructors, so write 0.5f, not 0.5.
ParamButton::ParamButton(EngineProxy& proxy, const Path& path, unsigned id, float off, float on)
    : ParamButton(proxy, Value{off != 0.0f, static_cast<int>(off), off},
                  Value{on != 0.0f, static_cast<int>(on), on})
{
    bind(path, id);
}

ParamButton::~ParamButton()
{
    // Done here, while the button's members still exist.
    panel.close();
    unwatchAllParameters();
}

void ParamButton::bind(const Path& path, unsigned id)
{
    setParameter(path, id);
}

void ParamButton::setVisibleWhenUnbound(bool visible)
{
    visibleWhenUnbound = visible;
    // A bound button keeps its visibility; the new setting counts the next time onElementBound
    // runs.
    if (element == nullptr)
        setVisible(visible);
}

void ParamButton::setDeferredChange(bool deferred)
{
    writeMode.setOverride(deferred);
}

bool ParamButton::isOnValue(float value) const noexcept
{
    // An exact comparison without tolerance: with an on value of 1.0f, 0.999f shows as off.
    return !(value < onValue.f) && !(value > onValue.f);
}

// ----- engine to button --------------------------------------------------------------------------------

void ParamButton::onElementBound(const ElementBinding& binding)
{
    // Has to come first, as the lines below rely on the element it binds.
    SimpleElementParameterView::onElementBound(binding);
    showBinding(*this, element != nullptr, visibleWhenUnbound);
    if (element == nullptr)
        return;
    const ParameterDescriptionBase* description = parameterDescription(parameterId);
    // A tooltip that was set beforehand is kept.
    if (getTooltip().isEmpty() && description != nullptr)
        setTooltip(description->displayName.toJuce());
    writeMode.follow(parameterId);
    refresh();
}

void ParamButton::showState(bool on)
{
    // Updates during a press are skipped so that the toggle does not flip under the pointer. A
    // notification would run clicked() and write the engine's own value back to it.
    if (!mouseHeld)
        setToggleState(on, juce::dontSendNotification);
}

void ParamButton::onFloatChanged(const ParameterChange<float>& change)
{
    showState(isOnValue(change.value));
}

void ParamButton::onIntChanged(const ParameterChange<int>& change)
{
    showState(isOnValue(change.value));
}

void ParamButton::onBoolChanged(const ParameterChange<bool>& change)
{
    showState(isOnValue(change.value));
}

// ----- button to engine --------------------------------------------------------------------------------

void ParamButton::clicked()
{
    if (element == nullptr)
        return;
    // The toggle has already flipped when this runs, so its state is the new one.
    const Value& v = getToggleState() ? onValue : offValue;
    const bool deferredChange = writeMode.isDeferred();
    switch (kind)
    {
    case BoolKind:
        element->changeBoolParameter(parameterId, v.b, deferredChange);
        break;
    case IntKind:
        element->changeIntParameter(parameterId, v.i, deferredChange);
        break;
    case FloatKind:
        element->changeFloatParameter(parameterId, v.f, deferredChange);
        break;
    default:
        break;
    }
}

void ParamButton::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && panelOptions.anyPanel())
    {
        openEditionPanel(e);
        return;
    }
    mouseHeld = true;
    // Begun before the base class handles the press, so that the gesture also encloses a click
    // triggered on mouse down.
    if (element != nullptr)
        gesture.begin(getProxy(), *element, parameterId);
    Button::mouseDown(e);
}

void ParamButton::mouseUp(const juce::MouseEvent& e)
{
    // The base class may run clicked() here, so the write happens before the gesture ends.
    // mouseHeld is still set, so a change reported back during the write leaves the toggle alone.
    Button::mouseUp(e);
    mouseHeld = false;
    gesture.end(getProxy(), element, parameterId);
}

void ParamButton::openEditionPanel(const juce::MouseEvent& e)
{
    // Alt takes part in choosing the panel; without a mode for it nothing opens.
    if (const auto mode = panelOptions.modeFor(e.mods.isAltDown()))
        openEditionPanelFor(panel, *this, *mode, panelOptions.panelShowsHostAutomation);
}

void ParamButton::paintOverChildren(juce::Graphics& g)
{
    // Painted after the children, so the half-transparent grey dims them too.
    if (!isEnabled() && dimWhenDisabled)
    {
        g.setColour(juce::Colour(0xff808080u).withAlpha(0.5f));
        g.fillRect(getLocalBounds());
    }
}

} // namespace zeq
