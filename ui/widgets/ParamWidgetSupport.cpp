/*
 * Holds the logic the parameter widgets share: looking up descriptions by id, choosing the write
 * mode, pairing host gestures, following an element's sync switch and opening the edition panel.
 * The gesture and follower classes keep small state flags, so repeated begin, end or stop calls do
 * no harm. The description lookup underlies both the write mode and the panel's test for modulable
 * parameters.
 */
#include "ui/widgets/ParamWidgetSupport.h"

#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/Engine.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/proxy/ElementView.h"
#include "engine/proxy/EngineProxy.h"
#include "ui/widgets/SyncConversion.h"
#include "ui/widgets/WidgetFactories.h"

namespace zeq
{

namespace
{
// Every widget uses this file, so any program holding a widget also lets the look-and-feel
// hand widgets out.
[[maybe_unused]] const bool factoriesInstalled = (installParamWidgetFactories(), true);
} // namespace

// The pointer refers to the registry's own entry, so callers must not delete it.
const ParameterDescriptionBase* parameterDescription(unsigned id)
{
    const ParameterRegistry& registry = ParameterRegistry::instance();
    switch (registry.getKind(id))
    {
    case FloatKind:
        return &registry.findFloat(id);
    case IntKind:
        return &registry.findInt(id);
    case BoolKind:
        return &registry.findBool(id);
    case StringKind:
        return &registry.findString(id);
    default:
        return nullptr;
    }
}

bool widgetChangesDeferred(unsigned id)
{
    const ParameterDescriptionBase* d = parameterDescription(id);
    // An id without a description counts as deferred.
    return d == nullptr || !d->hasFlag(Immediate);
}

void showBinding(juce::Component& widget, bool bound, bool visibleWhenUnbound)
{
    // A widget that may stay visible while unbound keeps whatever visibility it has; only its
    // enabled state follows the binding.
    if (!visibleWhenUnbound)
        widget.setVisible(bound);
    widget.setEnabled(bound);
}

bool elementHasParameter(const Element& element, unsigned id, uint32_t kind)
{
    switch (kind)
    {
    case FloatKind:
        return element.getFloatParameterInfo(id) != nullptr;
    case IntKind:
        return element.getIntParameterInfo(id) != nullptr;
    case BoolKind:
        return element.getBoolParameterInfo(id) != nullptr;
    case StringKind:
        return element.getStringParameterInfo(id) != nullptr;
    default:
        return false;
    }
}

float engineTempo(EngineProxy& proxy)
{
    // The engine is looked up as the root element. The cast gives null when there is no root or it
    // is of another type, and the default tempo is used.
    if (const auto* engine = dynamic_cast<const Engine*>(proxy.getElementProxy(String("/"), false)))
        return static_cast<float>(engine->getTempo());
    return defaultWidgetTempo;
}

void ParameterGesture::begin(EngineProxy& proxy, Element& element, unsigned id)
{
    if (active)
        return;
    // Marked before emitting, so a listener that calls begin again finds the gesture open and no
    // second begin goes out.
    active = true;
    proxy.gestureBegan.emit(element, id);
}

void ParameterGesture::end(EngineProxy& proxy, Element* element, unsigned id)
{
    if (!active)
        return;
    // Cleared even when the element is gone. No end can be emitted then, but the next begin still
    // works.
    active = false;
    if (element != nullptr)
        proxy.gestureEnded.emit(*element, id);
}

bool isSyncToHostId(unsigned id) noexcept
{
    // Zero never matches, even if syncToHostParameterId() itself returns zero.
    return id != 0 && id == syncToHostParameterId();
}

bool SyncToHostFollower::follow(ElementParameterView& view, const Path& path, bool syncable)
{
    // Must run before watchedPath is replaced, since stop unwatches the old path.
    stop(view);
    if (!syncable)
        return false;
    watchedPath = path;
    following = true;
    view.watchParameter(path, ProcessingElement::syncToHostId());
    return true;
}

void SyncToHostFollower::stop(ElementParameterView& view)
{
    if (following)
        view.unwatchParameter(watchedPath, ProcessingElement::syncToHostId());
    following = false;
    // Forgetting the state makes the next update report first, even if the switch has the same
    // value as before.
    known = false;
    synced = false;
    watchedPath = Path();
}

bool SyncToHostFollower::readFrom(const Element& element)
{
    // Leaves known untouched: only update marks the state as seen.
    const bool on = element.getBoolParameter(ProcessingElement::syncToHostId());
    if (on == synced)
        return false;
    synced = on;
    return true;
}

SyncToHostFollower::Change SyncToHostFollower::update(bool on)
{
    // After a stop, update(false) returns first although synced is already false. A following
    // update(true) returns toggled, and repeating it returns none.
    if (!known)
    {
        known = true;
        synced = on;
        return Change::first;
    }
    if (on == synced)
        return Change::none;
    synced = on;
    return Change::toggled;
}

} // namespace zeq

#include "ui/widgets/EditionPanel.h"

namespace zeq
{

bool openEditionPanelFor(EditionPanelSlot& slot, SimpleElementParameterView& view, EditionPanelMode mode,
                         bool showsHostAutomation)
{
    // Tested before the lookup, so a request is built only for a bound view with a path and no
    // open panel.
    if (view.getElement() == nullptr || slot.isOpen() || view.getPath().isEmpty())
        return false;
    const ParameterDescriptionBase* description = parameterDescription(view.getParameterId());
    if (description == nullptr || !description->hasFlag(Modulable))
        return false;
    EditionPanelRequest request;
    request.proxy = &view.getProxy();
    request.path = view.getPath();
    request.parameterId = view.getParameterId();
    request.mode = mode;
    request.showsHostAutomation = showsHostAutomation;
    return slot.open(request);
}

} // namespace zeq
