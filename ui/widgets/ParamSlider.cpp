/*
 * Connects a slider to one float, int or bool parameter and converts between slider positions and
 * real values. Binding sets up the range first and then refreshes, because a position can be
 * computed only with the current range. Engine changes move the slider silently, and user changes
 * reach the element through valueChanged. A float tied to the host tempo uses note value indexes
 * as positions while synced, so most conversions ask isSynced first. Writes made with the mouse
 * are wrapped in a gesture, and engine changes are ignored while a button is held.
 */
#include "ui/widgets/ParamSlider.h"

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/TempoSync.h"
#include "engine/processing/ProcessingElement.h"
#include "ui/widgets/SyncConversion.h"

namespace zeq
{

namespace
{

// The note value alt-click restores while synced: "1/1".
constexpr int defaultSyncIndex = 10;

bool isRotaryDrag(juce::Slider::SliderStyle style)
{
    return style == juce::Slider::RotaryVerticalDrag || style == juce::Slider::RotaryHorizontalDrag;
}

} // namespace

ParamSlider::ParamSlider(EngineProxy& proxy, juce::Slider::SliderStyle style)
    : Slider(style, true), SimpleElementParameterView(proxy)
{
    setName("ParamSlider");
    // Stays disabled until onElementBound finds an element that really has the parameter.
    setEnabled(false);
}

ParamSlider::ParamSlider(EngineProxy& proxy, const Path& path, unsigned id, juce::Slider::SliderStyle style)
    : ParamSlider(proxy, style)
{
    setParameter(path, id);
}

ParamSlider::~ParamSlider()
{
    // The panel is closed and the watching ends while the slider is still whole; after this body
    // its members are destroyed.
    panel.close();
    unwatchAllParameters();
}

// An override replaces the registry's description for range, conversion, text and default, but
// values are still written to parameterId. Without an override, the parameter must be a float.
const ParameterDescription<float>& ParamSlider::floatDescription() const
{
    return descriptionOverride != nullptr ? *descriptionOverride
                                          : ParameterRegistry::instance().findFloat(parameterId);
}

// ----- settings ----------------------------------------------------------------------------------------

void ParamSlider::setFormatter(std::unique_ptr<ParamValueFormatter> f)
{
    formatter = std::move(f);
    if (element != nullptr)
        refresh();
}

void ParamSlider::setValueValidator(std::unique_ptr<ParamValueValidator> v)
{
    // Takes effect from the next attempted value, in snapValue; the present value is not checked
    // again.
    validator = std::move(v);
}

void ParamSlider::setDescription(std::unique_ptr<ParameterDescription<float>> description)
{
    // Only stored here. The range is derived from it in setUpRange, so set it before the parameter
    // is bound.
    descriptionOverride = std::move(description);
}

void ParamSlider::setDisplayRange(float minimum, float maximum)
{
    displayRange = DisplayRange{minimum, maximum};
    if (element != nullptr)
    {
        // The range comes before the refresh, which needs it to place the value.
        setUpRange();
        refresh();
    }
}

void ParamSlider::setDefaultValue(float value)
{
    // A real value, not a slider position; resetToDefault converts it, and uses it only for a
    // float that is not synced.
    defaultOverride = value;
}

void ParamSlider::setDeferredChange(bool deferred)
{
    writeMode.setOverride(deferred);
}

void ParamSlider::setKnobStrip(const juce::Image& strip, std::optional<int> frames,
                               std::optional<int> orientation)
{
    Slider::setKnobStrip(strip, frames, orientation);
    // Runs after the base call, so that an int rotary ends up with the distance that fits its
    // value range.
    applyDragDistance();
}

// ----- range -------------------------------------------------------------------------------------------

void ParamSlider::applyRange(const SliderRange& r)
{
    // Remembered even when empty, for the conversions; the slider itself then keeps its former
    // limits, since JUCE expects a maximum above the minimum.
    range = r;
    if (r.maximum > r.minimum)
        setRange(r.minimum, r.maximum, r.interval);
}

void ParamSlider::applyDragDistance()
{
    // Only rotary drags over an int range get a distance of their own; other sliders keep their
    // sensitivity.
    if (kind != IntKind || !isRotaryDrag(getSliderStyle()))
        return;
    const auto& d = ParameterRegistry::instance().findInt(parameterId);
    if (d.maximum >= d.minimum)
        setMouseDragSensitivity(rotaryDragDistance(d.minimum, d.maximum));
}

void ParamSlider::setUpRange()
{
    // Cleared first, so an offset from an earlier setup does not linger when no new range is found
    // below.
    range.offsetOn = false;
    range.offset = 0.0f;
    switch (kind)
    {
    case FloatKind:
    {
        const auto& d = floatDescription();
        writeMode.followDescription(d);
        if (const auto r = floatSliderRange(d, element, isSynced(), displayRange))
            applyRange(*r);
        break;
    }
    case IntKind:
        writeMode.follow(parameterId);
        if (const auto r = intSliderRange(ParameterRegistry::instance().findInt(parameterId)))
            applyRange(*r);
        applyDragDistance();
        break;
    case BoolKind:
        writeMode.follow(parameterId);
        applyRange(boolSliderRange());
        break;
    default:
        break;
    }
}

void ParamSlider::setParameter(const Path& newPath, unsigned id)
{
    // Ends following for the old path before the base class takes the new one.
    sync.stop(*this);
    SimpleElementParameterView::setParameter(newPath, id);
    if (ParameterRegistry::instance().getKind(parameterId) != FloatKind)
        return;
    const auto& d = floatDescription();
    // A tooltip that is already there wins over the description's text.
    if (getTooltip().isEmpty() && !d.descriptionText.isEmpty())
        setTooltip(d.descriptionText.toJuce());
    // Follows the sync switch only for units that can sync. If an element is already bound, the
    // switch is dispatched before the refresh, so the value is placed after the sync state has had
    // its turn.
    if (sync.follow(*this, newPath, isSyncableUnit(d.unit)) && element != nullptr)
    {
        dispatchParameterChange(newPath, element, ProcessingElement::syncToHostId());
        refresh();
    }
}

// ----- engine to slider --------------------------------------------------------------------------------

void ParamSlider::onElementBound(const ElementBinding& binding)
{
    SimpleElementParameterView::onElementBound(binding);
    // Being bound is not enough: the kind must be one a slider can show, and the element must have
    // the parameter with that kind.
    const bool usable = element != nullptr && (kind == FloatKind || kind == IntKind || kind == BoolKind) &&
                        elementHasParameter(*element, parameterId, kind);
    if (usable)
    {
        setEnabled(true);
        setUpRange();
        refresh();
        return;
    }
    setEnabled(false);
    // The resting place is 0 if the range contains it, else the minimum: -1 to 1 rests at 0, and
    // 20 to 20000 rests at 20. It is set silently, so nothing is written to an element that is
    // bound but not usable.
    const double rest = (getMinimum() <= 0.0 && getMaximum() >= 0.0) ? 0.0 : getMinimum();
    setValue(rest, juce::dontSendNotification);
    updateValueDisplays();
}

void ParamSlider::showFloat(float value)
{
    // Kept as a real value, which onBoolChanged converts when the sync switch toggles.
    lastRealValue = value;
    // The sync state is read again before placing the value. If the read reports true, the range
    // is rebuilt first, since synced and free positions use different scales.
    if (element != nullptr && sync.isFollowing() && sync.isKnown() && sync.readFrom(*element))
        setUpRange();
    if (isSynced())
        setValue(beatsToSyncIndex(value), juce::dontSendNotification);
    else
        setValue(sliderValueOfReal(floatDescription(), element, value, range), juce::dontSendNotification);
    updateValueDisplays();
}

void ParamSlider::onFloatChanged(const ParameterChange<float>& change)
{
    if (mouseHeld || change.id != parameterId)
        return;
    showFloat(change.value);
}

void ParamSlider::onIntChanged(const ParameterChange<int>& change)
{
    if (mouseHeld || change.id != parameterId)
        return;
    setValue(change.value, juce::dontSendNotification);
    updateValueDisplays();
}

void ParamSlider::onBoolChanged(const ParameterChange<bool>& change)
{
    // Tested before the ids are compared, so a held button holds back the sync switch as well as
    // the parameter's own changes.
    if (mouseHeld)
        return;
    if (change.id != parameterId && sync.isFollowing() && isSyncToHostId(change.id))
    {
        const auto turned = sync.update(change.value);
        if (turned == SyncToHostFollower::Change::first)
        {
            setUpRange();
            refresh();
        }
        else if (turned == SyncToHostFollower::Change::toggled)
        {
            // The value is converted with the new sync state, then the range is rebuilt, and only
            // then is the value placed, because its position depends on that range.
            const float v = convertForSyncChange(floatDescription(), lastRealValue, engineTempo(getProxy()),
                                                 change.value);
            setUpRange();
            showFloat(v);
        }
        return;
    }
    if (change.id != parameterId)
        return;
    setValue(change.value ? 1.0 : 0.0, juce::dontSendNotification);
    updateValueDisplays();
}

// ----- slider to engine --------------------------------------------------------------------------------

float ParamSlider::realValueOf(double sliderValue) const
{
    return realValueOfSlider(floatDescription(), element, sliderValue, range);
}

// Reached only by changes made with notification. The engine callbacks above set the slider
// silently, so a value from the engine is not written back to it.
void ParamSlider::valueChanged()
{
    Slider::valueChanged();
    if (element == nullptr)
        return;
    const double v = getValue();
    const bool deferredChange = writeMode.isDeferred();
    switch (kind)
    {
    case IntKind:
        element->changeIntParameter(parameterId, static_cast<int>(v), deferredChange);
        break;
    case BoolKind:
        element->changeBoolParameter(parameterId, v != 0.0, deferredChange);
        break;
    case FloatKind:
        // While synced, the position is a note value index and is written as that note's
        // multiplier: position 10, the "1/1" entry, writes syncNoteMultiplier(10).
        element->changeFloatParameter(parameterId,
                                      isSynced() ? syncNoteMultiplier(static_cast<int>(v)) : realValueOf(v),
                                      deferredChange);
        break;
    default:
        break;
    }
}

// ----- text --------------------------------------------------------------------------------------------

String ParamSlider::textOf(double v) const
{
    if (element == nullptr)
        return String();
    const ParameterRegistry& registry = ParameterRegistry::instance();
    switch (kind)
    {
    case FloatKind:
    {
        // While synced, the name of the note value is shown and the formatter is not asked.
        if (isSynced())
            return tempoSyncValueName(static_cast<int>(v));
        const float x = realValueOf(v);
        return formatter != nullptr ? formatter->formatFloat(element, x)
                                    : floatDescription().valueToText(element, x);
    }
    case IntKind:
    {
        const int x = static_cast<int>(v);
        return formatter != nullptr ? formatter->formatInt(element, x)
                                    : registry.findInt(parameterId).valueToText(element, x);
    }
    case BoolKind:
    {
        const bool x = v != 0.0;
        return formatter != nullptr ? formatter->formatBool(element, x)
                                    : registry.findBool(parameterId).valueToText(element, x);
    }
    default:
        return String();
    }
}

juce::String ParamSlider::getTextFromValue(double value)
{
    return textOf(value).toJuce();
}

// Text that cannot be read, or that a checked range rejects, returns the current position, so the
// slider stays where it is. The formatter, if set, does the parsing in place of the description.
double ParamSlider::getValueFromText(const juce::String& juceText)
{
    if (element == nullptr)
        return 0.0;
    const String text = String::fromJuce(juceText);
    const ParameterRegistry& registry = ParameterRegistry::instance();
    switch (kind)
    {
    case FloatKind:
    {
        const auto& d = floatDescription();
        float x = 0.0f;
        const bool ok =
            formatter != nullptr ? formatter->parseFloat(element, text, x) : d.textToValue(element, text, x);
        if (!ok)
            return getValue();
        // Synced, the text names a note value, read as its length in beats: the slider shows
        // the note values by their index.
        if (isSynced())
            return beatsToSyncIndex(x);
        // Checked on the real value, before it becomes a position. With a checked range of 0 to
        // 10, "12" keeps the old value; without the flag 12 is passed on, and the slider applies
        // its own limits.
        if (d.hasFlag(RangeChecked) && (x < d.minimum || x > d.maximum))
            return getValue();
        return sliderValueOfReal(d, element, x, range);
    }
    case IntKind:
    {
        const auto& d = registry.findInt(parameterId);
        int x = 0;
        const bool ok =
            formatter != nullptr ? formatter->parseInt(element, text, x) : d.textToValue(element, text, x);
        if (!ok)
            return getValue();
        if (!d.hasFlag(RangeChecked) || (x >= d.minimum && x <= d.maximum))
            return x;
        return getValue();
    }
    case BoolKind:
    {
        bool x = false;
        const bool ok = formatter != nullptr ? formatter->parseBool(element, text, x)
                                             : registry.findBool(parameterId).textToValue(element, text, x);
        if (!ok)
            return getValue();
        return x ? 1.0 : 0.0;
    }
    default:
        return getValue();
    }
}

// JUCE passes an attempted position through here before taking it. The validator works on real
// values, so a float position is converted, handed over for adjustment and converted back. Without
// a validator or an element, the default snapping applies.
double ParamSlider::snapValue(double attempted, juce::Slider::DragMode dragMode)
{
    if (validator == nullptr || element == nullptr)
        return juce::Slider::snapValue(attempted, dragMode);
    switch (kind)
    {
    case FloatKind:
    {
        float x = realValueOf(attempted);
        validator->validateFloat(element, x);
        return sliderValueOfReal(floatDescription(), element, x, range);
    }
    case IntKind:
    {
        // The fraction is cut off before the validator sees the number: 3.7 is checked as 3.
        int x = static_cast<int>(attempted);
        validator->validateInt(element, x);
        return x;
    }
    case BoolKind:
    {
        bool x = attempted != 0.0;
        validator->validateBool(element, x);
        return x ? 1.0 : 0.0;
    }
    default:
        return juce::Slider::snapValue(attempted, dragMode);
    }
}

// ----- mouse -------------------------------------------------------------------------------------------

void ParamSlider::resetToDefault()
{
    if (element == nullptr)
        return;
    // A gesture may already be open from the mouse wheel. It is then left open here, and whoever
    // started it ends it.
    const bool wasOpen = gesture.isActive();
    gesture.begin(getProxy(), *element, parameterId);
    const ParameterRegistry& registry = ParameterRegistry::instance();
    // Starts from the current position, so a kind without a default leaves the slider unchanged.
    double value = getValue();
    switch (kind)
    {
    case IntKind:
        value = registry.findInt(parameterId).defaultValue;
        break;
    case BoolKind:
        value = registry.findBool(parameterId).defaultValue ? 1.0 : 0.0;
        break;
    case FloatKind:
        if (isSynced())
            value = defaultSyncIndex;
        else
        {
            const auto& d = floatDescription();
            value = sliderValueOfReal(d, element, defaultOverride.value_or(d.defaultValue), range);
        }
        break;
    default:
        break;
    }
    // The slider writes the value as it takes it, inside the gesture, so a host records it.
    setValue(value, juce::sendNotificationAsync);
    if (!wasOpen)
        gesture.end(getProxy(), element, parameterId);
}

void ParamSlider::mouseMove(const juce::MouseEvent& e)
{
    Slider::mouseMove(e);
}

void ParamSlider::mouseDown(const juce::MouseEvent& e)
{
    // Set before the early returns, so mouseUp finds the same state after each kind of click.
    mouseHeld = true;
    const bool alt = e.mods.isAltDown();
    const bool right = e.mods.isRightButtonDown();
    // An alt-click only resets the value. The base class does not see the press, so no drag starts
    // from it.
    if (alt && !right)
    {
        resetToDefault();
        return;
    }
    if (right && panelOptions.anyPanel())
    {
        // Without a mode for this click no panel opens, but the click is used up all the same.
        if (const auto mode = panelOptions.modeFor(alt))
            openEditionPanelFor(panel, *this, *mode, panelOptions.panelShowsHostAutomation);
        return;
    }
    // Begun before the base call, since the press itself can already move the slider and write a
    // value.
    if (element != nullptr)
        gesture.begin(getProxy(), *element, parameterId);
    Slider::mouseDown(e);
}

void ParamSlider::mouseDrag(const juce::MouseEvent& e)
{
    // Presses with these modifiers can return from mouseDown before the base class starts a drag,
    // so their movement is not passed on.
    if (e.mods.isAltDown() || e.mods.isRightButtonDown())
        return;
    Slider::mouseDrag(e);
}

void ParamSlider::mouseUp(const juce::MouseEvent& e)
{
    // Closes the gesture begun in mouseDown. It runs for each release, also after an alt-click or
    // a click that opened the panel.
    gesture.end(getProxy(), element, parameterId);
    mouseHeld = false;
    if (!e.mods.isAltDown() && !e.mods.isRightButtonDown())
        Slider::mouseUp(e);
}

void ParamSlider::mouseDoubleClick(const juce::MouseEvent& e)
{
    Slider::mouseDoubleClick(e);
}

void ParamSlider::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The wheel has no release event, so the first step opens a gesture and later steps join it;
    // mouseExit closes it. A host thus sees a run of steps as one change.
    if (element != nullptr && !mouseHeld && !gesture.isActive())
        gesture.begin(getProxy(), *element, parameterId);
    Slider::mouseWheelMove(e, wheel);
}

void ParamSlider::mouseExit(const juce::MouseEvent& e)
{
    // Ends only a gesture left open by the wheel. During a drag mouseHeld is true, so leaving the
    // slider does not cut the drag's gesture short; mouseUp ends that one.
    if (element != nullptr && !mouseHeld && gesture.isActive())
        gesture.end(getProxy(), element, parameterId);
    Slider::mouseExit(e);
}

} // namespace zeq
