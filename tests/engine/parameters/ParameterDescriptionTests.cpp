/*
 * Checks typed parameter descriptions built straight from their constructors: the flags, limits,
 * unit, modulation and mappers a new one holds, what a copy shares with its source, and how values
 * turn into text or normalised positions and back. Positions go through the control mapper. Text
 * goes through a custom formatter or parser when one is set, and through the built-in conversion
 * otherwise. An owner that mirrors another is swapped for that other before the float converters
 * see it.
 */
#include "engine/parameters/ParameterDescription.h"
#include "engine/parameters/ParameterRegistry.h"

#include "TestOwner.h"

#include <gtest/gtest.h>

using namespace zeq;

// The two switches act independently: computed adds 0x01, while elementLevel takes out 0x20 and
// puts in 0x02. Starting from 0x38, elementLevel gives 0x1A, and computed on top of that gives
// 0x1B.
TEST(ParameterDescription, FlagsFromTheConstructor)
{
    struct Case
    {
        bool computed, elementLevel;
        uint8_t flags;
    };
    for (const Case c :
         {Case{false, false, 0x38}, Case{false, true, 0x1A}, Case{true, false, 0x39}, Case{true, true, 0x1B}})
    {
        // The bool and String constructors take the switches right after the default, int takes
        // them after unit and display option, and float after the mapper as well, so a shifted
        // argument shows up as wrong flags.
        EXPECT_EQ(ParameterDescription<bool>(String("B"), false, c.computed, c.elementLevel).flags, c.flags);
        EXPECT_EQ(ParameterDescription<String>(String("S"), String("x"), c.computed, c.elementLevel).flags,
                  c.flags);
        EXPECT_EQ(ParameterDescription<int>(String("I"), 1, NoUnit, 0, c.computed, c.elementLevel).flags,
                  c.flags);
        EXPECT_EQ(
            ParameterDescription<float>(String("F"), 0, {0, 1}, NoUnit, 0, {}, c.computed, c.elementLevel)
                .flags,
            c.flags);
    }
}

TEST(ParameterDescription, FieldsOfANewDescription)
{
    const ParameterDescription<float> f(String("MaxRelativeDelay"), 0.5f, {0.0f, 2.0f}, Seconds, 6, {}, false,
                                        false, 32);
    EXPECT_EQ(f.getKind(), FloatKind);
    EXPECT_EQ(f.name, String("MaxRelativeDelay"));
    // The display name starts out on the same string holder as the name, not on an equal copy of
    // the text.
    EXPECT_TRUE(f.displayName.sharesHolderWith(f.name));
    EXPECT_TRUE(f.descriptionText.isNull());
    // The description has not been registered, so its id is still 0.
    EXPECT_EQ(f.id, 0u);
    EXPECT_EQ(f.tag, 0);
    EXPECT_EQ(f.defaultValue, 0.5f);
    EXPECT_EQ(f.minimum, 0.0f);
    EXPECT_EQ(f.maximum, 2.0f);
    // The slider range does not follow the value range: it is -1 to 1 although the values run from
    // 0 to 2.
    EXPECT_EQ(f.sliderRange.minimum, -1.0f);
    EXPECT_EQ(f.sliderRange.maximum, 1.0f);
    EXPECT_FLOAT_EQ(f.step, 0.01f);
    EXPECT_EQ(f.unit, Seconds);
    EXPECT_EQ(f.displayOption, 6);
    EXPECT_EQ(f.envelopeOption, 0);
    EXPECT_EQ(f.modulationResolution, 32);
    EXPECT_TRUE(f.smoothed);
    // An empty formatter or parser selects the built-in text conversion.
    EXPECT_FALSE(f.formatter);
    EXPECT_FALSE(f.parser);
    EXPECT_NE(dynamic_cast<AdditiveParameterModulation*>(f.modulation.get()), nullptr);

    const ParameterDescription<int> unranged(String("Count"), 3);
    EXPECT_EQ(unranged.getKind(), IntKind);
    // A minimum above the maximum (1 and 0) is how a missing range is stored, and hasRange()
    // reports false for it.
    EXPECT_EQ(unranged.minimum, 1);
    EXPECT_EQ(unranged.maximum, 0);
    EXPECT_FALSE(unranged.hasRange());
    EXPECT_EQ(unranged.step, 1);
    EXPECT_NE(dynamic_cast<AdditiveParameterModulation*>(unranged.modulation.get()), nullptr);
    const ParameterDescription<int> ranged(String("Voices"), 2, {1, 8}, NoUnit, 0, false, false);
    EXPECT_TRUE(ranged.hasRange());

    const ParameterDescription<bool> b(String("Bypass"), true);
    EXPECT_EQ(b.getKind(), BoolKind);
    EXPECT_TRUE(b.defaultValue);
    EXPECT_NE(b.modulation, nullptr);
    const ParameterDescription<String> s(String("Path"), String("none"));
    EXPECT_EQ(s.getKind(), StringKind);
    EXPECT_EQ(s.defaultValue, String("none"));
}

