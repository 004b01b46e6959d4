/*
 * Implements a ring of float slots that one writer fills and one reader drains, with a read and a
 * write index that are equal when the queue is empty. Pushes go through write, which never waits
 * and moves the read index itself when it overruns the reader. Reads run inside a ReadScope, which
 * turns them away while resize or clear holds the ring exclusively. The writer takes no such
 * scope, so pushes must never overlap resize or clear.
 */
#include "utils/monitoring/SignalMonitoringFIFO.h"

#include <algorithm>
#include <thread>

namespace zeq
{

// Admits a reader unless storage is being replaced. Both sides use
// sequentially consistent operations, so either the reader sees the flag
// or the resizer sees the reader.
class SignalMonitoringFIFO::ReadScope
{
public:
    explicit ReadScope(const SignalMonitoringFIFO& fifo) noexcept : fifo_(fifo)
    {
        // The reader counts itself before it looks at the flag; the other order would let a
        // resizer see zero readers and swap the storage under an admitted one. capacity_ is read
        // only once the flag is found clear.
        fifo_.readers_.fetch_add(1);
        admitted_ = !fifo_.exclusive_.load() && fifo_.capacity_ > 0;
    }
    ~ReadScope() { fifo_.readers_.fetch_sub(1); }
    explicit operator bool() const noexcept { return admitted_; }

private:
    const SignalMonitoringFIFO& fifo_;
    bool admitted_ = false;
};

void SignalMonitoringFIFO::beginExclusive() noexcept
{
    exclusive_.store(true);
    // Refused readers are counted briefly too, so this waits for their scopes to end as well.
    while (readers_.load() != 0)
        std::this_thread::yield();
}

void SignalMonitoringFIFO::endExclusive() noexcept
{
    exclusive_.store(false);
}

void SignalMonitoringFIFO::resize(uint32_t capacity)
{
    beginExclusive();
    if (capacity != capacity_)
    {
        std::unique_ptr<std::atomic<float>[]> next;
        if (capacity > 0)
        {
            next.reset(new std::atomic<float>[capacity]);
            const uint32_t kept = std::min(capacity, capacity_);
            for (uint32_t i = 0; i < capacity; ++i)
                next[i].store(i < kept ? storage_[i].load(std::memory_order_relaxed) : 0.0f,
                              std::memory_order_relaxed);
        }
        storage_ = std::move(next);
        capacity_ = capacity;
    }
    // Old indices could lie beyond a smaller ring, so both restart at 0 while readers are still
    // shut out.
    writeIndex_.exchange(0);
    readIndex_.exchange(0);
    endExclusive();
}

void SignalMonitoringFIFO::clear()
{
    beginExclusive();
    for (uint32_t i = 0; i < capacity_; ++i)
        storage_[i].store(0.0f, std::memory_order_relaxed);
    writeIndex_.exchange(0);
    readIndex_.exchange(0);
    endExclusive();
}

template <typename Source> void SignalMonitoringFIFO::write(Source&& source, uint32_t count) noexcept
{
    if (capacity_ == 0)
        return;
    uint32_t done = 0;
    while (done < count)
    {
        const uint32_t w = writeIndex_.load(std::memory_order_acquire);
        // A chunk stops at the end of the storage; the next pass continues from slot 0.
        const uint32_t chunk = std::min(count - done, capacity_ - w);
        for (uint32_t i = 0; i < chunk; ++i)
            storage_[w + i].store(source(done + i), std::memory_order_relaxed);
        const uint32_t used = waiting(w, readIndex_.load(std::memory_order_acquire));
        // One slot stays unused, because equal indices mean empty. With capacity 4, write index 2
        // and read index 3, used is 3 and free is 1. A chunk of 2 moves the write index to 0 and
        // pushes the read index to 1, which leaves 3 values waiting.
        const uint32_t free = capacity_ - used;
        const uint32_t next = (w + chunk) % capacity_;
        writeIndex_.exchange(next);
        // The chunk overwrote values the reader had not taken: keep only
        // the newest capacity - 1.
        if (chunk >= free)
            readIndex_.exchange((next + 1) % capacity_);
        done += chunk;
    }
}

void SignalMonitoringFIFO::push(const float* values, uint32_t count) noexcept
{
    write([values](uint32_t i) { return values[i]; }, count);
}

void SignalMonitoringFIFO::pushConstant(float value, uint32_t count) noexcept
{
    write([value](uint32_t) { return value; }, count);
}

uint32_t SignalMonitoringFIFO::available() const noexcept
{
    ReadScope scope(*this);
    if (!scope)
        return 0;
    return waiting(writeIndex_.load(std::memory_order_acquire), readIndex_.load(std::memory_order_acquire));
}

uint32_t SignalMonitoringFIFO::popInto(float* destination, uint32_t count) noexcept
{
    uint32_t copied = 0;
    {
        ReadScope scope(*this);
        if (scope)
        {
            uint32_t r = readIndex_.load(std::memory_order_acquire);
            const uint32_t wanted = std::min(count, waiting(writeIndex_.load(std::memory_order_acquire), r));
            while (copied < wanted)
            {
                const uint32_t chunk = std::min(wanted - copied, capacity_ - r);
                for (uint32_t i = 0; i < chunk; ++i)
                    destination[copied + i] = storage_[r + i].load(std::memory_order_relaxed);
                r = (r + chunk) % capacity_;
                readIndex_.exchange(r);
                copied += chunk;
            }
        }
    }
    // The fill runs after the scope has closed, so a resizer does not wait for it; a refused read
    // gives all zeros.
    std::fill(destination + copied, destination + count, 0.0f);
    return copied;
}

uint32_t SignalMonitoringFIFO::peekLatest(float* destination, uint32_t count) const noexcept
{
    uint32_t copied = 0;
    {
        ReadScope scope(*this);
        if (scope)
        {
            const uint32_t n = std::min(count, capacity_);
            // Counts back from the write index. With capacity 8, write index 2 and n 3, pos starts
            // at 7 and slots 7, 0 and 1 are read.
            uint32_t pos = (capacity_ + writeIndex_.load(std::memory_order_acquire) - n) % capacity_;
            for (; copied < n; ++copied)
            {
                destination[copied] = storage_[pos].load(std::memory_order_relaxed);
                pos = (pos + 1) % capacity_;
            }
        }
    }
    std::fill(destination + copied, destination + count, 0.0f);
    return copied;
}

} // namespace zeq
