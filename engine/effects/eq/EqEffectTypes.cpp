/*
 * Makes the equaliser, filter and related effects known to the element registry. A constant table
 * pairs each type's key and label with a creator function and its place in the menus, and one
 * function walks that table. Two more types take a different route: they are merely listed, not
 * added. A new effect needs its header included here and a row in the table.
 */
#include "engine/effects/eq/EqEffectTypes.h"

#include "engine/effects/EffectTypes.h"
#include "engine/effects/eq/BigMuffTone.h"
#include "engine/effects/eq/DigitalEq.h"
#include "engine/effects/eq/DigitalFilter.h"
#include "engine/effects/eq/DoubleDrive.h"
#include "engine/effects/eq/FormantCrusher.h"
#include "engine/effects/eq/FreqShifter.h"
#include "engine/effects/eq/FxFilter.h"
#include "engine/effects/eq/HighpassFilterRL.h"
#include "engine/effects/eq/ParametricEQ.h"
#include "engine/effects/eq/Pultec.h"
#include "engine/effects/eq/ThreeBandEq.h"
#include "engine/effects/eq/ThreeBandShelves.h"
#include "engine/effects/eq/TiltFilter.h"
#include "engine/effects/eq/Trident80B.h"
#include "engine/effects/eq/ToneStack.h"
#include "engine/effects/eq/TwoBandEq.h"
#include "engine/effects/eq/ZeqFilter.h"
#include "engine/elements/ElementRegistry.h"

namespace zeq
{

namespace
{

// One row of the table. Rows are initialised by position, so the field order must match them.
// Plain character pointers allow the table to be constexpr; the String objects are made at
// registration.
struct EqType
{
    // Need not equal the class name: "Tilt" creates a TiltFilter. DoubleDrive gives its base
    // constructor the same text as its key here, so a rename touches both places.
    const char* key;
    const char* displayName;
    ElementCreator creator;
    // Independent of the group: DoubleDrive is in the legacy category and still belongs to the
    // drive and distortion group.
    ElementCategory category;
    EffectGroup group;
};

// The legacy types are complete effects kept for older programs.
constexpr EqType eqTypes[] = {
    {"TwoBandEq", "2 Band EQ", &createElementOf<TwoBandEq>, CategoryLegacy, EffectGroupEqualizer},
    {"ThreeBandShelves", "3 Band Shelf", &createElementOf<ThreeBandShelves>, CategoryFX, EffectGroupEqualizer},
    {"ThreeBandEq", "3 Band EQ", &createElementOf<ThreeBandEq>, CategoryLegacy, EffectGroupEqualizer},
    {"ParametricEQ", "8 Band EQ", &createElementOf<ParametricEQ>, CategoryLegacy, EffectGroupEqualizer},
    {"DoubleDrive", "Double Drive", &createElementOf<DoubleDrive>, CategoryLegacy, EffectGroupDriveDistortion},
    {"BigMuffTone", "Big Pi Tone", &createElementOf<BigMuffTone>, CategoryFX, EffectGroupEqualizer},
    {"ToneStack", "Tone Stack", &createElementOf<ToneStack>, CategoryFX, EffectGroupEqualizer},
    {"ZeqFilter", "ZEQ Filter", &createElementOf<ZeqFilter>, CategoryFX, EffectGroupFilter},
    {"FxFilter", "FX Filter", &createElementOf<FxFilter>, CategoryLegacy, EffectGroupFilter},
    {"Tilt", "Tilt", &createElementOf<TiltFilter>, CategoryFX, EffectGroupEqualizer},
    {"DigitalFilter", "Digital Filter", &createElementOf<DigitalFilter>, CategoryFX, EffectGroupFilter},
    {"DigitalEq", "Digital Eq", &createElementOf<DigitalEq>, CategoryFX, EffectGroupEqualizer},
    {"FreqShifter", "Freq Shifter", &createElementOf<FreqShifter>, CategoryFX, EffectGroupModulation},
    {"FormantCrusher", "Formant Crusher", &createElementOf<FormantCrusher>, CategoryFX, EffectGroupFilter},
    {"HighpassFilterRL", "Magnetic Bass Shaper", &createElementOf<HighpassFilterRLProcessor>, CategoryFX,
     EffectGroupDriveDistortion},
};

} // namespace

void registerEqEffectTypes()
{
    ElementRegistry& registry = ElementRegistry::instance();
    // Types are added in table order, all with the same two closing flags.
    for (const EqType& t : eqTypes)
        registry.addType(ElementTypeInfo(String(t.key), String(t.displayName), t.creator, t.category, t.group,
                                         false, true));
    // Shown as an internal type: only an explicit registerEffects call registers it.
    ElementRegistry::listEffectsType(ElementTypeInfo(String("Trident80B"), String("Trident80B [Internal]"),
                                                     &createElementOf<Trident80B>, CategoryFX, EffectGroupEqualizer, false,
                                                     true));
    // Listed in the same way as Trident80B, and kept out of the table because the loop would add
    // it to the registry at once.
    ElementRegistry::listEffectsType(ElementTypeInfo(String("Pultec"), String("Pultec [Internal]"), &createElementOf<Pultec>,
                                                     CategoryFX, EffectGroupEqualizer, false, true));
}

} // namespace zeq
