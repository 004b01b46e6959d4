#pragma once

#include "engine/elements/ElementState.h"
#include "utils/render/ArenaVector.h"

#include <cstddef>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace zeq
{

// A state made ahead that starts a voice again becomes the prototype's copy in its place, through
// the copy constructor a clone takes, and is then prepared as a fresh clone is: every field, the
// defaults a copy leaves included, matches a fresh state's by construction.

// For a state whose copy takes no memory and whose prepare neither allocates nor clears a whole
// line. S is the state's exact class (its restartable() checks it), so its own prepare runs; extra
// arguments go to the copy constructor. A class whose copy may allocate in general passes false
// for nothrowCopy once it has checked that this copy does not.
template <class S, bool nothrowCopy = true, class... Extra>
bool restartAsCopy(S& self, const ElementState& prototype, Extra&&... extra) noexcept
{
    static_assert(!nothrowCopy || std::is_nothrow_constructible_v<S, const S&, Extra...>,
                  "a restart must not throw or allocate");
    if (typeid(prototype) != typeid(S))
        return false;
    const auto& from = static_cast<const S&>(prototype);
    const float rate = self.getSampleRate();
    const int block = self.getBlockSize();
    std::destroy_at(&self);
    S* again = std::launder(::new (static_cast<void*>(&self)) S(from, std::forward<Extra>(extra)...));
    again->S::prepare(rate, block);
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
