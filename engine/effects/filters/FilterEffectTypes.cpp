#include "engine/effects/filters/FilterEffectTypes.h"

#include "engine/effects/EffectTypes.h"
#include "engine/effects/filters/BiquadFilter.h"
#include "engine/effects/filters/CombFilter.h"
#include "engine/effects/filters/IIRLFOFilter.h"
#include "engine/effects/filters/MoogFilter.h"
#include "engine/effects/filters/OnePole.h"
#include "engine/elements/ElementRegistry.h"

namespace zeq
{

namespace
{

// Every creator builds the element with an empty name, whichever key (legacy keys included)
// it was asked for: the legacy mode comes from the stored tag when the XML is read.
template <typename T> Element* create(const String&)
{
    return new T(String(""));
}

struct FilterType
{
    const char* key;
    const char* displayName;
    ElementCreator creator;
};

// The older keys of the biquad and comb filters are the registry's own legacy aliases.
constexpr FilterType filterTypes[] = {
    {"BiquadFilter", "Biquad Filter", &create<BiquadFilter>},
    {"OnePole", "One Pole", &create<OnePole>},
    {"IIRLFOFilter", "LowPass 12", &create<IIRLFOFilter>},
    {"MoogFilter", "LowPass 24", &create<MoogFilter>},
    {"CombFilter", "Comb Filter", &create<CombFilter>},
};

} // namespace

void registerFilterEffectTypes()
{
    ElementRegistry& registry = ElementRegistry::instance();
    for (const FilterType& t : filterTypes)
        registry.addType(ElementTypeInfo(String(t.key), String(t.displayName), t.creator, CategoryFX,
                                         EffectGroupFilter, false, false));
}

} // namespace zeq
