/*
 * Builds the parameter description for an integer exponent of 0 to 4, shown as the rate factor it
 * gives.
 */
#include "engine/effects/drive/Oversampling.h"

#include "engine/effects/EffectConventions.h"

#include <algorithm>

namespace zeq
{

ParameterDescription<int> makeOversamplingDescription()
{
    ParameterDescription<int> d(String("Oversampling"), 0, ParameterRange<int>{0, 4}, NoUnit, namedListStyle,
                                false, true);
    d.flags = static_cast<std::uint8_t>((d.flags | Saved | ElementLevel) & ~(Modulable | Computed));
    d.formatter = [](const ParameterOwner*, int v)
    {
        // The exponent becomes a factor, so 3 reads "8x"; the cap at 63 keeps the shift within 64
        // bits.
        if (v > 0)
            return String("%1x").arg(1ull << std::min(v, 63));
        return String("None");
    };
    return d;
}

} // namespace zeq
