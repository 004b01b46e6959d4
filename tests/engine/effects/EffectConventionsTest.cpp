/*
 * Checks the small rules that effects share: translating generic parameter ids to an effect's own,
 * turning a sample rate into a tail length, and describing a parameter whose values have names.
 * Each test calls the free functions directly with tables of inputs and expected results, without
 * building an effect or rendering. No state passes between the tests, so they can run in any
 * order.
 */
#include "engine/effects/EffectConventions.h"

#include "engine/elements/Element.h"

#include <gtest/gtest.h>

#include <array>

using namespace zeq;

TEST(EffectConventions, GenericAliasesMapByPositionAndPassEverythingElse)
{
    const std::array<unsigned, 3> list{901, 902, 903};
    const unsigned g = Element::genericParameterId(0);
    // With a base of 0, the g - 1 used below would wrap round to the largest unsigned value, and
    // the row for id 0 would be an alias.
    ASSERT_NE(g, 0u);
    EXPECT_EQ(genericAliasBase(), g);
    struct Row
    {
        unsigned id;
        unsigned expected;
    };
    const Row rows[] = {
        {g, 901},         {g + 1, 902},     {g + 2, 903},
        {g + 3, g + 3},   // past the list: unchanged, so it reaches nothing
        {g + 127, g + 127}, {g - 1, g - 1}, // the entry before "Param0" is no alias
        {1, 1},           {0, 0},           {g + 128, g + 128},
    };
    // The message shows the offset from the base. For ids below the base the unsigned subtraction
    // wraps, so g - 1 shows as the largest unsigned value.
    for (const Row& r : rows)
        EXPECT_EQ(mapGenericAlias(r.id, list), r.expected) << r.id - g;
}

TEST(EffectConventions, ComputedAliasesStopAtTheLastGenericName)
{
    const unsigned g = Element::genericParameterId(0);
    // Stands in place of a list: the target is computed from the position, so position 7 gives
    // 5007.
    auto entry = [](std::size_t k) { return static_cast<unsigned>(5000 + k); };
    EXPECT_EQ(mapGenericAlias(g + 7, 200, entry), 5007u);
    EXPECT_EQ(mapGenericAlias(g + 127, 200, entry), 5127u);
    // An id after "Param127" is another parameter's, even when the count is larger.
    EXPECT_EQ(mapGenericAlias(g + 128, 200, entry), g + 128);
    // With a count of 3 the valid positions are 0 to 2, so position 3 is the first to pass through
    // unchanged.
    EXPECT_EQ(mapGenericAlias(g + 3, 3, entry), g + 3);
}

TEST(EffectConventions, TailRulesTruncateTheirShareOfTheRate)
{
    struct Row
    {
        float rate;
        std::int32_t tenth, hundredth, thousandth, second;
    };
    // The rates that don't divide evenly show the truncation: a hundredth of 22050 is 220.5 and
    // gives 220, and a tenth of 11025.5 is 1102.55 and gives 1102.
    const Row rows[] = {
        {44100.0f, 4410, 441, 44, 44100},      {48000.0f, 4800, 480, 48, 48000},
        {96000.0f, 9600, 960, 96, 96000},      {22050.0f, 2205, 220, 22, 22050},
        {192000.0f, 19200, 1920, 192, 192000}, {11025.5f, 1102, 110, 11, 11025},
        {0.0f, 0, 0, 0, 0},
    };
    for (const Row& r : rows)
    {
        EXPECT_EQ(tailTenthOfSecond(r.rate), r.tenth) << r.rate;
        EXPECT_EQ(tailHundredthOfSecond(r.rate), r.hundredth) << r.rate;
        EXPECT_EQ(tailThousandthOfSecond(r.rate), r.thousandth) << r.rate;
        EXPECT_EQ(tailOneSecond(r.rate), r.second) << r.rate;
    }
}

TEST(EffectConventions, NamedListsShowTheNameOfTheirValue)
{
    // The range follows from the list: four names give the values 0 to 3.
    const ParameterDescription<int> d = makeNamedListDescription("Mode", 1, {"HP", "LP", "BP", "Notch"});
    EXPECT_EQ(d.name, "Mode");
    EXPECT_EQ(d.defaultValue, 1);
    EXPECT_EQ(d.minimum, 0);
    EXPECT_EQ(d.maximum, 3);
    EXPECT_EQ(d.displayOption, namedListStyle);
    EXPECT_EQ(namedListStyle, 4);
    EXPECT_TRUE(d.isSaved());
    EXPECT_TRUE(d.isModulable());
    const char* texts[] = {"HP", "LP", "BP", "Notch"};
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(d.valueToText(nullptr, v), texts[v]) << v;
    // A value on either side of the list has no name and is shown as its number.
    EXPECT_EQ(d.valueToText(nullptr, 4), "4");
    EXPECT_EQ(d.valueToText(nullptr, -1), "-1");
}
