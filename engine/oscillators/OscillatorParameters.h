#pragma once

#include "engine/parameters/ParameterDescription.h"
#include "utils/text/String.h"

#include <cstdint>
#include <initializer_list>
#include <span>

namespace zeq
{

// What the parameter tables of the synthesis oscillators share.

// The generic names "Param0".."Param127" reach an oscillator's own parameters in its fixed public
// order: the generic id of index k becomes order[k]. Any other id, and a generic id past the end
// of the order, comes back unchanged.
unsigned mapGenericParameter(unsigned id, std::span<const unsigned> order) noexcept;

// The name of unit k of a family whose pattern holds "%1": the letters A, B, C ... for operator
// families, the decimal index 0, 1, 2 ... for the others.
enum class UnitNaming
{
    Letter,
    Index
};
String unitName(const char* pattern, unsigned unit, UnitNaming naming);

// An int parameter that chooses one of a fixed list of names: range 0 .. count - 1, the list
// style, and the v-th name as its value text (an empty text outside the list).
ParameterDescription<int> namedValuesDescription(const char* name, int defaultValue,
                                                 std::initializer_list<const char*> names);

// The description style of the named lists.
inline constexpr std::int32_t namedValuesStyle = 4;

// Sets flag bits on a description after construction (the editor-side bit among them).
inline void addDescriptionFlags(ParameterDescriptionBase& description, std::uint8_t bits) noexcept
{
    description.flags = static_cast<std::uint8_t>(description.flags | bits);
}

// A float whose modulation multiplies its value (a level a connection of ratio 1 shapes), with
// the multiplicative offset; perFrame asks for one modulation value per frame.
void makeMultiplicative(ParameterDescription<float>& description, bool perFrame);

} // namespace zeq
