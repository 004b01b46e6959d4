#pragma once

#include <atomic>
#include <cstdint>

namespace zeq
{

// The reader-writer lock of a sample reference. Readers (voices on the audio thread) only try
// it: that never blocks, spins or allocates, and readers do not exclude each other. A writer
// waits until the readers have left; the thread that holds the write side may enter it again
// and may read. A thread that reads must not ask for the write side.
class SampleLock
{
public:
    bool tryEnterRead() noexcept;
    void exitRead() noexcept;
    void enterWrite() noexcept;
    bool tryEnterWrite() noexcept;
    void exitWrite() noexcept;

private:
    static uint64_t self() noexcept;

    std::atomic<int32_t> readers{0};
    std::atomic<uint64_t> writer{0};
    uint32_t writeDepth = 0; // touched only by the writing thread
};

// Holds the read side for a scope when it could be had.
class ScopedSampleRead
{
public:
    explicit ScopedSampleRead(SampleLock& l) noexcept : lock(l), entered(l.tryEnterRead()) {}
    ~ScopedSampleRead()
    {
        if (entered)
            lock.exitRead();
    }
    ScopedSampleRead(const ScopedSampleRead&) = delete;
    ScopedSampleRead& operator=(const ScopedSampleRead&) = delete;

    bool isEntered() const noexcept { return entered; }

private:
    SampleLock& lock;
    bool entered;
};

// Holds the write side for a scope: waits until the readers inside have left.
class ScopedSampleWrite
{
public:
    explicit ScopedSampleWrite(SampleLock& l) noexcept : lock(l) { lock.enterWrite(); }
    ~ScopedSampleWrite() { lock.exitWrite(); }
    ScopedSampleWrite(const ScopedSampleWrite&) = delete;
    ScopedSampleWrite& operator=(const ScopedSampleWrite&) = delete;

private:
    SampleLock& lock;
};

} // namespace zeq
