#include "engine/effects/reverb/ReverbEffectTypes.h"

#include "engine/effects/EffectTypes.h"
#include "engine/effects/reverb/Convolver.h"
#include "engine/effects/reverb/Corvane.h"
#include "engine/effects/reverb/Diffusion.h"
#include "engine/effects/reverb/ModalVerb.h"
#include "engine/effects/reverb/Plate.h"
#include "engine/effects/reverb/Reverb.h"
#include "engine/effects/reverb/SampledReverb.h"
#include "engine/effects/reverb/SmearFX.h"
#include "engine/effects/reverb/SpringReverb.h"
#include "engine/elements/ElementRegistry.h"

namespace zeq
{

namespace
{

template <int N> void addReverbType()
{
    ElementRegistry::instance().addType(ElementTypeInfo(String(Reverb<N>::typeKey()), String(Reverb<N>::displayName()),
                                                        [](const String&) -> Element* { return new Reverb<N>(String("")); },
                                                        CategoryLegacy, EffectGroupReverb, false, false));
}

} // namespace

void registerReverbEffectTypes()
{
    ElementRegistry::instance().addType(ElementTypeInfo(String("Diffusion"), String("Diffusion"),
                                                        [](const String&) -> Element* { return new Diffusion(String("")); },
                                                        CategoryFX, EffectGroupReverb, false, false));
    ElementRegistry::instance().addType(ElementTypeInfo(String("Convolver"), String("Convolver"),
                                                        [](const String&) -> Element* { return new Convolver(String("")); },
                                                        CategoryFX, EffectGroupEqualizer, false, false));
    ElementRegistry::instance().addType(ElementTypeInfo(String("Corvane"), String("Corvane"),
                                                        [](const String&) -> Element* { return new Corvane(String("")); },
                                                        CategoryFX, EffectGroupReverb, false, false));
    ElementRegistry::instance().addType(ElementTypeInfo(String("Smear"), String("Smear"),
                                                        [](const String&) -> Element* { return new SmearFX(String("")); },
                                                        CategoryFX, EffectGroupReverb, false, true));
    ElementRegistry::instance().addType(ElementTypeInfo(String("Plate"), String("Plate [Internal]"),
                                                        [](const String&) -> Element* { return new Plate(String("")); },
                                                        CategoryFX, EffectGroupReverb, false, false));
    ElementRegistry::instance().addType(ElementTypeInfo(String("SampledReverb"), String("Soltane"),
                                                        [](const String&) -> Element* { return new SampledReverb(String("")); },
                                                        CategoryFX, EffectGroupReverb, false, false));
    ElementRegistry::instance().addType(ElementTypeInfo(String("ModalVerb"), String("ModalVerb [Internal]"),
                                                        [](const String&) -> Element* { return new ModalVerb(String("")); },
                                                        CategoryFX, EffectGroupReverb, false, false));
    ElementRegistry::instance().addType(ElementTypeInfo(String("SpringReverb"), String("SpringReverb [Internal]"),
                                                        [](const String&) -> Element* { return new SpringReverb(String("")); },
                                                        CategoryFX, EffectGroupReverb, false, false));
    addReverbType<0>();
    addReverbType<1>();
    addReverbType<2>();
    addReverbType<3>();
}

} // namespace zeq
