#pragma once

#include "utils/text/String.h"

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace zeq
{

class InputStream;
class OutputStream;

// One chunk of a RIFF or AIFF tree. The end of its data is always dataPosition + size.
class RiffChunk
{
public:
    enum Kind : int32_t
    {
        plainChunk = 0,
        listChunk = 1,     // "LIST"
        containerChunk = 2 // "RIFF", "RIFX" or "FORM"
    };

    virtual ~RiffChunk() = default;

    bool hasId(const char* code) const noexcept;
    // The identifier's four bytes as one-character texts.
    std::vector<String> idCharacters() const;
    uint64_t dataEnd() const noexcept { return (uint64_t)dataPosition + size; }

    int32_t kind = plainChunk;
    int64_t headerPosition = 0;
    // After the 8-byte header, and after the 4-byte type of a list or container.
    int64_t dataPosition = 0;
    // As stored; for a list or container its type ("WAVE", "AIFF", ...) instead.
    std::array<char, 4> id{};
    // Data bytes, without the type of a list or container.
    uint32_t size = 0;
};

// Walks a chunk tree over an input stream (not owned); the caller reads each chunk's data
// through the same stream. The container sets the stream's byte order ("RIFF" little-endian,
// "FORM" and "RIFX" big-endian). A chunk whose header is cut short or whose data would run past
// the chunk that holds it, or past the stream, is refused: the walk never reads beyond either.
class RiffReader : public RiffChunk
{
public:
    RiffReader(InputStream* stream, int64_t startPosition);

    // With expectContainer, reads the container header at the start position (false unless there
    // is one); else takes the whole stream as one implicit chunk.
    bool open(bool expectContainer);
    // Makes the first child of the current chunk current.
    bool descend();
    // Moves to the next sibling; false when there is none (or it is refused).
    bool next(bool skipPadByte);
    // Makes the enclosing chunk current again and positions the stream at its end.
    void ascend();
    // The stream, positioned at the current chunk's data.
    InputStream* dataStream();
    void close() { opened = false; }
    bool isOpen() const noexcept { return opened; }
    // How many enclosing chunks the current one has.
    size_t depth() const noexcept { return stack.size(); }

private:
    // Reads and checks the header at the current stream position against the bound the chunk
    // must stay inside.
    bool readHeader(uint64_t limit);
    uint64_t enclosingEnd() const noexcept;

    InputStream* stream;
    int64_t start;
    int64_t streamLength = 0;
    std::deque<RiffChunk> stack;
    bool opened = false;
};

// Builds a chunk tree over an output stream (not owned): headers are written with size 0 and
// completed when their chunk is finished. The calls report whether the stream took every write.
class RiffWriter : public RiffChunk
{
public:
    RiffWriter(OutputStream* stream, int64_t startPosition);

    bool beginContainer(const char* magic, const char* formType, int32_t byteOrder);
    bool beginChild(const char* id, int32_t kind);
    // Finishes the current chunk and starts its next sibling right after it.
    bool nextChunk(const char* id, int32_t kind);
    // Starts a chunk at the current stream position (chunk lists without a container).
    bool beginChunkHere(const char* id, int32_t kind);
    // Finishes the current chunk and makes the enclosing one current.
    bool endChunk();
    // Finishes the open chunk and the container.
    bool close();
    // The stream at the current plain chunk's data; null for a list or container.
    OutputStream* dataStream();

private:
    bool writeHeader();
    // Makes a chunk of that id and kind current at position and writes its header with size 0.
    bool startChunk(int64_t position, const std::array<char, 4>& chunkId, int32_t chunkKind);
    // Writes the real size (and the pad byte); leaves the stream after the chunk.
    bool finish(int64_t& end);

    OutputStream* stream;
    std::deque<RiffChunk> stack;
    bool opened = false;
    std::array<char, 4> magic{};
    int32_t order = 0;
};

} // namespace zeq
