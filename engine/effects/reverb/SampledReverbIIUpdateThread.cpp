/*
 * Runs one stored job on a thread of its own, one run at a time. start claims the running flag and
 * then releases the semaphore; run takes that token, calls the job and only then clears the flag,
 * so a flag that is still set means a run is owed or under way.
 */
#include "engine/effects/reverb/SampledReverbIIUpdateThread.h"

#include <pthread.h>

#include <utility>

namespace zeq
{

SampledReverbIIUpdateThread::SampledReverbIIUpdateThread(std::function<void()> work) : job(std::move(work))
{
    thread = std::thread([this] { run(); });
}

SampledReverbIIUpdateThread::~SampledReverbIIUpdateThread()
{
    // Set before the release, so the woken loop sees it and leaves instead of sleeping again.
    quit.store(true, std::memory_order_release);
    wake.release();
    if (thread.joinable())
        thread.join();
}

bool SampledReverbIIUpdateThread::start() noexcept
{
    bool idle = false;
    if (!running.compare_exchange_strong(idle, true, std::memory_order_acq_rel))
        return false;
    wake.release();
    return true;
}

void SampledReverbIIUpdateThread::waitUntilIdle() const noexcept
{
    while (running.load(std::memory_order_acquire))
        running.wait(true, std::memory_order_acquire);
}

void SampledReverbIIUpdateThread::run()
{
    // Linux keeps at most 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), "SampledReverbII");
    for (;;)
    {
        wake.acquire();
        if (quit.load(std::memory_order_acquire))
            break;
        if (!running.load(std::memory_order_acquire))
            continue;
        if (job)
            job();
        jobs.fetch_add(1, std::memory_order_acq_rel);
        // Cleared after the job and the count, so a waiter that sees false sees the new count too.
        running.store(false, std::memory_order_release);
        running.notify_all();
    }
    // A start that came with the quit is not run; nobody waits for it any more.
    running.store(false, std::memory_order_release);
    running.notify_all();
}

} // namespace zeq
