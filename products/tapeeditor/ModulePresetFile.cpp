/*
 * Turns an element into a preset XML document and back. Loading goes in stages: the text is
 * parsed, findPresetNode checks the root and picks the element node, and applyPresetNode turns
 * attributes into typed values and hands them to the element's setters. Files, text in memory and
 * defaults end in the same kind of node, so range, lock and legacy rules sit in one place.
 * Failures come back as false, with a message where the caller passed a string for it. The node
 * belongs to its XML document, which has to stay alive until the values are applied.
 */
#include "products/tapeeditor/ModulePresetFile.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/tapeprocessor/TapeConstants.h"
#include "products/tapeeditor/ParameterLocks.h"
#include "utils/files/XmlFile.h"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zeq
{

using tinyxml2::XMLElement;

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid and can serve as the default argument of applyPresetNode. Names are compared
// exactly, including case.
const std::vector<String>& tapePresetParameterNames()
{
    static const std::vector<String> names = {"ApplyRecordHead",
                                              "MagneticHardness",
                                              "Hysteresis",
                                              "DegradeDepth",
                                              "DegradeRate",
                                              "NoiseGain",
                                              "ApplyPlayheadFilter",
                                              "Spacing",
                                              "Thickness",
                                              "Azimuth",
                                              "TrackWidthRatio",
                                              "Speed",
                                              "ApplyTransport",
                                              "WowMod",
                                              "WowRate",
                                              "FlutterMod",
                                              "FlutterRate",
                                              "NoiseSync",
                                              "NoiseMod",
                                              "NoiseRate",
                                              "ApplyCompander",
                                              "NoiseReductionEncoder",
                                              "NoiseReductionDecoder",
                                              "NRLink",
                                              "OutputPad",
                                              "ApplyLowLatency"};
    return names;
}

// Entities are decoded and whitespace inside text is kept as written.
PresetDocument::PresetDocument() : document(true, tinyxml2::PRESERVE_WHITESPACE) {}

void writePresetDocument(tinyxml2::XMLDocument& document, Element& element, const Path& relativeBase)
{
    // Clearing first lets a caller reuse a document; nodes it held before are destroyed, so
    // pointers to them must not be kept.
    document.Clear();
    XMLElement* root = document.NewElement(presetRootTag);
    document.InsertEndChild(root);
    XmlSaveContext context;
    if (!relativeBase.isEmpty())
    {
        context.storeRelative = true;
        context.relativeBase = relativeBase;
    }
    element.writeXml(*root, context);
}

bool savePresetFile(Element& element, const Path& file)
{
    tinyxml2::XMLDocument document;
    // The parent folder is the base for relative references, so a preset moved together with the
    // files beside it still finds them.
    writePresetDocument(document, element, file.parent());
    return saveXmlDocument(document, file);
}

namespace
{

// The error string is optional throughout; a null pointer just drops the message.
void fail(String* error, const String& message)
{
    if (error != nullptr)
        *error = message;
}

} // namespace

bool readPresetFile(const Path& file, const String& typeKey, PresetDocument& out, String* error)
{
    // A reused document would otherwise keep a node pointer into freed XML, or the version of the
    // preset before it, when this load fails.
    out.document.Clear();
    out.node = nullptr;
    out.version = 0;
    if (!loadXmlDocument(out.document, file))
    {
        fail(error, String("Couldn't read the preset file '%1'").arg(file));
        return false;
    }
    return findPresetNode(out, typeKey, file, error);
}

bool parsePresetText(const char* text, std::size_t size, const String& typeKey, PresetDocument& out,
                     String* error)
{
    out.document.Clear();
    out.node = nullptr;
    out.version = 0;
    out.document.Parse(text, size);
    return findPresetNode(out, typeKey, String("(text)"), error);
}

bool findPresetNode(PresetDocument& out, const String& typeKey, const String& source, String* error)
{
    out.node = nullptr;
    out.version = 0;
    // Parse errors are checked before the root is looked at. Empty text counts as an error in
    // tinyxml2, so it is reported here and not as a wrong root.
    if (out.document.Error())
    {
        fail(error, String("The preset file '%1' is not well-formed XML").arg(source));
        return false;
    }
    XMLElement* root = out.document.FirstChildElement();
    if (root == nullptr || std::string_view(root->Name()) != presetRootTag)
    {
        fail(error, String("The file '%1' is not a preset file").arg(source));
        return false;
    }
    // The first child element is taken whatever its name is; applyPresetNode compares it with the
    // element's type later. Further siblings are ignored.
    out.node = root->FirstChildElement();
    if (out.node == nullptr)
    {
        fail(error, String("The preset file '%1' holds no settings").arg(source));
        return false;
    }
    // For a type key "Abc" the attribute read is "AbcVersion". Without a readable number the
    // version stays 0, which makes presetFloatValue treat the preset as a legacy one.
    if (auto version = parseXmlInt(out.node->Attribute(String("%1Version").arg(typeKey).c_str())))
        out.version = *version;
    return true;
}

namespace
{

// Needs minimum <= maximum. With an inverted range such as 10 to 5 each input would give 5, which
// is why the callers compare the bounds first and skip the clamp.
template <typename T> T clampInto(T value, T minimum, T maximum)
{
    return std::min(std::max(value, minimum), maximum);
}

} // namespace

// Any integer above zero is true: "1" and "2" give true, "0" and "-1" give false.
bool presetBoolValue(const ParameterDescription<bool>& d, const char* text)
{
    if (auto parsed = parseXmlInt(text))
        return *parsed > 0;
    return d.defaultValue;
}

int presetIntValue(const ParameterDescription<int>& d, const char* text)
{
    if (auto parsed = parseXmlInt(text))
        return d.minimum <= d.maximum ? clampInto(*parsed, d.minimum, d.maximum) : *parsed;
    return d.defaultValue;
}

float presetFloatValue(const ParameterDescription<float>& d, const char* text, int version,
                       bool keepSyncedValue)
{
    auto parsed = parseXmlFloat(text);
    // Infinities and NaN from a damaged file read as missing: no setter ever sees them.
    if (!parsed || !std::isfinite(*parsed))
        return d.defaultValue;
    float value = *parsed;
    // The conversion runs before the clamp because the range describes the current scale; clamping
    // the legacy number first could cut off a value that is valid once converted.
    if (version < 1 && d.name == "Hysteresis")
        value = tapeLegacyHysteresis(value);
    if (d.minimum <= d.maximum && !keepSyncedValue)
        value = clampInto(value, d.minimum, d.maximum);
    return value;
}

namespace
{

// A linear search, run once per candidate parameter while a tape preset is read.
bool isTapeParameter(const String& name, const std::vector<String>& names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// One parameter's value read from its attribute, to be handed to the element's setter of its kind.
struct PresetValue
{
    unsigned id;
    ParameterKind kind;
    float floatValue = 0.0f;
    int intValue = 0;
    bool boolValue = false;
};

// The static casts rely on getKind() naming the real type of the info object. A kind without a
// case gives a value that applyValue ignores.
PresetValue readAttribute(ParameterInfoBase& base, XMLElement& node, int version, bool keepSyncedValue)
{
    PresetValue v{base.getId(), base.getKind()};
    const char* text = node.Attribute(base.getDescription().name.c_str());
    switch (base.getKind())
    {
    case BoolKind:
        v.boolValue = presetBoolValue(static_cast<ParameterInfo<bool>&>(base).getDescription(), text);
        break;
    case IntKind:
        v.intValue = presetIntValue(static_cast<ParameterInfo<int>&>(base).getDescription(), text);
        break;
    case FloatKind:
    {
        const auto& d = static_cast<ParameterInfo<float>&>(base).getDescription();
        // Both conditions are needed: while synced, a float whose unit is not syncable is still
        // clamped.
        v.floatValue = presetFloatValue(d, text, version, keepSyncedValue && isSyncableUnit(d.unit));
        break;
    }
    default:
        break;
    }
    return v;
}

void applyValue(Element& element, const PresetValue& v)
{
    switch (v.kind)
    {
    case BoolKind:
        element.setBoolParameter(v.id, v.boolValue);
        break;
    case IntKind:
        element.setIntParameter(v.id, v.intValue);
        break;
    case FloatKind:
        element.setFloatParameter(v.id, v.floatValue);
        break;
    default:
        break;
    }
}

// Decides whether a preset may touch a parameter. One that is refused gets no PresetValue, so it
// keeps its present value instead of falling back to the default.
bool handles(const Element& element, const ParameterInfoBase& base, PresetScope scope,
             const std::vector<String>& tapeNames)
{
    const ParameterDescriptionBase& d = base.getDescription();
    if (!d.isSaved() || d.isComputed())
        return false;
    if (scope == PresetScope::Tape && !isTapeParameter(d.name, tapeNames))
        return false;
    return !isParameterLocked(element, base.getId());
}

} // namespace

bool applyPresetNode(Element& element, XMLElement& node, int version, const Path& path, PresetScope scope,
                     String* error, const std::vector<String>& tapeNames)
{
    // The element's own bypass state overwrites the attribute, so reading it back below sets what
    // is already there. This changes the caller's node, even when the type check then fails.
    if (scope == PresetScope::Module)
        if (auto* bypass = element.findBoolInfo(Element::bypassId()))
            node.SetAttribute("Bypass", bypass->getBool(element) ? "1" : "0");
    // The tag goes through the registry's aliases, so a preset saved under an alias of this type
    // is accepted. The check stands before any setter or property call, which leaves the element
    // untouched on a mismatch.
    const String tag = ElementRegistry::instance().resolveAlias(String(node.Name()));
    if (!(tag == element.getTypeName()))
    {
        fail(error, String("The preset is made for %1, not for %2")
                        .arg(String(node.Name()))
                        .arg(element.getTypeName()));
        return false;
    }

    // Everything is read from the file before the tree is locked; under the lock the setters
    // alone run, so the render skips no more than the blocks the values take to set.
    const unsigned count = element.getParameterCount();
    std::vector<PresetValue> values;
    // Each parameter adds at most one value, so the list does not reallocate while it is filled.
    values.reserve(count);
    if (scope == PresetScope::Module)
    {
        // Bools first: the preset's own "SyncToHost" decides which syncable values stay unclamped.
        bool synced = isSyncedToHost(&element);
        for (unsigned i = 0; i < count; ++i)
        {
            ParameterInfoBase* base = element.getParameterAt(i);
            if (base->getKind() != BoolKind || !handles(element, *base, scope, tapeNames))
                continue;
            values.push_back(readAttribute(*base, node, version, false));
            if (base->getId() == syncToHostParameterId())
                synced = values.back().boolValue;
        }
        for (unsigned i = 0; i < count; ++i)
        {
            ParameterInfoBase* base = element.getParameterAt(i);
            const ParameterKind kind = base->getKind();
            if (kind == StringKind || kind == BoolKind || !handles(element, *base, scope, tapeNames))
                continue;
            values.push_back(readAttribute(*base, node, version, synced));
        }
    }
    else
    {
        // One pass is enough here, since no value depends on another: floats are clamped whether
        // or not the element is synced.
        for (unsigned i = 0; i < count; ++i)
        {
            ParameterInfoBase* base = element.getParameterAt(i);
            if (base->getKind() == StringKind || !handles(element, *base, scope, tapeNames))
                continue;
            values.push_back(readAttribute(*base, node, version, false));
        }
    }
    const ElementProperty pathProperty(path, true, 1);
    {
        ScopedCriticalSection tree(element.getLock());
        for (const PresetValue& v : values)
            applyValue(element, v);
    }
    if (scope == PresetScope::Module)
    {
        element.setProperty(String(presetPathProperty), pathProperty);
        element.removeProperty(String(tapePresetPathProperty));
        // Comes after the setters and property changes, so the flag ends up clear whatever they
        // did to it.
        element.clearModified();
    }
    else
        element.setProperty(String(tapePresetPathProperty), pathProperty);
    return true;
}

bool loadPresetFile(Element& element, const Path& file, PresetScope scope, String* error)
{
    // Owns the XML that preset.node points into, so it has to outlive the apply call.
    PresetDocument preset;
    if (!readPresetFile(file, element.getTypeName(), preset, error))
        return false;
    return applyPresetNode(element, *preset.node, preset.version, file, scope, error);
}

// The temporary element is gone on return; the node lives in the caller's document. An unknown
// type returns before the document is cleared, so its old content stays.
XMLElement* writeDefaultsNode(tinyxml2::XMLDocument& document, const String& typeKey)
{
    boost::shared_ptr<Element> fresh(ElementRegistry::instance().create(typeKey));
    if (!fresh)
        return nullptr;
    document.Clear();
    XMLElement* root = document.NewElement("Module");
    document.InsertEndChild(root);
    XmlSaveContext context;
    fresh->writeXml(*root, context);
    return root->FirstChildElement();
}

bool applyPresetDefaults(Element& element, PresetScope scope)
{
    tinyxml2::XMLDocument document;
    XMLElement* node = writeDefaultsNode(document, element.getTypeName());
    // The version is far above 1, so a default "Hysteresis" is taken as it is and not converted
    // from the legacy scale.
    return node != nullptr && applyPresetNode(element, *node, currentPresetVersion, Path(""), scope);
}

} // namespace zeq
