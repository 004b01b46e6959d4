/*
 * Connects view objects to an EngineProxy, whose reports of bindings and parameter changes arrive
 * in static thunks that cast back to the view and call its virtual handlers. Watches are recorded,
 * so that the destructors can undo what is still registered. The simple views follow one path at a
 * time: they store the bound element, and moving or clearing the path unregisters the old watch
 * and tells subclasses when the element is lost. Values are read from the element when a change is
 * dispatched; the notification carries only the id.
 */
#include "engine/proxy/ElementView.h"

#include "engine/parameters/ParameterRegistry.h"

#include <algorithm>

namespace zeq
{

// ----- ElementView -------------------------------------------------------------------------------------

ElementView::ElementView(EngineProxy& p) : proxy(&p) {}

ElementView::~ElementView()
{
    unwatchAll();
}

void ElementView::onElementBound(const ElementBinding&) {}

// The receiver must have been stored as an ElementView pointer, since a cast from void* cannot
// adjust the address.
void ElementView::boundThunk(void* receiver, const String& path, Element* element)
{
    ElementBinding binding;
    binding.path = Path(path);
    binding.element = element;
    static_cast<ElementView*>(receiver)->onElementBound(binding);
}

void ElementView::watch(const Path& path)
{
    proxy->bindElementView(path, boundCallback());
    watchedPaths.push_back(path);
}

void ElementView::unwatch(const Path& path)
{
    proxy->unbindElementView(path, boundCallback());
    watchedPaths.erase(std::remove(watchedPaths.begin(), watchedPaths.end(), path), watchedPaths.end());
}

void ElementView::unwatchAll()
{
    // Emptying the list before the calls means that a second call, such as the one from a base
    // destructor, finds nothing to unbind twice.
    std::vector<Path> paths;
    paths.swap(watchedPaths);
    for (const Path& p : paths)
        proxy->unbindElementView(p, boundCallback());
}

// ----- ElementParameterView ----------------------------------------------------------------------------

ElementParameterView::ElementParameterView(EngineProxy& p) : ElementView(p) {}

ElementParameterView::~ElementParameterView()
{
    unwatchAllParameters();
}

void ElementParameterView::onElementBound(const ElementBinding&) {}
void ElementParameterView::onFloatChanged(const ParameterChange<float>&) {}
void ElementParameterView::onIntChanged(const ParameterChange<int>&) {}
void ElementParameterView::onBoolChanged(const ParameterChange<bool>&) {}
void ElementParameterView::onStringChanged(const ParameterChange<String>&) {}

void ElementParameterView::changeThunk(void* receiver, const String& path, Element* element, unsigned id)
{
    static_cast<ElementParameterView*>(receiver)->dispatchParameterChange(path, element, id);
}

// The kind comes from the registry, not the element; ids without a value kind reach no handler.
// The value is read now, so after two quick changes a handler may see the later value twice.
void ElementParameterView::dispatchParameterChange(const String& path, Element* element, unsigned id)
{
    if (element == nullptr)
        return;
    switch (ParameterRegistry::instance().getKind(id))
    {
    case FloatKind:
        onFloatChanged(ParameterChange<float>{Path(path), id, element->getFloatParameter(id)});
        break;
    case IntKind:
        onIntChanged(ParameterChange<int>{Path(path), id, element->getIntParameter(id)});
        break;
    case BoolKind:
        onBoolChanged(ParameterChange<bool>{Path(path), id, element->getBoolParameter(id)});
        break;
    case StringKind:
        onStringChanged(ParameterChange<String>{Path(path), id, element->getStringParameter(id)});
        break;
    default:
        break;
    }
}

void ElementParameterView::watchParameter(const Path& path, unsigned index)
{
    getProxy().bindParameterView(path, index, boundCallback(), changeCallback());
    watchedParameters.emplace_back(path, index);
}

void ElementParameterView::unwatchParameter(const Path& path, unsigned index)
{
    getProxy().unbindParameterView(path, index, boundCallback(), changeCallback());
    // Removes one record per call, so a pair watched twice keeps its other record.
    auto it = std::find_if(watchedParameters.begin(), watchedParameters.end(),
                           [&](const std::pair<Path, unsigned>& w)
                           { return w.second == index && w.first == path; });
    if (it != watchedParameters.end())
        watchedParameters.erase(it);
}

void ElementParameterView::unwatchAllParameters()
{
    std::vector<std::pair<Path, unsigned>> pairs;
    pairs.swap(watchedParameters);
    for (const auto& [p, index] : pairs)
        getProxy().unbindParameterView(p, index, boundCallback(), changeCallback());
}

// ----- SimpleElementView -------------------------------------------------------------------------------

SimpleElementView::SimpleElementView(EngineProxy& p) : ElementView(p) {}

void SimpleElementView::onElementBound(const ElementBinding& binding)
{
    element = binding.element;
}

void SimpleElementView::setPath(const Path& newPath)
{
    bool hadElement = false;
    if (!path.isEmpty())
    {
        unwatch(path);
        hadElement = element != nullptr;
        // Cleared before watching again, so that afterwards a non-null element can only come from
        // the new binding.
        element = nullptr;
    }
    path = newPath;
    watch(path);
    // Subclasses hear of a lost element even if the new path finds none. Had nothing been bound
    // before, no extra call is made.
    if (hadElement && element == nullptr)
        onElementBound(ElementBinding{path, nullptr});
}

void SimpleElementView::clearPath()
{
    if (path.isEmpty())
        return;
    unwatch(path);
    // Called while path still names the place being left.
    onElementBound(ElementBinding{path, nullptr});
    path = Path();
}

// ----- SimpleElementParameterView ----------------------------------------------------------------------

SimpleElementParameterView::SimpleElementParameterView(EngineProxy& p) : ElementParameterView(p) {}

// parameterIndex keeps the id that was asked for, parameterId the one used for reading. A generic
// id is mapped anew whenever an element is bound, as elements may map it differently.
void SimpleElementParameterView::onElementBound(const ElementBinding& binding)
{
    element = binding.element;
    if (element == nullptr)
    {
        kind = UnknownKind;
        return;
    }
    const ParameterRegistry& registry = ParameterRegistry::instance();
    kind = registry.getKind(parameterIndex);
    if (kind == NameOnlyKind)
    {
        // A generic id: the element says which of its own parameters it stands for.
        parameterId = element->toParameterId(parameterIndex);
        kind = registry.getKind(parameterId);
    }
}

void SimpleElementParameterView::setParameter(const Path& newPath, unsigned index)
{
    bool hadElement = false;
    if (!path.isEmpty())
    {
        // Uses the old path and index, so it must come before they are replaced.
        unwatchParameter(path, parameterIndex);
        hadElement = element != nullptr;
        element = nullptr;
    }
    path = newPath;
    parameterIndex = index;
    // Stands unless onElementBound maps a generic id, so it must be set before the watch can
    // report a binding.
    parameterId = index;
    watchParameter(path, index);
    if (hadElement && element == nullptr)
        onElementBound(ElementBinding{path, nullptr});
}

void SimpleElementParameterView::clearParameter()
{
    if (path.isEmpty())
        return;
    unwatchParameter(path, parameterIndex);
    onElementBound(ElementBinding{path, nullptr});
    path = Path();
    parameterId = 0;
    parameterIndex = 0;
}

float SimpleElementParameterView::getFloat() const
{
    // Reads by the resolved id. Like the other typed getters, it answers with a default value
    // while nothing is bound.
    return element != nullptr ? element->getFloatParameter(parameterId) : 0.0f;
}

int SimpleElementParameterView::getInt() const
{
    return element != nullptr ? element->getIntParameter(parameterId) : 0;
}

bool SimpleElementParameterView::getBool() const
{
    return element != nullptr ? element->getBoolParameter(parameterId) : false;
}

String SimpleElementParameterView::getString() const
{
    return element != nullptr ? element->getStringParameter(parameterId) : String();
}

juce::var SimpleElementParameterView::getValue() const
{
    if (element == nullptr)
        return {};
    switch (kind)
    {
    case FloatKind:
        return juce::var(static_cast<double>(getFloat()));
    case IntKind:
        return juce::var(getInt());
    case BoolKind:
        return juce::var(getBool());
    case StringKind:
        // The text is decoded as UTF-8 here; the plain char pointer constructor of juce::String is
        // meant for ASCII only.
        return juce::var(juce::String::fromUTF8(getString().c_str()));
    default:
        return {};
    }
}

// Sends the current value through the same handlers as a change, and does nothing while unbound.
// It passes parameterId, because a generic parameterIndex would reach no handler.
void SimpleElementParameterView::refresh()
{
    dispatchParameterChange(path, element, parameterId);
}

} // namespace zeq
