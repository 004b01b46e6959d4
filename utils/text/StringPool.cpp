/*
 * Keeps one shared copy of each distinct text in a mutex-guarded map and hands out counted handles
 * to it. Interning finds or adds the text under the lock, while a handle gives its use back
 * atomically and takes the lock only when the count falls to zero. The separate holder count,
 * changed only under the lock, then decides whether the entry is erased.
 */
#include "utils/text/StringPool.h"
#include "utils/text/StringPoolReady.h"

#include <map>
#include <mutex>
#include <tuple>

namespace zeq
{

namespace
{

struct PoolState
{
    std::mutex mutex;
    std::map<String, StringPoolEntry> entries; // null and "" are one key
};

std::atomic<bool> poolReady{false};

// Intentionally never destroyed: handles held by other statics may be
// released after this unit's statics would have gone.
PoolState& state()
{
    static PoolState* const pool = new PoolState;
    return *pool;
}

} // namespace

bool StringPool::instance()
{
    if (poolReady.load(std::memory_order_acquire))
        return true;
    state();
    poolReady.store(true, std::memory_order_release);
    return true;
}

bool stringPoolReady() noexcept
{
    return poolReady.load(std::memory_order_acquire);
}

PooledString StringPool::intern(const String& text)
{
    instance();
    PoolState& pool = state();
    const String key = text;
    std::lock_guard<std::mutex> lock(pool.mutex);
    auto it = pool.entries.find(key);
    // Built in place because the entry holds an atomic and can be neither copied nor moved; map
    // nodes stay put, so handles may keep its address.
    if (it == pool.entries.end())
        it = pool.entries
                 .emplace(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(key))
                 .first;
    StringPoolEntry& entry = it->second;
    // A previous count of 0 means the entry is new or its last release has yet to take the lock,
    // so this use adds a holder of its own.
    if (entry.uses.fetch_add(1, std::memory_order_acq_rel) == 0)
        ++entry.holders;
    return PooledString(&entry);
}

void StringPool::release(PooledString& handle)
{
    StringPoolEntry* entry = handle.entry_;
    handle.entry_ = nullptr;
    if (entry != nullptr)
        releaseEntry(entry);
}

void StringPool::releaseEntry(StringPoolEntry* entry)
{
    // Example: uses drops from 1 to 0 with holders at 1; an intern that gets the lock first makes
    // them 1 and 2, so the decrement below leaves one holder and the entry lives.
    if (entry->uses.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    instance();
    PoolState& pool = state();
    std::lock_guard<std::mutex> lock(pool.mutex);
    // An intern may have revived the entry between our decrement and the lock;
    // it then raised `holders`, and the entry stays.
    if (--entry->holders == 0)
    {
        auto it = pool.entries.find(entry->key);
        if (it != pool.entries.end() && &it->second == entry)
            pool.entries.erase(it);
    }
}

size_t StringPool::entryCount()
{
    instance();
    PoolState& pool = state();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.entries.size();
}

int32_t StringPool::usesOf(const PooledString& handle)
{
    return handle.entry_ != nullptr ? handle.entry_->uses.load(std::memory_order_acquire) : 0;
}

int32_t StringPool::holdersOf(const PooledString& handle)
{
    if (handle.entry_ == nullptr)
        return 0;
    instance();
    std::lock_guard<std::mutex> lock(state().mutex);
    return handle.entry_->holders;
}

bool initStringPool()
{
    return StringPool::instance();
}

} // namespace zeq
