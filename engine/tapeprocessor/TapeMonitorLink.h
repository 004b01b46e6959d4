#pragma once

#include "utils/monitoring/AudioSideSlot.h"
#include "utils/monitoring/SignalMonitoringFIFO.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>

namespace zeq
{

// A tape processor's link to the editor's monitoring FIFO. The message thread replaces it while
// the audio thread may be pushing; the audio thread pushes only while the editor holds the FIFO,
// skips its push while the link is being changed, and never holds a reference of its own, so
// the FIFO is never freed on the audio thread.
class TapeMonitorLink
{
public:
    TapeMonitorLink() = default;
    TapeMonitorLink(const TapeMonitorLink&) = delete;
    TapeMonitorLink& operator=(const TapeMonitorLink&) = delete;

    // Message thread: the FIFO while someone holds it.
    boost::shared_ptr<SignalMonitoringFIFO> get() const { return slot.get(); }
    // Message thread: fed while the caller (or anyone) keeps a reference.
    void set(const boost::shared_ptr<SignalMonitoringFIFO>& newFifo) { slot.set(newFifo); }
    // Message thread: fed while the handle returned (or a copy) lives.
    boost::shared_ptr<SignalMonitoringFIFO> install(const boost::shared_ptr<SignalMonitoringFIFO>& newFifo)
    {
        return slot.install(newFifo);
    }
    void clear() { slot.clear(); }

    // Audio thread: pushes the block's display values when an editor holds the FIFO.
    void push(const float* values, std::uint32_t n) const noexcept
    {
        if (n == 0)
            return;
        slot.tryUse([values, n](SignalMonitoringFIFO& fifo) { fifo.push(values, n); });
    }

private:
    AudioSideSlot<SignalMonitoringFIFO> slot;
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
