#include "engine/effects/reverb/ReverbEffectTypes.h"

#include "engine/effects/EffectTypes.h"
#include "engine/effects/reverb/Convolver.h"
#include "engine/effects/reverb/Diffusion.h"
#include "engine/elements/ElementRegistry.h"

namespace zeq
{

void registerReverbEffectTypes()
{
    ElementRegistry::instance().addType(ElementTypeInfo(String("Diffusion"), String("Diffusion"),
                                                        [](const String&) -> Element* { return new Diffusion(String("")); },
                                                        CategoryFX, EffectGroupReverb, false, false));
    ElementRegistry::instance().addType(ElementTypeInfo(String("Convolver"), String("Convolver"),
                                                        [](const String&) -> Element* { return new Convolver(String("")); },
                                                        CategoryFX, EffectGroupEqualizer, false, false));
}

} // namespace zeq
