// The name a new element of each delay, reverb, modulation, pitch, EQ and dynamics type gets from
// the registry: the one its constructor gives, empty for all but the three born with a name.

#include "engine/effects/EffectTypes.h"
#include "engine/elements/Element.h"
#include "engine/elements/ElementRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace zeq;

// Creates one element for each key through the registry and compares its name. The empty names are
// checked as strictly as the others, so a constructor that starts to set a name fails its row
// here.
TEST(EffectNames, ANewElementFromTheRegistryCarriesItsConstructorsName)
{
    // The test does its own registration before the first create(), so it does not depend on
    // another test having run earlier in the process.
    registerEffectTypes();
    ElementRegistry::instance().registerEffects();
    // The name is not derived from the key: "SampledReverb" is born as "Soltane", and "DualDelay"
    // has a space in its name.
    const struct
    {
        const char* key;
        const char* name;
    } rows[] = {
        {"Tremolo", ""},          {"Autopan", ""},           {"Chorus", ""},
        {"Flanger", ""},          {"Phaser", ""},            {"CrossPhaser", ""},
        {"RingModulator", ""},    {"Robotizer", ""},         {"TwoWayRotarySpeaker", ""},
        {"OneWayRotarySpeaker", ""}, {"AnalogChorus", ""},   {"AnalogFlanger", ""},
        {"Ensemble", ""},         {"TransientDesignerFX", ""}, {"DiffuseDelay", ""},
        {"DiffuseDelayNested", ""}, {"DiodeClipper", ""},    {"Rotary", ""},
        {"Rotary2", ""},          {"Smear", ""},             {"Moog", ""},
        {"MoogLadder", ""},       {"TrackDelay", ""},        {"BeatRepeat", ""},
        {"FeedbackMachine", ""},  {"PlainReverb", ""},       {"FilteredReverb", ""},
        {"DelayedReverb", ""},    {"GateReverb", ""},        {"Buzz", ""},
        {"SimpleDelay", ""},      {"StereoDelay", ""},       {"PingPongDelay", ""},
        {"FatDelay", ""},         {"FxDelay", ""},           {"SampledReverb", "Soltane"},
        {"Corvane", ""},          {"FeedbackCompressor", ""}, {"DualDelay", "Dual Delay"},
        {"Tavrick", "Tavrick"},   {"TapeEcho", ""},          {"PianoVerb", ""},
        {"BoxVerb", ""},          {"PrismFX", ""},           {"PitchShifterFX", ""},
        {"Granulizer", ""},       {"Shifter", ""},           {"Harmonizer", ""},
        {"WhiteChorus", ""},      {"Phasor", ""},            {"PhasorFilter", ""},
        {"Swell", ""},            {"Trident80B", ""},        {"ModalVerb", ""},
        {"SpringReverb", ""},     {"Pultec", ""},            {"FreqShifter", ""},
        {"DigitalFilter", ""},    {"DigitalEq", ""},         {"Plate", ""},
        {"FormantCrusher", ""},   {"HighpassFilterRL", ""},  {"LA2A", ""},
    };
    for (const auto& row : rows)
    {
        // The pointer takes ownership of the new element, which is destroyed at the end of each
        // pass, before the next one is made.
        std::unique_ptr<Element> made(ElementRegistry::instance().create(String(row.key)));
        // Guards the dereference below. It also ends the test, so the rows after an unknown key
        // are not looked at in that run.
        ASSERT_NE(made, nullptr) << row.key;
        // The left side is a std::string, so this compares the characters and not two pointers.
        EXPECT_EQ(made->getName().toStdString(), row.name) << row.key;
    }
}
