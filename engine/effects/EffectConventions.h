#pragma once

#include "engine/parameters/ParameterDescription.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace tinyxml2
{
class XMLElement;
}

namespace zeq
{

class Element;

// What the insert effects of every family share.

// Registry id of "Param0"; the 128 generic ids follow it without a gap.
unsigned genericAliasBase() noexcept;

// The generic names "Param0".."Param127" reach an effect's own parameters in a fixed order: the
// generic id of index k becomes entry k of the list. A generic id past the end of the list, and
// any other id, comes back unchanged (a generic id then finds no parameter on the element).
unsigned mapGenericAlias(unsigned id, std::span<const unsigned> list) noexcept;

// The same for an effect whose entries are computed: entry(k) for k below count.
template <typename Entry> unsigned mapGenericAlias(unsigned id, std::size_t count, Entry entry)
{
    const unsigned first = genericAliasBase();
    if (first != 0 && id >= first && id - first < count && id - first < 128)
        return entry(static_cast<std::size_t>(id - first));
    return id;
}

// Tail lengths in frames, truncated toward zero, for the rules that several effects share.
std::int32_t tailTenthOfSecond(float sampleRate) noexcept;
std::int32_t tailHundredthOfSecond(float sampleRate) noexcept;
std::int32_t tailThousandthOfSecond(float sampleRate) noexcept;
std::int32_t tailOneSecond(float sampleRate) noexcept;

// An int parameter chosen from a fixed list of names ("Mode" and the like): its value text is
// the v-th name (the decimal number outside the list) and its style is the list style.
ParameterDescription<int> makeNamedListDescription(const char* name, int defaultValue,
                                                   std::initializer_list<const char*> names);

// Legacy attributes (read by readAttributes after the element's current ones): the attribute
// sets the float parameter only when present and readable as a float. Returns whether it did.
bool readLegacyFloat(Element& element, const tinyxml2::XMLElement& node, const char* attribute, unsigned id);

// The legacy "WetMix": a value above 1 is a percentage (times 0.01); when the attribute is
// absent or unreadable the mix becomes 1 if missingGivesFull, else it keeps its value.
void readLegacyWetMix(Element& element, const tinyxml2::XMLElement& node, unsigned mixId, bool missingGivesFull);

// The description style of the named lists.
inline constexpr std::int32_t namedListStyle = 4;

} // namespace zeq
