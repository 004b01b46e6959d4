#pragma once

// An engine output stream into memory that can be told to fail: after a number of bytes, or on
// positioning. Failed writes take nothing and make every later empty write report the failure,
// as the file streams do.
#include "utils/xml/Streams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace samplefiles
{

class MemoryOutput : public zeq::OutputStream
{
public:
    // Writes beyond this many bytes in total fail.
    size_t failAfterBytes = std::numeric_limits<size_t>::max();
    bool failPositioning = false;
    std::string bytes;
    size_t writeCalls = 0;

    void flush() override {}
    bool setPosition(int64_t p) override
    {
        if (failPositioning || p < 0)
        {
            failed = true;
            return false;
        }
        position = (size_t)p;
        return true;
    }
    int64_t getPosition() override { return (int64_t)position; }
    bool write(const void* data, size_t count) override
    {
        if (count == 0)
            return !failed;
        ++writeCalls;
        if (written + count > failAfterBytes)
        {
            failed = true;
            return false;
        }
        written += count;
        if (position + count > bytes.size())
            bytes.resize(position + count);
        std::memcpy(bytes.data() + position, data, count);
        position += count;
        return true;
    }
    bool hasFailed() const { return failed; }

private:
    size_t position = 0;
    size_t written = 0;
    bool failed = false;
};

} // namespace samplefiles
