/*
 * Picks a reader for a file by its leading bytes and loads whole samples through whichever reader
 * was picked. The loader asks the reader for its info, chooses 16-bit or float frames by word
 * size, then reads into a buffer that grows as frames arrive. Creation lends the stream to each
 * candidate and hands over ownership only once one is accepted, so the stream has one owner at any
 * time. The two factory functions route volume opens into this code and are registered during
 * static initialisation.
 */
#include "engine/samples/SampleReader.h"

#include "engine/samples/FlacSampleReader.h"
#include "engine/samples/LibSndFileSampleReader.h"
#include "engine/samples/MultiFileSampleReader.h"
#include "engine/samples/RexLibrary.h"
#include "engine/samples/RexReader.h"
#include "engine/samples/SampleException.h"
#include "engine/samples/WindowsMediaSampleReader.h"
#include "utils/files/Volume.h"
#include "utils/xml/Streams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zeq
{

namespace
{
// Values a load holds room for before the file has given them.
constexpr uint64_t valuesReservedAhead = uint64_t{1} << 20;

template <typename T> MemorySample* loadFrames(SampleReader& reader, SampleInfo& info)
{
    const uint32_t channels = info.channels;
    const uint32_t frames = info.frames;
    // The buffer grows with the frames the file really gives, up to the count its header claims:
    // a damaged header may claim more than memory holds.
    uint32_t capacity = static_cast<uint32_t>(
        std::min<uint64_t>(frames, std::max<uint64_t>(1, valuesReservedAhead / std::max(channels, 1u))));
    // A stereo file starts with room for 2^20 / 2 = 524288 frames, or for all its frames when it
    // has fewer.
    T* buffer = allocateFrameBuffer<T>(channels, capacity);
    try
    {
        reader.seek(0);
        uint32_t done = 0;
        while (done < frames)
        {
            if (done == capacity)
            {
                // Doubled in 64 bits so that the product cannot wrap, and held to the claimed
                // count.
                const auto grown = static_cast<uint32_t>(std::min<uint64_t>(frames, uint64_t{capacity} * 2));
                T* larger = allocateFrameBuffer<T>(channels, grown);
                // The audio starts one frame into the buffer, so the frame ahead of it is copied
                // along: done + 1 in all.
                std::memcpy(larger, buffer, ((size_t)done + 1) * channels * sizeof(T));
                std::free(buffer);
                buffer = larger;
                capacity = grown;
            }
            const uint32_t got =
                reader.readFrames(buffer + ((size_t)done + 1) * channels, capacity - done, nullptr);
            if (got == 0)
                break;
            // The clamp keeps done within capacity even when a reader reports more than it was
            // asked for; the room left for the next read would wrap otherwise.
            done += std::min(got, capacity - done);
        }
        if (done < frames)
        {
            // A file cut short keeps what it holds: no frames that were never read.
            info.frames = done;
            info.playback.clampTo(done);
            // Keeps room for one frame before the audio and two after it. When realloc fails the
            // old block is still valid and stays in use.
            if (T* shrunk = static_cast<T*>(std::realloc(buffer, ((size_t)done + 3) * channels * sizeof(T))))
                buffer = shrunk;
        }
        return new MemorySampleImpl<T>(info, buffer);
    }
    catch (...)
    {
        // Reached when a read, a larger allocation or making the sample throws; buffer then still
        // names the current block.
        std::free(buffer);
        throw;
    }
}

bool codeIs(const char (&code)[4], const char* text)
{
    // The codes have no terminating zero, so exactly four bytes are compared.
    return std::memcmp(code, text, 4) == 0;
}

SampleReader* createForVolume(const String& fileName, InputStream* stream)
{
    // The stream is handed over here: it is deleted even when no reader takes the file.
    return SampleReader::create(fileName, stream, 0, true);
}

// Throws what the reader throws for a set it cannot read.
SampleReader* createSplitForVolume(const String& splitName, const std::vector<Path>& members)
{
    return new MultiFileSampleReader(splitName, members, true);
}

const bool factoriesInstalled = (installSampleReaderFactories(), true);
} // namespace

SampleReader::SampleReader(SampleReaderKind k, const String& p, InputStream* s, int64_t offset, bool owns)
    : kind(k), path(p), stream(s), ownsStream(owns), startOffset(offset)
{
    (void)factoriesInstalled;
}

SampleReader::~SampleReader()
{
    if (ownsStream)
        delete stream;
}

MemorySample* SampleReader::loadToMemory()
{
    SampleInfo info(sampleFormatOther, 0, 0, 0, 0.0f);
    getInfo(info);
    if (info.channels == 0)
        throw SampleException(String("The file '%1' holds no audio").arg(path));
    // The frame type has to match what readFrames delivers for this word size, as the buffer is
    // passed untyped.
    if (info.wordSize == 16)
        return loadFrames<short>(*this, info);
    return loadFrames<float>(*this, info);
}

SampleReader* SampleReader::create(const String& path, InputStream* stream, int64_t startOffset,
                                   bool ownsStream)
{
    if (stream == nullptr)
        return nullptr;
    char magic[4] = {};
    char form[4] = {};
    stream->setPosition(startOffset);
    if (stream->read(magic, 4) == 4)
    {
        // Bytes 4 to 7 are passed over; the form code is in bytes 8 to 11. A file too short for a
        // code leaves it zeroed, so it matches none below.
        stream->skip(4);
        if (stream->read(form, 4) != 4)
            std::memset(form, 0, 4);
    }
    else
        std::memset(magic, 0, 4);
    // Reading the codes moved the stream; each reader expects it back at the start offset.
    stream->setPosition(startOffset);

    // Readers are made without the stream and given it once they stand, so that a failure while
    // making one never deletes it twice.
    try
    {
        std::unique_ptr<SampleReader> reader;
        if (codeIs(magic, "fLaC"))
            reader = std::make_unique<FlacSampleReader>(path, stream, startOffset, false);
        else
        {
            // An AIFF form counts as REX only under a .rex name, while a REX2 form is enough by
            // itself. Without the library both go on to the general reader.
            const bool rexCandidate =
                codeIs(form, "AIFF") ? path.endsWith(String(".rex"), false) : codeIs(form, "REX2");
            if (rexCandidate && rex::isAvailable())
                reader = std::make_unique<RexReader>(path, stream, startOffset, false);
            else
            {
                auto general = std::make_unique<LibSndFileSampleReader>(path, stream, startOffset, false);
                if (general->open())
                    reader = std::move(general);
                else
                {
                    // The failed reader goes before the next probe; it does not own the stream,
                    // which therefore stays open.
                    general.reset();
                    if (WindowsMediaSampleReader::canDecode(stream, startOffset))
                        reader = std::make_unique<WindowsMediaSampleReader>(path, stream, startOffset, false);
                }
            }
        }
        if (reader != nullptr)
        {
            // From here on the reader's destructor deletes the stream, if the caller gave it away.
            reader->ownsStream = ownsStream;
            return reader.release();
        }
    }
    catch (...)
    {
        // No memory for a reader: none takes the file.
    }
    // Both a file nobody takes and an exception end here, with the stream still unowned by any
    // reader.
    if (ownsStream)
        delete stream;
    return nullptr;
}

void installSampleReaderFactories()
{
    // Starts from the current set so that entries other than these two are kept.
    SampleReaderFactories factories = getSampleReaderFactories();
    factories.create = &createForVolume;
    factories.createMultiFile = &createSplitForVolume;
    setSampleReaderFactories(factories);
}

} // namespace zeq
