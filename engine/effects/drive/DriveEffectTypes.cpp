/*
 * Tells the element registry about the drive effects, pairing each key with a display name and a
 * function that creates the element. One table is added as ordinary types, a second goes through
 * listEffectsType, and ZeqDrive is added separately under the legacy category. Most rows use the
 * generic creator, while Drive has its own so that it can honour older keys.
 */
#include "engine/effects/drive/DriveEffectTypes.h"

#include "engine/effects/EffectTypes.h"
#include "engine/effects/drive/DiodeClipper.h"
#include "engine/effects/drive/Drive.h"
#include "engine/effects/drive/Exciter.h"
#include "engine/effects/drive/FuzzBender.h"
#include "engine/effects/drive/GarageFuzz.h"
#include "engine/effects/drive/HarmonicDrive.h"
#include "engine/effects/drive/JCMAmp.h"
#include "engine/effects/drive/SineShaper.h"
#include "engine/effects/drive/SmoothOverdrive.h"
#include "engine/effects/drive/StraightFuzz.h"
#include "engine/effects/drive/TSDrive.h"
#include "engine/effects/drive/WaveShaper.h"
#include "engine/effects/drive/ZeqDrive.h"
#include "engine/elements/ElementRegistry.h"

namespace zeq
{

namespace
{

// Plain pointers let the tables be compile-time constants; String objects are built from them at
// registration.
struct DriveType
{
    const char* key;
    const char* displayName;
    ElementCreator creator;
};

// The legacy keys of the drive are the registry's own aliases; its creator reads them.
constexpr DriveType driveTypes[] = {
    {"SmoothOverdrive", "Overdrive", &createElementOf<SmoothOverdrive>},
    {"GarageFuzz", "Analog Crunch", &createElementOf<GarageFuzz>},
    {"StraightFuzz", "Fuzz", &createElementOf<StraightFuzz>},
    {"Drive", "Drive", &createDrive},
    {"WaveShaper", "Wave Shaper", &createElementOf<WaveShaper>},
    {"DiodeClipper", "Diode Clipper", &createElementOf<DiodeClipper>},
    {"Exciter", "Exciter", &createElementOf<Exciter>},
    {"TSDrive", "TS Overdrive", &createElementOf<TSDrive>},
};

// Rows that only an explicit registerEffects call adds.
constexpr DriveType listedDriveTypes[] = {
    {"FuzzBender", "Fuzz Bender [Internal]", &createElementOf<FuzzBender>},
    {"HarmonicDrive", "Harmonic Drive [Internal]", &createElementOf<HarmonicDrive>},
    {"SineShaper", "Sine Shaper [Internal]", &createElementOf<SineShaper>},
    {"JCMAmp", "Tube Amp [Internal]", &createElementOf<JCMAmp>},
};

} // namespace

// Creates the drive on the heap and hands the raw pointer to the caller. The key selects the
// starting mode: "MildDrive" sets Mild, whereas "Drive" matches no entry and keeps the default,
// Analog.
Element* createDrive(const String& key)
{
    auto* drive = new Drive(String(""));
    const struct
    {
        const char* key;
        int mode;
    } legacy[] = {{"AnalogDrive", DriveState::Analog}, {"MildDrive", DriveState::Mild}, {"StrongDrive", DriveState::Strong}};
    for (const auto& l : legacy)
        if (key == l.key)
            drive->setIntParameter(Drive::modeId(), l.mode);
    return drive;
}

void registerDriveEffectTypes()
{
    ElementRegistry& registry = ElementRegistry::instance();
    for (const DriveType& t : driveTypes)
        registry.addType(ElementTypeInfo(String(t.key), String(t.displayName), t.creator, CategoryFX,
                                         EffectGroupDriveDistortion, false, true));
    for (const DriveType& t : listedDriveTypes)
        ElementRegistry::listEffectsType(ElementTypeInfo(String(t.key), String(t.displayName), t.creator,
                                                         CategoryFX, EffectGroupDriveDistortion, false, true));
    // Stays out of the tables because their loops give all rows CategoryFX.
    registry.addType(ElementTypeInfo(String("ZeqDrive"), String("ZEQ Drive"), &createElementOf<ZeqDrive>, CategoryLegacy,
                                     EffectGroupDriveDistortion, false, true));
}

} // namespace zeq
