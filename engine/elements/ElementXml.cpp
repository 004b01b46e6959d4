/*
 * Turns elements into XML text and builds them back from it, with number conversions that do not
 * depend on the locale. Saving runs from saveToFile through toXmlText to writeXml, which writes
 * attributes, connections, mappers and properties and leaves the volumes to list in the save
 * context. Loading runs from loadFromFile to loadFromXmlText, which parses, mounts the listed
 * volumes and then calls readXml, so files inside those volumes can be reached while elements are
 * read. A successful read is followed by initialize, which walks the children and drops
 * connections that found no source. The version number passed down selects the layout: -1 means an
 * older document with connections and mappers directly under the element, other values mean
 * wrapped groups.
 */
#include "engine/elements/ElementXml.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ModulationInterfaces.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/files/SearchPaths.h"
#include "utils/files/VFSHolder.h"
#include "utils/xml/Streams.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

namespace zeq
{

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// ----- numbers ---------------------------------------------------------------------------------------

String formatXmlFloat(float value)
{
    // Eight significant digits hide the noise of the binary value: 0.1f is stored as 0.10000000149
    // and is written as "0.1".
    return String::numberFloatC(value, 8, 'g');
}

String formatXmlInt(int value)
{
    return String::number(value);
}

namespace
{

const char* skipSpace(const char* p)
{
    // The range from '\t' to '\r' covers tab, newline, vertical tab, form feed and carriage
    // return. The terminating zero matches neither test, so the loop stops at the end of the text.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    return p;
}

} // namespace

// Like "%f": leading white space, an optional sign, then the longest number prefix.
std::optional<float> parseXmlFloat(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    const char* p = skipSpace(text);
    bool negative = false;
    // The sign is consumed here because std::from_chars does not accept a leading '+'.
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    // A second sign has to be refused by hand: from_chars accepts a '-', so "+-5" would otherwise
    // be read as -5.
    if (*p == '+' || *p == '-')
        return std::nullopt;
    float value = 0.0f;
    const char* end = p + std::strlen(p);
    auto result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
    {
        // Like strtod: overflow gives infinity, underflow zero.
        double wide = 0.0;
        auto wideResult = std::from_chars(p, end, wide, std::chars_format::general);
        if (wideResult.ec != std::errc() && wideResult.ec != std::errc::result_out_of_range)
            return std::nullopt;
        value = std::fabs(wide) > 1.0 ? std::numeric_limits<float>::infinity() : 0.0f;
    }
    else if (result.ec != std::errc())
        return std::nullopt;
    // Negating last gives the sign to zero and infinity as well: "-0" becomes negative zero. Text
    // after the number is ignored, so "1.5dB" gives 1.5.
    return negative ? -value : value;
}

String formatXmlDouble(double value)
{
    // Seventeen significant digits are enough for any finite double to read back as exactly the
    // same value.
    return String::numberDoubleC(value, 17, 'g');
}

// Like "%lf": leading white space, an optional sign, then the longest number prefix; beyond the
// range it gives infinity or zero, as strtod does.
std::optional<double> parseXmlDouble(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    const char* p = skipSpace(text);
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    // As in parseXmlFloat, this stops from_chars from accepting a '-' after the sign already
    // consumed.
    if (*p == '+' || *p == '-')
        return std::nullopt;
    double value = 0.0;
    const char* end = p + std::strlen(p);
    auto result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
    {
        // from_chars leaves the value alone here: tell overflow from underflow by the decimal
        // exponent of the first significant digit.
        long long exponent = 0;
        bool seenPoint = false, seenDigit = false;
        const char* q = p;
        // Walks the digits before any exponent part. Each digit after the first significant one
        // and before the point adds one, and each zero between the point and the first significant
        // digit takes one away. For "123.4e400" the count is 2 here; the later exponent makes it
        // 402, so the result is infinity. For "1e-400" it goes from 0 to -400 and the result is
        // zero.
        for (; q < result.ptr && *q != 'e' && *q != 'E'; ++q)
        {
            if (*q == '.')
                seenPoint = true;
            else if (!seenDigit && *q == '0')
                exponent -= seenPoint ? 1 : 0;
            else if (!seenDigit)
                seenDigit = true;
            else if (!seenPoint)
                ++exponent;
        }
        if (q < result.ptr)
        {
            long long e = 0;
            // The integer from_chars rejects a '+', so "e+400" is read from behind the plus, while
            // the '-' of "e-400" is left for it to parse.
            std::from_chars(q + 1 + (q[1] == '+' ? 1 : 0), result.ptr, e);
            exponent += e;
        }
        // Only the sign of the exponent matters, because a number that does not fit a double lies
        // hundreds of powers of ten away from 1.
        value = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    else if (result.ec != std::errc())
        return std::nullopt;
    return negative ? -value : value;
}

// Like "%d": leading white space, an optional sign, then digits. A number outside the 32-bit
// range does not parse.
std::optional<int> parseXmlInt(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    const char* p = skipSpace(text);
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    // The wider type lets the digits be read before the sign is applied: "-2147483648" is first
    // 2147483648, which an int could not hold, and fits again once negated.
    long long value = 0;
    const char* end = p + std::strlen(p);
    auto result = std::from_chars(p, end, value);
    // Reading stops at the first character that is not a digit, and the rest is ignored: "12abc"
    // gives 12 and "1.9" gives 1. Text without digits gives no value.
    if (result.ec != std::errc() || result.ptr == p)
        return std::nullopt;
    if (negative)
        value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

bool ElementLoadListener::Visitor::VisitEnter(const XMLDocument& document)
{
    // The visitor interface hands out a const document, but the one visited in loadFromXmlText is
    // a local, non-const object, so the cast is valid and the listener may change the tree before
    // elements are read from it.
    listener.documentParsed(const_cast<XMLDocument&>(document));
    return true;
}

// ----- writing ---------------------------------------------------------------------------------------

void Element::writeXml(XMLElement& parentNode, XmlSaveContext& context)
{
    XMLElement* node = parentNode.GetDocument()->NewElement(getTypeName().c_str());
    parentNode.InsertEndChild(node);
    // writeAttributes may raise this through its reference parameter. The base version leaves it
    // at 0, in which case no version attribute is written and readXml takes the missing attribute
    // as 0 again.
    int version = 0;
    {
        // The lock covers the parameter values only; it is released before connections, mappers
        // and properties are written.
        ScopedCriticalSection values(valuesLock);
        writeAttributes(*node, version);
    }
    if (version > 0)
        node->SetAttribute(String("%1Version").arg(getTypeName()).c_str(), formatXmlInt(version).c_str());
    writeConnections(*node, context);
    // Mappers and properties live in the extension, so an element without one has nothing more to
    // write.
    if (!findExtension())
        return;
    writeMappers(*node, context);
    writeProperties(*node);
}

void Element::writeAttributes(XMLElement& node, int&)
{
    node.SetAttribute("Name", getName().c_str());
    for (ParameterInfoBase* base : parameters)
    {
        const ParameterDescriptionBase& description = base->getDescription();
        // Parameters that are not saved leave no attribute, and kinds without a case below are
        // passed over too.
        if (!description.isSaved())
            continue;
        const char* attribute = description.name.c_str();
        switch (base->getKind())
        {
        case FloatKind:
            node.SetAttribute(
                attribute, formatXmlFloat(static_cast<ParameterInfo<float>*>(base)->getFloat(*this)).c_str());
            break;
        case IntKind:
            node.SetAttribute(attribute,
                              formatXmlInt(static_cast<ParameterInfo<int>*>(base)->getInt(*this)).c_str());
            break;
        case BoolKind:
            // The reader parses this as an integer and takes anything above zero as true, so the
            // text has to stay a number.
            node.SetAttribute(attribute, static_cast<ParameterInfo<bool>*>(base)->getBool(*this) ? "1" : "0");
            break;
        case StringKind:
            node.SetAttribute(attribute, static_cast<ParameterInfo<String>*>(base)->getString(*this).c_str());
            break;
        default:
            break;
        }
    }
}

void Element::writeConnections(XMLElement& node, XmlSaveContext& context)
{
    XMLDocument* document = node.GetDocument();
    // In export form the connections go straight into the element's node. Otherwise they are
    // collected in a node that is not yet part of the tree, so it can be dropped if it stays
    // empty.
    XMLElement* wrapper = context.exportForm ? &node : document->NewElement("Connections");
    for (ParameterInfoBase* base : parameters)
    {
        const ParameterDescriptionBase& description = base->getDescription();
        if (!description.isModulable() || description.isComputed())
            continue;
        if (context.exportForm && description.name == "Pitch")
            continue;
        if (ElementParamEnvelope* envelope = base->getEnvelope())
            envelope->writeXml(*wrapper, context);
    }
    // Must return before the code below: here the wrapper is the element's own node, which must be
    // neither inserted into itself nor deleted.
    if (context.exportForm)
        return;
    // An empty group is left out of the file. That loses nothing, since readConnections clears the
    // old connections before it looks for the group.
    if (wrapper->FirstChildElement() != nullptr)
        node.InsertEndChild(wrapper);
    else
        document->DeleteNode(wrapper);
}

void Element::writeMappers(XMLElement& node, XmlSaveContext& context)
{
    if (!extension)
        return;
    XMLDocument* document = node.GetDocument();
    XMLElement* wrapper = context.exportForm ? &node : document->NewElement("Mappers");
    for (ControlSignalMapper* mapper : extension->mappers)
        mapper->writeXml(*wrapper, context);
    // Same rule as in writeConnections: in export form the wrapper is the element's own node, so
    // the insert or delete below must not run.
    if (context.exportForm)
        return;
    if (wrapper->FirstChildElement() != nullptr)
        node.InsertEndChild(wrapper);
    else
        document->DeleteNode(wrapper);
}

void Element::writeProperties(XMLElement& node)
{
    if (!extension)
        return;
    XMLDocument* document = node.GetDocument();
    // Unlike connections and mappers, properties get their own node in export form too, because
    // each one becomes an attribute and could clash with the element's parameter attributes.
    XMLElement* wrapper = document->NewElement("Properties");
    // Properties that are not persistent stay out of the file, and one that has no value set is
    // written as an empty text.
    for (const auto& [propertyName, property] : extension->properties)
        if (property.persistent != 0)
            wrapper->SetAttribute(propertyName.c_str(), property.isSet ? property.value.c_str() : "");
    if (wrapper->FirstAttribute() != nullptr)
        node.InsertEndChild(wrapper);
    else
        document->DeleteNode(wrapper);
}

// ----- reading ---------------------------------------------------------------------------------------

bool Element::readXml(XMLElement& node, XmlLoadContext& context, int version)
{
    // A refusal comes before anything is read, so the element keeps its present values,
    // connections, mappers and properties.
    if (context.listener != nullptr && !context.listener->acceptElement(*this, context, version))
        return false;
    // The version of this element type's own attributes, separate from the document version: -1
    // for older documents, the number in the type's version attribute when it parses, otherwise 0.
    int own = 0;
    if (version == -1)
        own = -1;
    else if (auto parsed = parseXmlInt(node.Attribute(String("%1Version").arg(getTypeName()).c_str())))
        own = *parsed;
    // This result alone decides the return value. What the connection, mapper and property readers
    // return is dropped, so one bad connection does not make the whole element fail.
    const bool ok = readAttributes(node, own);
    if (context.readConnections)
        readConnections(node, context, version);
    readMappers(node, context, version);
    readProperties(node, context, version);
    applyPendingToPrototype();
    return ok;
}

namespace
{

template <typename T> T clampToRange(T value, T minimum, T maximum)
{
    // NaN compares false with both limits and would pass through the clamp unchanged. The text
    // "nan" is a number to from_chars, so a file can contain one.
    if constexpr (std::is_floating_point_v<T>)
        if (std::isnan(value))
            return minimum;
    if (value < minimum)
        return minimum;
    if (value > maximum)
        return maximum;
    return value;
}

// An absent or unreadable attribute gives the default; a value is clamped unless its range is open
// or it is a tempo-synced value while the element follows the host.
template <typename T>
T readValue(const ParameterDescription<T>& d, std::optional<T> parsed, const Element* element)
{
    if (!parsed)
        return d.defaultValue;
    // A minimum above the maximum marks an open range: with minimum 1 and maximum 0, a value of 50
    // is returned as it is. With limits 0 and 10 it would become 10.
    const bool unranged = d.minimum > d.maximum;
    if (unranged || (isSyncableUnit(d.unit) && isSyncedToHost(element)))
        return *parsed;
    return clampToRange(*parsed, d.minimum, d.maximum);
}

} // namespace

bool Element::readAttributes(XMLElement& node, int)
{
    const char* nameText = node.Attribute("Name");
    // A missing name clears the present one instead of keeping it.
    setName(nameText != nullptr ? String(nameText) : String(""));

    // Bool parameters first, so a switch such as "SyncToHost" is known before the values it
    // governs.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (ParameterInfoBase* base : parameters)
        {
            const ParameterDescriptionBase& description = base->getDescription();
            const bool isBool = base->getKind() == BoolKind;
            // Pass 0 lets the bool parameters through and pass 1 the others. readValue asks the
            // element whether it is synced to the host, so that answer has to be loaded before the
            // ranged values are judged.
            if (isBool != (pass == 0))
                continue;
            // A computed parameter is not loaded, even when the node has an attribute with its
            // name.
            if (!description.isSaved() || description.isComputed())
                continue;
            // Null when the attribute is absent. The parsers then give no value and the parameter
            // goes to its default, so loading into a used element leaves no old value behind for
            // the parameters handled here.
            const char* text = node.Attribute(description.name.c_str());
            switch (base->getKind())
            {
            case FloatKind:
            {
                auto* info = static_cast<ParameterInfo<float>*>(base);
                info->setFloatNow(*this, readValue(info->getDescription(), parseXmlFloat(text), this));
                break;
            }
            case IntKind:
            {
                auto* info = static_cast<ParameterInfo<int>*>(base);
                info->setIntNow(*this, readValue(info->getDescription(), parseXmlInt(text), this));
                break;
            }
            case BoolKind:
            {
                auto* info = static_cast<ParameterInfo<bool>*>(base);
                bool value = info->getDescription().defaultValue;
                // "1" and "2" give true, "0" and "-1" give false, while "true" is not a number and
                // leaves the default.
                if (auto parsed = parseXmlInt(text))
                    value = *parsed > 0;
                info->setBoolNow(*this, value);
                break;
            }
            case StringKind:
            {
                auto* info = static_cast<ParameterInfo<String>*>(base);
                info->setStringNow(*this,
                                   text != nullptr ? String(text) : info->getDescription().defaultValue);
                break;
            }
            default:
                break;
            }
        }
    }
    return true;
}

namespace
{

// The envelope of a modulatable parameter named in a connection node, or null.
ElementParamEnvelope* envelopeForConnection(Element& element, const char* parameterName)
{
    // An id of 0 means the name is unknown. A missing name is looked up as an empty one.
    const unsigned id = element.getParameterIdByName(parameterName != nullptr ? parameterName : "");
    if (id == 0)
        return nullptr;
    ParameterInfoBase* info = nullptr;
    // The kind is checked first, so a string parameter named as a destination is turned away
    // before its info is looked up.
    switch (ParameterRegistry::instance().getKind(id))
    {
    case FloatKind:
    case IntKind:
    case BoolKind:
        info = element.findParameterInfoById(id);
        break;
    default:
        return nullptr;
    }
    if (info == nullptr || !info->getDescription().isModulable())
        return nullptr;
    return info->getEnvelope();
}

} // namespace

bool Element::readConnections(XMLElement& node, XmlLoadContext& context, int version)
{
    // Old connections go first, whether or not the node has new ones. The loop runs over a copy of
    // the list, so it stays valid if clearing a connection changes the original.
    for (ElementParamEnvelope* envelope : std::vector<ElementParamEnvelope*>(envelopes))
        envelope->clearConnections(false);
    bool result = true;
    if (version == -1)
    {
        // Older documents keep connections directly under the element, among other children, so
        // they are picked out by node name.
        for (XMLElement* child = node.FirstChildElement("SignalConnection"); child != nullptr;
             child = child->NextSiblingElement("SignalConnection"))
        {
            // The destination may carry a leading '>', which is not part of the parameter name:
            // ">Volume" is looked up as "Volume".
            const char* destination = child->Attribute("ModulationDestination");
            if (destination != nullptr && destination[0] == '>')
                ++destination;
            // The read stands left of the && so that it still runs after an earlier connection has
            // failed; the other way round, one failure would skip the rest. A connection with an
            // unknown destination is ignored and does not count as a failure.
            if (ElementParamEnvelope* envelope = envelopeForConnection(*this, destination))
                result = envelope->readConnectionXml(*child, context, -1) && result;
        }
        return result;
    }
    XMLElement* wrapper = node.FirstChildElement("Connections");
    if (wrapper == nullptr)
        return true;
    for (XMLElement* child = wrapper->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
    {
        const char* destination = child->Attribute("Destination");
        if (ElementParamEnvelope* envelope =
                envelopeForConnection(*this, destination != nullptr ? destination : ""))
            result = envelope->readConnectionXml(*child, context, version) && result;
    }
    return result;
}

namespace
{

// A new mapper made through its registered type; null while the modulation layer has not
// registered one.
ControlSignalMapper* newMapper()
{
    Element* made = ElementRegistry::instance().create(String("ControlSignalMapper"));
    if (made == nullptr)
        return nullptr;
    // The registry hands back a plain Element, so the type is checked before use. An object of
    // another type is deleted here, as the caller gets null and could not free it.
    if (auto* mapper = dynamic_cast<ControlSignalMapper*>(made))
        return mapper;
    delete made;
    return nullptr;
}

} // namespace

bool Element::readMappers(XMLElement& node, XmlLoadContext& context, int version)
{
    // Done before looking at the node, so an element saved without mappers ends up with none.
    removeAllMappers();
    bool result = true;
    if (version == -1)
    {
        for (XMLElement* child = node.FirstChildElement("ControlSignalMapper"); child != nullptr;
             child = child->NextSiblingElement("ControlSignalMapper"))
        {
            ControlSignalMapper* mapper = newMapper();
            result = mapper != nullptr && mapper->readXml(*child, context, -1) && result;
            if (result)
                addMapper(mapper);
            else
                delete mapper;
        }
        return result;
    }
    XMLElement* wrapper = node.FirstChildElement("Mappers");
    if (wrapper == nullptr)
        return true;
    for (XMLElement* child = wrapper->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
    {
        ControlSignalMapper* mapper = newMapper();
        // A mapper is added only after it has been read successfully. One that fails is deleted
        // and makes the result false, but the loop goes on with the next. The delete also covers a
        // mapper that could not be made, since deleting null does nothing.
        if (mapper != nullptr && mapper->readXml(*child, context, version))
            addMapper(mapper);
        else
        {
            delete mapper;
            result = false;
        }
    }
    return result;
}

bool Element::readProperties(XMLElement& node, XmlLoadContext&, int)
{
    if (extension)
    {
        // The names are collected first because removing properties while walking the map could
        // invalidate the iteration. Properties that are not persistent survive the load, as the
        // file never held them.
        std::vector<String> persistent;
        for (const auto& [propertyName, property] : extension->properties)
            if (property.persistent != 0)
                persistent.push_back(propertyName);
        for (const String& propertyName : persistent)
            removeProperty(propertyName);
    }
    XMLElement* wrapper = node.FirstChildElement("Properties");
    if (wrapper == nullptr)
        return true;
    for (const tinyxml2::XMLAttribute* a = wrapper->FirstAttribute(); a != nullptr; a = a->Next())
        setProperty(String(a->Name()), ElementProperty(String(a->Value()), true, 1));
    return true;
}

bool Element::loadFromXml(XMLElement& node, XmlLoadContext& context, int version)
{
    // A failed read returns without initialize, so the children are not walked and unbound
    // connections are not dropped.
    if (!readXml(node, context, version))
        return false;
    initialize();
    return true;
}

void Element::initialize()
{
    const bool underEngine = hasEngineAncestor();
    auto* self = dynamic_cast<ElementParamEnvelope*>(this);
    // The index is advanced inside the body, because initializing or removing a child can change
    // the list while it is being walked.
    for (std::size_t i = 0; i < children.size();)
    {
        // This copy of the pointer keeps the child alive until the end of the pass, even if the
        // list lets go of it meanwhile.
        boost::shared_ptr<Element> child = children[i];
        child->initialize();
        // Connections without a source are dropped only from an envelope that sits below an
        // engine. Elsewhere they are kept, unbound.
        if (self != nullptr && underEngine)
            if (auto* connection = dynamic_cast<SignalConnection*>(child.get()))
                if (!connection->isSourceBound())
                {
                    self->removeConnection(connection);
                    // After a removal the next child has moved into slot i: with A, B, C and B
                    // removed at index 1, C is now at 1 and the index must stay. If the child is
                    // still there, the index has to move on or the loop would never end.
                    if (i < children.size() && children[i] == child)
                        ++i; // the envelope kept it
                    continue;
                }
        if (i < children.size() && children[i] == child)
            ++i;
    }
    children.shrink_to_fit();
    forwardStoredErrors();
}

// ----- element files ---------------------------------------------------------------------------------

void Element::toXmlText(std::vector<char>& out, XmlSaveContext& context)
{
    XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    XMLElement* root = document.NewElement(context.exportForm ? "TollicProgram" : "ZEQ4");
    document.InsertEndChild(root);
    // Has to run before the loop below, so that volumes added to the context while elements are
    // written get an entry. It also has to put its node first, because loadFromXmlText takes the
    // root's first child as the element.
    writeXml(*root, context);
    for (const auto& [volumeName, needed] : context.neededVolumes)
    {
        XMLElement* entry = document.NewElement("NeededFS");
        const Path source = needed.volume != nullptr ? needed.volume->path : needed.storedPath;
        entry->SetAttribute("Source", source.c_str());
        root->InsertEndChild(entry);
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    const int size = printer.CStrSize();
    // CStrSize counts the terminating zero, which does not belong in the file: for "<a/>" it is 5
    // and 4 characters are copied.
    out.assign(printer.CStr(), printer.CStr() + (size > 0 ? size - 1 : 0));
}

bool Element::saveToFile(const Path& path, XmlSaveContext& context)
{
    // Opened before the text is built, so a path that cannot be written ends the save before any
    // element is visited.
    std::unique_ptr<OutputStream> stream(path.createOutputStream(false));
    if (!stream)
        return false;
    std::vector<char> text;
    toXmlText(text, context);
    return stream->write(text.data(), text.size());
}

bool Element::loadFromFile(Element& element, const Path& path, XmlLoadContext& context)
{
    std::unique_ptr<InputStream> stream(path.createInputStream());
    if (!stream)
        return false;
    const int64_t length = stream->getLength();
    // An empty file, or one whose length is not positive, fails without a message; the size limit
    // below does report one.
    if (length <= 0)
        return false;
    if (length > maxFileBytes)
    {
        // Shifting by 20 bits turns bytes into whole megabytes, rounded down: 5767168 bytes are
        // shown as 5.
        element.reportErrorMessage("Loading", String("The file '%1' is too large to load (%2 MB; at most %3 MB)")
                                                  .arg(path)
                                                  .argInt64(length >> 20)
                                                  .argInt64(maxFileBytes >> 20));
        return false;
    }
    std::vector<char> text;
    text.reserve(static_cast<std::size_t>(length));
    char buffer[65536];
    for (;;)
    {
        // Reads until nothing more arrives instead of relying on the length, which serves only for
        // the limit and the reservation.
        const int n = stream->read(buffer, static_cast<int>(sizeof buffer));
        if (n <= 0)
            break;
        text.insert(text.end(), buffer, buffer + n);
    }
    // The base folder is set in a copy, so the caller's context keeps its own. Anything else the
    // load changes in the context stays in the copy as well.
    XmlLoadContext copy = context;
    copy.baseFolder = path.parent();
    return loadFromXmlText(element, text, copy);
}

namespace
{

// Looks for a file of the given name in a folder, and below it when recursive, visiting at most
// `budget` folders (shared by every search of one load) so a hostile file cannot stall the load.
bool findFileBounded(const Path& folder, const Path& fileName, bool recursive, int& budget, Path& found)
{
    // The queue makes the search go level by level, so a file near the top is found before one of
    // the same name deeper down.
    std::deque<Path> pending{folder};
    while (!pending.empty() && budget > 0)
    {
        // Counted per folder listed and kept by the caller: if one search uses 1500 of 2000, the
        // following ones share 500. At 0 a search returns at once without a result.
        --budget;
        Path current = pending.front();
        pending.pop_front();
        std::vector<Path> entries;
        current.list(entries);
        for (const Path& entry : entries)
        {
            const PathInfo info = entry.info();
            // A folder with the wanted name is not a match, but a recursive search still looks
            // inside it.
            if (info.isFile && entry.fileName() == fileName)
            {
                found = entry;
                return true;
            }
            if (recursive && info.isFolder)
                pending.push_back(entry);
        }
    }
    return false;
}

} // namespace

bool Element::loadFromXmlText(Element& element, const std::vector<char>& text, XmlLoadContext& context)
{
    XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        return false;
    // The listener sees the document before the root is examined, so it is also told of documents
    // that are then rejected.
    if (context.listener != nullptr)
    {
        ElementLoadListener::Visitor visitor(*context.listener);
        document.Accept(&visitor);
    }
    XMLElement* root = document.FirstChildElement();
    if (root == nullptr)
        return false;
    // This is the root name toXmlText writes outside export form. Any other root is read as an
    // older document.
    const bool current = std::strcmp(root->Name(), "ZEQ4") == 0;

    const std::vector<SearchPathEntry> folders = SearchPaths::load(String("SoundBanksFolders"));
    int budget = context.neededVolumeSearchLimit;
    VFSHolder* holder = VFSHolder::instance();
    for (XMLElement* needed = root->FirstChildElement("NeededFS"); needed != nullptr;
         needed = needed->NextSiblingElement("NeededFS"))
    {
        const char* source = needed->Attribute("Source");
        Path p(source != nullptr ? source : "");
        if (!current)
            p.stripVolumePrefix();
        Path fileName = p.fileName();
        // A volume of this file name is already known to the holder, so it is neither searched for
        // nor mounted again.
        if (holder->findVolumeByName(fileName) != nullptr)
            continue;
        // The folders are searched only if the stored path does not exist and the holder could
        // make a volume from it; otherwise the path is tried as it stands.
        if (!p.info().exists && holder->canCreateVolume(p.isEmpty() ? fileName : p))
        {
            bool located = false;
            // The first attempt uses the stored file name. The second runs only for names that
            // start with "VV_" and searches without that prefix, so "VV_Strings" is looked for as
            // "Strings".
            for (int attempt = 0; attempt < 2 && !located; ++attempt)
            {
                if (attempt == 1)
                {
                    if (!fileName.startsWith(String("VV_")))
                        break;
                    fileName = Path(fileName.mid(3));
                }
                for (const SearchPathEntry& folder : folders)
                {
                    Path found;
                    if (findFileBounded(Path(folder.path), fileName, folder.recursive, budget, found))
                    {
                        p = found;
                        located = true;
                        break;
                    }
                }
            }
        }
        String errorText;
        // If the search found nothing, p is still the stored path. A failed mount is reported on
        // the element, but the load goes on.
        if (!p.mountVolumeFromFile(1, errorText))
            element.reportErrorMessage("Loading", errorText);
    }

    XMLElement* child = root->FirstChildElement();
    // The element to fill already exists, so the file has to hold the same type. A mismatch is
    // refused before any value changes, though the volumes are mounted by then.
    if (child == nullptr || !(element.getTypeName() == child->Name()))
        return false;
    // The largest int stands for the current layout and compares as newer than any other version
    // number; -1 selects the unwrapped layout in readConnections and readMappers.
    const int version = current ? std::numeric_limits<int>::max() : -1;
    const bool ok = element.readXml(*child, context, version);
    if (ok)
        element.initialize();
    return ok;
}

} // namespace zeq
