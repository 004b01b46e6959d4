// The element type registry after every engine module has started: exactly the built-in rows
// (keys, display names, categories, flags), the legacy aliases, the creators that read the
// requested key, the type lists, every type's XML round trip, and the further rows that only
// registerEffects adds. One table of rows, held once.

#include "ElementTypeRows.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <cstdio>
#include <vector>

using namespace zeq;
using namespace zeqtest::typetable;

namespace
{

// Initialised as an aggregate, so a row that gives only two values keeps driveMode at -1.
struct AliasRow
{
    const char* alias;
    const char* key;
    int driveMode = -1; // the "Mode" a created Drive has; -1 for other classes
};

// Several aliases share one key: BiquadFilter and Drive have three, CombFilter and ParametricEQ
// two. The size is therefore a count of aliases, not of keys, and is compared with aliasCount() of
// both the shared and a newly made registry.
const AliasRow aliasRows[] = {
    {"LfoEnvelope", "LFO"},
    {"AHDSR", "DAHDSR"},
    {"Generator", "MinBlepGeneratorStack"},
    {"GranularPlayer", "OmegaOscillator"},
    {"Flanger2", "AnalogFlanger"},
    {"Chorus2", "AnalogChorus"},
    {"Parametric", "ParametricEQ"},
    {"EQ", "ParametricEQ"},
    {"PlusCombFilter", "CombFilter"},
    {"MinusCombFilter", "CombFilter"},
    {"LPFBiQuad", "BiquadFilter"},
    {"HPFBiQuad", "BiquadFilter"},
    {"BandBiQuad", "BiquadFilter"},
    {"AnalogDrive", "Drive", 0},
    {"MildDrive", "Drive", 1},
    {"StrongDrive", "Drive", 2},
    {"RotarySpeaker", "TwoWayRotarySpeaker"},
    {"RotarySimple", "OneWayRotarySpeaker"},
    {"FilteredDelay", "SimpleDelay"},
    {"Leslie", "Rotary"},
};

// Copies into std::string so that gtest compares and prints the characters; the copy ends at the
// first null character.
std::string str(const String& s)
{
    return std::string(s.c_str());
}

// A null displayName in the table means that the key is shown as it is.
std::string displayOf(const TypeRow& row)
{
    return row.displayName != nullptr ? row.displayName : row.key;
}

// A null typeName means that the element writes itself under its key. A row sets it where the two
// differ, as with the key Compander and the tag CompanderFX.
std::string typeNameOf(const TypeRow& row)
{
    return row.typeName != nullptr ? row.typeName : row.key;
}

// Compares characters with strcmp, because equal literals from different places need not share an
// address.
bool isAbsent(const char* key)
{
    return std::any_of(std::begin(absentKeys), std::end(absentKeys),
                       [key](const char* absent) { return std::strcmp(absent, key) == 0; });
}

// Keeps the table's order, which the sub-category lists are compared against. The rows are copies,
// but their string pointers still refer to the table's own text.
std::vector<TypeRow> presentRows()
{
    std::vector<TypeRow> rows;
    for (const TypeRow& row : builtInRows)
        if (!isAbsent(row.key))
            rows.push_back(row);
    return rows;
}

// Starts from a new save context on each call, so nothing carried over from an earlier write can
// make two texts differ. The result is used as a begin/end range, so callers need no terminating
// null.
std::vector<char> xmlOf(Element& element)
{
    XmlSaveContext save;
    std::vector<char> text;
    element.toXmlText(text, save);
    return text;
}

// The ASSERT guards the dereferences of the optional below it. It leaves only this helper, so
// after a missing key the caller's loop still goes on to the next row.
void expectRecord(const ElementRegistry& registry, const TypeRow& row)
{
    const std::optional<ElementTypeInfo> info = registry.findTypeInfo(String(row.key));
    ASSERT_TRUE(info.has_value()) << row.key;
    EXPECT_EQ(str(info->key), row.key);
    EXPECT_EQ(str(info->displayName), displayOf(row)) << row.key;
    EXPECT_EQ(info->category, row.category) << row.key;
    EXPECT_EQ(info->subCategory, row.subCategory) << row.key;
    EXPECT_EQ(info->hidden, row.hidden) << row.key;
    EXPECT_EQ(info->extraFlag, row.extraFlag) << row.key;
    // Only the presence of a creator is checked here; expectCreatesAndRoundTrips is what calls it,
    // through create().
    EXPECT_NE(info->creator, nullptr) << row.key;
}

// Creates the type by key, writes it, reads a second new element from that text and writes again.
void expectCreatesAndRoundTrips(const ElementRegistry& registry, const TypeRow& row)
{
    // The caller owns what create() returns, hence the unique_ptr. A null result ends the helper
    // before the element is used.
    std::unique_ptr<Element> created(registry.create(String(row.key)));
    ASSERT_NE(created, nullptr) << row.key;
    EXPECT_EQ(str(created->getTypeName()), typeNameOf(row)) << row.key;
    const std::vector<char> first = xmlOf(*created);
    ASSERT_FALSE(first.empty()) << row.key;

    // The tag it writes creates its class again, as a container reading its children does.
    std::unique_ptr<Element> fresh(registry.create(created->getTypeName()));
    // Where the tag differs from the key, this passes only if the tag resolves too. Compander
    // writes CompanderFX, and the alias of that name leads back to Compander.
    ASSERT_NE(fresh, nullptr) << row.key << " writes itself as " << str(created->getTypeName());
    // Dereferencing gives typeid the class of the object itself, not the static type Element.
    EXPECT_TRUE(typeid(*fresh) == typeid(*created)) << row.key;
    XmlLoadContext load;
    ASSERT_TRUE(Element::loadFromXmlText(*fresh, first, load)) << row.key;
    const std::vector<char> second = xmlOf(*fresh);
    // The whole texts are compared, so attribute order and number formatting have to survive the
    // round trip as well as the values.
    EXPECT_EQ(std::string(second.begin(), second.end()), std::string(first.begin(), first.end())) << row.key;
}

} // namespace

