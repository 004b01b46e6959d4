#include "host/plugin/HostCallGuard.h"

#include <thread>

namespace zeq
{

HostCallGuard::Scope::Scope(HostCallGuard* g) noexcept : guard(g)
{
    if (guard == nullptr)
        return;
    // Sequentially consistent throughout: a call that counts itself after a wait has seen its
    // counter empty also sees the pointers the waiter replaced before it waited. The turn is read
    // again once counted: a call that was counted in a counter no longer current would escape
    // the next wait, so it moves on to the current one.
    for (;;)
    {
        turn = guard->turn.load() & 1u;
        guard->inFlight[turn].fetch_add(1);
        if ((guard->turn.load() & 1u) == turn)
            return;
        guard->inFlight[turn].fetch_sub(1);
    }
}

HostCallGuard::Scope::~Scope()
{
    if (guard != nullptr)
        guard->inFlight[turn].fetch_sub(1);
}

void HostCallGuard::waitForCallsInFlight() noexcept
{
    const std::uint32_t old = turn.fetch_add(1) & 1u;
    while (inFlight[old].load() != 0)
        std::this_thread::yield();
}

int HostCallGuard::callsInFlight() const noexcept
{
    return inFlight[0].load() + inFlight[1].load();
}

} // namespace zeq
