#include "host/standalone/ChannelRouting.h"

#include <algorithm>

namespace zeq
{

void ChannelRouting::resize(int count) noexcept
{
    // A shrinking table gets its new length first, a growing one its entries first, so the
    // reader only ever looks at entries that hold a value of this table.
    count = std::clamp(count, 0, capacity);
    if (count < size())
        length.store(count, std::memory_order_release);
}

void ChannelRouting::assign(const std::vector<int32_t>& values) noexcept
{
    const int count = std::min(int(values.size()), capacity);
    resize(count);
    for (int i = 0; i < count; ++i)
        entries[size_t(i)].store(values[size_t(i)], std::memory_order_relaxed);
    length.store(count, std::memory_order_release);
}

void ChannelRouting::setIdentity(int count) noexcept
{
    count = std::clamp(count, 0, capacity);
    resize(count);
    for (int i = 0; i < count; ++i)
        entries[size_t(i)].store(i, std::memory_order_relaxed);
    length.store(count, std::memory_order_release);
}

void ChannelRouting::setUnconnected(int count) noexcept
{
    count = std::clamp(count, 0, capacity);
    resize(count);
    for (int i = 0; i < count; ++i)
        entries[size_t(i)].store(-1, std::memory_order_relaxed);
    length.store(count, std::memory_order_release);
}

std::vector<int32_t> ChannelRouting::toVector() const
{
    std::vector<int32_t> out(static_cast<size_t>(size()));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = entries[i].load(std::memory_order_relaxed);
    return out;
}

} // namespace zeq
