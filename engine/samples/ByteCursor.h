#pragma once

#include "utils/xml/Streams.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zeq
{

// Reads values out of a block of bytes in memory, never past its end: a read that does not fit
// fails and leaves the cursor where it was.
class ByteCursor
{
public:
    ByteCursor(const void* bytes, size_t length, int32_t byteOrder = littleEndianOrder) noexcept
        : data(static_cast<const uint8_t*>(bytes)), size(length), order(byteOrder)
    {
    }

    template <typename T> bool read(T& value) noexcept
    {
        if (remaining() < sizeof(T))
            return false;
        T raw;
        std::memcpy(&raw, data + position, sizeof(T));
        position += sizeof(T);
        if constexpr (sizeof(T) == 1)
            value = raw;
        else
            value = order == bigEndianOrder ? byteSwapped(raw) : raw;
        return true;
    }

    // One byte as a bool: true for 1..127 taken as a signed byte.
    bool readBool(bool& value) noexcept
    {
        int8_t b = 0;
        if (!read(b))
            return false;
        value = b > 0;
        return true;
    }

    bool readBytes(void* out, size_t count) noexcept
    {
        if (remaining() < count)
            return false;
        std::memcpy(out, data + position, count);
        position += count;
        return true;
    }

    bool skip(size_t count) noexcept
    {
        if (remaining() < count)
            return false;
        position += count;
        return true;
    }

    // True when the next four bytes are the given code (the cursor does not move).
    bool peekCode(const char* code) const noexcept
    {
        return remaining() >= 4 && std::memcmp(data + position, code, 4) == 0;
    }

    size_t remaining() const noexcept { return size - position; }
    size_t getPosition() const noexcept { return position; }
    const uint8_t* current() const noexcept { return data + position; }
    void setByteOrder(int32_t byteOrder) noexcept { order = byteOrder; }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    int32_t order;
};

} // namespace zeq
