/*
 * Adds the delay effects to the element type registry. One helper packs a key, a display name, a
 * creator, a category and a group into a record and hands it to the registry singleton, and the
 * public function calls it once for each type. Creators are passed on and not called here.
 */
#include "engine/effects/delay/DelayEffectTypes.h"

#include "engine/effects/EffectTypes.h"
#include "engine/effects/delay/BeatRepeat.h"
#include "engine/effects/delay/Buzz.h"
#include "engine/effects/delay/DiffuseDelay.h"
#include "engine/effects/delay/DualDelay.h"
#include "engine/effects/delay/FatDelay.h"
#include "engine/effects/delay/FeedbackMachine.h"
#include "engine/effects/delay/FxDelay.h"
#include "engine/effects/delay/PingPongDelay.h"
#include "engine/effects/delay/SimpleDelay.h"
#include "engine/effects/delay/StereoDelay.h"
#include "engine/effects/delay/Tavrick.h"
#include "engine/effects/delay/TapeEcho.h"
#include "engine/effects/delay/TrackDelay.h"
#include "engine/elements/ElementRegistry.h"

namespace zeq
{

namespace
{

void add(const char* key, const char* display, ElementCreator creator, int category, int group, bool extra)
{
    ElementRegistry::instance().addType(
        ElementTypeInfo(String(key), String(display), creator, category, group, false, extra));
}

} // namespace

void registerDelayEffectTypes()
{
    add("TapeEcho", "Tape Echo", &createElementOf<TapeEcho>, CategoryFX, EffectGroupDelay, false);
    add("DiffuseDelay", "Diffuse Delay", &createElementOf<DiffuseDelay>, CategoryFX, EffectGroupDelay, false);
    // The key is the string the DiffuseDelayNested constructor also gives its base class and
    // registerParameters, and the display name matches its setDisplayType call, so a rename has to
    // cover both places.
    add("DiffuseDelayNested", "Velvet Delay", &createElementOf<DiffuseDelayNested>, CategoryFX, EffectGroupDelay, false);
    add("TrackDelay", "Track Delay", &createElementOf<TrackDelay>, CategoryFX, EffectGroupDelay, false);
    add("Buzz", "Analog Omblix", &createElementOf<Buzz>, CategoryFX, EffectGroupDelay, false);
    add("SimpleDelay", "Simple Delay", &createElementOf<SimpleDelay>, CategoryLegacy, EffectGroupDelay, false);
    add("StereoDelay", "Stereo Delay", &createElementOf<StereoDelay>, CategoryLegacy, EffectGroupDelay, false);
    add("PingPongDelay", "Ping Pong Delay", &createElementOf<PingPongDelay>, CategoryLegacy, EffectGroupDelay, false);
    add("FatDelay", "Fat Delay", &createElementOf<FatDelay>, CategoryLegacy, EffectGroupDelay, false);
    add("FxDelay", "FX Delay", &createElementOf<FxDelay>, CategoryLegacy, EffectGroupDelay, false);
    // FeedbackMachine's constructor takes the key and a second string, so a lambda adapts it to
    // the creator's one-argument form.
    add("FeedbackMachine", "Feedback Machine", [](const String& key) -> Element* { return new FeedbackMachine(key, String("")); },
        CategoryFX, EffectGroupEffectRack, true);
    // These two are born with names of their own.
    add("DualDelay", "Dual Delay", [](const String&) -> Element* { return new DualDelay(String("Dual Delay")); },
        CategoryLegacy, EffectGroupDelay, false);
    add("Tavrick", "Tavrick", [](const String&) -> Element* { return new Tavrick(String("Tavrick")); }, CategoryFX,
        EffectGroupDelay, false);
    add("BeatRepeat", "Beat Repeat", &createElementOf<BeatRepeat>, CategoryLegacy, EffectGroupMiscellaneous, true);
}

} // namespace zeq
