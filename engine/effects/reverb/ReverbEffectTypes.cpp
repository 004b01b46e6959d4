/*
 * Fills the element type registry with the reverb effects, from two constant tables and one
 * template. Rows of the first table go in through addType and rows of the second through
 * listEffectsType. The numbered comb reverbs follow through addReverbType, which puts them under
 * CategoryLegacy where the table rows get CategoryFX.
 */
#include "engine/effects/reverb/ReverbEffectTypes.h"

#include "engine/effects/EffectTypes.h"
#include "engine/effects/reverb/BoxVerb.h"
#include "engine/effects/reverb/Convolver.h"
#include "engine/effects/reverb/Corvane.h"
#include "engine/effects/reverb/Diffusion.h"
#include "engine/effects/reverb/ModalVerb.h"
#include "engine/effects/reverb/PianoVerb.h"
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
    // Key and display name come from the class's own static functions, so the record can't drift
    // from what the class reports.
    ElementRegistry::instance().addType(ElementTypeInfo(String(Reverb<N>::typeKey()), String(Reverb<N>::displayName()),
                                                        &createElementOf<Reverb<N>>, CategoryLegacy, EffectGroupReverb, false,
                                                        false));
}

struct ReverbType
{
    const char* key;
    const char* displayName;
    ElementCreator creator;
    EffectGroup group;
    bool extraFlag;
};

// The creator in the SampledReverb row ignores the name it is given. Its lambda captures nothing,
// which lets it stand in a constexpr table beside the function addresses.
constexpr ReverbType reverbTypes[] = {
    {"Diffusion", "Diffusion", &createElementOf<Diffusion>, EffectGroupReverb, true},
    {"Convolver", "Convolver", &createElementOf<Convolver>, EffectGroupEqualizer, true},
    {"Corvane", "Corvane", &createElementOf<Corvane>, EffectGroupReverb, false},
    // Born with a name of its own.
    {"SampledReverb", "Soltane", [](const String&) -> Element* { return new SampledReverb(String("Soltane")); },
     EffectGroupReverb, false},
};

// Rows that only an explicit registerEffects call adds.
constexpr ReverbType listedReverbTypes[] = {
    {"BoxVerb", "BoxVerb [Internal]", &createElementOf<BoxVerb>, EffectGroupReverb, true},
    {"ModalVerb", "ModalVerb [Internal]", &createElementOf<ModalVerb>, EffectGroupReverb, false},
    {"PianoVerb", "PianoVerb [Internal]", &createElementOf<PianoVerb>, EffectGroupReverb, true},
    {"Plate", "Plate [Internal]", &createElementOf<Plate>, EffectGroupReverb, false},
    {"Smear", "Smear", &createElementOf<SmearFX>, EffectGroupReverb, true},
    {"SpringReverb", "SpringReverb [Internal]", &createElementOf<SpringReverb>, EffectGroupReverb, false},
};

// The String objects are built here, at registration, because the constexpr rows can hold just
// plain character pointers. The category and the first flag are the same for both tables.
ElementTypeInfo infoOf(const ReverbType& t)
{
    return ElementTypeInfo(String(t.key), String(t.displayName), t.creator, CategoryFX, t.group, false, t.extraFlag);
}

} // namespace

void registerReverbEffectTypes()
{
    for (const ReverbType& t : reverbTypes)
        ElementRegistry::instance().addType(infoOf(t));
    for (const ReverbType& t : listedReverbTypes)
        ElementRegistry::listEffectsType(infoOf(t));
    addReverbType<0>();
    addReverbType<1>();
    addReverbType<2>();
    addReverbType<3>();
}

} // namespace zeq
