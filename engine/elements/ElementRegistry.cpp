/*
 * Creates elements from type keys through a map of type records, with a second map that turns
 * alias keys into type keys. Creation and queries by key take one alias step first and then search
 * the type map. Rows listed by other modules wait in a separate process-wide table under its own
 * mutex and reach the maps only when registerEffects merges them. The two maps have no lock of
 * their own, so registration has to be over before other threads look anything up. The same
 * records drive the HTML documentation, which builds a temporary element per documented type to
 * read its parameters.
 */
#include "engine/elements/ElementRegistry.h"

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterRegistry.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace zeq
{

namespace
{

// Legacy keys of older files and banks, with the keys that replaced them.
struct AliasRow
{
    const char* alias;
    const char* key;
};

// Resolution takes a single step, so a key on the right must be a real type key and not another
// alias. Several old keys may share one target, as LPFBiQuad, HPFBiQuad and BandBiQuad do.
constexpr AliasRow legacyAliases[] = {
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
    {"AnalogDrive", "Drive"},
    {"MildDrive", "Drive"},
    {"StrongDrive", "Drive"},
    {"RotarySpeaker", "TwoWayRotarySpeaker"},
    {"RotarySimple", "OneWayRotarySpeaker"},
    {"FilteredDelay", "SimpleDelay"},
    {"Leslie", "Rotary"},
};

void sortByDisplayName(std::vector<ElementTypeInfo>& list)
{
    // Stable, so types with equal display names keep their incoming order, which for rows gathered
    // from the type map is key order.
    std::stable_sort(list.begin(), list.end(),
                     [](const ElementTypeInfo& a, const ElementTypeInfo& b)
                     { return a.displayName < b.displayName; });
}

// Documentation words of the parameter units.
String unitWord(int unit)
{
    // The unit number is the index. The empty words at 10 to 12 hold their places, which keeps 13
    // at MegaByte and 16 at midi key; a longer table also needs the bound below raised.
    static const char* const words[] = {"",
                                        "%",
                                        "% normalized",
                                        "second",
                                        "second (beat ratio when synced: 4 is 1/1, 0.25 is 1/16, ...)",
                                        "millisecond",
                                        "millisecond (beat ratio when synced: 4 is 1/1, 0.25 is 1/16, ...)",
                                        "Hz",
                                        "Hz (beat ratio when synced: 4 is 1/1, 0.25 is 1/16, ...)",
                                        "decibel",
                                        "",
                                        "",
                                        "",
                                        "MegaByte",
                                        "semitones",
                                        "cents",
                                        "midi key"};
    if (unit < 0 || unit > 16)
        return String("");
    return String(words[unit]);
}

// The rows of registerEffects, listed by the modules that hold their classes.
struct EffectsTable
{
    std::mutex lock;
    std::vector<ElementTypeInfo> types;
    std::vector<std::pair<String, String>> aliases;
};

EffectsTable& effectsTable()
{
    // Built on the first call, so a module can list its rows while it starts, whatever the order
    // in which modules start.
    static EffectsTable table;
    return table;
}

bool isInternal(const ElementTypeInfo& info)
{
    // The display name alone decides this; the hidden flag is a separate matter and keeps a type
    // out of getTypes.
    return info.displayName.indexOf("[Internal]", 0, false).has_value();
}

} // namespace

String elementCategoryName(int category)
{
    static const char* const names[] = {"FX",     "Modulation", "Event Processor", "Oscillator",
                                        "Legacy", "Mapper",     "Multi FX",        "Other"};
    // The bounds match the eight names, which stand in the order of the ElementCategory values.
    if (category < 0 || category > 7)
        return String("");
    return String(names[category]);
}

String elementSubCategoryName(int category, int subCategory)
{
    static const char* const effectNames[] = {
        "Delay",     "Reverb",       "Modulation",         "Filter",
        "Equalizer", "Amp / Stereo", "Drive / Distortion", "Dynamic",
        "Pitch",     "Analysis",     "Effect Rack",        "Miscellaneous"};
    // Legacy types share the sub-category names of the effects: category 4 with sub-category 1
    // gives "Reverb", just as category 0 does.
    if ((category == CategoryFX || category == CategoryLegacy) && subCategory >= 0 && subCategory <= 11)
        return String(effectNames[subCategory]);
    if (category == CategoryOscillator && subCategory == 0)
        return String("Sample");
    if (category == CategoryOscillator && subCategory == 1)
        return String("Synthesis");
    return String("");
}

ElementRegistry& ElementRegistry::instance()
{
    static ElementRegistry registry;
    return registry;
}

// The element classes live in the modules above this one and add their own types when their
// module starts; the registry itself only knows the legacy key table.
ElementRegistry::ElementRegistry()
{
    for (const AliasRow& row : legacyAliases)
        addAlias(String(row.alias), String(row.key));
}

void ElementRegistry::addType(const ElementTypeInfo& info)
{
    // emplace keeps an existing record, so a second registration of the same key is silently
    // ignored. Replacing a record takes updateType.
    types.emplace(info.key, info);
}

void ElementRegistry::listEffectsType(const ElementTypeInfo& info)
{
    EffectsTable& table = effectsTable();
    std::lock_guard<std::mutex> guard(table.lock);
    // Duplicate keys may pile up here; registerEffects takes the first and skips the rest.
    table.types.push_back(info);
}

void ElementRegistry::listEffectsAlias(const String& alias, const String& key)
{
    EffectsTable& table = effectsTable();
    std::lock_guard<std::mutex> guard(table.lock);
    table.aliases.emplace_back(alias, key);
}

void ElementRegistry::registerEffects()
{
    EffectsTable& table = effectsTable();
    // Guards the listed rows only, not the registry's own maps that are filled below.
    std::lock_guard<std::mutex> guard(table.lock);
    for (const ElementTypeInfo& info : table.types)
        if (types.find(info.key) == types.end())
            addType(info);
    // Runs after the types are in, because an alias is accepted only when its target is
    // registered. An alias that equals a type key is skipped: resolveAlias comes before the type
    // search and would hide that type behind the alias target.
    for (const auto& [alias, key] : table.aliases)
        if (types.find(key) != types.end() && types.find(alias) == types.end())
            addAlias(alias, key);
}

void ElementRegistry::addAlias(const String& alias, const String& key)
{
    // Unlike addType, the last call wins: a repeated alias is pointed at the new key.
    aliases[alias] = key;
}

String ElementRegistry::resolveAlias(const String& key) const
{
    auto it = aliases.find(key);
    // "EQ" gives "ParametricEQ", while a key without an alias comes back unchanged, registered or
    // not.
    return it != aliases.end() ? it->second : key;
}

Element* ElementRegistry::create(const String& key) const
{
    // For "LPFBiQuad" this finds the BiquadFilter record, whose creator is then called with
    // "LPFBiQuad". The result can also be null when the creator itself declines the key. The
    // caller owns the element.
    auto it = types.find(resolveAlias(key));
    if (it == types.end() || it->second.creator == nullptr)
        return nullptr;
    // The creator sees the key as requested, so one creator can serve legacy keys.
    return it->second.creator(key);
}

bool ElementRegistry::contains(const String& key) const
{
    // True also for a record without a creator, so create can still return null for a key reported
    // here.
    return types.find(resolveAlias(key)) != types.end();
}

ElementTypeInfo ElementRegistry::getTypeInfo(const String& key) const
{
    auto it = types.find(resolveAlias(key));
    // A miss yields a default record whose category is 0, the same value as CategoryFX. Where a
    // miss matters, findTypeInfo tells it apart.
    return it != types.end() ? it->second : ElementTypeInfo();
}

std::optional<ElementTypeInfo> ElementRegistry::findTypeInfo(const String& key) const
{
    auto it = types.find(resolveAlias(key));
    if (it == types.end())
        return std::nullopt;
    return it->second;
}

void ElementRegistry::updateType(const ElementTypeInfo& info)
{
    // Searches the exact key without resolving aliases, so an alias or unknown key changes
    // nothing.
    auto it = types.find(info.key);
    if (it != types.end())
        it->second = info;
}

void ElementRegistry::getTypes(int category, std::vector<ElementTypeInfo>& list) const
{
    // Appends without clearing the list; the sort afterwards covers entries the caller already had
    // in it.
    for (const auto& [key, info] : types)
        if (info.category == category && !info.hidden)
            list.push_back(info);
    sortByDisplayName(list);
}

void ElementRegistry::getTypes(int category, int subCategory, std::vector<ElementTypeInfo>& list) const
{
    for (const auto& [key, info] : types)
        if (info.category == category && info.subCategory == subCategory && !info.hidden)
            list.push_back(info);
    sortByDisplayName(list);
}

String ElementRegistry::writeElementDocumentation(const ElementTypeInfo& info) const
{
    if (info.creator == nullptr)
        return String("");
    // Parameters are known only to a live element, so one is made here and destroyed on return.
    std::unique_ptr<Element> element(info.creator(info.key));
    if (!element)
        return String("");
    const ParameterRegistry& parameters = ParameterRegistry::instance();
    String rows("");
    for (unsigned position = 0; position < element->getParameterCount(); ++position)
    {
        const ParameterSummary summary = element->describeParameterAt(position);
        if (summary.kind != FloatKind && summary.kind != IntKind && summary.kind != BoolKind)
            continue;
        if (summary.name == "Name" || summary.name == "Type" || summary.name == "DisplayName" ||
            summary.name == "DisplayType")
            continue;
        // Each of the three branches sets this, and other kinds were skipped above, so it is never
        // null at the flag test.
        const ParameterDescriptionBase* description = nullptr;
        String type, minimum, maximum, defaultText, unit("");
        if (summary.kind == FloatKind)
        {
            const auto& d = parameters.findFloat(summary.id);
            description = &d;
            type = String("float");
            minimum = String::numberFloat(d.minimum, 3);
            maximum = String::numberFloat(d.maximum, 3);
            defaultText = String::numberFloat(d.defaultValue, 3);
            unit = unitWord(d.unit);
        }
        else if (summary.kind == IntKind)
        {
            const auto& d = parameters.findInt(summary.id);
            description = &d;
            type = String("integer");
            minimum = String::number(d.minimum);
            maximum = String::number(d.maximum);
            defaultText = String::number(d.defaultValue);
            unit = unitWord(d.unit);
        }
        else
        {
            const auto& d = parameters.findBool(summary.id);
            description = &d;
            type = String("boolean");
            minimum = String("false");
            maximum = String("true");
            defaultText = String(d.defaultValue ? "true" : "false");
        }
        if (description->hasFlag(Undocumented))
            continue;
        rows += String("  <tr>\n    <td>%1</td>\n    <td>%2</td>\n    <td>%3</td>\n    <td>%4</td>\n    "
                       "<td>%5</td>\n    <td>%6</td>\n    <td>%7</td>\n    <td>%8</td>\n  </tr>\n")
                    .arg(summary.name)
                    .arg(description->displayName)
                    .arg(type)
                    .arg(minimum)
                    .arg(maximum)
                    .arg(defaultText)
                    .arg(unit)
                    .arg(String(description->hasFlag(Modulable) ? "yes" : "no"));
    }
    // The key fills both %2 and %3; as the anchor name it is the target of the index links that
    // writeDocumentation writes.
    return String("<h2><a name=\"%2\">%1</a></h2>\n<p>internal name: %3</p>\n<table>\n  "
                  "<caption>parameters</caption>\n  <tr>\n    <th>Name</th>\n    <th>Display Name</th>\n    "
                  "<th>Type</th>\n    <th>Min</th>\n    <th>Max</th>\n    <th>Default</th>\n    "
                  "<th>Unit</th>\n    <th>Modulable</th>\n  </tr>\n%4</table>\n\n")
        .arg(info.displayName)
        .arg(info.key)
        .arg(info.key)
        .arg(rows);
}

void ElementRegistry::writeDocumentation(std::ostream& out) const
{
    out << "/** @page Elements Elements & parameters\n";
    // Filled in the first pass and reused in the second, so index and sections follow the same
    // order.
    std::vector<std::vector<ElementTypeInfo>> byCategory(8);
    for (int category = 0; category < 8; ++category)
    {
        getTypes(category, byCategory[category]);
        if (byCategory[category].empty())
            continue;
        out << "<h2>" << elementCategoryName(category).c_str() << "</h2>\n<ul class=\"list-inline\">\n";
        for (const ElementTypeInfo& info : byCategory[category])
            if (!isInternal(info))
                out << "<li><a href=\"#" << info.key.c_str() << "\">" << info.displayName.c_str()
                    << "</a></li>\n";
        out << "</ul>\n";
    }
    out << "<br>\n";
    for (int category = 0; category < 8; ++category)
    {
        if (byCategory[category].empty())
            continue;
        out << "<h1>" << elementCategoryName(category).c_str() << "</h1>\n";
        for (const ElementTypeInfo& info : byCategory[category])
            if (!isInternal(info))
                out << writeElementDocumentation(info).c_str();
    }
    out << "*/\n";
}

void ElementRegistry::registerProductType(const ElementTypeInfo& info)
{
    // productSpin is 0 when free and 1 while held. Only the first call in the process adds its
    // type; later calls are dropped even if they bring another key.
    int expected = 0;
    while (!productSpin.compare_exchange_weak(expected, 1, std::memory_order_acquire))
    {
        // A failed exchange stores the value it saw in expected. Left at 1, the next attempt would
        // match the held state and enter while another thread is inside.
        expected = 0;
        std::this_thread::yield();
    }
    // A plain bool is enough, as it is read and written only while productSpin is held.
    if (productFirstTime)
    {
        addType(info);
        productFirstTime = false;
    }
    // Release pairs with the acquire above, so the next holder sees the cleared flag and the added
    // type.
    productSpin.exchange(0, std::memory_order_release);
}

} // namespace zeq
