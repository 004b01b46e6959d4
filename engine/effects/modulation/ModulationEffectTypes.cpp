/*
 * Enters the modulation effects in the element registry, tying each type's key to its display
 * name, creator function, category and effect group. The ordinary entries go through add and the
 * registry instance, while TransientDesignerFX uses the registry's static listing calls and so
 * stays apart from them.
 */
#include "engine/effects/modulation/ModulationEffectTypes.h"

#include "engine/effects/EffectTypes.h"
#include "engine/effects/modulation/AnalogChorusFlanger.h"
#include "engine/effects/modulation/Autopan.h"
#include "engine/effects/modulation/Chorus.h"
#include "engine/effects/modulation/Ensemble.h"
#include "engine/effects/modulation/Flanger.h"
#include "engine/effects/modulation/Phaser.h"
#include "engine/effects/modulation/RingModulator.h"
#include "engine/effects/modulation/Rotary.h"
#include "engine/effects/modulation/Rotary2.h"
#include "engine/effects/modulation/RotarySpeakers.h"
#include "engine/effects/modulation/Robotizer.h"
#include "engine/effects/modulation/Tremolo.h"
#include "engine/effects/modulation/TransientDesignerFX.h"
#include "engine/elements/ElementRegistry.h"

namespace zeq
{

namespace
{

// Shortens the rows below: the sixth ElementTypeInfo argument is false for every type added here,
// and extra is passed on as the last one.
void add(const char* key, const char* display, ElementCreator creator, int category, int group, bool extra)
{
    ElementRegistry::instance().addType(ElementTypeInfo(String(key), String(display), creator, category, group, false, extra));
}

} // namespace

void registerModulationEffectTypes()
{
    // The last argument is true for four rows: these two, RingModulator and Robotizer. add has no
    // default for it, so a new row must choose.
    add("Tremolo", "Tremolo", &createElementOf<Tremolo>, CategoryFX, EffectGroupAmpStereo, true);
    add("Autopan", "Autopan", &createElementOf<Autopan>, CategoryFX, EffectGroupAmpStereo, true);
    add("Chorus", "Chorus", &createElementOf<Chorus>, CategoryLegacy, EffectGroupModulation, false);
    add("Flanger", "Flanger", &createElementOf<Flanger>, CategoryFX, EffectGroupModulation, false);
    add("Phaser", "Phaser", &createElementOf<Phaser>, CategoryLegacy, EffectGroupModulation, false);
    add("CrossPhaser", "Cross Phaser", &createElementOf<CrossPhaser>, CategoryLegacy, EffectGroupModulation, false);
    add("RingModulator", "Ring Modulator", &createElementOf<RingModulator>, CategoryLegacy, EffectGroupMiscellaneous, true);
    add("Robotizer", "Robotizer", &createElementOf<Robotizer>, CategoryLegacy, EffectGroupMiscellaneous, true);
    // Key and label are independent: TwoWayRotarySpeaker is shown as Rotary Speaker, and
    // OneWayRotarySpeaker as Rotary Simple.
    add("TwoWayRotarySpeaker", "Rotary Speaker", &createElementOf<TwoWayRotarySpeaker>, CategoryLegacy, EffectGroupAmpStereo,
        false);
    add("OneWayRotarySpeaker", "Rotary Simple", &createElementOf<OneWayRotarySpeaker>, CategoryLegacy, EffectGroupAmpStereo,
        false);
    // Both analog rows pass the same creator, category and group, so only the key and the display
    // name tell them apart.
    add("AnalogChorus", "Analog Chorus", &ChorusFlanger::create, CategoryFX, EffectGroupModulation, false);
    add("AnalogFlanger", "Analog Flanger", &ChorusFlanger::create, CategoryFX, EffectGroupModulation, false);
    add("Ensemble", "Ensemble 505", &createElementOf<Ensemble>, CategoryFX, EffectGroupModulation, false);
    // This row and the next are both shown as Rotary. They differ in key, creator and category, so
    // a lookup has to go by the key and not by the label.
    add("Rotary", "Rotary", &createElementOf<Rotary>, CategoryLegacy, EffectGroupModulation, false);
    add("Rotary2", "Rotary", &createElementOf<Rotary2>, CategoryFX, EffectGroupModulation, false);
    // Internal: only an explicit registerEffects call adds it.
    ElementRegistry::listEffectsType(ElementTypeInfo(String("TransientDesignerFX"),
                                                     String("TransientDesigner [Internal]"),
                                                     &createElementOf<TransientDesignerFX>, CategoryFX, EffectGroupDynamic,
                                                     false, false));
    // It writes itself as "TransientDesigner": that tag reads it back.
    ElementRegistry::listEffectsAlias(String("TransientDesigner"), String("TransientDesignerFX"));
}

} // namespace zeq
