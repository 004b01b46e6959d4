#include "utils/render/VoiceStartAudit.h"

#include <pthread.h>

#include <atomic>

namespace zeq::voicestart
{

namespace
{

// The thread inside a voice start (0: none). A plain word rather than thread-local storage,
// whose first touch in a loaded module may allocate on the audio thread.
std::atomic<std::uintptr_t> starter{0};
std::atomic<std::uint64_t> prepares{0};
std::atomic<std::uint64_t> clones{0};
std::atomic<std::uint64_t> clears{0};

std::uintptr_t self() noexcept
{
    return static_cast<std::uintptr_t>(pthread_self());
}

bool inStart() noexcept
{
    const std::uintptr_t s = starter.load(std::memory_order_relaxed);
    return s != 0 && s == self();
}

} // namespace

Scope::Scope() noexcept : previous(starter.exchange(self(), std::memory_order_relaxed))
{
}

Scope::~Scope()
{
    starter.store(previous, std::memory_order_relaxed);
}

void countPrepare() noexcept
{
    if (inStart())
        prepares.fetch_add(1, std::memory_order_relaxed);
}

void countClone() noexcept
{
    if (inStart())
        clones.fetch_add(1, std::memory_order_relaxed);
}

void countClear() noexcept
{
    if (inStart())
        clears.fetch_add(1, std::memory_order_relaxed);
}

Counts totals() noexcept
{
    return {prepares.load(), clones.load(), clears.load()};
}

} // namespace zeq::voicestart
