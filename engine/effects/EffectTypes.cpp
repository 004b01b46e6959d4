/*
 * Fills the element type registry by calling one registration function per effect family. A static
 * initializer triggers it at start-up, and other code may call the same function earlier; both
 * paths meet in one once-flag, so the families are registered a single time whichever comes first.
 */
#include "engine/effects/EffectTypes.h"

#include "engine/effects/delay/DelayEffectTypes.h"
#include "engine/effects/drive/DriveEffectTypes.h"
#include "engine/effects/dynamics/DynamicsEffectTypes.h"
#include "engine/effects/eq/EqEffectTypes.h"
#include "engine/effects/filters/FilterEffectTypes.h"
#include "engine/effects/lofi/LofiEffectTypes.h"
#include "engine/effects/misc/MiscEffectTypes.h"
#include "engine/effects/modulation/ModulationEffectTypes.h"
#include "engine/effects/pitch/PitchEffectTypes.h"
#include "engine/effects/reverb/ReverbEffectTypes.h"
#include "engine/effects/stereo/StereoEffectTypes.h"

#include <mutex>

namespace zeq
{

namespace
{
// The comma expression runs the registration for its side effect and yields true merely to have
// something to initialize.
[[maybe_unused]] const bool typesRegistered = (registerEffectTypes(), true);
} // namespace

void registerEffectTypes()
{
    static std::once_flag once;
    // Concurrent callers wait here until the running registration has finished. Should it throw,
    // the flag stays unset and the next call tries again from the first family.
    std::call_once(once,
                   []
                   {
                       registerFilterEffectTypes();
                       registerDynamicsEffectTypes();
                       registerEqEffectTypes();
                       registerDriveEffectTypes();
                       registerStereoEffectTypes();
                       registerReverbEffectTypes();
                       registerMiscEffectTypes();
                       registerModulationEffectTypes();
                       registerDelayEffectTypes();
                       registerPitchEffectTypes();
                       registerLofiEffectTypes();
                   });
}

} // namespace zeq
