#pragma once

#include "engine/samples/MemorySample.h"
#include "engine/samples/SampleInfo.h"
#include "utils/text/String.h"

#include <cstdint>

namespace zeq
{

class InputStream;
class ScratchArena;

enum SampleReaderKind : uint32_t
{
    libSndFileReaderKind = 0,
    rexReaderKind = 1,
    bankReaderKind = 2,
    flacReaderKind = 3,
    windowsMediaReaderKind = 7,
    multiFileReaderKind = 8
};

// The reader of one sample file: describes it, reads frames from any position, or loads it
// whole. Failures come back as null or false, or as a SampleException with its message.
class SampleReader
{
public:
    SampleReader(SampleReaderKind kind, const String& path, InputStream* stream, int64_t startOffset,
                 bool ownsStream);
    virtual ~SampleReader();

    SampleReader(const SampleReader&) = delete;
    SampleReader& operator=(const SampleReader&) = delete;

    // A new memory sample owned by the caller. A read that comes up short keeps the frames that
    // were read. Throws SampleException (a file without audio, or the reader's own failures) and
    // std::bad_alloc.
    virtual MemorySample* loadToMemory();
    virtual void getInfo(SampleInfo& out) = 0;
    virtual void seek(uint64_t frame) = 0;
    // Interleaved frames in the reader's own type: 16-bit integers when the word size is 16,
    // floats otherwise. arena, when given, is where scratch memory comes from.
    virtual uint32_t readFrames(void* buffer, uint32_t frameCount, ScratchArena* arena) = 0;
    virtual uint32_t readChannels(void** channelBuffers, uint32_t frameCount, ScratchArena* arena) = 0;

    // Chooses the reader by the first twelve bytes at startOffset: FLAC, a REX loop when the REX
    // library is there, anything libsndfile opens, Windows Media. Null when none takes the file;
    // a stream handed over with ownsStream has then been deleted.
    static SampleReader* create(const String& path, InputStream* stream, int64_t startOffset,
                                bool ownsStream);

    SampleReaderKind kind;
    // The file name the sample was opened under.
    String path;
    InputStream* stream;
    bool ownsStream;
    int64_t startOffset;
};

// Lets volumes open sample readers (Path::openSampleReader). Done once at start-up and by the
// sample pool; repeating it does no harm.
void installSampleReaderFactories();

} // namespace zeq
