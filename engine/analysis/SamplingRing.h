#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

// One channel of the sampling unit's hand-over from the audio thread to the writer thread: a
// single-producer single-consumer ring of floats. One element always stays free, so equal
// positions mean empty. Both sides work on contiguous runs: the free run reaches at most to the
// end of the storage, as does the readable run; each side publishes its own position.
class SamplingRing
{
public:
    explicit SamplingRing(std::uint32_t capacity);
    SamplingRing(const SamplingRing&) = delete;
    SamplingRing& operator=(const SamplingRing&) = delete;

    std::uint32_t getCapacity() const noexcept { return capacity; }
    // Unread floats, from any thread.
    std::uint32_t size() const noexcept;

    // Audio side: how many floats fit contiguously from the write position.
    std::uint32_t freeRun() const noexcept;
    float* writePointer() noexcept { return data.get() + write.load(std::memory_order_relaxed); }
    void publishWrite(std::uint32_t count) noexcept;

    // Writer side: the contiguous run of unread floats.
    std::uint32_t readableRun() const noexcept;
    const float* readPointer() const noexcept { return data.get() + read.load(std::memory_order_relaxed); }
    void publishRead(std::uint32_t count) noexcept;

private:
    std::unique_ptr<float[]> data;
    std::uint32_t capacity;
    std::atomic<std::uint32_t> read{0};
    std::atomic<std::uint32_t> write{0};
};

// The rings of every channel, built together, all of one size, moving in step.
struct SamplingRingSet
{
    SamplingRingSet(std::uint32_t channels, std::uint32_t capacity);

    std::uint32_t channelCount() const noexcept { return static_cast<std::uint32_t>(rings.size()); }

    std::vector<std::unique_ptr<SamplingRing>> rings;
    std::uint32_t capacity;
};

} // namespace zeq