TEST(ParameterDescription, DefaultMapperFollowsTheUnit)
{
    for (int unit = 0; unit <= 17; ++unit)
    {
        const ParameterDescription<float> d(String("X"), 0, {0, 10}, static_cast<ParameterUnit>(unit));
        // Only these three unit numbers get the tempo-synced mapper by default; the other fifteen
        // in the loop get a plain linear one.
        const bool sync = unit == 4 || unit == 6 || unit == 8;
        EXPECT_EQ(isSyncableUnit(unit), sync);
        ASSERT_NE(d.mapper, nullptr);
        EXPECT_EQ(dynamic_cast<SyncLinearParameterMapper*>(d.mapper.get()) != nullptr, sync) << unit;
        // This holds for the synced units too, so the sync mapper has to stay derived from the
        // linear one.
        EXPECT_NE(dynamic_cast<LinearParameterMapper*>(d.mapper.get()), nullptr) << unit;
        // Compares pointers: the three slots hold one shared mapper object, not three equal ones.
        EXPECT_EQ(d.controlMapper, d.mapper);
        EXPECT_EQ(d.secondaryMapper, d.mapper);
    }
    // A range without extent still gets a mapper; a given mapper is used in all three slots.
    const ParameterDescription<float> none(String("MemorySize"), 0, {1, 0}, Megabytes);
    EXPECT_NE(none.mapper, nullptr);
    boost::shared_ptr<ParameterMapper> log(new LogMapper({20, 20000}, 0.0));
    // An explicit mapper takes precedence over the default that would be chosen from the unit.
    const ParameterDescription<float> withLog(String("Freq"), 1000, {20, 20000}, SyncHertz, 0, log);
    EXPECT_EQ(withLog.mapper, log);
    EXPECT_EQ(withLog.controlMapper, log);
    EXPECT_EQ(withLog.secondaryMapper, log);
}

TEST(ParameterDescription, CopiesShareMappers)
{
    ParameterDescription<float> first(String("Time"), 1, {0, 10}, Seconds);
    first.formatter = [](const ParameterOwner*, float)
    {
        return String("fixed");
    };
    ParameterDescription<float> copy(first);
    EXPECT_EQ(copy.mapper, first.mapper);
    EXPECT_EQ(copy.modulation, first.modulation);
    EXPECT_TRUE(copy.name.sharesHolderWith(first.name));
    // The formatter is copied along with the description, so the value 3 plays no part in the
    // text.
    EXPECT_EQ(copy.valueToText(nullptr, 3), String("fixed"));
    const auto original = first.controlMapper;
    // Resetting swaps the pointer held by the copy and leaves the shared mapper object alone,
    // which is why the first description keeps its mapper. Changing the mapper object itself would
    // affect both.
    copy.controlMapper.reset(new CurveMapper(0.5f, {0, 10}));
    EXPECT_EQ(first.controlMapper, original);
    EXPECT_NE(copy.controlMapper, original);
}

TEST(ParameterDescription, NormalisedPositionsGoThroughTheControlMapper)
{
    ParameterDescription<float> d(String("Gain"), 0, {0, 10});
    float v = 0.25f;
    // Both conversions overwrite their argument: 0.25 of the range 0 to 10 becomes 2.5, and the
    // next call turns it back.
    d.mapNormalized(nullptr, v);
    EXPECT_FLOAT_EQ(v, 2.5f);
    d.unmapValue(nullptr, v);
    EXPECT_FLOAT_EQ(v, 0.25f);
    // Curve 0.5 has exponent 2, so position 0.5 now gives 0.5 * 0.5 * 10 = 2.5 instead of 5.
    d.controlMapper.reset(new CurveMapper(0.5f, {0, 10}));
    v = 0.5f;
    d.mapNormalized(nullptr, v);
    EXPECT_FLOAT_EQ(v, 2.5f);
    float w = 0.5f;
    d.mapper->map(nullptr, w); // the modulation mapper stays linear
    EXPECT_FLOAT_EQ(w, 5.0f);
}

