#pragma once

#include "utils/monitoring/SignalMonitoringFIFO.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <thread>

namespace zeq
{

// The processor's weak reference to the editor's monitoring FIFO. The message thread replaces
// it while the audio thread may be reading it, so the reference sits behind a flag: writers
// wait for it (briefly), the audio thread only tries it and skips its push when it is taken.
class WendrelMonitorLink
{
public:
    WendrelMonitorLink() = default;
    WendrelMonitorLink(const WendrelMonitorLink&) = delete;
    WendrelMonitorLink& operator=(const WendrelMonitorLink&) = delete;

    // Message thread.
    boost::shared_ptr<SignalMonitoringFIFO> get() const
    {
        acquire();
        boost::shared_ptr<SignalMonitoringFIFO> strong = fifo.lock();
        release();
        return strong;
    }

    void set(const boost::shared_ptr<SignalMonitoringFIFO>& newFifo)
    {
        acquire();
        fifo = newFifo;
        release();
    }

    void clear()
    {
        boost::weak_ptr<SignalMonitoringFIFO> old;
        acquire();
        old.swap(fifo);
        release();
    }

    // Audio thread: the living FIFO, or null when there is none or the link is being changed.
    boost::shared_ptr<SignalMonitoringFIFO> tryGet() const noexcept
    {
        if (busy.test_and_set(std::memory_order_acquire))
            return {};
        boost::shared_ptr<SignalMonitoringFIFO> strong = fifo.lock();
        release();
        return strong;
    }

private:
    void acquire() const noexcept
    {
        while (busy.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    void release() const noexcept { busy.clear(std::memory_order_release); }

    mutable std::atomic_flag busy = ATOMIC_FLAG_INIT;
    boost::weak_ptr<SignalMonitoringFIFO> fifo;
};

} // namespace zeq
