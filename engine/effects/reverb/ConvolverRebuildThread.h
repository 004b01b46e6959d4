#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace zeq
{

// One persistent thread that runs a job each time it is asked to. Asking is a few atomic
// operations and a futex wake-up: the audio thread may ask, it never creates the thread, takes
// a lock or allocates. Made and ended on the message thread.
class ConvolverRebuildThread
{
public:
    explicit ConvolverRebuildThread(std::function<void()> job);
    // Waits for a job that is running, then ends the thread.
    ~ConvolverRebuildThread();

    ConvolverRebuildThread(const ConvolverRebuildThread&) = delete;
    ConvolverRebuildThread& operator=(const ConvolverRebuildThread&) = delete;

    // Wakes the thread; it counts as busy until a job started after this request has finished.
    void request() noexcept;
    // A request not yet finished. Once false, everything the job wrote is visible to the caller.
    bool isBusy() const noexcept
    {
        const std::uint32_t asked = requests.load(std::memory_order_acquire);
        return asked != done.load(std::memory_order_acquire);
    }
    // How many jobs have run (for waiting in tests).
    std::uint32_t jobCount() const noexcept { return jobs.load(std::memory_order_acquire); }

private:
    void run();

    std::function<void()> job;
    std::atomic<std::uint32_t> requests{0};
    std::atomic<std::uint32_t> done{0}; // the request count the last finished job took
    std::atomic<std::uint32_t> jobs{0};
    std::atomic<bool> quit{false};
    std::thread thread;
};

} // namespace zeq
