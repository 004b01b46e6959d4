/*
 * Turns three constant tables into type records for the element registry. The first table goes to
 * the registry instance through addType, the second goes through the static listEffectsType, and
 * the resonator table is split between the two by a flag in each row. The rows hold only literals,
 * flags and creator function pointers, so a new filter needs its include and one row in the table
 * that matches its route.
 */
#include "engine/effects/filters/FilterEffectTypes.h"

#include "engine/effects/EffectTypes.h"
#include "engine/effects/filters/ARP4023.h"
#include "engine/effects/filters/AutoWah.h"
#include "engine/effects/filters/BiquadFilter.h"
#include "engine/effects/filters/BrickwallFilter.h"
#include "engine/effects/filters/CombFilter.h"
#include "engine/effects/filters/CrossOverFilter.h"
#include "engine/effects/filters/CryBaby.h"
#include "engine/effects/filters/DiodeLadderFilter.h"
#include "engine/effects/filters/HarmonicResonators.h"
#include "engine/effects/filters/IIRLFOFilter.h"
#include "engine/effects/filters/MS20.h"
#include "engine/effects/filters/MS20Dual.h"
#include "engine/effects/filters/Moog.h"
#include "engine/effects/filters/MoogFilter.h"
#include "engine/effects/filters/MoogLadder.h"
#include "engine/effects/filters/OnePole.h"
#include "engine/effects/filters/PolyMoogResonator.h"
#include "engine/effects/filters/Resonators.h"
#include "engine/effects/filters/Retro.h"
#include "engine/effects/filters/Rez.h"
#include "engine/effects/filters/SKF.h"
#include "engine/effects/filters/SVF.h"
#include "engine/effects/filters/TalkBox.h"
#include "engine/effects/filters/VowelFilter.h"
#include "engine/effects/filters/XpanderFilter.h"
#include "engine/elements/ElementRegistry.h"

namespace zeq
{

namespace
{

// Every creator builds the element with an empty name, whichever key (legacy keys included)
// it was asked for: the legacy mode comes from the stored tag when the XML is read.
struct FilterType
{
    // The tables are constexpr, so the texts stay plain literals here and become String objects
    // only at registration.
    const char* key;
    const char* displayName;
    ElementCreator creator;
    // The default is false, yet each row of both filter tables passes true; a new row that leaves
    // it out would differ from its neighbours.
    bool extraFlag = false;
    // Set only for ARP4023. TalkBox and AutoWah spell out false merely to reach the category that
    // follows it.
    bool hidden = false;
    // Rows that stop earlier land in CategoryFX; TalkBox and AutoWah choose CategoryLegacy
    // instead.
    ElementCategory category = CategoryFX;
};

// The older keys of the biquad and comb filters are the registry's own legacy aliases.
constexpr FilterType filterTypes[] = {
    {"BiquadFilter", "Biquad Filter", &createElementOf<BiquadFilter>, true},
    {"OnePole", "One Pole", &createElementOf<OnePole>, true},
    {"IIRLFOFilter", "LowPass 12", &createElementOf<IIRLFOFilter>, true},
    {"MoogFilter", "LowPass 24", &createElementOf<MoogFilter>, true},
    {"CombFilter", "Comb Filter", &createElementOf<CombFilter>, true},
    {"BrickwallFilter", "Brickwall Filter", &createElementOf<BrickwallFilter>, true},
    {"CrossOverFilter", "Crossover Filter", &createElementOf<CrossOverFilter>, true},
    {"Rez", "Rez Filter", &createElementOf<Rez>, true},
    {"Retro", "Analog Filter", &createElementOf<Retro>, true},
    {"SVF", "SVF", &createElementOf<SVF>, true},
    {"WahWah", "WahWah", &createElementOf<CryBaby>, true},
    {"VowelFilter", "Vowel Filter", &createElementOf<VowelFilter>, true},
    {"XpanderFilter", "Xpander Filter", &createElementOf<XpanderFilter>, true},
    {"SKF", "Sallen-Key Filter", &createElementOf<SKF>, true},
    {"ARP4023", "VCF-4023", &createElementOf<ARP4023>, true, true},
    {"MS20", "VCF-20", &createElementOf<MS20>, true},
    {"MS20Dual", "VCF-20 Dual", &createElementOf<MS20Dual>, true},
    {"MoogLadder", "Ladder", &createElementOf<MoogLadder>, true},
    {"TalkBox", "TalkBox", &createElementOf<TalkBox>, true, false, CategoryLegacy},
    {"AutoWah", "Auto Wah", &createElementOf<AutoWah>, true, false, CategoryLegacy},
};

// Internal filters: only an explicit registerEffects call adds them.
constexpr FilterType listedFilterTypes[] = {
    {"DiodeLadderFilter", "Diode Ladder [Internal]", &createElementOf<DiodeLadderFilter>, true},
    {"Moog", "Moog [Internal]", &createElementOf<Moog>, true},
};

// The PolyMoog resonator is named by its key.
Element* createPolyMoogResonator(const String& key)
{
    // The function has the signature of ElementCreator, so its address can stand in the table
    // beside the createElementOf instances.
    return new PolyMoogResonator(key);
}

// The resonator banks stand with the equalisers; the internal ones only an explicit
// registerEffects call adds.
struct ResonatorType
{
    const char* key;
    const char* displayName;
    ElementCreator creator;
    // True sends the row to listEffectsType and false to addType, so one table serves both routes
    // where the filters use two.
    bool listed;
};

constexpr ResonatorType resonatorTypes[] = {
    {"HarmonicResonators", "Harmonic Resonators", &createElementOf<HarmonicResonators>, false},
    {"Resonators", "Resonators [Internal]", &createElementOf<Resonators>, true},
    {"PolyMoogResonator", "PolyMoog Resonator [Internal]", &createPolyMoogResonator, true},
};

} // namespace

void registerFilterEffectTypes()
{
    ElementRegistry& registry = ElementRegistry::instance();
    // ElementTypeInfo takes the hidden flag before the extra flag, the reverse of their order in
    // FilterType. Both are bool, so swapping them would still compile.
    for (const FilterType& t : filterTypes)
        registry.addType(ElementTypeInfo(String(t.key), String(t.displayName), t.creator, t.category,
                                         EffectGroupFilter, t.hidden, t.extraFlag));
    for (const FilterType& t : listedFilterTypes)
        ElementRegistry::listEffectsType(ElementTypeInfo(String(t.key), String(t.displayName), t.creator, t.category,
                                                         EffectGroupFilter, t.hidden, t.extraFlag));
    for (const ResonatorType& t : resonatorTypes)
    {
        // ResonatorType has no columns for category or flags: all rows share CategoryFX, the
        // equaliser group, hidden false and the extra flag true. The record is built once and
        // handed to whichever route the row selects.
        const ElementTypeInfo info(String(t.key), String(t.displayName), t.creator, CategoryFX, EffectGroupEqualizer,
                                   false, true);
        if (t.listed)
            ElementRegistry::listEffectsType(info);
        else
            registry.addType(info);
    }
}

} // namespace zeq
