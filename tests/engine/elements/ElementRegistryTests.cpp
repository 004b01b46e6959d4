/*
 * These tests build a fresh ElementRegistry in each case, fill it with type records whose creators
 * are small functions, and check what comes back from lookup, creation, listing and documentation.
 * The creators label their elements "Plain", "Other", "Alpha" or "Beta", so the type name of a
 * created element tells which record the registry used. Elements come back as raw pointers, which
 * the tests hand to a unique_ptr. The last test lets eight threads register one key at once, then
 * checks that a later registration has no effect.
 */
#include "TestElements.h"

#include "engine/elements/ElementRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zeq;
using zeq::test::PlainElement;
using zeq::test::TestElement;

namespace
{

// Holds the key passed to the latest plainCreator call. It is not reset between tests, so a test
// has to create something through plainCreator before reading it.
String lastRequestedKey;

Element* plainCreator(const String& key)
{
    lastRequestedKey = key;
    return new PlainElement(String(""), String("Plain"));
}

Element* otherCreator(const String&)
{
    return new PlainElement(String(""), String("Other"));
}

// Serves two keys and refuses any other, like the chorus/flanger creator.
Element* twoKeyCreator(const String& key)
{
    // The alias spelling is accepted next to the real key, so creation works whichever of the two
    // the registry passes on.
    if (key == "Alpha" || key == "OldAlpha")
        return new PlainElement(String(""), String("Alpha"));
    if (key == "Beta")
        return new PlainElement(String(""), String("Beta"));
    return nullptr;
}

// Used where parameters matter: the documentation test expects rows for this element's Gain and On
// and none for its Label.
Element* testElementCreator(const String&)
{
    return new TestElement(String(""));
}

// Keeps the order of the list, so comparing the result checks sorting as well as membership.
std::vector<std::string> keysOf(const std::vector<ElementTypeInfo>& list)
{
    std::vector<std::string> out;
    for (const auto& i : list)
        out.push_back(i.key.toStdString());
    return out;
}

} // namespace

