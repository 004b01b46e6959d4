#pragma once

#include "engine/oscillators/wavetable/MipMap.h"
#include "utils/platform/BoundedMpmcQueue.h"
#include "utils/platform/CriticalSection.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <map>
#include <memory>

namespace zeq
{

// The process-wide lender of mip-maps: one mip-map per key while anybody holds it, built under
// the factory's lock and handed out as shared pointers whose last release gives the mip-map back
// to the factory instead of deleting it. Returned mip-maps wait in a queue of 16 until the
// message thread frees them (a 10 Hz timer, or runReturnPass), so the audio thread, which may
// drop the last reference, frees nothing.
class MipMapFactory
{
public:
    static constexpr std::size_t returnCapacity = 16;

    static MipMapFactory& instance();

    // The mip-map of key, shared while one lives; empty when the key makes no playable table
    // (nothing is then kept, so the next request tries again). Not for the audio thread.
    boost::shared_ptr<MipMap> acquire(const String& key);

    // The audio thread's release: drops the handle, unless it is the last one and the return
    // queue is full, in which case the handle is kept (false) and the caller tries again with
    // its next block. Never frees and never blocks.
    bool releaseOnAudioThread(boost::shared_ptr<MipMap>& handle) noexcept;

    // The deleter of every lent mip-map; any thread. Queues it for the message thread; with the
    // queue full it is disposed of at once under the lock (only a release off the audio path can
    // get there).
    void recycle(MipMap* mipMap) noexcept;

    // The message thread's step: frees every queued mip-map and forgets the registry entries
    // that no longer name a live one. Returns how many were freed.
    std::size_t runReturnPass();

    // Mip-maps waiting in the return queue.
    std::size_t pendingReturns() const noexcept { return queued.load(std::memory_order_acquire); }
    // Keys the registry holds (live or expired entries).
    std::size_t registeredKeys() const;

    MipMapFactory(const MipMapFactory&) = delete;
    MipMapFactory& operator=(const MipMapFactory&) = delete;
    ~MipMapFactory();

private:
    MipMapFactory();

    void dispose(MipMap* mipMap);

    class ReturnTimer;

    mutable CriticalSection lock;
    std::map<String, boost::weak_ptr<MipMap>> registry;
    BoundedMpmcQueue<MipMap*, returnCapacity> returns;
    std::atomic<std::size_t> queued{0};
    std::atomic<bool> timerStarted{false};
};

} // namespace zeq
