/*
 * Reads and writes single XML attributes as text through the shared number formatting and parsing,
 * so both directions use the same notation.
 */
#include "engine/eventprocessors/XmlAttributes.h"

#include "engine/elements/ElementXml.h"

#include <tinyxml2.h>

#include <cmath>

namespace zeq
{

void setDoubleAttribute(tinyxml2::XMLElement& node, const char* name, double value)
{
    node.SetAttribute(name, formatXmlDouble(value).c_str());
}

void setIntAttribute(tinyxml2::XMLElement& node, const char* name, int value)
{
    node.SetAttribute(name, formatXmlInt(value).c_str());
}

std::optional<double> finiteDoubleAttribute(const tinyxml2::XMLElement& node, const char* name)
{
    const auto value = parseXmlDouble(node.Attribute(name));
    // Infinity and NaN are refused because event positions are compared and sorted.
    if (value && std::isfinite(*value))
        return value;
    return std::nullopt;
}

std::optional<int> intAttribute(const tinyxml2::XMLElement& node, const char* name)
{
    return parseXmlInt(node.Attribute(name));
}

} // namespace zeq
