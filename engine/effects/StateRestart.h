#pragma once

#include "utils/render/ArenaVector.h"

#include <cstddef>
#include <memory>
#include <tuple>
#include <utility>

namespace zeq
{

// A state made ahead that starts a voice again becomes the prototype's copy in place, through
// the same copy constructor a clone takes, and then prepares as a fresh clone does: the values,
// the defaults a copy leaves and the prepared records match a fresh state field for field. The
// caller has checked the exact class (restartable), so the replacement is of the same type.

// For a state whose copy is values only: its prepare allocates nothing.
template <class S> bool restartAsFreshCopy(S& self, const S& prototype) noexcept
{
    std::destroy_at(&self);
    S* fresh = std::construct_at(&self, prototype);
    fresh->prepare(fresh->getSampleRate(), fresh->getBlockSize());
    return true;
}

// The copy make(where) constructs in self's place, the lists named in Lists (ArenaVectors the copy
// leaves empty) handed over from self with their storage and records.
template <auto... Lists, class S, class Make> S* copyInPlaceKeeping(S& self, Make&& make) noexcept
{
    std::tuple kept{std::move(self.*Lists)...};
    std::destroy_at(&self);
    S* fresh = make(&self);
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        ((std::destroy_at(&(fresh->*Lists)),
          std::construct_at(&(fresh->*Lists), std::move(std::get<I>(kept)))),
         ...);
    }
    (std::index_sequence_for<decltype(Lists)...>{});
    return fresh;
}

// For a state whose copy leaves its record lists (ArenaVectors, members named in Lists) empty for
// prepare to size: each list keeps its storage, emptied, so that prepare sizes it again without
// allocating. False, with nothing changed, when a list does not hold `count` records (a bus of
// another width): the voice then makes a fresh state. make(where) constructs the copy there.
template <auto... Lists, class S, class Make>
bool restartKeepingRecords(S& self, std::size_t count, Make&& make) noexcept
{
    if ((((self.*Lists).size() != count) || ...))
        return false;
    ((self.*Lists).resize(0), ...);
    S* fresh = copyInPlaceKeeping<Lists...>(self, std::forward<Make>(make));
    fresh->prepare(fresh->getSampleRate(), fresh->getBlockSize());
    return true;
}

// For a state whose copy takes the source's records: whether from's records fit into's own
// storage (into was prepared with at least as many), and then into takes them as a copy does.
template <class T> bool recordsFit(const ArenaVector<T>& into, const ArenaVector<T>& from) noexcept
{
    return from.size() <= into.size();
}

template <class T> void copyRecordsInPlace(ArenaVector<T>& into, const ArenaVector<T>& from) noexcept
{
    into.resize(0);
    into.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i)
        into[i] = from[i];
}

// For a state whose copy sizes its records as the source's, each new: into holds as many, each
// new, in its own storage (recordsFit first).
template <class T> void freshRecordsInPlace(ArenaVector<T>& into, const ArenaVector<T>& from) noexcept
{
    into.resize(0);
    into.resize(from.size());
}

} // namespace zeq
