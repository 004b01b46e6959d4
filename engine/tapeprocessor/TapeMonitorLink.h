#pragma once

#include "utils/monitoring/SignalMonitoringFIFO.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <thread>

namespace zeq
{

// A tape processor's weak reference to the editor's monitoring FIFO. The message thread replaces
// it while the audio thread may be reading it, so the reference sits behind a flag: writers wait
// for it (briefly), the audio thread only tries it and skips its push when it is taken.
class TapeMonitorLink
{
public:
    TapeMonitorLink() = default;
    TapeMonitorLink(const TapeMonitorLink&) = delete;
    TapeMonitorLink& operator=(const TapeMonitorLink&) = delete;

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

    // Audio thread: pushes the block's display values when an editor holds the FIFO.
    void push(const float* values, std::uint32_t n) const noexcept
    {
        if (n == 0)
            return;
        if (boost::shared_ptr<SignalMonitoringFIFO> strong = tryGet())
            strong->push(values, n);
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

// What a tape processor's kernels read and write on the element besides its render state.
struct TapeKernelFields
{
    // Host tempo last followed (BPM).
    std::atomic<float> tempo{120.0f};
    // The "SyncToHost" switch, set on the message thread.
    std::atomic<bool> syncToHost{false};
    // The editor's transport display, when it holds one.
    TapeMonitorLink monitor;
};

} // namespace zeq
