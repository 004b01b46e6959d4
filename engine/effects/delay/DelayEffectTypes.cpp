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

template <class Effect> Element* create(const String&)
{
    return new Effect(String(""));
}

void add(const char* key, const char* display, ElementCreator creator, int category, int group, bool extra)
{
    ElementRegistry::instance().addType(
        ElementTypeInfo(String(key), String(display), creator, category, group, false, extra));
}

} // namespace

void registerDelayEffectTypes()
{
    add("TapeEcho", "Tape Echo", &create<TapeEcho>, CategoryFX, EffectGroupDelay, false);
    add("DiffuseDelay", "Diffuse Delay", &create<DiffuseDelay>, CategoryFX, EffectGroupDelay, false);
    add("DiffuseDelayNested", "Velvet Delay", &create<DiffuseDelayNested>, CategoryFX, EffectGroupDelay, false);
    add("TrackDelay", "Track Delay", &create<TrackDelay>, CategoryFX, EffectGroupDelay, false);
    add("Buzz", "Analog Omblix", &create<Buzz>, CategoryFX, EffectGroupDelay, false);
    add("SimpleDelay", "Simple Delay", &create<SimpleDelay>, CategoryLegacy, EffectGroupDelay, false);
    add("StereoDelay", "Stereo Delay", &create<StereoDelay>, CategoryLegacy, EffectGroupDelay, false);
    add("PingPongDelay", "Ping Pong Delay", &create<PingPongDelay>, CategoryLegacy, EffectGroupDelay, false);
    add("FatDelay", "Fat Delay", &create<FatDelay>, CategoryLegacy, EffectGroupDelay, false);
    add("FxDelay", "FX Delay", &create<FxDelay>, CategoryLegacy, EffectGroupDelay, false);
    add("FeedbackMachine", "Feedback Machine", [](const String& key) -> Element* { return new FeedbackMachine(key, String("")); },
        CategoryFX, EffectGroupEffectRack, true);
    add("DualDelay", "Dual Delay", &create<DualDelay>, CategoryLegacy, EffectGroupDelay, false);
    add("Tavrick", "Tavrick", &create<Tavrick>, CategoryFX, EffectGroupDelay, false);
    add("BeatRepeat", "Beat Repeat", &create<BeatRepeat>, CategoryLegacy, EffectGroupMiscellaneous, true);
}

} // namespace zeq
