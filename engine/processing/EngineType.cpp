/*
 * Registers a factory for Engine under the element registry's "Other" category, through a
 * function-local static that runs the registration once.
 */
#include "engine/processing/EngineType.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/processing/Engine.h"

namespace zeq
{

namespace
{

constexpr int subCategoryOther = 11;

Element* createEngine(const String&)
{
    return new Engine(String());
}

// Initializing this constant makes the call during start-up, without any explicit caller.
[[maybe_unused]] const bool typeRegistered = (registerEngineType(), true);

} // namespace

void registerEngineType()
{
    static const bool done = []
    {
        ElementRegistry& registry = ElementRegistry::instance();
        registry.addType(ElementTypeInfo(String("Engine"), &createEngine, CategoryOther, subCategoryOther, false, true));
        return true;
    }();
    (void)done;
}

} // namespace zeq
