#include "engine/effects/delay/DelayEffectTypes.h"

#include "engine/effects/EffectTypes.h"
#include "engine/effects/delay/TapeEcho.h"
#include "engine/elements/ElementRegistry.h"

namespace zeq
{

void registerDelayEffectTypes()
{
    ElementRegistry::instance().addType(ElementTypeInfo(String("TapeEcho"), String("Tape Echo"),
                                                        [](const String&) -> Element* { return new TapeEcho(String("")); },
                                                        CategoryFX, EffectGroupDelay, false, false));
}

} // namespace zeq
