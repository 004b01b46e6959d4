/*
 * Makes the analysis elements and the sampling unit known to the element registry by pairing each
 * type key with a function that creates the element. A static initialiser runs the registration at
 * start-up, and a once flag makes later explicit calls harmless repeats. Some types are added to
 * the registry directly, while the internal meters are only put on the effects list.
 */
#include "engine/analysis/AnalysisElementTypes.h"

#include "engine/analysis/AnalysisDisplays.h"
#include "engine/analysis/DynamicAnalyzer.h"
#include "engine/analysis/SamplingUnit.h"
#include "engine/elements/ElementRegistry.h"

#include <mutex>

namespace zeq
{

namespace
{

constexpr int analysisGroup = 9;
constexpr int miscellaneousGroup = 11;

// Gives each class a plain function that can be stored as its creator. The string argument is
// ignored, so a new element starts with an empty name.
template <typename T> Element* create(const String&)
{
    return new T(String());
}

// The variable exists only for its initialiser, which runs the registration when this translation
// unit is initialised.
[[maybe_unused]] const bool typesRegistered = (registerAnalysisElementTypes(), true);

} // namespace

void registerAnalysisElementTypes()
{
    // Being local to the function, the flag can be used by a caller in another translation unit
    // even before the initialiser above has run.
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       ElementRegistry& registry = ElementRegistry::instance();
                       auto add = [&](const char* key, const char* display, ElementCreator creator, int category,
                                      int group, bool flags)
                       {
                           // A key that is already present keeps its entry. This also matters if
                           // an exception leaves the once flag unset: the next call runs the whole
                           // list again and skips the keys added before.
                           if (!registry.contains(String(key)))
                               registry.addType(ElementTypeInfo(String(key), String(display), creator, category,
                                                                group, flags, flags));
                       };
                       add("SpectrumAnalyzer", "Spectrum Analyzer", &create<SpectrumAnalyzer>, CategoryFX,
                           analysisGroup, false);
                       add("PhaseMeter", "Phase Meter", &create<PhaseMeter>, CategoryFX, analysisGroup, false);
                       add("Tuner", "Tuner", &create<Tuner>, CategoryFX, analysisGroup, false);
                       // The internal meters only an explicit registerEffects call adds.
                       auto list = [](const char* key, const char* display, ElementCreator creator)
                       {
                           ElementRegistry::listEffectsType(ElementTypeInfo(String(key), String(display), creator,
                                                                            CategoryFX, analysisGroup, false, false));
                       };
                       list("DynamicAnalyzer", "Dynamic Analyzer [Internal]", &create<DynamicAnalyzer>);
                       list("LevelMeter", "Level Meter [Internal]", &create<LevelMeter>);
                       list("Oscilloscope", "Oscilloscope [Internal]", &create<Oscilloscope>);
                       add("SamplingUnit", "SamplingUnit", &create<SamplingUnit>, CategoryOther,
                           miscellaneousGroup, true);
                   });
}

} // namespace zeq
