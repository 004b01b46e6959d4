#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace zeq
{

// Carries one float per rendered frame from a processor on the audio thread
// to a display on the message thread. Single writer, single reader, no
// locks; when the reader falls behind the oldest values are dropped.
//
// Owners hold it through boost::shared_ptr (the display) and
// boost::weak_ptr (the processor), so a processor whose display has gone
// publishes nothing.
//
// `resize` and `clear` run on the writer's side while it is not pushing
// (the owner's prepare step); they wait for a reader that is inside a read
// and make readers arriving meanwhile take nothing, so a display reading on
// its timer never touches storage being replaced.
class SignalMonitoringFIFO
{
public:
    SignalMonitoringFIFO() = default;
    SignalMonitoringFIFO(const SignalMonitoringFIFO&) = delete;
    SignalMonitoringFIFO& operator=(const SignalMonitoringFIFO&) = delete;

    // New slots read 0, existing slots keep their values; the queue is empty
    // afterwards.
    void resize(uint32_t capacity);
    void clear();

    uint32_t capacity() const noexcept { return capacity_; }

    // Writer side.
    void push(const float* values, uint32_t count) noexcept;
    void pushConstant(float value, uint32_t count) noexcept;

    // Reader side. `popInto` copies at most `available()` values and returns
    // how many it copied; destination slots beyond that are set to 0.
    uint32_t available() const noexcept;
    uint32_t popInto(float* destination, uint32_t count) noexcept;
    // The `count` most recently pushed values, oldest first, without taking
    // them; returns how many were copied (at most the capacity), the rest of
    // the destination is set to 0.
    uint32_t peekLatest(float* destination, uint32_t count) const noexcept;

private:
    class ReadScope;
    template <typename Source> void write(Source&& source, uint32_t count) noexcept;
    uint32_t waiting(uint32_t w, uint32_t r) const noexcept { return (capacity_ + w - r) % capacity_; }
    void beginExclusive() noexcept;
    void endExclusive() noexcept;

    // Slots are relaxed atomics: on overflow the writer may overwrite a slot
    // the reader is copying, which must cost a stale value, not undefined
    // behaviour. The index stores publish the slots.
    std::unique_ptr<std::atomic<float>[]> storage_;
    uint32_t capacity_ = 0;
    std::atomic<uint32_t> writeIndex_{0};
    std::atomic<uint32_t> readIndex_{0};

    mutable std::atomic<int> readers_{0};
    std::atomic<bool> exclusive_{false};
};

} // namespace zeq
