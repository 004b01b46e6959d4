#pragma once

#include <optional>
#include <tinyxml2.h>

namespace juce
{
class InputStream;
class OutputStream;
} // namespace juce

namespace zeq
{

// Prints the document (indented, depth 0) and writes the text without its NUL in one write.
// False for a null stream or a failed write.
bool writeXmlDocument(const tinyxml2::XMLDocument& doc, juce::OutputStream* out);

// Reads the whole stream and parses it into the document. False for a null stream or an empty
// one; true otherwise, also for text that is not well-formed: check doc.Error().
bool parseXmlFromStream(tinyxml2::XMLDocument& doc, juce::InputStream* in);

// Deep copy of a node, owned by the target document and not yet inserted anywhere.
tinyxml2::XMLNode* cloneXmlNode(const tinyxml2::XMLNode* node, tinyxml2::XMLDocument* target);

std::optional<double> getOptionalDoubleAttribute(const tinyxml2::XMLElement* element, const char* name);
std::optional<float> getOptionalFloatAttribute(const tinyxml2::XMLElement* element, const char* name);
std::optional<int> getOptionalIntAttribute(const tinyxml2::XMLElement* element, const char* name);
// Empty unless the attribute parses as an int of 0 or more.
std::optional<unsigned> getOptionalUIntAttribute(const tinyxml2::XMLElement* element, const char* name);

double getDoubleAttribute(const tinyxml2::XMLElement* element, const char* name, double defaultValue);
float getFloatAttribute(const tinyxml2::XMLElement* element, const char* name, float defaultValue);
int getIntAttribute(const tinyxml2::XMLElement* element, const char* name, int defaultValue);
// The parsed int when it is above 0, else the default.
int getPositiveIntAttribute(const tinyxml2::XMLElement* element, const char* name, int defaultValue);
// An int attribute read as "not 0"; texts such as "true" give the default.
bool getBoolAttribute(const tinyxml2::XMLElement* element, const char* name, bool defaultValue);

} // namespace zeq
