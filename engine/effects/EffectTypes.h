#pragma once

namespace zeq
{

// The effect groups of the element type registry's type lists.
enum EffectGroup : int
{
    EffectGroupDelay = 0,
    EffectGroupReverb = 1,
    EffectGroupModulation = 2,
    EffectGroupFilter = 3,
    EffectGroupEqualizer = 4,
    EffectGroupAmpStereo = 5,
    EffectGroupDriveDistortion = 6,
    EffectGroupDynamic = 7,
    EffectGroupPitch = 8,
    EffectGroupAnalysis = 9,
    EffectGroupEffectRack = 10,
    EffectGroupMiscellaneous = 11
};

// Adds every effect of the library to the element type registry, once per process; the
// library's start-up does it, and code that creates effects by key before may call it.
void registerEffectTypes();

} // namespace zeq
