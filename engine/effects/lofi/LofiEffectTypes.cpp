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

namespace
{

template <typename T> Element* create(const String&)
{
    return new T(String(""));
}

} // namespace

void registerLofiEffectTypes()
{
    ElementRegistry& registry = ElementRegistry::instance();
    registry.addType(ElementTypeInfo(String("BitCrusher"), String("ZEQ Destructor"), &create<BitCrusher>,
                                     CategoryLegacy, EffectGroupMiscellaneous, false, true));
    registry.addType(ElementTypeInfo(String("Redux"), String("Redux"), &create<Redux>, CategoryLegacy,
                                     EffectGroupMiscellaneous, false, true));
    registry.addType(ElementTypeInfo(String("BoxModeler"), String("Guitar Boxes"), &create<BoxModeler>, CategoryFX,
                                     EffectGroupDriveDistortion, false, false));
    registry.addType(ElementTypeInfo(String("Redux2"), String("Redux"), &create<Redux2>, CategoryFX,
                                     EffectGroupMiscellaneous, false, true));
    registry.addType(ElementTypeInfo(String("Vinyl"), String("ZEQnyl"), &create<Vinyl>, CategoryFX,
                                     EffectGroupMiscellaneous, false, true));
}

} // namespace zeq
