#include "host/plugin/HostThreadLock.h"

namespace zeq
{

HostThreadLock::HostThreadLock(bool wanted)
{
    if (!wanted)
        return;
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->isThisTheMessageThread() || manager->currentThreadHasLockedMessageManager())
        return;
    lock = std::make_unique<juce::MessageManagerLock>();
    if (!lock->lockWasGained())
        lock.reset();
}

HostThreadLock::~HostThreadLock() = default;

} // namespace zeq
