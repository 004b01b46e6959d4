#pragma once

#include "utils/monitoring/SignalMonitoringFIFO.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <thread>

namespace zeq
{

// A processor's weak reference to a display's monitoring FIFO. The display owns the FIFO; the
// processor never keeps it alive, so when the display drops it the feed lapses. The message
// thread replaces the reference while the audio thread may be reading it, so the reference sits
// behind a flag: writers wait for it (briefly), the audio thread only tries it and skips its push
// when it is taken.
class SignalMonitoringLink
{
public:
    SignalMonitoringLink() = default;
    SignalMonitoringLink(const SignalMonitoringLink&) = delete;
    SignalMonitoringLink& operator=(const SignalMonitoringLink&) = delete;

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

    // Message thread: the living FIFO, or a new one that the link then refers to. A new FIFO is
    // sized before the audio thread can see it (capacity 0 leaves it empty: the owner is not
    // prepared yet and sizes it when it is).
    boost::shared_ptr<SignalMonitoringFIFO> getOrCreate(std::uint32_t capacity)
    {
        if (boost::shared_ptr<SignalMonitoringFIFO> existing = get())
            return existing;
        boost::shared_ptr<SignalMonitoringFIFO> created(new SignalMonitoringFIFO);
        if (capacity > 0)
            created->resize(capacity);
        set(created);
        return created;
    }

    // The owner's prepare (no render runs meanwhile): a living FIFO takes the new capacity; the
    // FIFO itself keeps a display that reads at that moment off the storage being replaced.
    void resizeLive(std::uint32_t capacity) const
    {
        if (boost::shared_ptr<SignalMonitoringFIFO> strong = get())
            strong->resize(capacity);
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

    // Audio thread: pushes the block's display values when a display holds the FIFO.
    void push(const float* values, std::uint32_t n) const noexcept
    {
        if (n == 0)
            return;
        if (boost::shared_ptr<SignalMonitoringFIFO> strong = tryGet())
            strong->push(values, n);
    }

    // Audio thread: n copies of one value, the same way.
    void pushConstant(float value, std::uint32_t n) const noexcept
    {
        if (n == 0)
            return;
        if (boost::shared_ptr<SignalMonitoringFIFO> strong = tryGet())
            strong->pushConstant(value, n);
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
