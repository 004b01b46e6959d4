/*
 * Shows one parameter of any of the four kinds as text and writes typed text back to the element.
 * Engine changes come in through the change callbacks, pass through the formatter or else the
 * description, and are set without notification. An edit takes the opposite way: it is parsed by
 * the description and written, or the current value is shown again. For a float with a syncable
 * unit the label also follows the element's sync-to-host switch and converts the last shown value
 * when it toggles.
 */
#include "ui/widgets/ParamLabel.h"

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/ProcessingElement.h"
#include "ui/widgets/SyncConversion.h"

namespace zeq
{

namespace
{

// Text read as a value the description accepts: a range-checked one rejects values outside it.
template <typename T>
bool readInRange(const ParameterDescription<T>& d, const Element* element, const String& text, T& x)
{
    // The parse comes first, since x holds a usable value only if it succeeds. Both bounds are
    // allowed: with a checked range of 0 to 10, "10" passes and "12" fails, while without the flag
    // "12" passes too.
    return d.textToValue(element, text, x) && !(d.hasFlag(RangeChecked) && (x < d.minimum || x > d.maximum));
}

} // namespace

ParamLabel::ParamLabel(EngineProxy& proxy)
    : juce::Label("ParamLabel", juce::String()), SimpleElementParameterView(proxy)
{
}

ParamLabel::ParamLabel(EngineProxy& proxy, const Path& path, unsigned id) : ParamLabel(proxy)
{
    setParameter(path, id);
}

ParamLabel::~ParamLabel()
{
    // Done here, while the change callbacks and the members they use still exist.
    unwatchAllParameters();
}

void ParamLabel::setFormatter(std::unique_ptr<ParamValueFormatter> f)
{
    formatter = std::move(f);
    if (element != nullptr)
        refresh();
}

void ParamLabel::setPlaceholderText(const String& text)
{
    placeholder = text;
    if (element == nullptr)
        show(placeholder);
}

void ParamLabel::setDisabledWhenUnbound(bool disabled)
{
    disabledWhenUnbound = disabled;
    if (element == nullptr && disabled)
        setEnabled(false);
}

void ParamLabel::setParameter(const Path& newPath, unsigned id)
{
    // Following ends before the base class moves to the new path, so the old element's switch no
    // longer counts.
    sync.stop(*this);
    SimpleElementParameterView::setParameter(newPath, id);
    const ParameterRegistry& registry = ParameterRegistry::instance();
    // The kind is tested first, because only a float parameter has a float description to take the
    // unit from.
    const bool syncable =
        registry.getKind(parameterId) == FloatKind && isSyncableUnit(registry.findFloat(parameterId).unit);
    if (sync.follow(*this, newPath, syncable) && element != nullptr)
    {
        // With an element already bound, the switch is dispatched before the refresh, so the text
        // is made after the sync state has had its turn.
        dispatchParameterChange(newPath, element, ProcessingElement::syncToHostId());
        refresh();
    }
}

// ----- engine to label ---------------------------------------------------------------------------------

void ParamLabel::show(const String& text)
{
    setText(text.toJuce(), juce::dontSendNotification);
}

void ParamLabel::onElementBound(const ElementBinding& binding)
{
    SimpleElementParameterView::onElementBound(binding);
    if (element != nullptr)
    {
        // The enabled state is touched only when this option is on; otherwise it stays as the
        // owner set it.
        if (disabledWhenUnbound)
            setEnabled(true);
        refresh();
        return;
    }
    if (disabledWhenUnbound)
        setEnabled(false);
    show(placeholder);
}

void ParamLabel::showFloat(float value)
{
    if (element != nullptr && sync.isFollowing() && sync.isKnown())
        sync.readFrom(*element);
    // Kept as the starting point for the conversion in onBoolChanged when the sync switch toggles.
    lastFloatValue = value;
    const auto& d = ParameterRegistry::instance().findFloat(parameterId);
    show(formatter != nullptr ? formatter->formatFloat(element, value) : d.valueToText(element, value));
}

void ParamLabel::onFloatChanged(const ParameterChange<float>& change)
{
    if (change.id == parameterId)
        showFloat(change.value);
}

void ParamLabel::onIntChanged(const ParameterChange<int>& change)
{
    if (change.id != parameterId)
        return;
    show(formatter != nullptr
             ? formatter->formatInt(element, change.value)
             : ParameterRegistry::instance().findInt(parameterId).valueToText(element, change.value));
}

void ParamLabel::onBoolChanged(const ParameterChange<bool>& change)
{
    // A bool change can be the shown parameter itself or the sync switch of a followed element.
    // The first known state just needs a refresh. A toggle converts the last value and shows it
    // without writing; showFloat stores the result, so the next toggle starts from there.
    if (change.id != parameterId && sync.isFollowing() && isSyncToHostId(change.id))
    {
        const auto turned = sync.update(change.value);
        if (turned == SyncToHostFollower::Change::first)
            refresh();
        else if (turned == SyncToHostFollower::Change::toggled)
            showFloat(convertForSyncChange(ParameterRegistry::instance().findFloat(parameterId),
                                           lastFloatValue, engineTempo(getProxy()), change.value));
        return;
    }
    if (change.id != parameterId)
        return;
    show(formatter != nullptr
             ? formatter->formatBool(element, change.value)
             : ParameterRegistry::instance().findBool(parameterId).valueToText(element, change.value));
}

void ParamLabel::onStringChanged(const ParameterChange<String>& change)
{
    if (change.id != parameterId)
        return;
    show(formatter != nullptr
             ? formatter->formatString(element, change.value)
             : ParameterRegistry::instance().findString(parameterId).valueToText(element, change.value));
}

// ----- label to engine ---------------------------------------------------------------------------------

void ParamLabel::textWasEdited()
{
    juce::Label::textWasEdited();
    // Without an element there is no description to read against and nothing to write, so the text
    // stays as typed.
    if (element == nullptr)
        return;
    const String text = String::fromJuce(getText());
    const ParameterRegistry& registry = ParameterRegistry::instance();
    switch (kind)
    {
    case FloatKind:
    {
        float x = 0.0f;
        // A successful write returns at once and leaves the typed text in place; a failed one
        // breaks out to the refresh at the end.
        if (readInRange(registry.findFloat(parameterId), element, text, x))
        {
            element->changeFloatParameter(parameterId, x, true);
            return;
        }
        break;
    }
    case IntKind:
    {
        int x = 0;
        if (readInRange(registry.findInt(parameterId), element, text, x))
        {
            element->changeIntParameter(parameterId, x, true);
            return;
        }
        break;
    }
    case BoolKind:
    {
        bool x = false;
        // Bool and String values have no range to check, so a successful parse is enough.
        if (registry.findBool(parameterId).textToValue(element, text, x))
        {
            element->changeBoolParameter(parameterId, x, true);
            return;
        }
        break;
    }
    case StringKind:
    {
        String x;
        if (registry.findString(parameterId).textToValue(element, text, x))
        {
            element->changeStringParameter(parameterId, x, true);
            return;
        }
        break;
    }
    default:
        break;
    }
    // Not written: the text goes back to the current value.
    refresh();
}

} // namespace zeq
