#pragma once

#include "engine/import/legacy/LegacyBankRecords.h"

#include <array>

namespace zeq
{

class Element;
class ElementLoadListener;

// One row of the legacy effect table: the effect id, the type key it creates and the parameters
// that its five value slots feed (null for an unused slot), with the slots that carry a tempo-sync
// index when the effect follows the host.
struct LegacyEffectRow
{
    int32_t effectId;
    const char* typeKey;
    std::array<const char*, 5> slots;
    std::array<bool, 5> synced;
};

// The row of an effect id, or null.
const LegacyEffectRow* findLegacyEffectRow(int32_t effectId);
const std::array<LegacyEffectRow, 29>& legacyEffectRows();

// A tempo-sync index to a note length in beats; any index below 1, and NaN, gives 128 beats.
float legacySyncIndexToBeats(float index);

// A new insert effect from one legacy record (owned by the caller), or null when the record names
// no effect, an id without a row, or a type this build does not register.
Element* convertLegacyEffect(const EffectInfo& record);
Element* convertLegacyEffect(const ZEQ1EffectInfo& record);

} // namespace zeq
