/*
 * Connects a host parameter to an engine element's parameter, in both directions. The proxy
 * delivers an element through onElementBound, resolveParameter looks up the target's name on it
 * and publishes kind, description, id and element in atomics, and host calls read those atomics
 * inside a host-call scope. Changes in the element come back through its signal and are announced
 * to the host, except those the same thread is making through a setter here. While nothing is
 * bound, the value lives in cachedValue. Methods ending in On take the element as an argument, so
 * that host threads can pass the one they loaded themselves.
 */
#include "host/plugin/ExportedPluginParameter.h"

#include "host/plugin/ParameterValueMapping.h"
#include "host/plugin/Plugin.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementSignals.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/proxy/EngineProxy.h"

#include "utils/platform/ThreadId.h"

#include <cmath>
#include <cstdint>

namespace zeq
{

namespace
{
// These three casts are valid because kind tells which description type the pointer refers to. A
// null description stays null through the cast, so one test of the result covers both a wrong kind
// and a missing description.
const FloatParameterDescription* asFloat(const ParameterDescriptionBase* d, uint32_t kind)
{
    return kind == FloatKind ? static_cast<const FloatParameterDescription*>(d) : nullptr;
}
const IntParameterDescription* asInt(const ParameterDescriptionBase* d, uint32_t kind)
{
    return kind == IntKind ? static_cast<const IntParameterDescription*>(d) : nullptr;
}
const BoolParameterDescription* asBool(const ParameterDescriptionBase* d, uint32_t kind)
{
    return kind == BoolKind ? static_cast<const BoolParameterDescription*>(d) : nullptr;
}
} // namespace

// Marks the calling thread as setting the parameter until the write ends, however it ends. A
// flag for all threads would let one setter's end uncover another's own signal, which then went
// back to the host from inside its set call (the audio thread's, for a host's automation).
struct ExportedPluginParameter::SettingScope
{
    explicit SettingScope(SettingThreads& threads) noexcept
    {
        const std::uint64_t self = currentThreadId();
        for (auto& t : threads)
        {
            // Reset for each slot, because a failed exchange overwrites it with the id found
            // there, and the next attempt would then compare against that id instead of 0.
            std::uint64_t none = 0;
            if (t.compare_exchange_strong(none, self))
            {
                slot = &t;
                return;
            }
        }
        // More setters at once than slots: this one's own signal may be announced too, once.
    }
    ~SettingScope()
    {
        // A scope that found no free slot has nothing to release; clearing one anyway would end
        // another thread's mark.
        if (slot != nullptr)
            slot->store(0);
    }
    std::atomic<std::uint64_t>* slot = nullptr;
};

// Tells onElementParameterChanged whether the signal it received comes from a setter further up
// this thread's own call stack. Setters running on other threads do not count, so their marks do
// not hide a change made here.
bool ExportedPluginParameter::settingOnThisThread() const noexcept
{
    const std::uint64_t self = currentThreadId();
    for (const auto& t : settingThreads)
        if (t.load() == self)
            return true;
    return false;
}

ExportedPluginParameter::ExportedPluginParameter(EngineProxy& proxy, const String& elementPath, unsigned id,
                                                 const String& name, int32_t index, int versionHint)
    : SimpleElementView(proxy), juce::AudioProcessorParameter(versionHint), displayName(name),
      defaultName(name), exportIndex(index)
{
    proxy.gestureBegan.connect(this, &ExportedPluginParameter::onGestureBegin);
    proxy.gestureEnded.connect(this, &ExportedPluginParameter::onGestureEnd);
    auto& registry = ParameterRegistry::instance();
    if (id != 0 && registry.contains(id))
    {
        // The target keeps the registered name, not the id, so that resolveParameter can look the
        // parameter up again on a later element. It is set before the path because resolving needs
        // it. With id 0 or an unregistered id, the parameter stays a free slot.
        target = ParameterTarget{elementPath, registry.getName(id)};
        setPath(Path(elementPath));
    }
}

ExportedPluginParameter::ExportedPluginParameter(EngineProxy& proxy, const String& name, int32_t index,
                                                 int versionHint)
    : SimpleElementView(proxy), juce::AudioProcessorParameter(versionHint), displayName(name),
      defaultName(name), exportIndex(index)
{
    proxy.gestureBegan.connect(this, &ExportedPluginParameter::onGestureBegin);
    proxy.gestureEnded.connect(this, &ExportedPluginParameter::onGestureEnd);
}

ExportedPluginParameter::~ExportedPluginParameter()
{
    // Done while the members still exist: a pending resolve, a new binding or a signal arriving
    // later would run on an object already being destroyed.
    cancelPendingUpdate();
    clearPath();
    disconnectAll();
}

// ----- host side -------------------------------------------------------------------------------

float ExportedPluginParameter::currentNormalised(Element* e, uint32_t k, unsigned id) const
{
    // Returns 0 when kind and description do not name a usable type. Only the float mapping takes
    // the element as well; ints and bools are mapped without it.
    const auto* d = description.load(std::memory_order_acquire);
    if (auto* f = asFloat(d, k))
        return floatToNormalised(*f, e, e->getFloatParameter(id));
    if (auto* i = asInt(d, k))
        return intToNormalised(*i, e->getIntParameter(id));
    if (asBool(d, k) != nullptr)
        return boolToNormalised(e->getBoolParameter(id));
    return 0.0f;
}

float ExportedPluginParameter::getValue() const
{
    // The scope is entered before the element is loaded. The other way round, the engine could be
    // released between the load and the entry, leaving a dangling pointer.
    HostCallGuard::Scope scope(hostCalls.get());
    Element* e = boundElement.load(std::memory_order_acquire);
    if (!bound.load(std::memory_order_acquire) || e == nullptr)
        return cachedValue.load();
    // Never waits: while another thread holds the element's values, the value last read stands.
    ScopedTryLock values(e->getValuesLock());
    if (!values.isEntered())
        return lastValue.load();
    const float v = currentNormalised(e, kind.load(), parameterId.load());
    // Kept for a later call that finds the values locked by another thread.
    lastValue.store(v);
    return v;
}

void ExportedPluginParameter::setValue(float x)
{
    SettingScope scope(settingThreads);
    HostCallGuard::Scope hostCall(hostCalls.get());
    Element* e = boundElement.load(std::memory_order_acquire);
    if (!bound.load(std::memory_order_acquire) || e == nullptr)
    {
        // A free slot holds the host's own normalised value, so getValue hands it back as it was
        // set, apart from the clamp.
        cachedValue.store(clampNormalised(x));
        return;
    }
    const uint32_t k = kind.load();
    const unsigned id = parameterId.load();
    const auto* d = description.load(std::memory_order_acquire);
    // The current value is compared only when it can be read without waiting; otherwise the
    // change is queued whatever it is. The values are let go before the change: its signal
    // reaches the host's listener lock, which the message thread holds while it waits for them.
    auto unchanged = [e](auto same) {
        ScopedTryLock values(e->getValuesLock());
        return values.isEntered() && same();
    };
    // The comparison is made after mapping to the parameter's own units, so two host positions
    // that land on the same int or bool count as unchanged and queue nothing.
    if (auto* f = asFloat(d, k))
    {
        const float v = normalisedToFloat(*f, e, x);
        if (!unchanged([&] { return v == e->getFloatParameter(id); }))
            e->changeFloatParameter(id, v, true);
    }
    else if (auto* i = asInt(d, k))
    {
        const int v = normalisedToInt(*i, x);
        if (!unchanged([&] { return v == e->getIntParameter(id); }))
            e->changeIntParameter(id, v, true);
    }
    else if (asBool(d, k) != nullptr)
    {
        const bool b = normalisedToBool(x);
        if (!unchanged([&] { return b == e->getBoolParameter(id); }))
            e->changeBoolParameter(id, b, true);
    }
}

float ExportedPluginParameter::getDefaultValue() const
{
    return defaultValue.load();
}

juce::String ExportedPluginParameter::getName(int) const
{
    return juce::String::fromUTF8(getDisplayName().c_str());
}

int ExportedPluginParameter::getNumSteps() const
{
    const uint32_t k = kind.load();
    const auto* d = description.load(std::memory_order_acquire);
    if (auto* i = asInt(d, k))
        return i->maximum - i->minimum + 1;
    if (asBool(d, k) != nullptr)
        return 2;
    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

bool ExportedPluginParameter::isDiscrete() const
{
    const uint32_t k = kind.load();
    return bound.load() && (k == IntKind || k == BoolKind);
}

bool ExportedPluginParameter::isBoolean() const
{
    return bound.load() && kind.load() == BoolKind;
}

juce::String ExportedPluginParameter::getText(float x, int) const
{
    HostCallGuard::Scope scope(hostCalls.get());
    const Element* e = boundElement.load(std::memory_order_acquire);
    if (!bound.load())
        return {};
    // Uses the element loaded inside the scope, not the view's element member, which belongs to
    // the message thread and may change during this call.
    return juce::String::fromUTF8(realValueToTextOn(e, normalisedToRealOn(e, x)).c_str());
}

float ExportedPluginParameter::getValueForText(const juce::String& text) const
{
    HostCallGuard::Scope scope(hostCalls.get());
    const Element* e = boundElement.load(std::memory_order_acquire);
    if (!bound.load())
        return 0.0f;
    // Goes through the parameter's own units: the description reads the text into a real value,
    // which is then normalised. For a bool, text read as true becomes 1.0 and stays 1.0.
    return realToNormalisedOn(e, realValueFromTextOn(e, String(text.toStdString())));
}

// ----- binding ---------------------------------------------------------------------------------

String ExportedPluginParameter::getDisplayName() const
{
    // An unbound parameter shows its default name even if another was given. A bound one without a
    // name of its own falls back to the registered name.
    if (!bound.load())
        return defaultName;
    if (!displayName.isEmpty())
        return displayName;
    return ParameterRegistry::instance().getName(parameterId.load());
}

void ExportedPluginParameter::setDisplayName(const String& name)
{
    if (name == displayName)
        return;
    displayName = name;
    refreshHost();
}

void ExportedPluginParameter::bindToTarget(const ParameterTarget& newTarget, const String& name)
{
    displayName = name;
    // The old binding is withdrawn before the target changes, so host calls in between see a free
    // slot and do not combine the old description with the new target.
    kind.store(UnknownKind);
    description.store(nullptr);
    bound.store(false);
    target = newTarget;
    setPath(Path(target.path));
}

void ExportedPluginParameter::unbind(bool notifyHost)
{
    // Saved before the target is cleared below, so getPreviousTarget can still tell what the slot
    // followed.
    previousTarget = target;
    clearPath();
    description.store(nullptr);
    bound.store(false);
    target = ParameterTarget{};
    kind.store(UnknownKind);
    parameterId.store(0);
    displayName = defaultName;
    if (notifyHost)
        refreshHost();
}

void ExportedPluginParameter::setTarget(const ParameterTarget& newTarget)
{
    // Unlike bindToTarget, this keeps the display name and does not withdraw the present binding
    // itself; that happens when onElementBound runs.
    target = newTarget;
    setPath(Path(target.path));
}

void ExportedPluginParameter::forgetElementsUnder(const Element& root)
{
    Element* e = boundElement.load(std::memory_order_acquire);
    // Elements of another tree are left alone, so a parameter that has already moved to a new
    // engine keeps its binding.
    if (e == nullptr || e->getRoot() != &root)
        return;
    // From here on, new host calls fall back to cachedValue. Calls already past this check are
    // covered by their host-call scope.
    bound.store(false, std::memory_order_release);
    boundElement.store(nullptr, std::memory_order_release);
}

void ExportedPluginParameter::disconnectElement()
{
    // connectedElement is held apart from boundElement because forgetElementsUnder may already
    // have cleared the latter, and the signal connection must still be found.
    if (connectedElement != nullptr)
    {
        if (auto* s = connectedElement->findSignals())
            s->parameterChanged.disconnect(this, &ExportedPluginParameter::onElementParameterChanged);
        connectedElement = nullptr;
    }
}

void ExportedPluginParameter::onElementBound(const ElementBinding& binding)
{
    // The old element is let go before the base class takes over the new one, so neither its
    // signals nor host calls reach it through this parameter any more. If no element came, nothing
    // is resolved and the parameter acts as a free slot until the next binding.
    disconnectElement();
    bound.store(false);
    boundElement.store(nullptr);
    SimpleElementView::onElementBound(binding);
    if (element != nullptr)
        resolveParameter(true);
}

void ExportedPluginParameter::handleAsyncUpdate()
{
    // The second and last attempt: passing false means that a name still not found leaves the
    // parameter unbound instead of queueing updates for ever. The element may have gone in the
    // meantime, which resolveParameter checks.
    resolveParameter(false);
}

// Looks the target's name up on the element and, if that succeeds, publishes the result for host
// threads. A name not found is tried once more from the message loop when retryLater is set, and
// until then neither listeners nor the host hear of it. A registered parameter for which the
// element has no info is not retried and stays unbound.
void ExportedPluginParameter::resolveParameter(bool retryLater)
{
    if (element != nullptr)
    {
        auto& registry = ParameterRegistry::instance();
        const unsigned id = element->getParameterIdByName(target.name.c_str());
        if (id == 0 || !registry.contains(id))
        {
            if (retryLater)
            {
                triggerAsyncUpdate();
                return;
            }
        }
        else
        {
            const uint32_t k = registry.getKind(id);
            kind.store(k);
            bool ok = false;
            if (k == FloatKind && element->getFloatParameterInfo(id) != nullptr)
            {
                const auto& d = registry.findFloat(id);
                description.store(&d);
                // A default set through setDefaultRealValue wins over the description's. It is
                // normalised anew on each resolve, as the mapping may depend on the element.
                defaultValue.store(
                    floatToNormalised(d, element, ownDefault.load() ? ownDefaultValue.load() : d.defaultValue));
                ok = true;
            }
            else if (k == IntKind && element->getIntParameterInfo(id) != nullptr)
            {
                const auto& d = registry.findInt(id);
                description.store(&d);
                // The own default is truncated to an int, so 3.7 counts as 3.
                defaultValue.store(
                    intToNormalised(d, ownDefault.load() ? int(ownDefaultValue.load()) : d.defaultValue));
                ok = true;
            }
            else if (k == BoolKind && element->getBoolParameterInfo(id) != nullptr)
            {
                const auto& d = registry.findBool(id);
                description.store(&d);
                defaultValue.store((ownDefault.load() ? ownDefaultValue.load() > 0.5f : d.defaultValue) ? 1.0f : 0.0f);
                ok = true;
            }
            if (ok)
            {
                parameterId.store(id);
                boundElement.store(element);
                connectedElement = element;
                element->getSignals().parameterChanged.connect(
                    this, &ExportedPluginParameter::onElementParameterChanged);
                // Stored last, with release order: a host thread that sees bound as true also sees
                // the kind, description, id and element stored before it.
                bound.store(true, std::memory_order_release);
            }
        }
    }
    // Reached whether or not the target was found, so listeners must check isBound themselves.
    bindingChanged.emit();
    refreshHost();
    // A new element (a restored state) brings its own value; the host's copy must follow.
    if (bound.load() && getParameterIndex() >= 0)
        sendValueChangedMessageToListeners(valueToAnnounce());
}

float ExportedPluginParameter::valueToAnnounce()
{
    // Read as it is now, waiting for the element's values if another thread holds them (this is
    // never the audio thread): the value last read would tell the host a stale one.
    Element* e = boundElement.load(std::memory_order_acquire);
    if (!bound.load(std::memory_order_acquire) || e == nullptr)
        return cachedValue.load();
    const float v = currentNormalised(e, kind.load(), parameterId.load());
    // Also updates the fallback, so a getValue that cannot get the lock straight afterwards
    // returns what was just announced.
    lastValue.store(v);
    return v;
}

void ExportedPluginParameter::refreshHost()
{
    // Only once the processor owns the parameter.
    if (getParameterIndex() < 0)
        return;
    if (juce::AudioProcessor* processor = getProxy().getPlugin())
        processor->updateHostDisplay(juce::AudioProcessor::ChangeDetails{}.withParameterInfoChanged(true));
}

void ExportedPluginParameter::onElementParameterChanged(const Element& e, unsigned id)
{
    // The signal covers the element's other parameters too, so the id must match. A change made by
    // setValue or setRealValue on this thread is dropped here, as announcing it would send the
    // host's own value back to it.
    if (settingOnThisThread() || !bound.load() || &e != boundElement.load() || id != parameterId.load())
        return;
    // The host is told; the value is not set again from its normalised form, which would round
    // (or snap a synced value to a note) what the element holds.
    sendValueChangedMessageToListeners(valueToAnnounce());
}

void ExportedPluginParameter::onGestureBegin(const Element& e, unsigned id)
{
    // The proxy signals gestures for any element, so they are filtered down to this parameter. The
    // host gets the begin and end as a bracket around the value changes of one user action.
    if (bound.load() && &e == boundElement.load() && id == parameterId.load())
        beginChangeGesture();
}

void ExportedPluginParameter::onGestureEnd(Element& e, unsigned id)
{
    if (bound.load() && &e == boundElement.load() && id == parameterId.load())
        endChangeGesture();
}

// ----- real values -----------------------------------------------------------------------------

float ExportedPluginParameter::normalisedToReal(float x) const
{
    return normalisedToRealOn(element, x);
}

float ExportedPluginParameter::normalisedToRealOn(const Element* e, float x) const
{
    // A free slot has no units of its own, so the value passes through unchanged, here and in
    // realToNormalisedOn.
    if (!bound.load())
        return x;
    const uint32_t k = kind.load();
    const auto* d = description.load();
    if (auto* f = asFloat(d, k))
        return normalisedToFloat(*f, e, x);
    if (auto* i = asInt(d, k))
        return float(normalisedToInt(*i, x));
    if (asBool(d, k) != nullptr)
        return normalisedToBool(x) ? 1.0f : 0.0f;
    return 0.0f;
}

float ExportedPluginParameter::realToNormalised(float v) const
{
    return realToNormalisedOn(element, v);
}

float ExportedPluginParameter::realToNormalisedOn(const Element* e, float v) const
{
    if (!bound.load())
        return v;
    const uint32_t k = kind.load();
    const auto* d = description.load();
    if (auto* f = asFloat(d, k))
        return floatToNormalised(*f, e, v);
    // The fraction is cut off before mapping: 2.9 is treated as 2.
    if (auto* i = asInt(d, k))
        return intToNormalised(*i, int(v));
    if (asBool(d, k) != nullptr)
        return v > 0.5f ? 1.0f : 0.0f;
    return 0.0f;
}

// The value is stored even while unbound, and resolveParameter applies it at the next binding. If
// already bound, the normalised default is refreshed right away.
void ExportedPluginParameter::setDefaultRealValue(float v)
{
    ownDefaultValue.store(v);
    ownDefault.store(true);
    if (bound.load())
        defaultValue.store(realToNormalised(v));
}

float ExportedPluginParameter::getRealValue() const
{
    Element* e = boundElement.load();
    if (!bound.load() || e == nullptr)
        return cachedValue.load();
    const unsigned id = parameterId.load();
    switch (kind.load())
    {
    case FloatKind:
        return e->getFloatParameter(id);
    case IntKind:
        return float(e->getIntParameter(id));
    case BoolKind:
        return e->getBoolParameter(id) ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

void ExportedPluginParameter::setRealValue(float v)
{
    SettingScope scope(settingThreads);
    Element* e = boundElement.load();
    if (!bound.load() || e == nullptr)
    {
        cachedValue.store(v);
        return;
    }
    const unsigned id = parameterId.load();
    const uint32_t k = kind.load();
    const auto* d = description.load();
    if (auto* f = asFloat(d, k))
    {
        // NaN passes through the clamp, since its comparisons are false, and is then stopped by
        // the isnan test. A value equal to the current one causes no change.
        const float r = f->hasRange() ? std::clamp(v, f->minimum, f->maximum) : v;
        if (!std::isnan(r) && !(r == e->getFloatParameter(id)))
            e->changeFloatParameter(id, r, true);
    }
    else if (auto* i = asInt(d, k))
    {
        if (!std::isfinite(v))
            return;
        // Limited to what an int can hold before the conversion, which is undefined for larger
        // floats. With a range of 0 to 5, 7.9 becomes 7 and then 5.
        int r = int(std::trunc(std::clamp(v, -2.0e9f, 2.0e9f)));
        if (i->hasRange())
            r = std::clamp(r, i->minimum, i->maximum);
        if (r != e->getIntParameter(id))
            e->changeIntParameter(id, r, true);
    }
    else if (asBool(d, k) != nullptr)
    {
        const bool b = v > 0.5f;
        if (b != e->getBoolParameter(id))
            e->changeBoolParameter(id, b, true);
    }
}

float ExportedPluginParameter::realValueFromText(const String& text) const
{
    return realValueFromTextOn(element, text);
}

float ExportedPluginParameter::realValueFromTextOn(const Element* e, const String& text) const
{
    if (!bound.load())
        return 0.0f;
    const uint32_t k = kind.load();
    const auto* d = description.load();
    if (auto* f = asFloat(d, k))
    {
        // Starts at zero, which is the result if textToValue writes nothing; the same holds for
        // the int and bool cases below.
        float out = 0.0f;
        f->textToValue(e, text, out);
        return out;
    }
    if (auto* i = asInt(d, k))
    {
        int out = 0;
        i->textToValue(e, text, out);
        return float(out);
    }
    if (auto* b = asBool(d, k))
    {
        bool out = false;
        b->textToValue(e, text, out);
        return out ? 1.0f : 0.0f;
    }
    return 0.0f;
}

String ExportedPluginParameter::realValueToText(float v) const
{
    return realValueToTextOn(element, v);
}

String ExportedPluginParameter::realValueToTextOn(const Element* e, float v) const
{
    if (!bound.load())
        return String();
    const uint32_t k = kind.load();
    const auto* d = description.load();
    if (auto* f = asFloat(d, k))
        return (v >= f->minimum && v <= f->maximum) ? f->valueToText(e, v) : String();
    if (auto* i = asInt(d, k))
    {
        if (!std::isfinite(v))
            return String();
        // Compared as doubles, which hold any int exactly where a float may round, and before the
        // conversion to int. With a range of 0 to 10, 10.9 is shown as 10, while 11 gives an empty
        // text.
        const double t = std::trunc(double(v));
        if (t < double(i->minimum) || t > double(i->maximum))
            return String();
        return i->valueToText(e, int(t));
    }
    if (auto* b = asBool(d, k))
        return b->valueToText(e, v > 0.5f);
    return String();
}

String ExportedPluginParameter::currentValueText() const
{
    // With no description to format it, a free slot shows its cached number.
    if (!bound.load() || element == nullptr)
        return String("%1").argFloat(cachedValue.load(), 2);
    const unsigned id = parameterId.load();
    const uint32_t k = kind.load();
    const auto* d = description.load();
    // The element's value goes to the description in its own type, not through float as in
    // realValueToTextOn, so large ints are not rounded on the way.
    if (auto* f = asFloat(d, k))
        return f->valueToText(element, element->getFloatParameter(id));
    if (auto* i = asInt(d, k))
        return i->valueToText(element, element->getIntParameter(id));
    if (auto* b = asBool(d, k))
        return b->valueToText(element, element->getBoolParameter(id));
    return String();
}

} // namespace zeq
