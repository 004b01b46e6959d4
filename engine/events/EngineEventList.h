#pragma once

#include "utils/render/EngineEvent.h"

#include <cstddef>
#include <cstdint>

namespace zeq
{

class ScratchArena;

// Sorts count records by ascending sample time, compared unsigned; equal times keep their
// order. Allocates nothing.
void sortEventsByTime(EngineEvent* events, std::size_t count) noexcept;

// A growable array of event records. Built on an arena (during a render: the context's block
// arena) its storage comes from there and is never given back; memory outgrown by a reserve
// stays in the arena until it is rewound. Without an arena it uses the heap (message thread).
class EngineEventList
{
public:
    EngineEventList() noexcept = default;
    explicit EngineEventList(ScratchArena& arena) noexcept : arena(&arena) {}
    ~EngineEventList();

    EngineEventList(const EngineEventList&) = delete;
    EngineEventList& operator=(const EngineEventList&) = delete;

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    std::size_t capacity() const noexcept { return allocated; }
    EngineEvent* data() noexcept { return events; }
    const EngineEvent* data() const noexcept { return events; }
    EngineEvent* begin() noexcept { return events; }
    EngineEvent* end() noexcept { return events + count; }
    const EngineEvent* begin() const noexcept { return events; }
    const EngineEvent* end() const noexcept { return events + count; }
    EngineEvent& operator[](std::size_t i) noexcept { return events[i]; }
    const EngineEvent& operator[](std::size_t i) const noexcept { return events[i]; }

    // Returns false, leaving the list as it was, when no storage could be had.
    bool reserve(std::size_t n);
    bool push_back(const EngineEvent& e);
    // Inserts before position pos (at the end when pos is past it).
    bool insert(std::size_t pos, const EngineEvent& e);
    bool insert(std::size_t pos, const EngineEvent* first, std::size_t n);
    void erase(std::size_t pos);
    void clear() noexcept { count = 0; }

    // Ascending sample time, compared unsigned; equal times keep their order. Allocates nothing.
    void sortByTime() noexcept;

private:
    ScratchArena* arena = nullptr;
    EngineEvent* events = nullptr;
    std::size_t count = 0;
    std::size_t allocated = 0;
};

} // namespace zeq
