#pragma once

#include "utils/xml/Streams.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zeq
{

// Writes the fields of a chunk one after the other in the stream's byte order and remembers
// whether every write went through.
class ChunkFieldWriter
{
public:
    explicit ChunkFieldWriter(OutputStream* stream) noexcept : out(stream) {}

    void u8(uint8_t v) { bytes(&v, 1); }
    void u16(uint16_t v) { note(out != nullptr && writeValue(*out, v)); }
    void u32(uint32_t v) { note(out != nullptr && writeValue(*out, v)); }
    void f32(float v) { note(out != nullptr && writeValue(*out, v)); }
    // Four bytes in file order, never swapped.
    void code(const char* fourBytes) { bytes(fourBytes, 4); }
    void zeros(size_t count)
    {
        static const uint8_t none[64] = {};
        while (count > 0)
        {
            const size_t n = count < sizeof none ? count : sizeof none;
            bytes(none, n);
            count -= n;
        }
    }
    void bytes(const void* data, size_t count)
    {
        note(out != nullptr && (count == 0 || out->write(data, count)));
    }

    bool isOk() const noexcept { return ok; }

private:
    void note(bool done) noexcept { ok = ok && done; }

    OutputStream* out;
    bool ok = true;
};

} // namespace zeq
