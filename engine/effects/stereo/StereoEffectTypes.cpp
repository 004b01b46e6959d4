/*
 * Adds the three stereo effects to the element registry, each with its type name, its display name
 * and a function that creates it.
 */
#include "engine/effects/stereo/StereoEffectTypes.h"

#include "engine/effects/EffectTypes.h"
#include "engine/effects/stereo/Gain.h"
#include "engine/effects/stereo/GainMatrix.h"
#include "engine/effects/stereo/Widener.h"
#include "engine/elements/ElementRegistry.h"

namespace zeq
{

namespace
{

} // namespace

void registerStereoEffectTypes()
{
    ElementRegistry& registry = ElementRegistry::instance();
    registry.addType(ElementTypeInfo(String("Widener"), String("ZEQ Wide"), &createElementOf<Widener>, CategoryFX,
                                     EffectGroupAmpStereo, false, true));
    // The first string is the same type name that the constructor hands to its base class, so the
    // two have to change together.
    registry.addType(ElementTypeInfo(String("Gain"), String("Gain"), &createElementOf<class Gain>, CategoryFX,
                                     EffectGroupAmpStereo, false, true));
    registry.addType(ElementTypeInfo(String("GainMatrix"), String("Gain Matrix"), &createElementOf<GainMatrix>, CategoryFX,
                                     EffectGroupAmpStereo, false, true));
}

} // namespace zeq
