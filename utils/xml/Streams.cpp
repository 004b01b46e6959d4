#include "utils/xml/Streams.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace zeq
{

namespace
{
constexpr int pieceSize = 256;

// Text is gathered in pieces of 256 bytes, each taken as a C text: a NUL ends the piece it
// stands in.
void appendPiece(std::string& text, const char* piece, size_t count)
{
    text.append(piece, strnlen(piece, count));
}

String resultOf(std::string&& text)
{
    return text.empty() ? String() : String(new std::string(std::move(text)));
}
} // namespace

namespace
{
// The bytes up to a NUL or, with lineBreaks, a line break, gathered in pieces.
String gatherText(InputStream& in, bool lineBreaks)
{
    if (in.isExhausted())
        return {};
    std::string text;
    char piece[pieceSize];
    size_t used = 0;
    for (;;)
    {
        char c = 0;
        if (in.read(&c, 1) != 1)
            break;
        if (!lineBreaks && c == 0)
            break;
        if (lineBreaks && (c == '\n' || c == '\r'))
        {
            // "\r\n" ends a line as one break; after a lone '\r' the next line starts right there.
            const int64_t afterBreak = in.getPosition();
            char next = 0;
            if (c == '\r' && (in.read(&next, 1) != 1 || next != '\n'))
                in.setPosition(afterBreak);
            break;
        }
        piece[used++] = c;
        // The end shows as a read that gives nothing: asking the stream whether it is exhausted
        // after every byte cost a file stream a look at the file's size each time.
        if (used == pieceSize)
        {
            appendPiece(text, piece, used);
            used = 0;
        }
    }
    appendPiece(text, piece, used);
    return resultOf(std::move(text));
}
} // namespace

String InputStream::readLine()
{
    return gatherText(*this, true);
}

String InputStream::readString()
{
    return gatherText(*this, false);
}

String InputStream::readAll()
{
    if (isExhausted())
        return {};
    std::string text;
    char piece[pieceSize];
    while (!isExhausted())
    {
        const int n = read(piece, pieceSize);
        if (n <= 0)
            break;
        appendPiece(text, piece, (size_t)n);
    }
    return resultOf(std::move(text));
}

bool OutputStream::writeInt16s(const int16_t* values, size_t count)
{
    return write(values, count * sizeof(int16_t));
}

bool OutputStream::writeInt32s(const void* values, size_t count)
{
    return write(values, count * sizeof(int32_t));
}

bool OutputStream::writeInt16sSwapped(const int16_t* values, size_t count)
{
    std::vector<int16_t> swapped(values, values + count);
    for (int16_t& v : swapped)
        v = byteSwapped(v);
    return write(swapped.data(), count * sizeof(int16_t));
}

bool OutputStream::writeInt32sSwapped(const void* values, size_t count)
{
    std::vector<int32_t> swapped(count);
    if (count != 0)
        std::memcpy(swapped.data(), values, count * sizeof(int32_t));
    for (int32_t& v : swapped)
        v = byteSwapped(v);
    return write(swapped.data(), count * sizeof(int32_t));
}

DefaultInputStream::DefaultInputStream(juce::InputStream* s, bool owns) : source(s), ownsSource(owns) {}

DefaultInputStream::DefaultInputStream(juce::InputStream* s, int32_t order, bool owns)
    : source(s), ownsSource(owns)
{
    byteOrder = order;
}

DefaultInputStream::~DefaultInputStream()
{
    if (ownsSource)
        delete source;
}

bool DefaultInputStream::setPosition(int64_t position)
{
    return source != nullptr && source->setPosition(position);
}

int64_t DefaultInputStream::getPosition()
{
    return source != nullptr ? source->getPosition() : 0;
}

bool DefaultInputStream::isExhausted()
{
    return source == nullptr || source->isExhausted();
}

int64_t DefaultInputStream::getLength()
{
    return source != nullptr ? source->getTotalLength() : 0;
}

int DefaultInputStream::read(void* buffer, int count)
{
    if (source == nullptr || count <= 0)
        return 0;
    return juce::jmax(0, source->read(buffer, count));
}

DefaultOutputStream::DefaultOutputStream(juce::OutputStream* s, bool owns) : source(s), ownsSource(owns) {}

DefaultOutputStream::DefaultOutputStream(juce::OutputStream* s, int32_t order, bool owns)
    : source(s), ownsSource(owns)
{
    byteOrder = order;
}

DefaultOutputStream::~DefaultOutputStream()
{
    if (ownsSource)
        delete source;
}

void DefaultOutputStream::flush()
{
    if (source != nullptr)
        source->flush();
}

bool DefaultOutputStream::setPosition(int64_t position)
{
    return source != nullptr && source->setPosition(position);
}

int64_t DefaultOutputStream::getPosition()
{
    return source != nullptr ? source->getPosition() : 0;
}

bool DefaultOutputStream::write(const void* data, size_t count)
{
    if (source == nullptr)
        return false;
    bool ok = count == 0 || source->write(data, count);
    // A file stream buffers; a failure while draining its buffer shows only in its status, so every
    // write (an empty one included) reports it.
    if (auto* file = dynamic_cast<juce::FileOutputStream*>(source))
        ok = ok && file->getStatus().wasOk();
    return ok;
}

} // namespace zeq
