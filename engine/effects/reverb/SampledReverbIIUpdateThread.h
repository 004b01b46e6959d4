#pragma once

#include <atomic>
#include <functional>
#include <semaphore>
#include <thread>

namespace zeq
{

// The sampled reverb's one background thread, made once with the element and ended with it. It
// sleeps on a semaphore; start sets the running flag and wakes it, which the audio thread may do:
// a few atomic operations and a futex wake-up, no lock, no allocation, no thread creation. The
// job runs once per start; starting while it runs does nothing.
class SampledReverbIIUpdateThread
{
public:
    explicit SampledReverbIIUpdateThread(std::function<void()> job);
    // Waits for a job that is running, then ends the thread.
    ~SampledReverbIIUpdateThread();

    SampledReverbIIUpdateThread(const SampledReverbIIUpdateThread&) = delete;
    SampledReverbIIUpdateThread& operator=(const SampledReverbIIUpdateThread&) = delete;

    // Asks for one run; false when one was already asked for or is running.
    bool start() noexcept;
    // From a start until its job has returned. Once false, everything the job wrote is visible.
    bool isRunning() const noexcept { return running.load(std::memory_order_acquire); }
    // Waits, without a time limit, until no job is asked for or running. Never on the audio thread.
    void waitUntilIdle() const noexcept;
    // Jobs that have run (tests wait on it).
    unsigned jobCount() const noexcept { return jobs.load(std::memory_order_acquire); }

private:
    void run();

    std::function<void()> job;
    std::atomic<bool> running{false};
    std::atomic<bool> quit{false};
    std::atomic<unsigned> jobs{0};
    std::counting_semaphore<> wake{0};
    std::thread thread;
};

} // namespace zeq
