#pragma once

#include "utils/text/String.h"
#include "utils/xml/Streams.h"

#include <juce_core/juce_core.h>

namespace zeq
{

// Presents an engine input stream to code written against JUCE's streams.
class JuceInputStream : public juce::InputStream
{
public:
    JuceInputStream(zeq::InputStream* stream, bool ownsStream);
    ~JuceInputStream() override;

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read(void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition(juce::int64 newPosition) override;
    void skipNextBytes(juce::int64 numBytesToSkip) override;

    // The engine stream's next line, as engine text.
    virtual zeq::String readNextEngineLine();

private:
    bool ownsStream;
    zeq::InputStream* stream;
};

// Presents an engine output stream to code written against JUCE's streams; always owns it.
class JuceOutputStream : public juce::OutputStream
{
public:
    explicit JuceOutputStream(zeq::OutputStream* stream);
    ~JuceOutputStream() override;

    void flush() override;
    bool setPosition(juce::int64 newPosition) override;
    juce::int64 getPosition() override;
    bool write(const void* data, size_t numBytes) override;

private:
    zeq::OutputStream* stream;
};

} // namespace zeq