// Looks at the tables alone and needs no registry. If it fails, failures in the list tests may
// come from a misplaced row and not from the registry.
TEST(ElementTypeTable, TheTableItselfStandsInTypeListOrder)
{
    // The rows of each category and sub-category are sorted as the type lists sort them, which
    // the list tests below rely on; display names repeat only across categories.
    const TypeRow* previous = nullptr;
    // Pairs the category with the display name: Rotary may stand in two categories, but a second
    // Rotary within one makes insert() report false.
    std::set<std::pair<int, std::string>> displays;
    for (const TypeRow& row : builtInRows)
    {
        // Only neighbours in the same category and sub-category are compared. The strict
        // comparison also rejects two equal names side by side, and it runs on String, so the
        // order is String's own and not that of std::string.
        if (previous != nullptr && previous->category == row.category && previous->subCategory == row.subCategory)
            EXPECT_TRUE(String(displayOf(*previous).c_str()) < String(displayOf(row).c_str())) << row.key;
        EXPECT_TRUE(displays.insert({row.category, displayOf(row)}).second) << row.key;
        previous = &row;
    }
    // The sizes are fixed numbers, so a row added to or removed from a table needs a matching
    // change here.
    EXPECT_EQ(std::size(builtInRows), 166u);
    EXPECT_EQ(std::size(effectsRows), 35u);
    EXPECT_EQ(std::size(aliasRows), 20u);
    // Counts over the full table, absent classes included. The registry test names ten hidden
    // keys, so the other two of the twelve have to be among absentKeys.
    EXPECT_EQ(std::count_if(std::begin(builtInRows), std::end(builtInRows), [](const TypeRow& r) { return r.hidden; }),
              12);
}

// Equal counts, distinct keys and a record found for each row together show that the registry
// holds no further type. None of the three checks would be enough alone.
TEST(ElementTypeTable, RegistryHoldsExactlyTheBuiltInRows)
{
    const ElementRegistry& registry = ElementRegistry::instance();
    const std::vector<TypeRow> rows = presentRows();
    std::printf("built-in types %zu of %zu (absent classes %zu), aliases %zu\n", registry.typeCount(),
                std::size(builtInRows), std::size(absentKeys), registry.aliasCount());
    EXPECT_EQ(registry.typeCount(), rows.size());
    for (const TypeRow& row : rows)
        expectRecord(registry, row);
    for (const char* key : absentKeys)
        EXPECT_FALSE(registry.contains(String(key))) << key;
    // Holds only while nothing calls registerEffects() on the shared instance, which is why the
    // effects test below builds a registry of its own.
    for (const TypeRow& row : effectsRows)
        EXPECT_FALSE(registry.contains(String(row.key))) << row.key << " is there before registerEffects";

    // Every key once, with the twelve hidden ones (less the absent) among them.
    std::set<std::string> keys;
    std::vector<std::string> hidden;
    for (const TypeRow& row : rows)
    {
        // A key that stands twice in the table would upset the count comparison above, so
        // duplicates are reported by name.
        EXPECT_TRUE(keys.insert(row.key).second) << row.key;
        if (row.hidden)
            hidden.push_back(row.key);
    }
    const std::set<std::string> expectedHidden = {"ControlSignalMapper", "PartsGroup", "StepSequencerEnvelope",
                                                  "StepSequencer", "Dimension", "Groove", "SamplingUnit",
                                                  "Metronome", "SamplePlayback", "ARP4023"};
    // Compared as sets, since the hidden rows are collected in table order and the expected names
    // are listed freely.
    EXPECT_EQ(std::set<std::string>(hidden.begin(), hidden.end()), expectedHidden);
}

