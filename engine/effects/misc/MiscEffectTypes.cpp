#include "engine/effects/misc/MiscEffectTypes.h"

#include "engine/effects/EffectTypes.h"
#include "engine/effects/misc/Dispersor.h"
#include "engine/elements/ElementRegistry.h"

namespace zeq
{

void registerMiscEffectTypes()
{
    ElementRegistry::instance().addType(ElementTypeInfo(String("Dispersor"), String("Dispersor"),
                                                        [](const String&) -> Element* { return new Dispersor(String("")); },
                                                        CategoryFX, EffectGroupMiscellaneous, false, false));
}

} // namespace zeq
