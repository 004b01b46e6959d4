/*
 * Exercises the conversion of numbered legacy effect records into engine elements. A record
 * carries an effect id, bypass and sync numbers and a list of floats; the id selects a table row,
 * and that row names the element type, the parameter fed by each float and the floats that turn
 * into beats under host sync. The tests build a record, convert it, then read the parameters back
 * by name. They cover the beat table, the row table, range limits, bypass and the second record
 * form used by multis.
 */
#include "engine/elements/ElementRegistry.h"
#include "engine/import/legacy/LegacyEffectConversion.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/import/ImportTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>

namespace zeq
{
namespace
{

using test::boolOf;
using test::floatOf;

// Builds a record whose leading floats come from the list, in order; later ones keep what
// EffectInfo gives them. The copy has no bounds check, so a caller must not list more values than
// floatParams holds.
EffectInfo record(int id, int bypass, int sync, std::initializer_list<float> values)
{
    EffectInfo e;
    e.effectId = id;
    e.bypass = bypass;
    e.syncToHost = sync;
    size_t i = 0;
    for (float v : values)
        e.floatParams[i++] = v;
    return e;
}

// The parameter info is dereferenced unchecked, so the name must belong to a float parameter of
// this element.
float rangeMax(const Element& e, const char* name)
{
    return e.getFloatParameterInfo(e.getParameterIdByName(name))->getDescription().maximum;
}
float rangeMin(const Element& e, const char* name)
{
    return e.getFloatParameterInfo(e.getParameterIdByName(name))->getDescription().minimum;
}

TEST(LegacyEffectConversion, TheSyncIndexTableHasItsTwentySevenRows)
{
    // Rows 15 to 20 are 1.5 times rows 9 to 14 (6 is 1.5 times 4), and rows 21 to 26 are two
    // thirds of the same rows.
    const float beats[27] = {128, 64, 32, 28, 24, 20, 16, 12, 8, 4, 2, 1, 0.5f, 0.25f, 0.125f, 6, 3, 1.5f,
                             0.75f, 0.375f, 0.1875f, 2.6666667f, 1.3333334f, 0.6666667f, 0.33333334f,
                             0.16666667f, 0.083333336f};
    for (int k = 0; k <= 26; ++k)
    {
        EXPECT_FLOAT_EQ(legacySyncIndexToBeats(static_cast<float>(k)), beats[k]) << k;
        // The fraction is cut off, not rounded: 11.99 still reads row 11 and gives 1 beat.
        EXPECT_FLOAT_EQ(legacySyncIndexToBeats(static_cast<float>(k) + 0.99f), beats[k]) << k;
    }
    struct Case
    {
        float index;
        float beats;
    };
    // Indices outside 0 to 26 go to the nearest end, so 100 reads row 26 and -3 reads row 0. NaN
    // has no nearest end and is expected to read row 0.
    const Case cases[] = {{0.5f, 128.0f},      {25.9f, 1.0f / 6.0f}, {100.0f, 1.0f / 12.0f}, {-3.0f, 128.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 128.0f},
                          {std::numeric_limits<float>::infinity(), 1.0f / 12.0f},
                          {-std::numeric_limits<float>::infinity(), 128.0f}, {11.0f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(legacySyncIndexToBeats(c.index), c.beats) << c.index;
}

TEST(LegacyEffectConversion, EveryRowFeedsParametersOfItsType)
{
    EXPECT_EQ(legacyEffectRows().size(), 29u);
    std::set<int> ids;
    size_t built = 0;
    for (const LegacyEffectRow& row : legacyEffectRows())
    {
        // A second row with the same id would make a lookup by id ambiguous; insert reports false
        // for a duplicate.
        EXPECT_TRUE(ids.insert(row.effectId).second) << row.effectId;
        // Every type the table names exists in the engine now.
        EXPECT_TRUE(ElementRegistry::instance().contains(String(row.typeKey))) << row.typeKey;
        std::unique_ptr<Element> effect(convertLegacyEffect(record(row.effectId, 0, 0, {})));
        ASSERT_NE(effect, nullptr) << row.typeKey;
        ++built;
        for (const char* slot : row.slots)
        {
            // A null slot marks a float that feeds no parameter of this type.
            if (slot == nullptr)
                continue;
            EXPECT_NE(effect->getFloatParameterInfo(effect->getParameterIdByName(slot)), nullptr)
                << row.typeKey << " has no float " << slot;
        }
    }
    EXPECT_EQ(built, 29u);
    // Ids without a row convert to null, whether negative, zero, between two rows or past the last
    // one.
    for (int id : {0, 700, 1600, 2200, 150, -100, 3300})
        EXPECT_EQ(convertLegacyEffect(record(id, 0, 0, {1.0f})), nullptr) << id;
    // The sync flags of the rows that carry more than one.
    EXPECT_EQ(findLegacyEffectRow(2400)->synced, (std::array<bool, 5>{true, true, false, false, false}));
    EXPECT_EQ(findLegacyEffectRow(3000)->synced, (std::array<bool, 5>{true, false, true, false, false}));
    EXPECT_EQ(findLegacyEffectRow(200)->synced, (std::array<bool, 5>{}));
}

TEST(LegacyEffectConversion, ASyncedDelayTakesBeatsAndAFreeOneIsLimitedToItsRange)
{
    // With sync on, 11 is a row index and becomes 1 beat. Feedback and Mix are not flagged, so 0.5
    // and 0.75 arrive unchanged.
    std::unique_ptr<Element> synced(convertLegacyEffect(record(100, 0, 1, {11.0f, 0.5f, 0.25f, 0.75f})));
    ASSERT_NE(synced, nullptr);
    EXPECT_EQ(synced->getTypeName(), String("SimpleDelay"));
    EXPECT_FLOAT_EQ(floatOf(*synced, "DelayTime"), 1.0f);
    EXPECT_TRUE(boolOf(*synced, "SyncToHost"));
    EXPECT_FLOAT_EQ(floatOf(*synced, "Feedback"), 0.5f);
    EXPECT_FLOAT_EQ(floatOf(*synced, "Mix"), 0.75f);

    std::unique_ptr<Element> free(convertLegacyEffect(record(100, 0, 0, {11.0f})));
    ASSERT_NE(free, nullptr);
    EXPECT_FALSE(boolOf(*free, "SyncToHost"));
    // Pins the maximum first, so that the 10 below is known to be the limit applied to 11.
    EXPECT_FLOAT_EQ(rangeMax(*free, "DelayTime"), 10.0f);
    EXPECT_FLOAT_EQ(floatOf(*free, "DelayTime"), 10.0f);

    // Row 2400 flags its first two slots: 12 becomes 0.5 beats and 13 becomes 0.25. The third
    // value stays 0.5; looked up as an index it would have become 128.
    std::unique_ptr<Element> stereo(convertLegacyEffect(record(2400, 0, 1, {12.0f, 13.0f, 0.5f})));
    ASSERT_NE(stereo, nullptr);
    EXPECT_FLOAT_EQ(floatOf(*stereo, "LeftDelayTime"), 0.5f);
    EXPECT_FLOAT_EQ(floatOf(*stereo, "RightDelayTime"), 0.25f);
    EXPECT_FLOAT_EQ(floatOf(*stereo, "Feedback"), 0.5f);
}

TEST(LegacyEffectConversion, BypassFollowsPositiveValuesOnly)
{
    struct Case
    {
        int bypass;
        bool expected;
    };
    for (const Case c : {Case{0, false}, Case{-4, false}, Case{1, true}, Case{7, true}})
    {
        std::unique_ptr<Element> effect(convertLegacyEffect(record(200, c.bypass, 0, {0.2f, 0.5f})));
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(boolOf(*effect, "Bypass"), c.expected) << c.bypass;
    }
}

TEST(LegacyEffectConversion, ValuesOutsideTheRangeAndNaNAreLimited)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::unique_ptr<Element> probe(convertLegacyEffect(record(200, 0, 0, {})));
    ASSERT_NE(probe, nullptr);
    // The limits are read from a converted element, so the expectations follow the parameter's own
    // range.
    const float low = rangeMin(*probe, "Cutoff");
    const float high = rangeMax(*probe, "Cutoff");
    struct Case
    {
        float value;
        float expected;
    };
    // NaN compares false with both limits, so it needs a defined result of its own: the low end.
    const Case cases[] = {{0.25f, 0.25f}, {high + 5.0f, high}, {low - 5.0f, low}, {nan, low},
                          {std::numeric_limits<float>::infinity(), high}};
    for (const Case& c : cases)
    {
        std::unique_ptr<Element> effect(convertLegacyEffect(record(200, 0, 0, {c.value, 0.5f})));
        ASSERT_NE(effect, nullptr);
        EXPECT_FLOAT_EQ(floatOf(*effect, "Cutoff"), c.expected) << c.value;
    }
    // The sync conversion is not limited: with the host tempo, a flagged slot holds beats.
    std::unique_ptr<Element> beats(convertLegacyEffect(record(100, 0, 1, {0.0f})));
    ASSERT_NE(beats, nullptr);
    // Index 0 gives 128 beats, far above the 10 that holds a free delay, so limiting after the
    // lookup would fail here.
    EXPECT_FLOAT_EQ(floatOf(*beats, "DelayTime"), 128.0f);
}

TEST(LegacyEffectConversion, TheMultiFormConvertsLikeThePresetForm)
{
    ZEQ1EffectInfo multi{100, 1, 1, {11.0f, 0.5f, 0.25f, 0.75f, 0.0f}};
    std::unique_ptr<Element> a(convertLegacyEffect(multi));
    std::unique_ptr<Element> b(convertLegacyEffect(record(100, 1, 1, {11.0f, 0.5f, 0.25f, 0.75f})));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Compared exactly, because both forms have to reach the same floats from the same input.
    for (const char* name : {"DelayTime", "Feedback", "Cutoff", "Mix"})
        EXPECT_EQ(floatOf(*a, name), floatOf(*b, name)) << name;
    EXPECT_TRUE(boolOf(*a, "Bypass"));
    ZEQ1EffectInfo none{0, 1, 1, {1, 1, 1, 1, 1}};
    EXPECT_EQ(convertLegacyEffect(none), nullptr);
}

} // namespace
} // namespace zeq
