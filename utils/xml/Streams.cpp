#include "utils/xml/Streams.h"

#include <juce_core/juce_core.h>

#include <string>

namespace zeq
{

namespace
{
String fromBytes(std::string&& bytes)
{
    return String(new std::string(std::move(bytes)));
}
} // namespace

String InputStream::readNextLine()
{
    std::string line;
    char c = 0;
    while (read(&c, 1) == 1)
    {
        if (c == '\n')
            break;
        if (c == '\r')
        {
            // A lone '\r' ends the line too; give back what follows it.
            const int64_t afterBreak = getPosition();
            char next = 0;
            if (read(&next, 1) == 1 && next != '\n')
                setPosition(afterBreak);
            break;
        }
        line.push_back(c);
    }
    return fromBytes(std::move(line));
}

String InputStream::readString()
{
    std::string text;
    char c = 0;
    while (read(&c, 1) == 1 && c != 0)
        text.push_back(c);
    return fromBytes(std::move(text));
}

String InputStream::readEntireStreamAsString()
{
    std::string text;
    char block[4096];
    for (;;)
    {
        const int n = read(block, (int)sizeof(block));
        if (n <= 0)
            break;
        text.append(block, (size_t)n);
    }
    return fromBytes(std::move(text));
}

DefaultInputStream::DefaultInputStream(juce::InputStream* s, bool owns) : stream(s), owning(owns) {}

DefaultInputStream::~DefaultInputStream()
{
    if (owning)
        delete stream;
}

bool DefaultInputStream::setPosition(int64_t position)
{
    return stream != nullptr && stream->setPosition(position);
}

int64_t DefaultInputStream::getPosition()
{
    return stream != nullptr ? stream->getPosition() : 0;
}

bool DefaultInputStream::isExhausted()
{
    return stream == nullptr || stream->isExhausted();
}

void DefaultInputStream::skip(int64_t count)
{
    if (stream != nullptr)
        stream->skipNextBytes(count);
}

int64_t DefaultInputStream::getTotalLength()
{
    return stream != nullptr ? stream->getTotalLength() : 0;
}

int DefaultInputStream::read(void* buffer, int count)
{
    if (stream == nullptr || count <= 0)
        return 0;
    return juce::jmax(0, stream->read(buffer, count));
}

DefaultOutputStream::DefaultOutputStream(juce::OutputStream* s, bool owns) : stream(s), owning(owns) {}

DefaultOutputStream::~DefaultOutputStream()
{
    if (owning)
        delete stream;
}

void DefaultOutputStream::flush()
{
    if (stream != nullptr)
        stream->flush();
}

bool DefaultOutputStream::setPosition(int64_t position)
{
    return stream != nullptr && stream->setPosition(position);
}

int64_t DefaultOutputStream::getPosition()
{
    return stream != nullptr ? stream->getPosition() : 0;
}

bool DefaultOutputStream::write(const void* data, size_t count)
{
    if (stream == nullptr)
        return false;
    bool ok = count == 0 || stream->write(data, count);
    // A file stream buffers; a failure while draining its buffer shows only in its status, so every
    // write (an empty one included) reports it.
    if (auto* file = dynamic_cast<juce::FileOutputStream*>(stream))
        ok = ok && file->getStatus().wasOk();
    return ok;
}

} // namespace zeq
