/*
 * Adds the container element types to the element registry and supplies the functions that build
 * them with an empty name. The registration function is called both by a global's initialiser here
 * and by any other caller that needs the types early, and a function-local static makes the work
 * happen once.
 */
#include "engine/containers/ContainerTypes.h"

#include "engine/containers/AuxEffect.h"
#include "engine/containers/BusRouter.h"
#include "engine/containers/EffectGraph.h"
#include "engine/containers/EffectRack.h"
#include "engine/elements/ElementRegistry.h"

namespace zeq
{

namespace
{

constexpr int subCategoryEffectRack = 10;
constexpr int subCategoryMiscellaneous = 11;

Element* createAux(const String&)
{
    return new AuxEffect(String(""));
}

// The key is ignored because the router's constructor takes a name alone; the rack and the graph
// receive the key as their type name.
Element* createRouter(const String&)
{
    return new BusRouter(String(""));
}

Element* createRack(const String& key)
{
    return new EffectRack(key, String(""));
}

Element* createGraph(const String& key)
{
    return new EffectGraph(key, String(""));
}

// The comma expression runs the registration during static initialisation and yields the true that
// the constant stores.
[[maybe_unused]] const bool typesRegistered = (registerContainerTypes(), true);

} // namespace

void registerContainerTypes()
{
    // The lambda runs on the first call alone, so later calls return without adding the types
    // twice.
    static const bool done = []
    {
        ElementRegistry& registry = ElementRegistry::instance();
        registry.addType(ElementTypeInfo(String("AuxEffect"), &createAux, CategoryOther, subCategoryMiscellaneous,
                                         false, true));
        registry.addType(ElementTypeInfo(String("BusRouter"), &createRouter, CategoryOther,
                                         subCategoryMiscellaneous, false, true));
        registry.addType(ElementTypeInfo(String("EffectRack"), String("Effect Rack"), &createRack, CategoryFX,
                                         subCategoryEffectRack, false, true));
        // The graph is an internal type: only an explicit registerEffects call adds it.
        ElementRegistry::listEffectsType(ElementTypeInfo(String("EffectGraph"), String("EffectGraph [Internal]"),
                                                         &createGraph, CategoryFX, subCategoryEffectRack, false,
                                                         true));
        return true;
    }();
    (void)done;
}

} // namespace zeq
