#pragma once

#include "utils/text/String.h"

#include <cstdint>
#include <string>

namespace zeq
{

class InputStream;

// Reads big-endian fields from an engine stream. Bytes past the end of the data read as zero and
// skips stop at the end, so a damaged file gives defined values and a count-driven loop can stop
// at atEnd().
class BigEndianReader
{
public:
    explicit BigEndianReader(InputStream& stream);

    int8_t int8();
    int16_t int16();
    int32_t int32();
    int64_t int64();
    float float32();
    // Fills n bytes (zeros past the end); returns how many came from the data.
    int bytes(void* out, int n);
    // True when the next four bytes are the tag (they are consumed either way).
    bool tag(const char* expected);
    void skip(int64_t n);
    // Up to n bytes of the data, fewer when it ends first (never more than the data holds).
    std::string bytesUpTo(int64_t n);
    // A NUL-padded text field of width bytes: the text up to the first NUL.
    String text(int width);
    // A field of width bytes whose first byte is the length of the text after it; the length is
    // read as a signed byte and clamped to what the field holds.
    String lengthPrefixedText(int width);

    int64_t position();
    bool seek(int64_t position);
    bool atEnd();
    int64_t length() const noexcept { return total; }
    InputStream& stream() noexcept { return in; }

private:
    InputStream& in;
    int64_t total;
};

} // namespace zeq
