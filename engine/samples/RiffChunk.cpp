/*
 * Reads and writes trees of RIFF and AIFF chunks by moving a current chunk over a stream. Both
 * RiffReader and RiffWriter are themselves the current RiffChunk and keep copies of the enclosing
 * chunks on a stack. The reader starts with open, then moves with descend, next and ascend, and
 * readHeader checks each header against the bounds of its parent. The writer puts out headers with
 * size 0, lets the caller write data through the same stream, and rewrites each header in finish
 * from the stream position, so the stream must stand at the end of the data when a chunk is
 * finished.
 */
#include "engine/samples/RiffChunk.h"

#include "utils/xml/Streams.h"

#include <algorithm>
#include <cstring>

namespace zeq
{

namespace
{
// Pads short codes with spaces, so "fmt" becomes "fmt ", and ignores characters after the fourth;
// null gives four spaces.
std::array<char, 4> codeOf(const char* text)
{
    std::array<char, 4> code{' ', ' ', ' ', ' '};
    if (text != nullptr)
        for (size_t i = 0; i < 4 && text[i] != 0; ++i)
            code[i] = text[i];
    return code;
}

bool is(const std::array<char, 4>& code, const char* text)
{
    return std::memcmp(code.data(), text, 4) == 0;
}
} // namespace

bool RiffChunk::hasId(const char* code) const noexcept
{
    // Unlike codeOf this does not pad: "fmt" matches nothing, and "fmt " has to be spelled with
    // its space.
    return code != nullptr && std::strlen(code) >= 4 && std::memcmp(id.data(), code, 4) == 0;
}

std::vector<String> RiffChunk::idCharacters() const
{
    std::vector<String> characters;
    for (char c : id)
        characters.emplace_back(std::string_view(&c, 1));
    return characters;
}

RiffReader::RiffReader(InputStream* s, int64_t startPosition) : stream(s), start(startPosition)
{
    headerPosition = startPosition;
}

uint64_t RiffReader::enclosingEnd() const noexcept
{
    // At the top level the bound is the end of the stream.
    return stack.empty() ? (uint64_t)std::max<int64_t>(streamLength, 0) : stack.back().dataEnd();
}

bool RiffReader::readHeader(uint64_t limit)
{
    // Works on locals and assigns the members only at the end, so a refused header leaves the
    // current chunk's fields as they were.
    std::array<char, 4> code{};
    if (stream->read(code.data(), 4) != 4)
        return false;
    int32_t chunkKind = plainChunk;
    if (is(code, "RIFF"))
    {
        chunkKind = containerChunk;
        // Set before the size is read, because that read depends on the byte order.
        stream->byteOrder = littleEndianOrder;
    }
    else if (is(code, "FORM") || is(code, "RIFX"))
    {
        chunkKind = containerChunk;
        stream->byteOrder = bigEndianOrder;
    }
    else if (is(code, "LIST"))
        chunkKind = listChunk;
    uint32_t storedSize = 0;
    if (!readValue(*stream, storedSize))
        return false;
    if (chunkKind != plainChunk)
    {
        if (storedSize < 4 || stream->read(code.data(), 4) != 4)
            return false;
        // The stored size counts the 4-byte type: a stored 36 leaves 32 bytes of data, starting 12
        // bytes after the header position.
        storedSize -= 4;
    }
    const int64_t data = stream->getPosition();
    const uint64_t streamEnd = (uint64_t)std::max<int64_t>(streamLength, 0);
    uint64_t bound = std::min(limit, streamEnd);
    if (chunkKind == containerChunk && stack.empty())
    {
        // The container is the file: a size that runs past it (a file cut short, a header
        // written before the length was known) is taken as the rest of the file.
        if ((uint64_t)data > streamEnd)
            return false;
        storedSize = (uint32_t)std::min<uint64_t>(storedSize, streamEnd - (uint64_t)data);
    }
    else if ((uint64_t)data > bound || storedSize > bound - (uint64_t)data)
        return false;
    // Reached only when the data fits. In the test above, comparing data with bound first keeps
    // the unsigned subtraction from wrapping: with data at 20 and a bound of 100, up to 80 bytes
    // pass.
    kind = chunkKind;
    id = code;
    size = storedSize;
    dataPosition = data;
    return true;
}

bool RiffReader::open(bool expectContainer)
{
    if (stream == nullptr)
        return false;
    stack.clear();
    streamLength = stream->getLength();
    if (!stream->setPosition(start))
        return false;
    headerPosition = start;
    if (expectContainer)
    {
        if (!readHeader(enclosingEnd()) || kind != containerChunk)
            return false;
    }
    else
    {
        // The implicit chunk has no header, so its data begins at the start position and descend
        // finds the first real chunk there. Its size is capped at what 32 bits hold.
        kind = plainChunk;
        id = {};
        const int64_t available = std::max<int64_t>(streamLength - start, 0);
        size = (uint32_t)std::min<int64_t>(available, 0xFFFFFFFF);
        dataPosition = start;
    }
    opened = true;
    return true;
}

bool RiffReader::descend()
{
    if (!opened)
        return false;
    const RiffChunk parent = *this;
    // Pushed before the header is read, since readHeader shortens an oversized container only
    // while the stack is empty; a child that runs past its parent is refused.
    stack.push_back(parent);
    headerPosition = dataPosition;
    if (!stream->setPosition(dataPosition) || (uint64_t)dataPosition >= parent.dataEnd() ||
        !readHeader(parent.dataEnd()))
    {
        // Undoes the push and the changed headerPosition, so after a failure the parent is current
        // again.
        stack.pop_back();
        static_cast<RiffChunk&>(*this) = parent;
        return false;
    }
    return true;
}

bool RiffReader::next(bool skipPadByte)
{
    if (!opened || stream->isExhausted())
        return false;
    const uint64_t parentEnd = enclosingEnd();
    if (!stack.empty() && dataEnd() >= parentEnd)
        return false;
    const RiffChunk current = *this;
    // Chunks are aligned to 2 bytes: 5 bytes of data at 20 end at 25, and with skipPadByte the
    // next header is sought at 26.
    const uint64_t nextHeader = dataEnd() + ((skipPadByte && (size & 1) != 0) ? 1 : 0);
    if (nextHeader >= parentEnd || !stream->setPosition((int64_t)nextHeader) || stream->isExhausted())
        return false;
    headerPosition = (int64_t)nextHeader;
    if (!readHeader(parentEnd))
    {
        // Restores the chunk but not the stream position; dataStream seeks again by itself.
        static_cast<RiffChunk&>(*this) = current;
        return false;
    }
    return true;
}

void RiffReader::ascend()
{
    if (!stack.empty())
    {
        // Leaves the stream at the end of the chunk that is now current. With an empty stack the
        // current chunk stays and only the stream moves.
        static_cast<RiffChunk&>(*this) = stack.back();
        stack.pop_back();
    }
    stream->setPosition((int64_t)dataEnd());
}

InputStream* RiffReader::dataStream()
{
    stream->setPosition(dataPosition);
    return stream;
}

RiffWriter::RiffWriter(OutputStream* s, int64_t startPosition) : stream(s)
{
    headerPosition = startPosition;
}

bool RiffWriter::writeHeader()
{
    bool ok = true;
    if (kind == containerChunk)
    {
        ok = stream->write(magic.data(), 4);
        // Set before the size is written, and again on each rewrite, so both passes store the
        // container's size in the same order.
        stream->byteOrder = order;
    }
    else if (kind == listChunk)
        ok = stream->write("LIST", 4);
    else
        ok = stream->write(id.data(), 4);
    const uint32_t stored = size;
    ok = writeValue(*stream, stored) && ok;
    if (kind != plainChunk)
        ok = stream->write(id.data(), 4) && ok;
    return ok;
}

bool RiffWriter::startChunk(int64_t position, const std::array<char, 4>& chunkId, int32_t chunkKind)
{
    headerPosition = position;
    kind = chunkKind;
    id = chunkId;
    size = 0;
    bool ok = stream->setPosition(position);
    // The call stands left of && here and in the methods below, so each step still runs after an
    // earlier failure and only the result records it.
    ok = writeHeader() && ok;
    dataPosition = stream->getPosition();
    return ok;
}

bool RiffWriter::beginContainer(const char* containerMagic, const char* formType, int32_t byteOrder)
{
    magic = codeOf(containerMagic);
    order = byteOrder;
    opened = true;
    return startChunk(headerPosition, codeOf(formType), containerChunk);
}

bool RiffWriter::beginChild(const char* childId, int32_t childKind)
{
    // The child starts at the beginning of the parent's data, so this serves for the first child;
    // later ones go through nextChunk, or they would overwrite it.
    stack.push_back(*this);
    return startChunk(dataPosition, codeOf(childId), childKind);
}

bool RiffWriter::beginChunkHere(const char* chunkId, int32_t chunkKind)
{
    opened = true;
    return startChunk(stream->getPosition(), codeOf(chunkId), chunkKind);
}

bool RiffWriter::finish(int64_t& end)
{
    end = stream->getPosition();
    // The type of a list or container counts in the stored size: data from 12 to 44 gives 32 + 4 =
    // 36.
    const int64_t dataBytes = end - dataPosition + (kind != plainChunk ? 4 : 0);
    size = (uint32_t)std::clamp<int64_t>(dataBytes, 0, 0xFFFFFFFF);
    bool ok = true;
    // The pad byte is left out of the size but moves end, so 5 bytes of data store 5 and take up
    // 6.
    if ((size & 1) != 0)
    {
        const char pad = 0;
        ok = stream->write(&pad, 1);
        end += 1;
    }
    ok = stream->setPosition(headerPosition) && ok;
    ok = writeHeader() && ok;
    return ok;
}

bool RiffWriter::nextChunk(const char* nextId, int32_t nextKind)
{
    int64_t end = 0;
    const bool finished = finish(end);
    return startChunk(end, codeOf(nextId), nextKind) && finished;
}

bool RiffWriter::endChunk()
{
    int64_t end = 0;
    bool ok = finish(end);
    if (!stack.empty())
    {
        // The enclosing size is not restored, because finish computes it anew from the stream
        // position.
        const RiffChunk enclosing = stack.back();
        stack.pop_back();
        kind = enclosing.kind;
        headerPosition = enclosing.headerPosition;
        dataPosition = enclosing.dataPosition;
        id = enclosing.id;
    }
    // finish leaves the stream behind the rewritten header. Moving it to the end matters, as the
    // enclosing chunk's own finish measures from there.
    ok = stream->setPosition(end) && ok;
    return ok;
}

bool RiffWriter::close()
{
    // Expects a direct child of the container to be open: the first call finishes it, the second
    // the container. Deeper chunks need endChunk first.
    bool ok = endChunk();
    ok = endChunk() && ok;
    opened = false;
    return ok;
}

OutputStream* RiffWriter::dataStream()
{
    // The data of a list or container is its child chunks, which are written through beginChild
    // and nextChunk.
    if (kind != plainChunk)
        return nullptr;
    stream->setPosition(dataPosition);
    return stream;
}

} // namespace zeq
