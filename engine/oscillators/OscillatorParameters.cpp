/*
 * Implements the helpers that oscillator parameter tables use for id mapping, unit names, name
 * lists and multiplicative modulation.
 */
#include "engine/oscillators/OscillatorParameters.h"

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterModulation.h"

#include <vector>

namespace zeq
{

unsigned mapGenericParameter(unsigned id, std::span<const unsigned> order) noexcept
{
    const unsigned first = Element::genericParameterId(0);
    // The lower bound is tested before the subtraction, which would otherwise wrap. With first
    // 1000 and 21 entries, 1020 maps to order[20] and 1021 passes through.
    if (first != 0 && id >= first && id - first < order.size() && id - first < 128)
        return order[id - first];
    return id;
}

String unitName(const char* pattern, unsigned unit, UnitNaming naming)
{
    // Unit 2 becomes C here and 2 below.
    if (naming == UnitNaming::Letter)
        return String(pattern).arg(static_cast<char>('A' + unit));
    return String(pattern).argUInt(unit);
}

ParameterDescription<int> namedValuesDescription(const char* name, int defaultValue,
                                                 std::initializer_list<const char*> names)
{
    const int count = static_cast<int>(names.size());
    ParameterDescription<int> d(String(name), defaultValue, ParameterRange<int>{0, count - 1}, NoUnit,
                                namedValuesStyle);
    std::vector<String> texts(names.begin(), names.end());
    // The texts are captured by value, so the formatter does not depend on the caller's list after
    // this call returns.
    d.formatter = [texts](const ParameterOwner*, int v)
    {
        return v >= 0 && v < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(v)] : String("");
    };
    return d;
}

void makeMultiplicative(ParameterDescription<float>& description, bool perFrame)
{
    description.modulation.reset(new MultiplicativeParameterModulation);
    description.envelopeOption = 1;
    if (perFrame)
        description.modulationResolution = 1;
}

} // namespace zeq
