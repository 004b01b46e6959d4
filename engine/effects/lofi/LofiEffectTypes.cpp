/*
 * Adds the five lo-fi elements to the shared ElementRegistry, each as one ElementTypeInfo that
 * ties a type string and a display name to the createElementOf function for its class. No element
 * is built here: the registry receives only the function pointer, along with the category and
 * effect group.
 */
#include "engine/effects/lofi/LofiEffectTypes.h"

#include "engine/effects/EffectTypes.h"
#include "engine/effects/lofi/BitCrusher.h"
#include "engine/effects/lofi/BoxModeler.h"
#include "engine/effects/lofi/Redux.h"
#include "engine/effects/lofi/Redux2.h"
#include "engine/effects/lofi/Vinyl.h"
#include "engine/elements/ElementRegistry.h"

namespace zeq
{

void registerLofiEffectTypes()
{
    ElementRegistry& registry = ElementRegistry::instance();
    registry.addType(ElementTypeInfo(String("BitCrusher"), String("ZEQ Destructor"), &createElementOf<BitCrusher>,
                                     CategoryLegacy, EffectGroupMiscellaneous, false, true));
    registry.addType(ElementTypeInfo(String("Redux"), String("Redux"), &createElementOf<Redux>, CategoryLegacy,
                                     EffectGroupMiscellaneous, false, true));
    registry.addType(ElementTypeInfo(String("BoxModeler"), String("Guitar Boxes"), &createElementOf<BoxModeler>, CategoryFX,
                                     EffectGroupDriveDistortion, false, false));
    // Has the same display name as the legacy Redux record above, so the type string is what tells
    // the two apart.
    registry.addType(ElementTypeInfo(String("Redux2"), String("Redux"), &createElementOf<Redux2>, CategoryFX,
                                     EffectGroupMiscellaneous, false, true));
    registry.addType(ElementTypeInfo(String("Vinyl"), String("ZEQnyl"), &createElementOf<Vinyl>, CategoryFX,
                                     EffectGroupMiscellaneous, false, true));
}

} // namespace zeq
