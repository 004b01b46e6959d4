/*
 * Checks the registry records of the modulation effects and the helpers that read attributes of
 * older XML presets into a Chorus. The registry test looks types up by key in the shared registry
 * instance, after both registration calls have run. The two preset tests parse a one-element
 * document per row, pass its root to a helper and read the parameter back. A fresh Chorus per row
 * keeps one row's result out of the next.
 */
#include "engine/effects/EffectConventions.h"
#include "engine/effects/EffectTypes.h"
#include "engine/effects/modulation/Chorus.h"
#include "engine/elements/ElementRegistry.h"

#include <gtest/gtest.h>

#include <tinyxml2.h>

#include <cmath>
#include <string>

using namespace zeq;

namespace
{

TEST(ModulationEffects, RegistryRecordsCarryTheirFlags)
{
    registerEffectTypes();
    // The transient designer is an internal type: registerEffects adds it.
    ElementRegistry::instance().registerEffects();
    // The columns are the lookup key, the expected category, the expected group (compared with
    // subCategory) and the expected extraFlag.
    const struct
    {
        const char* key;
        int category;
        int group;
        bool extra;
    } cases[] = {
        {"Tremolo", CategoryFX, EffectGroupAmpStereo, true},
        {"Autopan", CategoryFX, EffectGroupAmpStereo, true},
        {"Chorus", CategoryLegacy, EffectGroupModulation, false},
        {"Flanger", CategoryFX, EffectGroupModulation, false},
        {"Phaser", CategoryLegacy, EffectGroupModulation, false},
        {"CrossPhaser", CategoryLegacy, EffectGroupModulation, false},
        {"RingModulator", CategoryLegacy, EffectGroupMiscellaneous, true},
        {"Robotizer", CategoryLegacy, EffectGroupMiscellaneous, true},
        {"TransientDesignerFX", CategoryFX, EffectGroupDynamic, false},
    };
    for (const auto& c : cases)
    {
        const std::optional<ElementTypeInfo> info = ElementRegistry::instance().findTypeInfo(String(c.key));
        // Stops the test on an unknown key, because the lines below dereference the optional.
        ASSERT_TRUE(info.has_value()) << c.key;
        EXPECT_EQ(info->category, c.category) << c.key;
        EXPECT_EQ(info->subCategory, c.group) << c.key;
        EXPECT_FALSE(info->hidden) << c.key;
        EXPECT_EQ(info->extraFlag, c.extra) << c.key;
    }
}

TEST(ModulationEffects, LegacyWetMixRule)
{
    const struct
    {
        const char* xml;
        // Chooses what a missing or unreadable attribute does: true sets the mix to 1, false
        // leaves the parameter as it was.
        bool missingGivesFull;
        float mix;
    } cases[] = {
        {R"(<Chorus WetMix="50"/>)", true, 0.5f},     // a percentage
        {R"(<Chorus WetMix="100"/>)", true, 1.0f},
        {R"(<Chorus WetMix="1"/>)", true, 1.0f},      // 1 is no percentage
        {R"(<Chorus WetMix="0.3"/>)", true, 0.3f},
        {R"(<Chorus/>)", true, 1.0f},                 // absent
        {R"(<Chorus WetMix="half"/>)", true, 1.0f},   // unreadable
        {R"(<Chorus/>)", false, 0.2f},                // absent, kept
        {R"(<Chorus WetMix=""/>)", false, 0.2f},
        {R"(<Chorus WetMix="20"/>)", false, 0.2f},
    };
    for (const auto& c : cases)
    {
        Chorus chorus;
        // Starts from 0.2, which is neither full nor zero, so a value that was kept can be told
        // from one that was reset to 1. Values above 1 are divided by 100, so 50 gives 0.5, while
        // 0.3 is taken as it stands.
        chorus.setFloatParameter(Chorus::mixId(), 0.2f);
        tinyxml2::XMLDocument doc;
        // Parsing has to succeed before RootElement is dereferenced below.
        ASSERT_EQ(doc.Parse(c.xml), tinyxml2::XML_SUCCESS);
        readLegacyWetMix(chorus, *doc.RootElement(), Chorus::mixId(), c.missingGivesFull);
        EXPECT_FLOAT_EQ(chorus.getFloatParameter(Chorus::mixId()), c.mix) << c.xml << " " << c.missingGivesFull;
    }
}

TEST(ModulationEffects, LegacyFloatsAreReadOnlyWhenPresentAndReadable)
{
    // A row with read false expects 0.8, the speed a new Chorus starts with, so a failed read must
    // leave the parameter alone. Leading blanks in a number are accepted.
    const struct
    {
        const char* xml;
        bool read;
        float speed;
    } cases[] = {
        {R"(<Chorus ChorusSpeed="2.5"/>)", true, 2.5f},
        {R"(<Chorus ChorusSpeed="fast"/>)", false, 0.8f},
        {R"(<Chorus/>)", false, 0.8f},
        {R"(<Chorus ChorusSpeed=" 3"/>)", true, 3.0f},
    };
    for (const auto& c : cases)
    {
        Chorus chorus;
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(c.xml), tinyxml2::XML_SUCCESS);
        // The return value tells a caller whether the attribute supplied a number; the next check
        // shows whether the parameter followed it.
        EXPECT_EQ(readLegacyFloat(chorus, *doc.RootElement(), "ChorusSpeed", Chorus::speedId()), c.read) << c.xml;
        EXPECT_FLOAT_EQ(chorus.getFloatParameter(Chorus::speedId()), c.speed) << c.xml;
    }
}

} // namespace
