/*
 * Grows, fills, trims and sorts an array of event records that are moved as raw bytes. Both
 * push_back and the single-record insert go through the range insert, which asks reserve for room,
 * shifts the tail up and fills the gap. Storage is replaced in reserve alone, so a pointer into
 * the list holds only until the next growth.
 */
#include "engine/events/EngineEventList.h"

#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace zeq
{

EngineEventList::~EngineEventList()
{
    if (arena == nullptr)
        std::free(events);
}

bool EngineEventList::reserve(std::size_t n)
{
    if (n <= allocated)
        return true;
    // Without this test n * sizeof(EngineEvent) could wrap round and yield a block far too small
    // for n records.
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(EngineEvent))
        return false;
    EngineEvent* grown = nullptr;
    if (arena != nullptr)
        grown = static_cast<EngineEvent*>(arena->allocate(n * sizeof(EngineEvent)));
    else
        grown = static_cast<EngineEvent*>(std::malloc(n * sizeof(EngineEvent)));
    if (grown == nullptr)
        return false;
    // events is null before the first growth, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (count != 0)
        std::memcpy(static_cast<void*>(grown), events, count * sizeof(EngineEvent));
    if (arena == nullptr)
        std::free(events);
    events = grown;
    allocated = n;
    return true;
}

bool EngineEventList::push_back(const EngineEvent& e)
{
    return insert(count, &e, 1);
}

bool EngineEventList::insert(std::size_t pos, const EngineEvent& e)
{
    return insert(pos, &e, 1);
}

bool EngineEventList::insert(std::size_t pos, const EngineEvent* first, std::size_t n)
{
    if (n == 0)
        return true;
    pos = std::min(pos, count);
    const bool fromSelf = first >= events && first < events + count;
    if (fromSelf && n > 1)
    {
        // Rare: copy one record at a time, each through a local, so shifting never overwrites
        // what is still to be copied.
        const std::size_t offset = static_cast<std::size_t>(first - events);
        for (std::size_t k = 0; k < n; ++k)
        {
            // Each earlier pass pushed the records from pos on up by one. With A B C D, pos 1 and
            // the range A B C, the passes read indices 0, 2 and 4, giving A A B C B C D.
            const std::size_t source = offset + k + (offset + k >= pos ? k : 0);
            const EngineEvent copy = events[source];
            if (!insert(pos + k, &copy, 1))
                return false;
        }
        return true;
    }
    const EngineEvent single = *first; // survives a reserve that frees the old storage
    // Doubling keeps repeated push_back cheap: the first insertion of one record allocates 16, the
    // 17th grows to 32.
    if (count + n > allocated && !reserve(std::max(count + n, allocated < 8 ? 16 : allocated * 2)))
        return false;
    std::memmove(static_cast<void*>(events + pos + n), events + pos, (count - pos) * sizeof(EngineEvent));
    if (fromSelf)
        events[pos] = single;
    else
        std::memcpy(static_cast<void*>(events + pos), first, n * sizeof(EngineEvent));
    count += n;
    return true;
}

void EngineEventList::erase(std::size_t pos)
{
    if (pos >= count)
        return;
    std::memmove(static_cast<void*>(events + pos), events + pos + 1, (count - pos - 1) * sizeof(EngineEvent));
    --count;
}

void sortEventsByTime(EngineEvent* events, std::size_t count) noexcept
{
    // Binary insertion: the lists are short and mostly sorted already, and no buffer is needed.
    for (std::size_t i = 1; i < count; ++i)
    {
        if (events[i - 1].time <= events[i].time)
            continue;
        const EngineEvent moving = events[i];
        // upper_bound lands after records of equal time, which keeps the sort stable: in times 0,
        // 10, 20, 10 the last record goes between 10 and 20.
        EngineEvent* at = std::upper_bound(events, events + i, moving.time,
                                           [](std::uint64_t t, const EngineEvent& e) { return t < e.time; });
        std::memmove(static_cast<void*>(at + 1), at,
                     static_cast<std::size_t>(events + i - at) * sizeof(EngineEvent));
        *at = moving;
    }
}

void EngineEventList::sortByTime() noexcept
{
    sortEventsByTime(events, count);
}

} // namespace zeq
