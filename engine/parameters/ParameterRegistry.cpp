/*
 * Assigns each registered parameter an id from one shared counter and answers lookups by that id.
 * A described parameter is stored twice under its id: its kind and name go into `names`, its full
 * description into the map for its value type. Callers that don't know the type go through `names`
 * first, as getDisplayName does, while the typed finders go straight to their own map. The finders
 * that return references fall back to function-local statics, so a miss still yields a reference
 * that stays valid.
 */
#include "engine/parameters/ParameterRegistry.h"

#include "utils/startup/LoadSteps.h"

namespace zeq
{

namespace
{

// getName returns a reference, so its answer for an unknown id needs an object that outlives the
// call.
const String& nullString()
{
    static const String null;
    return null;
}

// Answers for ids of another kind: a caller error the engine never makes, answered without
// touching memory that is not there.
template <typename T> const ParameterDescription<T>& blankDescription();

template <> const ParameterDescription<float>& blankDescription<float>()
{
    static const ParameterDescription<float> blank(String(), 0.0f, {0.0f, 1.0f});
    return blank;
}
template <> const ParameterDescription<int>& blankDescription<int>()
{
    static const ParameterDescription<int> blank(String(), 0);
    return blank;
}
template <> const ParameterDescription<bool>& blankDescription<bool>()
{
    static const ParameterDescription<bool> blank(String(), false);
    return blank;
}
template <> const ParameterDescription<String>& blankDescription<String>()
{
    // Braces are required here: with parentheses, `blank(String(), String())` would declare a
    // function instead of an object.
    static const ParameterDescription<String> blank{String(), String()};
    return blank;
}

template <typename T>
const ParameterDescription<T>& findIn(const std::unordered_map<unsigned, ParameterDescription<T>>& table,
                                      unsigned id)
{
    const auto it = table.find(id);
    return it != table.end() ? it->second : blankDescription<T>();
}

} // namespace

ParameterRegistry& ParameterRegistry::instance()
{
    // The tables register while the module loads; the pool and the shared texts they use are
    // there first.
    [[maybe_unused]] static const bool stepsRun = (runLoadSteps(), true);
    static ParameterRegistry registry;
    return registry;
}

template <typename T>
unsigned ParameterRegistry::store(std::unordered_map<unsigned, ParameterDescription<T>>& table,
                                  ParameterKind kind, const ParameterDescription<T>& description)
{
    // Incrementing first makes 1 the first id and leaves 0 free for the blank descriptions. Names
    // are not compared, so registering the same name twice yields two ids.
    const unsigned id = ++count;
    names.emplace(id, NameEntry{kind, description.name});
    const auto inserted = table.emplace(id, description);
    // The id is written into the stored copy; the caller's description is const and keeps its own.
    // References to this copy survive later registrations because unordered_map does not move its
    // elements when it rehashes.
    inserted.first->second.id = id;
    return id;
}

unsigned ParameterRegistry::registerFloat(const ParameterDescription<float>& description)
{
    return store(floats, FloatKind, description);
}

unsigned ParameterRegistry::registerInt(const ParameterDescription<int>& description)
{
    return store(ints, IntKind, description);
}

unsigned ParameterRegistry::registerBool(const ParameterDescription<bool>& description)
{
    return store(bools, BoolKind, description);
}

unsigned ParameterRegistry::registerString(const ParameterDescription<String>& description)
{
    return store(strings, StringKind, description);
}

unsigned ParameterRegistry::registerName(const String& name)
{
    // Draws from the same counter as store(), so named and described parameters never share an id.
    // No typed map gets an entry, so findDescription gives null for this id.
    const unsigned id = ++count;
    names.emplace(id, NameEntry{NameOnlyKind, name});
    return id;
}

bool ParameterRegistry::contains(unsigned id) const
{
    return names.find(id) != names.end();
}

ParameterKind ParameterRegistry::getKind(unsigned id) const
{
    const auto it = names.find(id);
    return it != names.end() ? it->second.kind : UnknownKind;
}

const String& ParameterRegistry::getName(unsigned id) const
{
    const auto it = names.find(id);
    return it != names.end() ? it->second.name : nullString();
}

String ParameterRegistry::getDisplayName(unsigned id) const
{
    // The kind picks the map, so the finder called here hits a real entry and not the blank one.
    // Name-only and unknown ids both take the default branch.
    switch (getKind(id))
    {
    case FloatKind:
        return findFloat(id).displayName;
    case IntKind:
        return findInt(id).displayName;
    case BoolKind:
        return findBool(id).displayName;
    case StringKind:
        return findString(id).displayName;
    default:
        return String();
    }
}

const ParameterDescription<float>& ParameterRegistry::findFloat(unsigned id) const
{
    return findIn(floats, id);
}

const ParameterDescription<int>& ParameterRegistry::findInt(unsigned id) const
{
    return findIn(ints, id);
}

const ParameterDescription<bool>& ParameterRegistry::findBool(unsigned id) const
{
    return findIn(bools, id);
}

const ParameterDescription<String>& ParameterRegistry::findString(unsigned id) const
{
    return findIn(strings, id);
}

template <typename T> const ParameterDescription<T>* ParameterRegistry::findDescription(unsigned id) const
{
    const std::unordered_map<unsigned, ParameterDescription<T>>* table = nullptr;
    // The four maps have different types, so the choice must be made at compile time; an ordinary
    // `if` would not compile. Unlike the typed finders, a miss here is visible to the caller as
    // null.
    if constexpr (std::is_same_v<T, float>)
        table = &floats;
    else if constexpr (std::is_same_v<T, int>)
        table = &ints;
    else if constexpr (std::is_same_v<T, bool>)
        table = &bools;
    else
        table = &strings;
    const auto it = table->find(id);
    return it != table->end() ? &it->second : nullptr;
}

// The template's body is in this source file, so other translation units can link only against the
// instantiations listed here.
template const ParameterDescription<float>* ParameterRegistry::findDescription<float>(unsigned) const;
template const ParameterDescription<int>* ParameterRegistry::findDescription<int>(unsigned) const;
template const ParameterDescription<bool>* ParameterRegistry::findDescription<bool>(unsigned) const;
template const ParameterDescription<String>* ParameterRegistry::findDescription<String>(unsigned) const;

unsigned registerGenericParameterNames(ParameterRegistry& registry)
{
    // The ids are consecutive because nothing else registers during the loop, so a generic name's
    // id is the returned id plus its number. If 40 ids were already handed out, "Param0" gets 41
    // and "Param127" gets 168.
    unsigned first = 0;
    for (int i = 0; i < 128; ++i)
    {
        const unsigned id = registry.registerName(String("Param%1").arg(i));
        if (i == 0)
            first = id;
    }
    return first;
}

} // namespace zeq
