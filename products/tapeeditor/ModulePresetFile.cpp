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

namespace zeq
{

using tinyxml2::XMLElement;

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

PresetDocument::PresetDocument() : document(true, tinyxml2::PRESERVE_WHITESPACE) {}

void writePresetDocument(tinyxml2::XMLDocument& document, Element& element, const Path& relativeBase)
{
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
    writePresetDocument(document, element, file.parent());
    return saveXmlDocument(document, file);
}

namespace
{

void fail(String* error, const String& message)
{
    if (error != nullptr)
        *error = message;
}

} // namespace

bool readPresetFile(const Path& file, const String& typeKey, PresetDocument& out, String* error)
{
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
    out.node = root->FirstChildElement();
    if (out.node == nullptr)
    {
        fail(error, String("The preset file '%1' holds no settings").arg(source));
        return false;
    }
    if (auto version = parseXmlInt(out.node->Attribute(String("%1Version").arg(typeKey).c_str())))
        out.version = *version;
    return true;
}

namespace
{

template <typename T> T clampInto(T value, T minimum, T maximum)
{
    return std::min(std::max(value, minimum), maximum);
}

} // namespace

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
    if (version < 1 && d.name == "Hysteresis")
        value = tapeLegacyHysteresis(value);
    if (d.minimum <= d.maximum && !keepSyncedValue)
        value = clampInto(value, d.minimum, d.maximum);
    return value;
}

namespace
{

bool isTapeParameter(const String& name, const std::vector<String>& names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// One parameter from its attribute, through the element's setter of its kind.
void applyAttribute(Element& element, ParameterInfoBase& base, XMLElement& node, int version,
                    bool syncException)
{
    const unsigned id = base.getId();
    const char* text = node.Attribute(base.getDescription().name.c_str());
    switch (base.getKind())
    {
    case BoolKind:
        element.setBoolParameter(
            id, presetBoolValue(static_cast<ParameterInfo<bool>&>(base).getDescription(), text));
        break;
    case IntKind:
        element.setIntParameter(
            id, presetIntValue(static_cast<ParameterInfo<int>&>(base).getDescription(), text));
        break;
    case FloatKind:
    {
        const auto& d = static_cast<ParameterInfo<float>&>(base).getDescription();
        const bool keep = syncException && isSyncableUnit(d.unit) && isSyncedToHost(&element);
        element.setFloatParameter(id, presetFloatValue(d, text, version, keep));
        break;
    }
    default:
        break;
    }
}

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
    if (scope == PresetScope::Module)
        if (auto* bypass = element.findBoolInfo(Element::bypassId()))
            node.SetAttribute("Bypass", bypass->getBool(element) ? "1" : "0");
    const String tag = ElementRegistry::instance().resolveAlias(String(node.Name()));
    if (!(tag == element.getTypeName()))
    {
        fail(error, String("The preset is made for %1, not for %2")
                        .arg(String(node.Name()))
                        .arg(element.getTypeName()));
        return false;
    }

    ScopedCriticalSection tree(element.getLock());
    const unsigned count = element.getParameterCount();
    if (scope == PresetScope::Module)
    {
        // Bools first: the preset's own "SyncToHost" decides which syncable values stay unclamped.
        for (int pass = 0; pass < 2; ++pass)
            for (unsigned i = 0; i < count; ++i)
            {
                ParameterInfoBase* base = element.getParameterAt(i);
                const ParameterKind kind = base->getKind();
                if (kind == StringKind || (kind == BoolKind) != (pass == 0) ||
                    !handles(element, *base, scope, tapeNames))
                    continue;
                applyAttribute(element, *base, node, version, true);
            }
        element.setProperty(String(presetPathProperty), ElementProperty(path, true, 1));
        element.removeProperty(String(tapePresetPathProperty));
        element.clearModified();
    }
    else
    {
        for (unsigned i = 0; i < count; ++i)
        {
            ParameterInfoBase* base = element.getParameterAt(i);
            if (base->getKind() == StringKind || !handles(element, *base, scope, tapeNames))
                continue;
            applyAttribute(element, *base, node, version, false);
        }
        element.setProperty(String(tapePresetPathProperty), ElementProperty(path, true, 1));
    }
    return true;
}

bool loadPresetFile(Element& element, const Path& file, PresetScope scope, String* error)
{
    PresetDocument preset;
    if (!readPresetFile(file, element.getTypeName(), preset, error))
        return false;
    return applyPresetNode(element, *preset.node, preset.version, file, scope, error);
}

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
    return node != nullptr && applyPresetNode(element, *node, currentPresetVersion, Path(""), scope);
}

} // namespace zeq
