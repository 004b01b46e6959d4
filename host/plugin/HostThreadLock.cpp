#include "host/plugin/HostThreadLock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zeq
{

namespace
{

// Whether this thread has to take the message manager's lock to keep the message thread still.
bool lockNeeded(bool wanted)
{
    if (!wanted)
        return false;
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && !manager->isThisTheMessageThread() &&
           !manager->currentThreadHasLockedMessageManager();
}

} // namespace

HostThreadLock::HostThreadLock(bool wanted)
{
    if (!lockNeeded(wanted))
        return;
    lock = std::make_unique<juce::MessageManagerLock>();
    if (!lock->lockWasGained())
        lock.reset();
}

HostThreadLock::HostThreadLock(bool wanted, int waitMilliseconds)
{
    if (!lockNeeded(wanted))
        return;
    auto held = std::make_unique<juce::MessageManager::Lock>();
    // The lock is gained once the message thread reaches the message the attempt posts; a helper
    // calls the attempt off when the time is up first.
    std::mutex m;
    std::condition_variable settled;
    bool done = false;
    std::thread timeout(
        [&]
        {
            std::unique_lock<std::mutex> guard(m);
            if (!settled.wait_for(guard, std::chrono::milliseconds(waitMilliseconds), [&] { return done; }))
                held->abort();
        });
    const bool gained = held->tryEnter();
    {
        std::lock_guard<std::mutex> guard(m);
        done = true;
    }
    settled.notify_one();
    timeout.join();
    if (gained)
        timed = std::move(held);
    else
        notHad = true;
}

HostThreadLock::~HostThreadLock()
{
    if (timed == nullptr)
        return;
    timed->exit();
    // A waiting thread woken by the time-out's call-off can find the lock gained while the message
    // thread is still signalling the lock's event from the attempt's message: the lock is freed by a
    // message of its own, which that thread reaches only after the attempt's.
    std::shared_ptr<juce::MessageManager::Lock> retired(std::move(timed));
    juce::MessageManager::callAsync([retired] {});
}

} // namespace zeq
