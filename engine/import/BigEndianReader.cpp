/*
 * Decodes big-endian numbers, tags and fixed-width text from a stream whose length is taken once,
 * at construction. Numbers, tags and text fields are filled through bytes(), so a field cut off by
 * the end of the data still has a defined value, and the caller detects the end with atEnd() or
 * the count from bytes(). Moves within the stream are clamped to the length; a negative length
 * means it is unknown and turns the clamping off.
 */
#include "engine/import/BigEndianReader.h"

#include "utils/xml/Streams.h"

#include <algorithm>
#include <cstring>

namespace zeq
{

BigEndianReader::BigEndianReader(InputStream& stream) : in(stream), total(stream.getLength()) {}

int BigEndianReader::bytes(void* out, int n)
{
    if (n <= 0)
        return 0;
    auto* dst = static_cast<unsigned char*>(out);
    int got = 0;
    // One read may deliver less than was asked, so reading goes on until the field is full or the
    // stream gives nothing more.
    while (got < n)
    {
        const int r = in.read(dst + got, n - got);
        if (r <= 0)
            break;
        got += r;
    }
    if (got < n)
        std::memset(dst + got, 0, static_cast<size_t>(n - got));
    return got;
}

std::string BigEndianReader::bytesUpTo(int64_t n)
{
    std::string out;
    char chunk[4096];
    while (n > 0)
    {
        const int want = static_cast<int>(std::min<int64_t>(n, sizeof(chunk)));
        const int r = in.read(chunk, want);
        if (r <= 0)
            break;
        out.append(chunk, static_cast<size_t>(r));
        n -= r;
        // Unlike bytes(), a short read already counts as the end here.
        if (r < want)
            break;
    }
    return out;
}

int8_t BigEndianReader::int8()
{
    unsigned char b = 0;
    bytes(&b, 1);
    return static_cast<int8_t>(b);
}

int16_t BigEndianReader::int16()
{
    unsigned char b[2];
    bytes(b, 2);
    return static_cast<int16_t>((b[0] << 8) | b[1]);
}

int32_t BigEndianReader::int32()
{
    unsigned char b[4];
    bytes(b, 4);
    return static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]);
}

int64_t BigEndianReader::int64()
{
    // Going through uint32_t prevents sign extension: a low half of 0xFFFFFFFF would otherwise set
    // the whole high half to ones as well.
    const uint64_t high = static_cast<uint32_t>(int32());
    const uint64_t low = static_cast<uint32_t>(int32());
    return static_cast<int64_t>((high << 32) | low);
}

float BigEndianReader::float32()
{
    const uint32_t bits = static_cast<uint32_t>(int32());
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

bool BigEndianReader::tag(const char* expected)
{
    char t[4];
    bytes(t, 4);
    return std::memcmp(t, expected, 4) == 0;
}

void BigEndianReader::skip(int64_t n)
{
    if (n <= 0)
        return;
    const int64_t here = in.getPosition();
    int64_t target = here + n;
    if (total >= 0 && target > total)
        target = total;
    in.setPosition(target);
}

String BigEndianReader::text(int width)
{
    char buffer[256];
    const int n = std::min(width, 256);
    bytes(buffer, n);
    // Text beyond 256 bytes is dropped, but the whole width is still consumed so that the next
    // field starts in the right place.
    if (width > n)
        skip(width - n);
    return String(buffer, static_cast<unsigned>(n), true);
}

String BigEndianReader::lengthPrefixedText(int width)
{
    char buffer[256];
    const int n = std::min(width, 256);
    bytes(buffer, n);
    if (width > n)
        skip(width - n);
    // A negative length byte reads as a huge count: the field itself is the limit.
    unsigned length = static_cast<unsigned>(static_cast<int>(static_cast<signed char>(buffer[0])));
    // With a width of 32, a length byte of 0xFF turns into 4294967295 and is cut to 31.
    length = std::min(length, static_cast<unsigned>(n - 1));
    return String(buffer + 1, length, true);
}

int64_t BigEndianReader::position()
{
    return in.getPosition();
}

bool BigEndianReader::seek(int64_t position)
{
    if (position < 0)
        return false;
    if (total >= 0 && position > total)
        position = total;
    return in.setPosition(position);
}

bool BigEndianReader::atEnd()
{
    if (total >= 0)
        return in.getPosition() >= total;
    return in.isExhausted();
}

} // namespace zeq
