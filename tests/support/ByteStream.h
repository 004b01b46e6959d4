#pragma once

// An engine input stream over bytes held in memory, for the readers of outside files: it never
// hands out a byte past its end, and it records the farthest position anyone moved it to, so a
// test can tell that a reader did not try to go beyond the data. With unknownLength it answers
// -1 for its length, as streams that cannot tell do.
#include "utils/xml/Streams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace zeq::test
{

class ByteStream : public InputStream
{
public:
    explicit ByteStream(std::string data, bool unknownLength = false)
        : bytes(std::move(data)), lengthUnknown(unknownLength)
    {
    }

    bool setPosition(int64_t p) override
    {
        farthest = std::max(farthest, p);
        position = std::clamp<int64_t>(p, 0, size());
        return p >= 0 && p <= size();
    }
    int64_t getPosition() override { return position; }
    bool isExhausted() override { return position >= size(); }
    int64_t getLength() override { return lengthUnknown ? -1 : size(); }
    int read(void* buffer, int count) override
    {
        if (count <= 0)
            return 0;
        const int64_t n = std::min<int64_t>(count, size() - position);
        std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
        position += n;
        farthest = std::max(farthest, position);
        return static_cast<int>(n);
    }

    int64_t size() const { return static_cast<int64_t>(bytes.size()); }
    // The farthest position a read or a move reached (or asked for).
    int64_t farthestPosition() const { return farthest; }

private:
    std::string bytes;
    bool lengthUnknown;
    int64_t position = 0;
    int64_t farthest = 0;
};

} // namespace zeq::test
