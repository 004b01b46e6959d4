#pragma once

#include <boost/smart_ptr/intrusive_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

namespace zeq
{

class SampleDataBlock;
class StreamingEngine;

// A slot that the streaming thread fills with one block of a streamed sample. Its owner aims it
// at a block, posts the read and polls it; the thread writes the block once and then publishes
// it (or gives up on the read), so the owner reads the handle only after seeing it published.
//
// Pooled slots belong to the engine and go back to its pool with their last reference; the
// sample heads make their own (not pooled), deleted with their last reference. Every block
// handle a slot still holds then goes to the streaming thread, which alone drops them.
class StreamingRequest
{
public:
    // The deadline starts as the time of construction.
    explicit StreamingRequest(bool pooled = true, StreamingEngine* owner = nullptr);
    ~StreamingRequest();

    StreamingRequest(const StreamingRequest&) = delete;
    StreamingRequest& operator=(const StreamingRequest&) = delete;

    // The served block, or null while the read is pending, failed or was never posted.
    SampleDataBlock* servedBlock() const noexcept { return served.load(std::memory_order_acquire); }
    bool hasFailed() const noexcept { return failed.load(std::memory_order_acquire); }
    // A read was posted and the streaming thread has neither served it nor given up on it.
    bool isPending() const noexcept
    {
        return refCount.load(std::memory_order_acquire) > 1 && servedBlock() == nullptr && !hasFailed();
    }

    // Streaming-thread side: the read is answered.
    void publish() noexcept { served.store(block.get(), std::memory_order_release); }
    void fail() noexcept { failed.store(true, std::memory_order_release); }
    // Owner side, while no read is pending: a block handed over without a read (a copy of
    // another slot's block), or the answer of the last read forgotten.
    void adopt(const std::shared_ptr<SampleDataBlock>& handle, uint64_t frame) noexcept;
    void clearAnswer() noexcept
    {
        served.store(nullptr, std::memory_order_relaxed);
        failed.store(false, std::memory_order_relaxed);
    }

    std::shared_ptr<SampleDataBlock> block;
    std::shared_ptr<SampleDataBlock> oldBlock;
    uint64_t startFrame = 0;
    std::atomic<int64_t> refCount{0};
    bool pooled;
    int64_t deadline;
    // The engine that serves it: the pool's owner, or the engine the last read went to.
    StreamingEngine* engine;

private:
    friend class StreamingEngine;
    friend void intrusive_ptr_add_ref(StreamingRequest* r) noexcept;
    friend void intrusive_ptr_release(StreamingRequest* r) noexcept;

    std::atomic<SampleDataBlock*> served{nullptr};
    std::atomic<bool> failed{false};
};

void intrusive_ptr_add_ref(StreamingRequest* r) noexcept;
void intrusive_ptr_release(StreamingRequest* r) noexcept;

using StreamingRequestPtr = boost::intrusive_ptr<StreamingRequest>;

} // namespace zeq
