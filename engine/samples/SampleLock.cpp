/*
 * A lock built from a count of readers and the id of the writing thread. A reader counts itself
 * and then looks for a writer; a writer claims the lock and then looks for readers. With this
 * order and sequentially consistent atomics at least one of two that meet sees the other, so
 * swapping the steps would let both in.
 */
#include "engine/samples/SampleLock.h"

#include <pthread.h>
#include <thread>

namespace zeq
{

uint64_t SampleLock::self() noexcept
{
    return (uint64_t)pthread_self();
}

bool SampleLock::tryEnterRead() noexcept
{
    const uint64_t owner = writer.load();
    if (owner != 0 && owner != self())
        return false;
    readers.fetch_add(1);
    // A writer that came in between keeps the lock.
    const uint64_t now = writer.load();
    if (now != 0 && now != self())
    {
        readers.fetch_sub(1);
        return false;
    }
    return true;
}

void SampleLock::exitRead() noexcept
{
    readers.fetch_sub(1);
}

bool SampleLock::tryEnterWrite() noexcept
{
    const uint64_t me = self();
    if (writer.load() == me)
    {
        ++writeDepth;
        return true;
    }
    uint64_t expected = 0;
    if (!writer.compare_exchange_strong(expected, me))
        return false;
    // Readers are inside: the claim is given back instead of waiting.
    if (readers.load() != 0)
    {
        writer.store(0);
        return false;
    }
    writeDepth = 1;
    return true;
}

void SampleLock::enterWrite() noexcept
{
    const uint64_t me = self();
    if (writer.load() == me)
    {
        ++writeDepth;
        return;
    }
    uint64_t expected = 0;
    while (!writer.compare_exchange_weak(expected, me))
    {
        expected = 0;
        std::this_thread::yield();
    }
    // New readers are turned away now; wait for those inside to leave.
    while (readers.load() != 0)
        std::this_thread::yield();
    writeDepth = 1;
}

void SampleLock::exitWrite() noexcept
{
    // A call from a thread that does not hold the write side changes nothing.
    if (writer.load() != self())
        return;
    if (--writeDepth == 0)
        writer.store(0);
}

} // namespace zeq
