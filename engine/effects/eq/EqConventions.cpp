#include "engine/effects/eq/EqConventions.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementXml.h"
#include "engine/events/MidiNames.h"

#include <tinyxml2.h>

#include <cmath>

namespace zeq
{

ParameterDescription<float> makeLabelledFloat(const char* name, const char* label, float defaultValue,
                                              float minimum, float maximum, ParameterUnit unit,
                                              std::int32_t displayOption, boost::shared_ptr<ParameterMapper> mapper)
{
    ParameterDescription<float> d(String(name), defaultValue, ParameterRange<float>{minimum, maximum}, unit,
                                  displayOption, std::move(mapper));
    if (label != nullptr)
        d.displayName = String(label);
    return d;
}

ParameterInfo<float>* bindFloat(Element& element, unsigned id, ParameterGetter<float>::Fn<const ElementState&> get,
                                ParameterSetter<float>::Fn<ElementState&> set)
{
    return new ParameterInfo<float>(element, id, ParameterGetter<float>(&element, get),
                                    ParameterSetter<float>(&element, set));
}

bool applyLegacyFloat(Element& element, const tinyxml2::XMLElement& node, const char* attribute, unsigned id)
{
    const std::optional<float> value = parseXmlFloat(node.Attribute(attribute));
    if (!value)
        return false;
    element.setFloatParameter(id, *value);
    return true;
}

String frequencyToText(float hz)
{
    String text = hz >= 1000.0f ? String("%1 kHz").argFloat(hz / 1000.0f, 2) : String("%1 Hz").argFloat(hz, 1);
    const float key = 12.0f * std::log2(hz / 440.0f) + 69.0f;
    const float whole = std::trunc(key);
    if (whole >= 0.0f && whole <= 127.0f)
        text = text.append(String(" (%1)").arg(midiNoteName(static_cast<int>(std::floor(key + 0.5f)), true)));
    return text;
}

bool textToFrequency(const String& text, float& hz)
{
    struct Suffix
    {
        const char* text;
        float factor;
    };
    static constexpr Suffix suffixes[] = {{"kHz", 1000.0f}, {"Hz", 1.0f}, {"k", 1000.0f}};
    for (const Suffix& s : suffixes)
        if (text.indexOf(s.text, 0, false).has_value())
        {
            bool ok = false;
            const float v = text.replace(String(s.text), String(""), true).trimmed().toFloat(&ok);
            if (!ok)
                return false;
            hz = v * s.factor;
            return true;
        }
    bool ok = false;
    const float v = text.trimmed().toFloat(&ok);
    if (ok)
    {
        hz = v;
        return true;
    }
    int note = 0;
    if (!parseMidiNoteName(text.trimmed(), 3, note))
        return false;
    hz = 440.0f * std::exp2((static_cast<float>(note) - 69.0f) / 12.0f);
    return true;
}

} // namespace zeq
