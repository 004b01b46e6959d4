#pragma once

#include <optional>

namespace tinyxml2
{
class XMLElement;
}

namespace zeq
{

// The attributes of the sequence and groove XML, written and read with '.' whatever the
// process locale.
void setDoubleAttribute(tinyxml2::XMLElement& node, const char* name, double value);
void setIntAttribute(tinyxml2::XMLElement& node, const char* name, int value);
// A finite number; anything else (absent, not a number, infinite) is empty.
std::optional<double> finiteDoubleAttribute(const tinyxml2::XMLElement& node, const char* name);
std::optional<int> intAttribute(const tinyxml2::XMLElement& node, const char* name);

} // namespace zeq