TEST(ElementRegistry, CategoryAndSubCategoryNames)
{
    const char* categories[] = {"FX",     "Modulation", "Event Processor", "Oscillator",
                                "Legacy", "Mapper",     "Multi FX",        "Other"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(elementCategoryName(i).toStdString(), categories[i]);
    // Indexes beyond either end give an empty string, so callers can pass an unchecked category
    // number.
    EXPECT_TRUE(elementCategoryName(8).isEmpty());
    EXPECT_TRUE(elementCategoryName(-1).isEmpty());
    EXPECT_EQ(elementSubCategoryName(0, 0).toStdString(), "Delay");
    EXPECT_EQ(elementSubCategoryName(4, 11).toStdString(), "Miscellaneous");
    EXPECT_EQ(elementSubCategoryName(0, 5).toStdString(), "Amp / Stereo");
    EXPECT_EQ(elementSubCategoryName(3, 0).toStdString(), "Sample");
    EXPECT_EQ(elementSubCategoryName(3, 1).toStdString(), "Synthesis");
    // Category 3 has names for 0 and 1 and nothing from 2 on. An unnamed slot and an index past
    // the range both read as empty.
    EXPECT_TRUE(elementSubCategoryName(3, 2).isEmpty());
    EXPECT_TRUE(elementSubCategoryName(7, 11).isEmpty());
    EXPECT_TRUE(elementSubCategoryName(0, 12).isEmpty());
}

TEST(ElementRegistry, AliasesResolveOneStepAndCreatorsSeeTheRequestedKey)
{
    ElementRegistry registry;
    registry.addType({String("Alpha"), String("Alpha Effect"), &twoKeyCreator, 0, 2, false, false});
    // The form without a separate display name uses the key for both, which the "Beta" check below
    // relies on.
    registry.addType({String("Beta"), &twoKeyCreator, 0, 2, false, false});
    registry.addAlias(String("OldAlpha"), String("Alpha"));
    // Chain1 points to Chain2, which is itself an alias and not a registered type. One step from
    // Chain1 therefore ends at a key without a record, while one step from Chain2 reaches Alpha.
    registry.addAlias(String("Chain1"), String("Chain2"));
    registry.addAlias(String("Chain2"), String("Alpha"));

    std::unique_ptr<Element> viaAlias(registry.create(String("OldAlpha")));
    ASSERT_NE(viaAlias, nullptr);
    EXPECT_EQ(viaAlias->getTypeName().toStdString(), "Alpha");
    EXPECT_EQ(registry.resolveAlias(String("Chain1")).toStdString(), "Chain2"); // one step only
    EXPECT_EQ(registry.create(String("Chain1")), nullptr);
    EXPECT_FALSE(registry.contains(String("Chain1")));
    EXPECT_TRUE(registry.contains(String("Chain2")));
    EXPECT_EQ(registry.resolveAlias(String("Nothing")).toStdString(), "Nothing");
    // The record found through an alias carries the real key, not the one asked for.
    EXPECT_EQ(registry.getTypeInfo(String("OldAlpha")).key.toStdString(), "Alpha");
    EXPECT_EQ(registry.getTypeInfo(String("Beta")).displayName.toStdString(), "Beta");

    // The legacy table is there from construction.
    EXPECT_EQ(registry.resolveAlias(String("EQ")).toStdString(), "ParametricEQ");
    EXPECT_EQ(registry.resolveAlias(String("Leslie")).toStdString(), "Rotary");
    EXPECT_FALSE(registry.contains(String("EQ"))); // its class is not registered here
}

TEST(ElementRegistry, KeysAreCaseSensitiveAndUnknownKeysGiveEmptyRecords)
{
    ElementRegistry registry;
    registry.addType({String("LFO"), &plainCreator, 1, 11, false, true});
    EXPECT_EQ(registry.create(String("lfo")), nullptr);
    std::unique_ptr<Element> made(registry.create(String("LFO")));
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(lastRequestedKey.toStdString(), "LFO");

    // A failed lookup returns a default record whose category is 0, the same number as FX. Test
    // the key for null, or use findTypeInfo, to tell a miss from a real FX type.
    ElementTypeInfo none = registry.getTypeInfo(String("Nope"));
    EXPECT_TRUE(none.key.isNull());
    EXPECT_TRUE(none.displayName.isNull());
    EXPECT_EQ(none.creator, nullptr);
    EXPECT_EQ(none.category, 0);
    EXPECT_FALSE(none.hidden);
    EXPECT_FALSE(registry.findTypeInfo(String("Nope")).has_value());
    // Has to be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(registry.findTypeInfo(String("LFO")).has_value());
    EXPECT_TRUE(registry.findTypeInfo(String("LFO"))->extraFlag);
}

TEST(ElementRegistry, SecondRegistrationKeepsTheFirstAndUpdateReplaces)
{
    ElementRegistry registry;
    registry.addType({String("Wendrel"), &plainCreator, 0, 2, false, true});
    // Differs from the first record in creator, category, sub-category and both flags. "Plain" and
    // category 0 below show that nothing of it was merged in.
    registry.addType({String("Wendrel"), &otherCreator, 4, 1, true, false});
    std::unique_ptr<Element> made(registry.create(String("Wendrel")));
    EXPECT_EQ(made->getTypeName().toStdString(), "Plain");
    EXPECT_EQ(registry.getTypeInfo(String("Wendrel")).category, 0);

    // An update replaces the record, here changing both creator and display name; elements are
    // built with the new creator from then on.
    registry.updateType({String("Wendrel"), String("Flanger"), &otherCreator, 0, 2, false, true});
    made.reset(registry.create(String("Wendrel")));
    EXPECT_EQ(made->getTypeName().toStdString(), "Other");
    EXPECT_EQ(registry.getTypeInfo(String("Wendrel")).displayName.toStdString(), "Flanger");
    // Updating a key that was never added does not insert it.
    registry.updateType({String("Unknown"), &otherCreator, 0, 2, false, true});
    EXPECT_FALSE(registry.contains(String("Unknown")));
}

TEST(ElementRegistry, GetTypesSkipsHiddenAndSortsTheWholeListByDisplayName)
{
    ElementRegistry registry;
    // Display names are chosen to sort differently from the keys: "Stretch" puts OmegaOscillator
    // last, although its key would come before SamplePlayer.
    registry.addType({String("SamplePlayer"), String("Sample"), &plainCreator, 3, 0, false, false});
    registry.addType({String("OmegaOscillator"), String("Stretch"), &plainCreator, 3, 0, false, false});
    registry.addType({String("GranularOscillator"), String("Granular"), &plainCreator, 3, 0, false, false});
    registry.addType(
        {String("MultiGrainOscillator"), String("Multi Granular"), &plainCreator, 3, 0, false, false});
    registry.addType({String("ZozuDozOscillator"), String("Slice"), &plainCreator, 3, 0, false, false});
    registry.addType({String("FM"), String("FM Synth"), &plainCreator, 3, 1, false, false});
    // Hidden and in category 0, so it must be missing from the category listing below.
    registry.addType({String("ARP4023"), &plainCreator, 0, 3, true, false});
    registry.addType({String("BigPi"), String("Big Pi Tone"), &plainCreator, 0, 6, false, false});
    registry.addType({String("Shelf"), String("3 Band Shelf"), &plainCreator, 0, 4, false, false});

    std::vector<ElementTypeInfo> list;
    registry.getTypes(3, 0, list);
    EXPECT_EQ(keysOf(list),
              (std::vector<std::string>{"GranularOscillator", "MultiGrainOscillator", "SamplePlayer",
                                        "ZozuDozOscillator", "OmegaOscillator"}));
    // getTypes adds to the list it is given, so the earlier results have to go first.
    list.clear();
    // Without a sub-category argument the whole category is listed, here sub-categories 4 and 6
    // together.
    registry.getTypes(0, list);
    EXPECT_EQ(keysOf(list), (std::vector<std::string>{"Shelf", "BigPi"})); // digits before capitals
    // A list that already holds records is sorted as a whole.
    std::vector<ElementTypeInfo> mixed{{String("Zed"), String("Zed"), &plainCreator, 9, 0, false, false},
                                       {String("Aa"), String("Aa"), &plainCreator, 9, 0, false, false}};
    // The query contributes just FM. The two records of category 9 are not filtered out, and "FM
    // Synth" sorts between "Aa" and "Zed".
    registry.getTypes(3, 1, mixed);
    EXPECT_EQ(keysOf(mixed), (std::vector<std::string>{"Aa", "FM", "Zed"}));
}

TEST(ElementRegistry, DocumentationListsVisibleTypesWithParameterRows)
{
    ElementRegistry registry;
    registry.addType({String("TestElement"), String("Test Effect"), &testElementCreator, 0, 2, false, false});
    registry.addType({String("Hidden"), &plainCreator, 0, 2, true, false});
    // Its hidden flag is false, yet it must not appear on the page, so that flag alone does not
    // decide what is documented.
    registry.addType({String("Inner"), String("Inner [internal]"), &plainCreator, 0, 2, false, false});
    std::ostringstream out;
    registry.writeDocumentation(out);
    const std::string page = out.str();
    // rfind with position 0 can match at the very start only, which makes this a prefix check.
    EXPECT_EQ(
        page.rfind("/** @page Elements Elements & parameters\n<h2>FX</h2>\n<ul class=\"list-inline\">\n", 0),
        0u);
    EXPECT_NE(page.find("<li><a href=\"#TestElement\">Test Effect</a></li>\n"), std::string::npos);
    EXPECT_EQ(page.find("Hidden"), std::string::npos);
    EXPECT_EQ(page.find("Inner"), std::string::npos);
    EXPECT_NE(page.find("<h1>FX</h1>\n<h2><a name=\"TestElement\">Test Effect</a></h2>\n<p>internal name: "
                        "TestElement</p>\n<table>\n  <caption>parameters</caption>\n"),
              std::string::npos);
    // The "Gain" row: float 0..1, default 0.5, no unit word, modulable.
    EXPECT_NE(
        page.find("  <tr>\n    <td>Gain</td>\n    <td>Gain</td>\n    <td>float</td>\n    <td>0.000</td>\n"
                  "    <td>1.000</td>\n    <td>0.500</td>\n    <td></td>\n    <td>yes</td>\n  </tr>\n"),
        std::string::npos);
    EXPECT_NE(page.find("    <td>On</td>\n    <td>boolean</td>\n    <td>false</td>\n    <td>true</td>\n"
                        "    <td>false</td>\n"),
              std::string::npos);
    EXPECT_EQ(page.find("<td>Label</td>"), std::string::npos); // String parameters are left out
    // The page is one block comment opened by its first characters, so it must end by closing it.
    EXPECT_EQ(page.substr(page.size() - 3), "*/\n");
    EXPECT_NE(page.find("</ul>\n<br>\n<h1>FX</h1>"), std::string::npos);
}

TEST(ElementRegistryConcurrent, ProductTypeIsRegisteredOnce)
{
    ElementRegistry registry;
    // Start gate: the threads spin on it until all eight exist, so their registrations overlap
    // instead of running one after another.
    std::atomic<int> go{0};
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop goes on changing t while the threads
    // start.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&, t]
            {
                while (go.load() == 0)
                {
                }
                // Thread 0 alone offers plainCreator. Which thread wins is left to scheduling, so
                // after the join only the presence of the key can be checked.
                registry.registerProductType({String("Wendrel"), String("Wendrel"),
                                              t == 0 ? &plainCreator : &otherCreator, 0, 2, false, true});
            });
    go.store(1);
    // The threads refer to the local registry and gate, so they must finish before either is read
    // further or destroyed.
    for (auto& th : threads)
        th.join();
    EXPECT_TRUE(registry.contains(String("Wendrel")));
    // Once registered, later product registrations are not even attempted.
    registry.updateType({String("Wendrel"), &plainCreator, 0, 2, false, true});
    // The update just above puts plainCreator in place whichever thread won. If this call still
    // had an effect, the element below would be "Other".
    registry.registerProductType({String("Wendrel"), &otherCreator, 0, 2, false, true});
    std::unique_ptr<Element> made(registry.create(String("Wendrel")));
    EXPECT_EQ(made->getTypeName().toStdString(), "Plain");
}
