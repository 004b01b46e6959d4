/*
 * Each call is forwarded to the wrapped engine stream, so position, length and end of data live
 * there and nothing is buffered here. A null stream is accepted: input then looks empty and
 * exhausted, and output refuses writes and seeks.
 */
#include "utils/xml/JuceStreams.h"

namespace zeq
{

JuceInputStream::JuceInputStream(zeq::InputStream* s, bool owns) : ownsStream(owns), stream(s) {}

JuceInputStream::~JuceInputStream()
{
    // When not owning, the caller must keep the engine stream alive for as long as this adapter is
    // used.
    if (ownsStream)
        delete stream;
}

juce::int64 JuceInputStream::getTotalLength()
{
    return stream != nullptr ? stream->getLength() : 0;
}

bool JuceInputStream::isExhausted()
{
    return stream == nullptr || stream->isExhausted();
}

int JuceInputStream::read(void* destBuffer, int maxBytesToRead)
{
    if (stream == nullptr || maxBytesToRead <= 0)
        return 0;
    return stream->read(destBuffer, maxBytesToRead);
}

juce::int64 JuceInputStream::getPosition()
{
    return stream != nullptr ? stream->getPosition() : 0;
}

bool JuceInputStream::setPosition(juce::int64 newPosition)
{
    return stream != nullptr && stream->setPosition(newPosition);
}

void JuceInputStream::skipNextBytes(juce::int64 numBytesToSkip)
{
    if (stream != nullptr)
        stream->skip(numBytesToSkip);
}

zeq::String JuceInputStream::readNextEngineLine()
{
    // Reads from the same position as read(). An empty line and the end of the stream both give a
    // null String, so loops must test isExhausted().
    return stream != nullptr ? stream->readLine() : zeq::String();
}

JuceOutputStream::JuceOutputStream(zeq::OutputStream* s) : stream(s) {}

JuceOutputStream::~JuceOutputStream()
{
    delete stream;
}

void JuceOutputStream::flush()
{
    if (stream != nullptr)
        stream->flush();
}

bool JuceOutputStream::setPosition(juce::int64 newPosition)
{
    return stream != nullptr && stream->setPosition(newPosition);
}

juce::int64 JuceOutputStream::getPosition()
{
    return stream != nullptr ? stream->getPosition() : 0;
}

bool JuceOutputStream::write(const void* data, size_t numBytes)
{
    // A count of 0 is passed on too, because an empty engine write reports whether the stream has
    // failed so far.
    return stream != nullptr && stream->write(data, numBytes);
}

} // namespace zeq
