#pragma once

#include "utils/text/String.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace juce
{
class InputStream;
class OutputStream;
} // namespace juce

namespace zeq
{

// Byte order of multi-byte values read or written through a stream's typed helpers.
enum : int32_t
{
    littleEndianOrder = 0, // the machine's own
    bigEndianOrder = 1
};

// The engine's input stream: what volumes hand out. Owned by whoever opened it.
class InputStream
{
public:
    virtual ~InputStream() = default;

    virtual bool setPosition(int64_t position) = 0;
    virtual int64_t getPosition() = 0;
    // True when no byte is left.
    virtual bool isExhausted() = 0;
    // Moves by count bytes from the current position (backwards for a negative count).
    virtual void skip(int64_t count) { setPosition(getPosition() + count); }
    virtual int64_t getLength() = 0;
    // Number of bytes read, 0 at the end.
    virtual int read(void* buffer, int count) = 0;

    // The bytes up to the next '\n', "\r\n" or lone '\r' (the break not included); null at the
    // end of the stream and for an empty line.
    String readLine();
    // The bytes up to the next NUL; null at the end of the stream.
    String readString();
    // The rest of the stream; null when nothing is left.
    String readAll();

    // Set by whoever recognises the container (RIFF little-endian, FORM and RIFX big-endian);
    // the typed helpers below follow it.
    int32_t byteOrder = littleEndianOrder;

protected:
    InputStream() = default;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
};

// The engine's output stream; deleting it closes the file.
class OutputStream
{
public:
    virtual ~OutputStream() = default;

    virtual void flush() = 0;
    virtual bool setPosition(int64_t position) = 0;
    virtual int64_t getPosition() = 0;
    // False when writing fails. An empty write reports whether the stream has failed so far.
    virtual bool write(const void* data, size_t count) = 0;

    // Sample data as stored in memory, one write each; the swapped forms reverse the bytes of
    // every value first. They never look at byteOrder: the caller picks the form.
    bool writeInt16s(const int16_t* values, size_t count);
    bool writeInt32s(const void* values, size_t count);
    bool writeInt16sSwapped(const int16_t* values, size_t count);
    bool writeInt32sSwapped(const void* values, size_t count);

    // Set by the chunk writer from the container it starts, and by the sample writers.
    int32_t byteOrder = littleEndianOrder;

protected:
    OutputStream() = default;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
};

// Reverses the bytes of an integer or float value.
template <typename T> T byteSwapped(T value) noexcept
{
    static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8));
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T) / 2; ++i)
    {
        const unsigned char b = bytes[i];
        bytes[i] = bytes[sizeof(T) - 1 - i];
        bytes[sizeof(T) - 1 - i] = b;
    }
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// Reads one 16-, 32- or 64-bit value in the stream's byte order; false (value untouched) when the
// stream ends first.
template <typename T> bool readValue(InputStream& in, T& value)
{
    static_assert(std::endian::native == std::endian::little);
    T raw;
    if (in.read(&raw, (int)sizeof(T)) != (int)sizeof(T))
        return false;
    value = in.byteOrder == bigEndianOrder ? byteSwapped(raw) : raw;
    return true;
}

// Writes one value in the stream's byte order.
template <typename T> bool writeValue(OutputStream& out, T value)
{
    static_assert(std::endian::native == std::endian::little);
    const T raw = out.byteOrder == bigEndianOrder ? byteSwapped(value) : value;
    return out.write(&raw, sizeof(T));
}

// An engine input stream over a JUCE stream; deletes it when owning.
class DefaultInputStream : public InputStream
{
public:
    DefaultInputStream(juce::InputStream* source, bool ownsSource);
    DefaultInputStream(juce::InputStream* source, int32_t byteOrder, bool ownsSource);
    ~DefaultInputStream() override;

    bool setPosition(int64_t position) override;
    int64_t getPosition() override;
    bool isExhausted() override;
    int64_t getLength() override;
    int read(void* buffer, int count) override;

    juce::InputStream* getWrapped() const noexcept { return source; }

private:
    juce::InputStream* source;
    bool ownsSource;
};

// An engine output stream over a JUCE stream; deletes it when owning.
class DefaultOutputStream : public OutputStream
{
public:
    DefaultOutputStream(juce::OutputStream* source, bool ownsSource);
    DefaultOutputStream(juce::OutputStream* source, int32_t byteOrder, bool ownsSource);
    ~DefaultOutputStream() override;

    void flush() override;
    bool setPosition(int64_t position) override;
    int64_t getPosition() override;
    bool write(const void* data, size_t count) override;

    juce::OutputStream* getWrapped() const noexcept { return source; }

private:
    juce::OutputStream* source;
    bool ownsSource;
};

} // namespace zeq