// Follows an alias through both steps, first the name lookup and then creation, and compares the
// result with an element made from the key directly.
TEST(ElementTypeTable, AliasesNameCurrentKeysAndCreateTheirClass)
{
    const ElementRegistry& registry = ElementRegistry::instance();
    EXPECT_EQ(registry.aliasCount(), std::size(aliasRows));
    for (const AliasRow& row : aliasRows)
    {
        const String alias(row.alias);
        EXPECT_EQ(str(registry.resolveAlias(alias)), row.key) << row.alias;
        // An alias is no key itself, and its key is registered.
        EXPECT_FALSE(registry.findTypeInfo(alias).has_value() && str(registry.findTypeInfo(alias)->key) == row.alias)
            << row.alias;
        EXPECT_TRUE(registry.contains(String(row.key))) << row.alias;
        // Runs over builtInRows and not presentRows(), so an alias may not reuse the key of an
        // absent class either.
        for (const TypeRow& type : builtInRows)
            EXPECT_STRNE(type.key, row.alias);

        std::unique_ptr<Element> fromAlias(registry.create(alias));
        std::unique_ptr<Element> fromKey(registry.create(String(row.key)));
        ASSERT_NE(fromAlias, nullptr) << row.alias;
        ASSERT_NE(fromKey, nullptr) << row.alias;
        EXPECT_TRUE(typeid(*fromAlias) == typeid(*fromKey)) << row.alias;
        // The element does not keep the alias it was asked for. Its type name is the one the
        // current key gives, so saving it writes the current name.
        EXPECT_EQ(str(fromAlias->getTypeName()), str(fromKey->getTypeName())) << row.alias;
        // Mode 0 is a real expectation, the one for AnalogDrive, so the test is against -1 and not
        // for a non-zero value.
        if (row.driveMode >= 0)
        {
            const unsigned mode = fromAlias->getParameterIdByName("Mode");
            EXPECT_EQ(fromAlias->getIntParameter(mode), row.driveMode) << row.alias;
        }
    }
}

TEST(ElementTypeTable, EveryBuiltInTypeCreatesAndRoundTripsItsXml)
{
    const ElementRegistry& registry = ElementRegistry::instance();
    for (const TypeRow& row : presentRows())
    {
        // The assertions sit in the helper, so the trace is what ties a failure there to its row.
        SCOPED_TRACE(row.key);
        expectCreatesAndRoundTrips(registry, row);
    }
}

