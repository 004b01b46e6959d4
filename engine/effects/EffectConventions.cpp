/*
 * Helpers without state of their own, called while an effect is built, loaded or prepared. Alias
 * lookup turns a generic parameter id into an entry of a caller's list, the tail functions scale a
 * sample rate to frames, the legacy readers parse an XML attribute and pass the result to the
 * element by parameter id, and the list builder makes a parameter that shows names for integers.
 */
#include "engine/effects/EffectConventions.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementXml.h"

#include <tinyxml2.h>

#include <optional>

#include <vector>

namespace zeq
{

unsigned genericAliasBase() noexcept
{
    return Element::genericParameterId(0);
}

unsigned mapGenericAlias(unsigned id, std::span<const unsigned> list) noexcept
{
    // The lambda only indexes the span after the template has checked the id against list.size(),
    // so no entry past its end is read.
    return mapGenericAlias(id, list.size(), [&](std::size_t k) { return list[k]; });
}

std::int32_t tailTenthOfSecond(float sampleRate) noexcept
{
    return static_cast<std::int32_t>(sampleRate * 0.1f);
}

std::int32_t tailHundredthOfSecond(float sampleRate) noexcept
{
    return static_cast<std::int32_t>(sampleRate * 0.01f);
}

std::int32_t tailThousandthOfSecond(float sampleRate) noexcept
{
    // At 44100 Hz the product is about 44.1, which the cast cuts to 44 frames.
    return static_cast<std::int32_t>(sampleRate * 0.001f);
}

std::int32_t tailOneSecond(float sampleRate) noexcept
{
    return static_cast<std::int32_t>(sampleRate);
}

bool readLegacyFloat(Element& element, const tinyxml2::XMLElement& node, const char* attribute, unsigned id)
{
    const std::optional<float> v = parseXmlFloat(node.Attribute(attribute));
    if (!v)
        return false;
    element.setFloatParameter(id, *v);
    return true;
}

void readLegacyWetMix(Element& element, const tinyxml2::XMLElement& node, unsigned mixId, bool missingGivesFull)
{
    const std::optional<float> v = parseXmlFloat(node.Attribute("WetMix"));
    // 35 becomes 0.35 and 0.35 stays as it is; exactly 1 counts as full mix, not as one percent.
    if (v)
        element.setFloatParameter(mixId, *v > 1.0f ? *v * 0.01f : *v);
    else if (missingGivesFull)
        element.setFloatParameter(mixId, 1.0f);
}

ParameterDescription<int> makeNamedListDescription(const char* name, int defaultValue,
                                                   std::initializer_list<const char*> names)
{
    const int count = static_cast<int>(names.size());
    ParameterDescription<int> d(String(name), defaultValue, ParameterRange<int>{0, count - 1}, NoUnit,
                                namedListStyle);
    std::vector<String> texts;
    for (const char* n : names)
        texts.emplace_back(n);
    // The texts are captured by value because the formatter outlives this call and its initializer
    // list. With three names, 2 gives the last one and 3 or -1 gives the number.
    d.formatter = [texts](const ParameterOwner*, int v)
    { return v >= 0 && v < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(v)] : String::number(v); };
    return d;
}

} // namespace zeq
