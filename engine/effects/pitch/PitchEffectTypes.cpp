/*
 * Fills the element registry with the pitch, modulation and filter effects of this family. Each
 * record ties a type name and a display name to a factory that creates the element, and files it
 * in the FX category under one group. Six records go through the registry instance's addType and
 * two through the static listEffectsType. The factories capture nothing, so no record depends on
 * another or on state kept here.
 */
#include "engine/effects/pitch/PitchEffectTypes.h"

#include "engine/effects/EffectTypes.h"
#include "engine/effects/pitch/Granulizer.h"
#include "engine/effects/pitch/Harmonizer.h"
#include "engine/effects/pitch/Phasor.h"
#include "engine/effects/pitch/PhasorFilter.h"
#include "engine/effects/pitch/PitchShifterFX.h"
#include "engine/effects/pitch/PrismFX.h"
#include "engine/effects/pitch/Shifter.h"
#include "engine/effects/pitch/WhiteChorus.h"
#include "engine/elements/ElementRegistry.h"

namespace zeq
{

void registerPitchEffectTypes()
{
    // The factory disregards the string it is handed, so the caller's text does not reach the
    // element through it. It returns a plain new pointer and keeps no copy. The factories below
    // work the same way.
    ElementRegistry::instance().addType(ElementTypeInfo(String("Granulizer"), String("Granulizer"),
                                                        [](const String&) -> Element* { return new Granulizer(String("")); },
                                                        CategoryFX, EffectGroupModulation, false, true));
    ElementRegistry::listEffectsType(ElementTypeInfo(String("PrismFX"), String("Prism [Internal]"),
                                                     [](const String&) -> Element* { return new PrismFX(String("")); },
                                                     CategoryFX, EffectGroupModulation, false, true));
    ElementRegistry::listEffectsType(
        ElementTypeInfo(String("PitchShifterFX"), String("PitchShifter [Internal]"),
                        [](const String&) -> Element* { return new PitchShifterFX(String("")); }, CategoryFX,
                        EffectGroupPitch, false, true));
    ElementRegistry::instance().addType(ElementTypeInfo(String("Shifter"), String("Shifter"),
                                                        [](const String&) -> Element* { return new Shifter(String("")); },
                                                        CategoryFX, EffectGroupPitch, false, true));
    ElementRegistry::instance().addType(
        ElementTypeInfo(String("Harmonizer"), String("Harmonizer"),
                        [](const String&) -> Element* { return new Harmonizer(String("")); }, CategoryFX,
                        EffectGroupPitch, false, true));
    // The last flag is false here and for WhiteChorus but true in the other six records, so check
    // it when copying a neighbouring record.
    ElementRegistry::instance().addType(ElementTypeInfo(String("Phasor"), String("Phasor"),
                                                        [](const String&) -> Element* { return new Phasor(String("")); },
                                                        CategoryFX, EffectGroupModulation, false, false));
    ElementRegistry::instance().addType(
        ElementTypeInfo(String("PhasorFilter"), String("Phasor Filter"),
                        [](const String&) -> Element* { return new PhasorFilter(String("")); }, CategoryFX,
                        EffectGroupFilter, false, true));
    // The display name has nothing in common with the type name or the class, so this record is
    // the link between the two.
    ElementRegistry::instance().addType(
        ElementTypeInfo(String("WhiteChorus"), String("Pellix"),
                        [](const String&) -> Element* { return new WhiteChorus(String("")); }, CategoryFX,
                        EffectGroupModulation, false, false));
}

} // namespace zeq
