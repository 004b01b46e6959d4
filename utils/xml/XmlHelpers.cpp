/*
 * Moves tinyxml2 documents to and from JUCE streams, copies nodes between documents and reads
 * numeric attributes. The optional getters do the parsing, and those taking a default build on
 * them, so a missing element, a missing attribute and unreadable text all end in the same
 * fallback. Floating-point values go through parseCNumber, integers through tinyxml2's own query.
 */
#include "utils/xml/XmlHelpers.h"

#include <juce_core/juce_core.h>

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <vector>

namespace zeq
{

namespace
{
// tinyxml2 reads numbers with sscanf, which follows the process locale: a host running under
// a ',' locale would read "0.5" as 0. Saved numbers always use '.'.
std::optional<double> parseCNumber(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    // Created on the first call and kept for the life of the process, so later calls only reuse
    // it.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c == static_cast<locale_t>(nullptr))
        return std::nullopt;
    char* end = nullptr;
    const double v = strtod_l(text, &end, c);
    // No number at the start of the text. Trailing characters are accepted: "0.5x" gives 0.5.
    if (end == text)
        return std::nullopt;
    return v;
}
} // namespace

bool writeXmlDocument(const tinyxml2::XMLDocument& doc, juce::OutputStream* out)
{
    if (out == nullptr)
        return false;
    tinyxml2::XMLPrinter printer(nullptr, false, 0);
    doc.Print(&printer);
    const int size = printer.CStrSize(); // counts the terminating NUL
    // A size of 1 is the NUL alone: an empty document counts as success and the stream is not
    // touched.
    if (size <= 1)
        return true;
    return out->write(printer.CStr(), (size_t)(size - 1));
}

bool parseXmlFromStream(tinyxml2::XMLDocument& doc, juce::InputStream* in)
{
    if (in == nullptr)
        return false;
    const juce::int64 length = in->getTotalLength();
    if (length == 0)
        return false;

    std::vector<char> buffer;
    if (length > 0)
    {
        // Short reads are normal for inflating and network streams: read until the length is in or
        // the stream ends.
        buffer.resize((size_t)length);
        size_t got = 0;
        while (got < buffer.size())
        {
            // read() takes an int, so one request is capped at 2^30 bytes; a 3 GiB stream needs at
            // least three reads.
            const int chunk = (int)juce::jmin<size_t>(buffer.size() - got, 1u << 30);
            const int n = in->read(buffer.data() + got, chunk);
            if (n <= 0)
                break;
            got += (size_t)n;
        }
        // Drops the zeros that resize() put after the last byte received: with a length of 1000
        // and 600 bytes read, only 600 are parsed.
        buffer.resize(got);
    }
    else
    {
        // Unknown length: read to the end.
        char block[4096];
        for (;;)
        {
            const int n = in->read(block, (int)sizeof(block));
            if (n <= 0)
                break;
            buffer.insert(buffer.end(), block, block + n);
        }
    }
    // Parse copies the text, so the local buffer may go away afterwards. If no byte arrived, the
    // document holds an empty-document error and the result is still true.
    doc.Parse(buffer.data(), buffer.size());
    return true;
}

tinyxml2::XMLNode* cloneXmlNode(const tinyxml2::XMLNode* node, tinyxml2::XMLDocument* target)
{
    if (node == nullptr || target == nullptr)
        return nullptr;
    // Copies the node and its attributes but no children; for a whole XMLDocument it gives null,
    // so pass its nodes one by one.
    tinyxml2::XMLNode* copy = node->ShallowClone(target);
    if (copy == nullptr)
        return nullptr;
    // Appending at the end keeps the children in order. Recursion goes as deep as the tree.
    for (const tinyxml2::XMLNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling())
    {
        if (tinyxml2::XMLNode* childCopy = cloneXmlNode(child, target))
            copy->InsertEndChild(childCopy);
    }
    return copy;
}

std::optional<double> getOptionalDoubleAttribute(const tinyxml2::XMLElement* element, const char* name)
{
    if (element == nullptr)
        return std::nullopt;
    // Attribute() gives null when the name is absent, which parseCNumber turns into an empty
    // result.
    return parseCNumber(element->Attribute(name));
}

std::optional<float> getOptionalFloatAttribute(const tinyxml2::XMLElement* element, const char* name)
{
    if (element == nullptr)
        return std::nullopt;
    if (const auto v = parseCNumber(element->Attribute(name)))
        return static_cast<float>(*v);
    return std::nullopt;
}

std::optional<int> getOptionalIntAttribute(const tinyxml2::XMLElement* element, const char* name)
{
    int v = 0;
    if (element != nullptr && element->QueryIntAttribute(name, &v) == tinyxml2::XML_SUCCESS)
        return v;
    return std::nullopt;
}

std::optional<unsigned> getOptionalUIntAttribute(const tinyxml2::XMLElement* element, const char* name)
{
    const auto v = getOptionalIntAttribute(element, name);
    // "-1" gives an empty result instead of wrapping to 4294967295.
    if (v && *v >= 0)
        return (unsigned)*v;
    return std::nullopt;
}

double getDoubleAttribute(const tinyxml2::XMLElement* element, const char* name, double defaultValue)
{
    return getOptionalDoubleAttribute(element, name).value_or(defaultValue);
}

float getFloatAttribute(const tinyxml2::XMLElement* element, const char* name, float defaultValue)
{
    return getOptionalFloatAttribute(element, name).value_or(defaultValue);
}

int getIntAttribute(const tinyxml2::XMLElement* element, const char* name, int defaultValue)
{
    return getOptionalIntAttribute(element, name).value_or(defaultValue);
}

int getPositiveIntAttribute(const tinyxml2::XMLElement* element, const char* name, int defaultValue)
{
    const auto v = getOptionalIntAttribute(element, name);
    // With a default of 4, "0" and "-3" both give 4. The default itself is not checked.
    return v && *v > 0 ? *v : defaultValue;
}

bool getBoolAttribute(const tinyxml2::XMLElement* element, const char* name, bool defaultValue)
{
    const auto v = getOptionalIntAttribute(element, name);
    return v ? *v != 0 : defaultValue;
}

} // namespace zeq
