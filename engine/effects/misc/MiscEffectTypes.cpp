/*
 * Puts the two effects of this family into the element registry, each with a factory that creates
 * it.
 */
#include "engine/effects/misc/MiscEffectTypes.h"

#include "engine/effects/EffectTypes.h"
#include "engine/effects/misc/Dispersor.h"
#include "engine/effects/misc/Swell.h"
#include "engine/elements/ElementRegistry.h"

namespace zeq
{

void registerMiscEffectTypes()
{
    // The factory does not use the String it is given.
    ElementRegistry::instance().addType(ElementTypeInfo(String("Dispersor"), String("Dispersor"),
                                                        [](const String&) -> Element* { return new Dispersor(String("")); },
                                                        CategoryFX, EffectGroupMiscellaneous, false, true));
    // Swell goes through the static listEffectsType, not addType, with the same category, group
    // and flags as Dispersor.
    ElementRegistry::listEffectsType(ElementTypeInfo(String("Swell"), String("Swell [Internal]"),
                                                     [](const String&) -> Element* { return new Swell(String("")); },
                                                     CategoryFX, EffectGroupMiscellaneous, false, true));
}

} // namespace zeq
