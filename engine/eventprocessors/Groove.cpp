/*
 * Holds a groove template and its two depths as an element with parameters. Parameter reads and
 * writes arrive through small callbacks that turn a context pointer back into the object and call
 * its ordinary getters and setters. Template changes from XML, a text file or a reset are prepared
 * in a local object and go through replaceTemplate, which takes the lock. The depths are atomics
 * and need no lock.
 */
#include "engine/eventprocessors/Groove.h"

#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/platform/CriticalSection.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zeq
{

namespace
{

struct GrooveTable
{
    unsigned positionDepth = 0;
    unsigned velocityDepth = 0;
    unsigned path = 0;
};

// The ids are 0 until registerGrooveTable has run. Constant initialisation means that start-up
// code in another module cannot have its registered ids overwritten by a later initialiser.
constinit GrooveTable grooveTable;

void registerGrooveTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    for (auto [name, id] : {std::pair{"GroovePositionDepth", &grooveTable.positionDepth},
                            std::pair{"GrooveVelocityDepth", &grooveTable.velocityDepth}})
    {
        ParameterDescription<float> depth(String(name), 1.0f, ParameterRange<float>{0.0f, 1.0f}, NoUnit, 0,
                                          {}, false, true);
        *id = registry.registerFloat(depth);
    }
    grooveTable.path =
        registry.registerString(ParameterDescription<String>(String("GroovePath"), String(), false, true));
}

const GrooveTable& table()
{
    registerParameterTables();
    return grooveTable;
}

// The constructor hands over its this pointer as the context, so the cast must go back to Groove
// and not to a base class.
Groove& self(void* context)
{
    return *static_cast<Groove*>(context);
}

float readPositionDepth(void* context, const ParameterOwner&)
{
    return self(context).getPositionDepth();
}

void writePositionDepth(void* context, float value)
{
    self(context).setPositionDepth(value);
}

float readVelocityDepth(void* context, const ParameterOwner&)
{
    return self(context).getVelocityDepth();
}

void writeVelocityDepth(void* context, float value)
{
    self(context).setVelocityDepth(value);
}

void readPath(void* context, String& out, const ParameterOwner&)
{
    out = self(context).getGroovePath();
}

void writePath(void* context, const String& value)
{
    self(context).setGroovePath(value);
}

// std::clamp would let a NaN through, because its comparisons all fail, so NaN becomes 0 first;
// 1.7 becomes 1 and -0.2 becomes 0.
float depthValue(float value) noexcept
{
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

} // namespace

ZEQ_PARAMETER_TABLE(Groove, &registerGrooveTable);

unsigned Groove::positionDepthId()
{
    return table().positionDepth;
}

unsigned Groove::velocityDepthId()
{
    return table().velocityDepth;
}

unsigned Groove::groovePathId()
{
    return table().path;
}

Groove::Groove(const String& name) : ProcessingElement(String("Groove"), name), grooveTemplate(16, 16.0)
{
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(*this, positionDepthId(), ParameterGetter<float>(this, &readPositionDepth),
                                 ParameterSetter<float>(this, &writePositionDepth)),
        new ParameterInfo<float>(*this, velocityDepthId(), ParameterGetter<float>(this, &readVelocityDepth),
                                 ParameterSetter<float>(this, &writeVelocityDepth))};
    std::vector<ParameterInfo<String>*> strings{
        new ParameterInfo<String>(*this, groovePathId(), ParameterGetter<String>(this, &readPath),
                                  ParameterSetter<String>(this, &writePath))};
    registerParameters(String("Groove"), &floats, nullptr, nullptr, &strings);
}

Groove::~Groove()
{
    // Emitted here, while the template, depths and path still exist, rather than after the members
    // are gone.
    emitDestroyed();
}

void Groove::setPositionDepth(float depth)
{
    // Stored before the signal, so a listener that reads the depth back gets the new value.
    positionDepth.store(depthValue(depth), std::memory_order_relaxed);
    grooveChanged.emit();
}

void Groove::setVelocityDepth(float depth)
{
    velocityDepth.store(depthValue(depth), std::memory_order_relaxed);
    grooveChanged.emit();
}

void Groove::setGroovePath(const String& path)
{
    groovePath = Path(path);
}

// The swap only exchanges the vectors' buffers and the resolutions, so the lock is held briefly
// and no step memory is allocated or freed under it.
void Groove::replaceTemplate(GrooveTemplate& replacement)
{
    {
        ScopedCriticalSection lock(getLock());
        grooveTemplate.swap(replacement);
    }
    // replacement now holds the old steps, released here, outside the lock.
}

void Groove::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    // Has to come first: the template is placed inside the element this appends, found as the
    // parent's last child.
    Element::writeXml(parent, context);
    if (tinyxml2::XMLElement* node = parent.LastChildElement())
        writeTemplateXml(*node);
}

bool Groove::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    const bool ok = Element::readXml(node, context, version);
    if (node.FirstChildElement("GrooveTemplate") != nullptr)
    {
        // Works on a copy because GrooveTemplate::readXml keeps the values of steps without a Step
        // child: with numSteps 8 and two children, steps 2 to 7 keep what they had.
        GrooveTemplate replacement = grooveTemplate;
        replacement.readXml(node);
        replaceTemplate(replacement);
    }
    return ok;
}

void Groove::writeTemplateXml(tinyxml2::XMLElement& parent) const
{
    grooveTemplate.writeXml(parent);
}

void Groove::readTemplateXml(const tinyxml2::XMLElement& parent)
{
    if (parent.FirstChildElement("GrooveTemplate") != nullptr)
    {
        GrooveTemplate replacement = grooveTemplate;
        replacement.readXml(parent);
        replaceTemplate(replacement);
    }
    grooveChanged.emit();
}

void Groove::resetTemplate()
{
    GrooveTemplate replacement(16, 16.0);
    replaceTemplate(replacement);
    groovePath = Path();
    notifyParameterChanged(groovePathId(), true);
    grooveChanged.emit();
}

void Groove::loadGrooveFile(const Path& path)
{
    GrooveTemplate replacement = grooveTemplate;
    if (replacement.readTextFile(path))
        replaceTemplate(replacement);
    // The path is set before the notification, so whoever reads the parameter at that moment gets
    // the new one.
    groovePath = Path(path);
    notifyParameterChanged(groovePathId(), true);
    grooveChanged.emit();
}

} // namespace zeq
