/*
 * Lets importers fill elements by parameter name without knowing their ids. A setter resolves the
 * name to an id, where 0 means unknown, and checks that the element has a parameter of the
 * matching type under it before writing; false means nothing was changed. Connections by name
 * resolve the id the same way and then share connectById().
 */
#include "engine/import/ProgramBuilding.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterInfo.h"

#include <algorithm>
#include <limits>

namespace zeq
{

unsigned parameterIdOf(const Element& element, const char* name)
{
    return element.getParameterIdByName(name);
}

bool setFloatByName(Element& element, const char* name, float value)
{
    const unsigned id = parameterIdOf(element, name);
    // The second test guards the type: the name of an integer parameter has an id but no float
    // description, so it is refused here.
    if (id == 0 || element.getFloatParameterInfo(id) == nullptr)
        return false;
    element.setFloatParameter(id, value);
    return true;
}

bool setIntByName(Element& element, const char* name, int value)
{
    const unsigned id = parameterIdOf(element, name);
    if (id == 0 || element.getIntParameterInfo(id) == nullptr)
        return false;
    element.setIntParameter(id, value);
    return true;
}

bool setIntInRangeByName(Element& element, const char* name, std::int64_t value)
{
    const unsigned id = parameterIdOf(element, name);
    const ParameterInfo<int>* info = id == 0 ? nullptr : element.getIntParameterInfo(id);
    if (info == nullptr)
        return false;
    const ParameterDescription<int>& d = info->getDescription();
    // Without a declared range the limits of int apply, so the cast below never loses bits. With a
    // range of 0 to 127, a value of 300 is stored as 127.
    std::int64_t low = std::numeric_limits<int>::min();
    std::int64_t high = std::numeric_limits<int>::max();
    if (d.hasRange())
    {
        low = d.minimum;
        high = d.maximum;
    }
    element.setIntParameter(id, static_cast<int>(std::clamp(value, low, high)));
    return true;
}

bool setBoolByName(Element& element, const char* name, bool value)
{
    const unsigned id = parameterIdOf(element, name);
    if (id == 0 || element.getBoolParameterInfo(id) == nullptr)
        return false;
    element.setBoolParameter(id, value);
    return true;
}

bool setStringByName(Element& element, const char* name, const String& value)
{
    const unsigned id = parameterIdOf(element, name);
    if (id == 0 || element.getStringParameterInfo(id) == nullptr)
        return false;
    element.setStringParameter(id, value);
    return true;
}

void connectById(Element& element, const String& connectionName, unsigned parameterId, const String& source,
                 float ratio)
{
    // An unknown name arrives here as id 0 and makes no connection.
    if (parameterId == 0)
        return;
    ConnectionRequest request;
    request.name = connectionName;
    request.parameterIndex = parameterId;
    request.sourceName = source;
    request.mode = 0;
    request.ratio = ratio;
    request.saved = true;
    request.mapperName = String("");
    request.inverted = false;
    // The tree is being built and belongs to no engine yet: no lock.
    element.addConnection(request, false);
}

void connectByName(Element& element, const String& connectionName, const char* parameter, const String& source,
                   float ratio)
{
    connectById(element, connectionName, parameterIdOf(element, parameter), source, ratio);
}

void notifyCreated(ElementLoadListener* listener, Element& element)
{
    if (listener != nullptr)
        listener->onElement(element);
}

// The caller owns the result. The listener sees the element before the caller has filled it; a
// builder that wants to report a finished element passes null here and notifies the listener
// itself later.
Element* createByKey(const String& key, ElementLoadListener* listener)
{
    Element* element = ElementRegistry::instance().create(key);
    if (element != nullptr)
        notifyCreated(listener, *element);
    return element;
}

} // namespace zeq