TEST(ElementTypeTable, CreatorsThatReadTheRequestedKey)
{
    const ElementRegistry& registry = ElementRegistry::instance();
    // One creator for chorus and flanger, and for compressor and gate: it refuses other keys.
    const ElementTypeInfo chorus = registry.getTypeInfo(String("AnalogChorus"));
    const ElementTypeInfo flanger = registry.getTypeInfo(String("AnalogFlanger"));
    EXPECT_EQ(chorus.creator, flanger.creator);
    // Calls the creator directly, without the registry's lookup, to reach it with a key it does
    // not serve. It returns null, so there is nothing to free.
    EXPECT_EQ(chorus.creator(String("Flanger")), nullptr);
    const ElementTypeInfo compressor = registry.getTypeInfo(String("Compressor"));
    const ElementTypeInfo gate = registry.getTypeInfo(String("Gate"));
    EXPECT_EQ(compressor.creator, gate.creator);
    EXPECT_EQ(gate.creator(String("Limiter")), nullptr);
    std::unique_ptr<Element> c(registry.create(String("Compressor")));
    std::unique_ptr<Element> g(registry.create(String("Gate")));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(g, nullptr);
    // One function made both, so the class was chosen from the key passed in.
    EXPECT_FALSE(typeid(*c) == typeid(*g));
    EXPECT_EQ(str(c->getTypeName()), "Compressor");
    EXPECT_EQ(str(g->getTypeName()), "Gate");

    // The drive's own key keeps the default mode.
    std::unique_ptr<Element> drive(registry.create(String("Drive")));
    std::unique_ptr<Element> strong(registry.create(String("StrongDrive")));
    ASSERT_NE(drive, nullptr);
    ASSERT_NE(strong, nullptr);
    // The id found on one drive is used on both, as it belongs to the parameter and not to the
    // instance.
    const unsigned mode = drive->getParameterIdByName("Mode");
    EXPECT_EQ(strong->getIntParameter(mode), 2);
    // StrongDrive sets its mode on the element it creates; a plain Drive must not come out with
    // that 2.
    EXPECT_NE(drive->getIntParameter(mode), 2);

    // The racks take the requested key as their type name.
    const ElementTypeInfo rack = registry.getTypeInfo(String("EffectRack"));
    // The creator is called directly, so the name needs no entry in the registry. The returned
    // element belongs to the caller.
    std::unique_ptr<Element> other(rack.creator(String("OtherRack")));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(str(other->getTypeName()), "OtherRack");

    // Named elements: the sample playback is named as its type, the others are unnamed.
    std::unique_ptr<Element> playback(registry.create(String("SamplePlayback")));
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(str(playback->getName()), "SamplePlayback");
    std::unique_ptr<Element> filter(registry.create(String("ZeqFilter")));
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(str(filter->getName()), "");

    // An alias hands its own key to the creator: the old flanger writes itself as the new one.
    std::unique_ptr<Element> oldFlanger(registry.create(String("Flanger2")));
    ASSERT_NE(oldFlanger, nullptr);
    const std::vector<char> text = xmlOf(*oldFlanger);
    // The searched text stops after the name, because attributes may follow it in the tag.
    EXPECT_NE(std::string(text.begin(), text.end()).find("<AnalogFlanger"), std::string::npos);
    std::unique_ptr<Element> delay(registry.create(String("FilteredDelay")));
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(str(delay->getTypeName()), "SimpleDelay");

    // An unknown key gives null and not some default element, so callers of create() have to check
    // the result.
    EXPECT_EQ(registry.create(String("NoSuchType")), nullptr);
    // Keys are case-sensitive: LFO is registered, lfo is not.
    EXPECT_EQ(registry.create(String("lfo")), nullptr);
}

// Hidden rows are left out of the lists, although they can still be created by key, as
// SamplePlayback is in the test above.
TEST(ElementTypeTable, TypeListsPerCategoryAndSubCategory)
{
    const ElementRegistry& registry = ElementRegistry::instance();
    const std::vector<TypeRow> rows = presentRows();
    // Together with the inner loop this covers 8 times 12, or 96, pairs. A pair without visible
    // rows expects an empty list.
    for (int category = 0; category < 8; ++category)
    {
        std::vector<std::string> expected;
        for (const TypeRow& row : rows)
            if (row.category == category && !row.hidden)
                expected.push_back(row.key);
        std::vector<ElementTypeInfo> list;
        registry.getTypes(category, list);
        std::vector<std::string> got;
        for (const ElementTypeInfo& info : list)
            got.push_back(str(info.key));
        std::vector<std::string> sortedExpected = expected;
        // Compared as sets, because a category's list is sorted by display name across its
        // sub-categories while the expected keys come in table order. The loop below checks the
        // order.
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), std::set<std::string>(expected.begin(), expected.end()))
            << "category " << category;
        // Starts at 1, so an empty or single-entry list passes without an access. Equal neighbours
        // are accepted, since only a smaller name after a larger one fails.
        for (size_t i = 1; i < list.size(); ++i)
            EXPECT_FALSE(list[i].displayName < list[i - 1].displayName) << "category " << category;

        for (int subCategory = 0; subCategory < 12; ++subCategory)
        {
            // Within one sub-category the order counts too, so these keys are compared as vectors.
            std::vector<std::string> expectedSub;
            for (const TypeRow& row : rows)
                if (row.category == category && row.subCategory == subCategory && !row.hidden)
                    expectedSub.push_back(row.key);
            std::vector<ElementTypeInfo> subList;
            registry.getTypes(category, subCategory, subList);
            std::vector<std::string> gotSub;
            for (const ElementTypeInfo& info : subList)
                gotSub.push_back(str(info.key));
            // The table's rows stand in display-name order, the order of the list.
            EXPECT_EQ(gotSub, expectedSub) << "category " << category << ", sub-category " << subCategory;
        }
    }

    std::vector<ElementTypeInfo> filters;
    registry.getTypes(0, 3, filters);
    // Has to be an ASSERT, because front() and back() on an empty vector are undefined.
    ASSERT_EQ(filters.size(), 21u);
    // The list is sorted by display name and not by key: Retro comes first because it is shown as
    // Analog Filter.
    EXPECT_EQ(str(filters.front().key), "Retro");
    EXPECT_EQ(str(filters.front().displayName), "Analog Filter");
    EXPECT_EQ(str(filters.back().key), "ZeqFilter");
    EXPECT_EQ(str(filters.back().displayName), "ZEQ Filter");

    std::vector<ElementTypeInfo> multi;
    registry.getTypes(6, multi);
    EXPECT_TRUE(multi.empty());

    std::vector<ElementTypeInfo> equalizers;
    registry.getTypes(0, 4, equalizers);
    ASSERT_FALSE(equalizers.empty());
    // Digits sort before letters, which puts 3 Band Shelf ahead of Big Pi Tone.
    EXPECT_EQ(str(equalizers.front().displayName), "3 Band Shelf");
    EXPECT_EQ(str(equalizers[1].displayName), "Big Pi Tone");

    // The repeated display names, each once per category.
    const struct
    {
        const char* display;
        const char* first;
        const char* second;
    } repeated[] = {{"Rotary", "Rotary", "Rotary2"},
                    {"Redux", "Redux", "Redux2"},
                    {"Harmonic Resonators", "HarmonicResonatorsOscillator", "HarmonicResonators"}};
    for (const auto& r : repeated)
    {
        const ElementTypeInfo a = registry.getTypeInfo(String(r.first));
        const ElementTypeInfo b = registry.getTypeInfo(String(r.second));
        EXPECT_EQ(str(a.displayName), r.display);
        EXPECT_EQ(str(b.displayName), r.display);
        // Two types may share a display name only across categories, the same rule the table test
        // applies to its rows.
        EXPECT_NE(a.category, b.category) << r.display;
    }
}

