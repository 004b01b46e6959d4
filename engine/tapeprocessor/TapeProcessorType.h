#pragma once

#include "engine/elements/ElementRegistry.h"

namespace zeq
{

// Lists a tape processor's element type for registerEffects (category "FX", the given group): the
// deliverables register their own product type instead, once, so a process that never calls
// registerEffects knows at most that one.
template <class Processor> void listTapeProcessorType(const char* key, int group)
{
    ElementRegistry::listEffectsType(ElementTypeInfo(
        String(key), +[](const String&) -> Element* { return new Processor(String("")); }, CategoryFX, group, false,
        true));
}

} // namespace zeq