TEST(ParameterDescription, BoolText)
{
    const ParameterDescription<bool> d(String("On"), false);
    EXPECT_EQ(d.valueToText(nullptr, true), String("true"));
    EXPECT_EQ(d.valueToText(nullptr, false), String("false"));
    struct Case
    {
        const char* text;
        bool ok, value;
    };
    // The text must be a whole integer, with leading blanks allowed, and any non-zero number such
    // as 7 counts as true. Words are refused, including the "true" that valueToText writes.
    const Case cases[] = {{"1", true, true},  {" 2", true, true},     {" 7", true, true},
                          {"0", true, false}, {"true", false, false}, {"yes", false, false},
                          {"", false, false}, {"1.5", false, false}};
    for (const auto& c : cases)
    {
        // Starts as the opposite of the expected result, so the check below also proves that a
        // refused text still sets the value to false.
        bool value = !c.value;
        EXPECT_EQ(d.textToValue(nullptr, String(c.text), value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(ParameterDescription, StringText)
{
    const ParameterDescription<String> d(String("Path"), String());
    String out("old");
    // Empty text is valid for a string and clears the old content, whereas a bool refuses it.
    EXPECT_TRUE(d.textToValue(nullptr, String(""), out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(d.textToValue(nullptr, String("any text at all"), out));
    EXPECT_EQ(out, String("any text at all"));
    // A null string is turned into a text that is not null, so callers need no null check on the
    // result.
    EXPECT_FALSE(d.valueToText(nullptr, String()).isNull());
    EXPECT_EQ(d.valueToText(nullptr, String("abc")), String("abc"));
}

TEST(ParameterDescription, CustomConvertersDecideAlone)
{
    test::SyncOwner synced;
    synced.setSynced(true);
    ParameterDescription<float> d(String("Delay"), 1, {0, 1000}, SyncMilliseconds);
    // With no formatter set, the synced owner makes the built-in conversion print a note length
    // instead of milliseconds.
    EXPECT_EQ(d.valueToText(&synced, 1.0f), String("1/4"));
    d.formatter = [](const ParameterOwner*, float v)
    {
        return String("<%1>").argInt(static_cast<int>(v));
    };
    d.parser = [](const ParameterOwner*, const String& t, float& v)
    {
        // Written whether or not the text matches, which shows that the value comes from the
        // parser alone.
        v = 42;
        return t == "x";
    };
    EXPECT_EQ(d.valueToText(&synced, 1.0f), String("<1>"));
    float v = 0;
    EXPECT_TRUE(d.textToValue(&synced, String("x"), v));
    EXPECT_EQ(v, 42.0f);
    // A refusal by the custom parser is final. The built-in parsing is not tried afterwards, even
    // though "1/4" is what the built-in formatter printed above for this owner.
    EXPECT_FALSE(d.textToValue(&synced, String("1/4"), v));

    ParameterDescription<int> i(String("Key"), 60, {0, 127}, MidiKey);
    i.formatter = [](const ParameterOwner*, int)
    {
        return String("k");
    };
    EXPECT_EQ(i.valueToText(nullptr, 60), String("k"));
    ParameterDescription<bool> b(String("On"), false);
    b.parser = [](const ParameterOwner*, const String& t, bool& out)
    {
        out = t == "yes";
        return out;
    };
    bool on = false;
    EXPECT_TRUE(b.textToValue(nullptr, String("yes"), on));
    EXPECT_TRUE(on);
}

TEST(ParameterDescription, ProxiesAreReplacedByTheirElement)
{
    test::TestOwner element, proxy;
    proxy.mirror = &element;
    const ParameterOwner* seen = nullptr;
    ParameterDescription<float> f(String("F"), 0, {0, 1});
    f.formatter = [&](const ParameterOwner* e, float)
    {
        seen = e;
        return String();
    };
    f.valueToText(&proxy, 0);
    EXPECT_EQ(seen, &element);
    f.parser = [&](const ParameterOwner* e, const String&, float&)
    {
        seen = e;
        return true;
    };
    float v;
    // Cleared so that the pointer left by the formatter cannot satisfy the parser check.
    seen = nullptr;
    f.textToValue(&proxy, String("1"), v);
    EXPECT_EQ(seen, &element);

    // The String formatter alone receives the element as given.
    ParameterDescription<String> s(String("S"), String());
    s.formatter = [&](const ParameterOwner* e, const String&)
    {
        seen = e;
        return String();
    };
    s.valueToText(&proxy, String("a"));
    EXPECT_EQ(seen, &proxy);
}
