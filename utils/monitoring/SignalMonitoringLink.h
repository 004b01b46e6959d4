#pragma once

#include "utils/monitoring/AudioSideSlot.h"
#include "utils/monitoring/SignalMonitoringFIFO.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <utility>

namespace zeq
{

// A processor's link to a display's monitoring FIFO. The display holds the FIFO; the feed runs
// only while it does, and lapses when the display drops it. The link's slot keeps the FIFO itself,
// so that the audio thread never holds the last reference: the FIFO is only ever freed on the
// message thread, when the link is changed, cleared or destroyed.
class SignalMonitoringLink
{
public:
    SignalMonitoringLink() = default;
    SignalMonitoringLink(const SignalMonitoringLink&) = delete;
    SignalMonitoringLink& operator=(const SignalMonitoringLink&) = delete;

    // Message thread: the FIFO while a display holds it, else null.
    boost::shared_ptr<SignalMonitoringFIFO> get() const { return slot.get(); }

    void set(const boost::shared_ptr<SignalMonitoringFIFO>& newFifo) { slot.set(newFifo); }

    void clear() { slot.clear(); }

    // Message thread: the FIFO a display holds, or a new one that the link then feeds. A new FIFO
    // is sized before the audio thread can see it (capacity 0 leaves it empty: the owner is not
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

    // The owner's prepare (no render runs meanwhile): a held FIFO takes the new capacity; the
    // FIFO itself keeps a display that reads at that moment off the storage being replaced.
    void resizeLive(std::uint32_t capacity) const
    {
        if (boost::shared_ptr<SignalMonitoringFIFO> strong = get())
            strong->resize(capacity);
    }

    // Audio thread: pushes the block's display values when a display holds the FIFO.
    void push(const float* values, std::uint32_t n) const noexcept
    {
        if (n > 0)
            slot.tryUse([&](SignalMonitoringFIFO& fifo) { fifo.push(values, n); });
    }

    // Audio thread: n copies of one value, the same way.
    void pushConstant(float value, std::uint32_t n) const noexcept
    {
        if (n > 0)
            slot.tryUse([&](SignalMonitoringFIFO& fifo) { fifo.pushConstant(value, n); });
    }

    // Audio thread: f(fifo) when a display holds the FIFO, for values worth computing only then.
    template <class F> void use(F&& f) const noexcept { slot.tryUse(std::forward<F>(f)); }

private:
    AudioSideSlot<SignalMonitoringFIFO> slot;
};

} // namespace zeq
