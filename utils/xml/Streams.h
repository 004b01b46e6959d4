#pragma once

#include "utils/text/String.h"

#include <cstddef>
#include <cstdint>

namespace juce
{
class InputStream;
class OutputStream;
} // namespace juce

namespace zeq
{

// The engine's input stream: what volumes hand out. Owned by whoever opened it.
class InputStream
{
public:
    virtual ~InputStream() = default;

    virtual bool setPosition(int64_t position) = 0;
    virtual int64_t getPosition() = 0;
    // True when no byte is left.
    virtual bool isExhausted() = 0;
    virtual void skip(int64_t count) { setPosition(getPosition() + count); }
    virtual int64_t getTotalLength() = 0;
    // Number of bytes read, 0 at the end.
    virtual int read(void* buffer, int count) = 0;

    // The bytes up to the next '\n', "\r\n" or lone '\r' (the break not included).
    virtual String readNextLine();
    // The bytes up to the next NUL.
    virtual String readString();
    // The rest of the stream.
    virtual String readEntireStreamAsString();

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

protected:
    OutputStream() = default;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
};

// An engine input stream over a JUCE stream; deletes it when owning.
class DefaultInputStream : public InputStream
{
public:
    DefaultInputStream(juce::InputStream* stream, bool owning);
    ~DefaultInputStream() override;

    bool setPosition(int64_t position) override;
    int64_t getPosition() override;
    bool isExhausted() override;
    void skip(int64_t count) override;
    int64_t getTotalLength() override;
    int read(void* buffer, int count) override;

    juce::InputStream* getWrapped() const noexcept { return stream; }

private:
    juce::InputStream* stream;
    bool owning;
};

// An engine output stream over a JUCE stream; deletes it when owning.
class DefaultOutputStream : public OutputStream
{
public:
    DefaultOutputStream(juce::OutputStream* stream, bool owning);
    ~DefaultOutputStream() override;

    void flush() override;
    bool setPosition(int64_t position) override;
    int64_t getPosition() override;
    bool write(const void* data, size_t count) override;

    juce::OutputStream* getWrapped() const noexcept { return stream; }

private:
    juce::OutputStream* stream;
    bool owning;
};

} // namespace zeq
