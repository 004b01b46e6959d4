#pragma once

// What the import tests look at in the trees the importers build: parameters by name and the
// connections on a parameter with their sources and ratios.
#include "engine/elements/Element.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/modulation/ElementParamEnvelopeImpl.h"
#include "engine/processing/modulation/SignalConnectionImpl.h"

#include <string>
#include <vector>

namespace zeq::test
{

inline float floatOf(const Element& e, const char* name)
{
    return e.getFloatParameter(e.getParameterIdByName(name));
}
inline int intOf(const Element& e, const char* name)
{
    return e.getIntParameter(e.getParameterIdByName(name));
}
inline bool boolOf(const Element& e, const char* name)
{
    return e.getBoolParameter(e.getParameterIdByName(name));
}
inline std::string stringOf(const Element& e, const char* name)
{
    return e.getStringParameter(e.getParameterIdByName(name)).toStdString();
}

struct SeenConnection
{
    std::string name;
    std::string source;
    float ratio;
};

// The connections on the named parameter of an element, in the envelope's order.
inline std::vector<SeenConnection> connectionsOf(Element& e, const char* parameter)
{
    std::vector<SeenConnection> out;
    const unsigned id = e.getParameterIdByName(parameter);
    std::vector<String> names;
    e.getConnections(id, names, 0);
    for (const String& n : names)
    {
        Element* child = e.findElement(String(">") + ParameterRegistry::instance().getName(id) + String("/") + n);
        auto* connection = dynamic_cast<SignalConnectionImpl*>(child);
        if (connection != nullptr)
            out.push_back({n.toStdString(), connection->getSourceName().toStdString(), connection->getRatio()});
        else
            out.push_back({n.toStdString(), "?", 0.0f});
    }
    return out;
}

inline const SeenConnection* findConnection(const std::vector<SeenConnection>& list, const std::string& name)
{
    for (const SeenConnection& c : list)
        if (c.name == name)
            return &c;
    return nullptr;
}

} // namespace zeq::test