TEST(ElementTypeTable, RegisterEffectsAddsItsRowsAndKeepsAProductRow)
{
    // A registry of its own, so that the shared one keeps the deliverables' table.
    ElementRegistry registry;
    // A new registry starts with the legacy aliases but without types, so at this point an alias
    // can resolve to a key that is not registered yet.
    EXPECT_EQ(registry.typeCount(), 0u);
    EXPECT_EQ(registry.aliasCount(), std::size(aliasRows));

    // A product layer registers its type first, with its own creator.
    const ElementCreator productCreator = +[](const String&) -> Element* { return nullptr; };
    // Wendrel is also one of effectsRows and goes through expectRecord below, so the values given
    // here have to agree with its row in the table.
    registry.addType(ElementTypeInfo(String("Wendrel"), productCreator, CategoryFX, 2, false, true));
    registry.registerEffects();
    // The count is 35 and not 36: the row already present takes the place of the one
    // registerEffects() would have added.
    EXPECT_EQ(registry.typeCount(), std::size(effectsRows));
    for (const TypeRow& row : effectsRows)
        expectRecord(registry, row);
    // The fields alone could not tell the two rows apart; the creator shows that the earlier one
    // was kept.
    EXPECT_EQ(registry.getTypeInfo(String("Wendrel")).creator, productCreator);

    // The compander and the transient designer write themselves under other tags, which read
    // back through aliases that come with their rows.
    EXPECT_EQ(registry.aliasCount(), std::size(aliasRows) + 2);
    // Both aliases lead from the written tag to the key, but the FX suffix sits on opposite sides:
    // on the tag for the compander, on the key for the transient designer.
    EXPECT_EQ(str(registry.resolveAlias(String("CompanderFX"))), "Compander");
    EXPECT_EQ(str(registry.resolveAlias(String("TransientDesigner"))), "TransientDesignerFX");

    // A second call changes nothing.
    registry.registerEffects();
    EXPECT_EQ(registry.typeCount(), std::size(effectsRows));

    for (const TypeRow& row : effectsRows)
    {
        // Its creator returns null here, so the creation check would fail on it.
        if (std::strcmp(row.key, "Wendrel") == 0)
            continue;
        SCOPED_TRACE(row.key);
        expectCreatesAndRoundTrips(registry, row);
    }
    std::unique_ptr<Element> fromAlias(registry.create(String("CompanderFX")));
    ASSERT_NE(fromAlias, nullptr);
    // Unlike the legacy aliases, this one equals the type name of the element it creates, while
    // the key is Compander.
    EXPECT_EQ(str(fromAlias->getTypeName()), "CompanderFX");
    std::unique_ptr<Element> resonator(registry.create(String("PolyMoogResonator")));
    ASSERT_NE(resonator, nullptr);
    EXPECT_EQ(str(resonator->getName()), "PolyMoogResonator");
}
