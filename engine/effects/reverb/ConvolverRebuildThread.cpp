/*
 * Runs the job on one thread that sleeps on the request counter until request() or the destructor
 * changes it.
 */
#include "engine/effects/reverb/ConvolverRebuildThread.h"

#include <pthread.h>

#include <utility>

namespace zeq
{

ConvolverRebuildThread::ConvolverRebuildThread(std::function<void()> work) : job(std::move(work))
{
    thread = std::thread([this] { run(); });
}

ConvolverRebuildThread::~ConvolverRebuildThread()
{
    quit.store(true, std::memory_order_release);
    // The wait ends only on a changed counter, so quitting bumps it too, after quit is stored.
    requests.fetch_add(1, std::memory_order_acq_rel);
    requests.notify_one();
    if (thread.joinable())
        thread.join();
}

void ConvolverRebuildThread::request() noexcept
{
    requests.fetch_add(1, std::memory_order_acq_rel);
    requests.notify_one();
}

void ConvolverRebuildThread::run()
{
    pthread_setname_np(pthread_self(), "ConvolverUpdate");
    std::uint32_t taken = 0;
    for (;;)
    {
        // Requests made during a job leave the counter ahead of taken, so this returns at once and
        // one more run serves them.
        requests.wait(taken, std::memory_order_acquire);
        if (quit.load(std::memory_order_acquire))
            return;
        // Every request up to here is served by this one run.
        taken = requests.load(std::memory_order_acquire);
        if (job)
            job();
        jobs.fetch_add(1, std::memory_order_acq_rel);
        done.store(taken, std::memory_order_release);
    }
}

} // namespace zeq
