/*
 * Registers the oscillator elements with the element registry, each under a key paired with a
 * creator function that allocates the element. The initialisation of a constant starts the
 * registration, and an earlier explicit call has the same effect, since both go through one
 * once-flag. The table's types are added to the registry itself, while three internal types go to
 * a separate effects list. The slice renderer is installed in the same pass, before the types are
 * added.
 */
#include "engine/oscillators/OscillatorTypes.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/oscillators/additive/Additive.h"
#include "engine/oscillators/additive/Resynth.h"
#include "engine/oscillators/analog/MinBlepGeneratorStack.h"
#include "engine/oscillators/granular/GranularOscillator.h"
#include "engine/oscillators/granular/MultiGrainOscillator.h"
#include "engine/oscillators/granular/PSOLAOscillator.h"
#include "engine/oscillators/modal/BowedStringOscillatorModal.h"
#include "engine/oscillators/sample/OmegaOscillator.h"
#include "engine/oscillators/sample/SamplePlayer.h"
#include "engine/oscillators/slices/LoopRenderer.h"
#include "engine/oscillators/slices/ZozuDozOscillator.h"
#include "engine/oscillators/synthesis/DrumOscillator.h"
#include "engine/oscillators/synthesis/FmOscillator.h"
#include "engine/oscillators/synthesis/HarmonicResonatorsOscillator.h"
#include "engine/oscillators/synthesis/NoiseOscillator.h"
#include "engine/oscillators/synthesis/Organ.h"
#include "engine/oscillators/synthesis/TextureOscillator.h"
#include "engine/oscillators/voice/KlattOscillator.h"
#include "engine/oscillators/voice/PluckOscillator.h"
#include "engine/oscillators/voice/VosimOscillator.h"
#include "engine/oscillators/wavetable/WaveTableOscillator.h"
#include "engine/samples/SamplePool.h"

#include <mutex>

namespace zeq
{

namespace
{

// One instantiation per class gives a plain function whose address fits ElementCreator. The String
// argument is ignored, and the new element is handed to the caller as a raw pointer.
template <typename T> Element* create(const String&)
{
    return new T();
}

struct OscillatorType
{
    // The duplicate check looks up this key, so of two rows with the same key just the first would
    // be registered.
    const char* key;
    const char* displayName;
    ElementCreator creator;
    int group;
};

// Being constexpr, the table is ready before any dynamic initialisation runs, so the registration
// may read it at any point of start-up. A new oscillator needs its header included above and a row
// here.
constexpr OscillatorType oscillatorTypes[] = {
    {"SamplePlayer", "Sample", &create<SamplePlayer>, OscillatorGroupSample},
    {"OmegaOscillator", "Stretch", &create<OmegaOscillator>, OscillatorGroupSample},
    {"ZozuDozOscillator", "Slice", &create<ZozuDozOscillator>, OscillatorGroupSample},
    {"GranularOscillator", "Granular", &create<GranularOscillator>, OscillatorGroupSample},
    {"MultiGrainOscillator", "Multi Granular", &create<MultiGrainOscillator>, OscillatorGroupSample},
    {"DrumOscillator", "Drum", &create<DrumOscillator>, OscillatorGroupSynthesis},
    {"MinBlepGeneratorStack", "Analog Stack", &create<MinBlepGeneratorStack>, OscillatorGroupSynthesis},
    {"FmOscillator", "FM", &create<FmOscillator>, OscillatorGroupSynthesis},
    {"Organ", "Organ", &create<Organ>, OscillatorGroupSynthesis},
    {"NoiseOscillator", "Noise", &create<NoiseOscillator>, OscillatorGroupSynthesis},
    {"BowedStringOscillatorModal", "Bowed String", &create<BowedStringOscillatorModal>, OscillatorGroupSynthesis},
    {"TextureOscillator", "Texture", &create<TextureOscillator>, OscillatorGroupSynthesis},
    {"HarmonicResonatorsOscillator", "Harmonic Resonators", &create<HarmonicResonatorsOscillator>,
     OscillatorGroupSynthesis},
    {"Additive", "Additive", &create<Additive>, OscillatorGroupSynthesis},
    {"PluckOscillator", "Pluck", &create<PluckOscillator>, OscillatorGroupSynthesis},
    {"VosimOscillator", "VOSIM", &create<VosimOscillator>, OscillatorGroupSynthesis},
    {"WaveTableOscillator", "Wavetable", &create<WaveTableOscillator>, OscillatorGroupSynthesis},
};

// The comma expression drops the void result and yields true; the constant exists for the call
// made while it is initialised.
[[maybe_unused]] const bool typesRegistered = (registerOscillatorTypes(), true);

} // namespace

void registerOscillatorTypes()
{
    // A function-local flag works even when another file's static initialiser calls in first.
    // Concurrent callers wait in call_once until the running registration has finished.
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       // Slice paths ("3?loop.wav") of every sample user render through the loop
                       // renderer from here on.
                       setSliceRenderer(&VarizoZedavor::renderLoopSlice);
                       // A key that is already registered keeps its existing entry, and the loop
                       // goes on with the next row.
                       ElementRegistry& registry = ElementRegistry::instance();
                       for (const OscillatorType& t : oscillatorTypes)
                           if (!registry.contains(String(t.key)))
                               registry.addType(ElementTypeInfo(String(t.key), String(t.displayName),
                                                                t.creator, CategoryOscillator, t.group, false,
                                                                true));
                       // Internal: listed for the effects registration only, out of the browsable lists.
                       ElementRegistry::listEffectsType(ElementTypeInfo(
                           String("PSOLAOscillator"), String("Pitch Granular [Internal]"), &create<PSOLAOscillator>,
                           CategoryOscillator, OscillatorGroupSample, false, true));
                       // Like the entry before it, this one is listed without a contains check;
                       // the once-flag keeps this function from listing it twice.
                       ElementRegistry::listEffectsType(ElementTypeInfo(String("KlattOscillator"),
                                                                        String("Klatt [Internal]"),
                                                                        &create<KlattOscillator>, CategoryOscillator,
                                                                        OscillatorGroupSynthesis, false, true));
                       ElementRegistry::listEffectsType(ElementTypeInfo(String("Resynth"), String("Resynth [Internal]"),
                                                                        &create<Resynth>, CategoryOscillator,
                                                                        OscillatorGroupSynthesis, false, true));
                   });
}

} // namespace zeq
