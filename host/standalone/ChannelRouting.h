#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

// One direction of the standalone routing: per plug-in channel, the device channel it is
// connected to (negative: none). Written on the message thread while the audio callback reads
// it, so it has a fixed capacity of atomic entries and an atomic length: the reader never sees
// freed memory and never waits. Channels beyond the capacity stay unconnected.
class ChannelRouting
{
public:
    static constexpr int capacity = 256;

    ChannelRouting() = default;
    ChannelRouting(const ChannelRouting&) = delete;
    ChannelRouting& operator=(const ChannelRouting&) = delete;

    int size() const noexcept { return length.load(std::memory_order_acquire); }
    bool empty() const noexcept { return size() == 0; }

    // The entry of channel i; -1 outside the table.
    int32_t get(int i) const noexcept
    {
        if (i < 0 || i >= size())
            return -1;
        return entries[size_t(i)].load(std::memory_order_relaxed);
    }

    void set(int i, int32_t deviceChannel) noexcept
    {
        if (i >= 0 && i < size())
            entries[size_t(i)].store(deviceChannel, std::memory_order_relaxed);
    }

    // Replaces the whole table (entries beyond the capacity are dropped).
    void assign(const std::vector<int32_t>& values) noexcept;
    // count entries 0, 1, 2, ...
    void setIdentity(int count) noexcept;
    // count entries, all unconnected.
    void setUnconnected(int count) noexcept;

    std::vector<int32_t> toVector() const;

private:
    void resize(int count) noexcept;

    std::array<std::atomic<int32_t>, capacity> entries{};
    std::atomic<int> length{0};
};

} // namespace zeq
