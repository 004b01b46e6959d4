#pragma once

#include <atomic>
#include <cstdint>

namespace zeq
{

// Lets the host's parameter calls reach the engine's elements from any thread, the audio
// thread among them, without a lock, while the message thread replaces the engine. A call
// enters a scope before it looks up an element and leaves it when it is done with it; the
// message thread, having pointed every parameter away from the old engine, waits until every
// call that might still hold one of its elements has left before it lets the engine go. So the
// old engine is freed on the message thread, never inside a host call.
//
// Two counters take turns: calls count themselves in the current one, and a wait switches
// new calls to the other counter and then lets the old one drain, so a steady stream of calls
// cannot hold the wait up.
class HostCallGuard
{
public:
    HostCallGuard() = default;
    HostCallGuard(const HostCallGuard&) = delete;
    HostCallGuard& operator=(const HostCallGuard&) = delete;

    // Any thread; never blocks, never allocates.
    class Scope
    {
    public:
        explicit Scope(HostCallGuard* guard) noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        HostCallGuard* guard;
        std::uint32_t turn = 0;
    };

    // Message thread, after the elements to be released can no longer be found: returns once
    // no call that began before it is inside a scope.
    void waitForCallsInFlight() noexcept;

    // Calls inside a scope now (for tests).
    int callsInFlight() const noexcept;

private:
    std::atomic<std::uint32_t> turn{0};
    std::atomic<int> inFlight[2] = {0, 0};
};

} // namespace zeq
