#pragma once

#include "engine/parameters/ParameterDescription.h"

#include <unordered_map>

namespace zeq
{

// The process-wide table of every parameter: hands out ids 1, 2, 3... in registration order
// and keeps a copy of each description. Stored copies never move and live until the process
// ends; parameter instances hold references to them. Ids are valid inside one process run
// only: saved forms name parameters by name.
//
// Registration happens while the module loads, before any other engine thread runs; after
// that the tables are only read, from any thread, without locks.
class ParameterRegistry
{
public:
    ParameterRegistry() = default;
    ParameterRegistry(const ParameterRegistry&) = delete;
    ParameterRegistry& operator=(const ParameterRegistry&) = delete;

    static ParameterRegistry& instance();

    unsigned registerFloat(const ParameterDescription<float>& description);
    unsigned registerInt(const ParameterDescription<int>& description);
    unsigned registerBool(const ParameterDescription<bool>& description);
    unsigned registerString(const ParameterDescription<String>& description);
    // A name without description (NameOnlyKind).
    unsigned registerName(const String& name);

    bool contains(unsigned id) const;
    // 0..3 for described parameters, NameOnlyKind, or UnknownKind for ids never handed out.
    ParameterKind getKind(unsigned id) const;
    // The registered name; a null String for an unknown id.
    const String& getName(unsigned id) const;
    // The description's display name; a null String for name-only and unknown ids.
    String getDisplayName(unsigned id) const;

    // The stored description of that kind. The id must be registered with that kind; for any
    // other id a shared blank description (id 0) of the kind is returned.
    const ParameterDescription<float>& findFloat(unsigned id) const;
    const ParameterDescription<int>& findInt(unsigned id) const;
    const ParameterDescription<bool>& findBool(unsigned id) const;
    const ParameterDescription<String>& findString(unsigned id) const;

    // Typed lookup through the kind: the registered description of T's kind, or null.
    template <typename T> const ParameterDescription<T>* findDescription(unsigned id) const;

    // The last id handed out.
    unsigned getCount() const noexcept { return count; }

private:
    struct NameEntry
    {
        ParameterKind kind;
        String name;
    };

    template <typename T>
    unsigned store(std::unordered_map<unsigned, ParameterDescription<T>>& table, ParameterKind kind,
                   const ParameterDescription<T>& description);

    unsigned count = 0;
    std::unordered_map<unsigned, NameEntry> names;
    std::unordered_map<unsigned, ParameterDescription<float>> floats;
    std::unordered_map<unsigned, ParameterDescription<int>> ints;
    std::unordered_map<unsigned, ParameterDescription<bool>> bools;
    std::unordered_map<unsigned, ParameterDescription<String>> strings;
};

// Registers the 128 generic names "Param0".."Param127" in that order, so their ids are
// consecutive, and returns the id of "Param0".
unsigned registerGenericParameterNames(ParameterRegistry& registry);

} // namespace zeq
