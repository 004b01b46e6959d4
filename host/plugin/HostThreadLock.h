#pragma once

#include <juce_events/juce_events.h>

#include <memory>

namespace zeq
{

// Holds the module's message thread still while a host thread works on what that thread also
// touches: the element tree with its signals and views, the pending states, the timers and
// asynchronous updates of the plug-in. A host that never pumps the module's message loop calls
// in from threads of its own while the loop runs beside them. On the message thread itself, on
// a thread that already holds the message manager's lock, or with no message manager, nothing
// is taken. Never for the audio thread: it waits for the message thread to reach a message's
// end.
class HostThreadLock
{
public:
    // wanted false: nothing is taken (the standalone program, where the audio device's thread
    // may prepare while the message thread waits for the device).
    explicit HostThreadLock(bool wanted = true);
    // Waits for the message thread at most waitMilliseconds (one that waits for this thread
    // never comes): without it, missed() tells and the caller takes the path that needs none.
    HostThreadLock(bool wanted, int waitMilliseconds);
    ~HostThreadLock();
    HostThreadLock(const HostThreadLock&) = delete;
    HostThreadLock& operator=(const HostThreadLock&) = delete;

    // True when this object holds the lock (false where none was needed).
    bool holdsLock() const noexcept { return lock != nullptr || timed != nullptr; }
    // True when the lock was wanted and needed but not had in time.
    bool missed() const noexcept { return notHad; }

private:
    std::unique_ptr<juce::MessageManagerLock> lock;
    std::unique_ptr<juce::MessageManager::Lock> timed;
    bool notHad = false;
};

} // namespace zeq
