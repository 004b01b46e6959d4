#pragma once

#include "utils/monitoring/SignalMonitoringLink.h"

#include <atomic>

namespace zeq
{

// A tape processor's weak reference to the editor's monitoring FIFO: the link every processor
// with a display feed holds.
using TapeMonitorLink = SignalMonitoringLink;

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
