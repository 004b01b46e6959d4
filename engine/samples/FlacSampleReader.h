#pragma once

#include "engine/samples/SampleReader.h"

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <vector>

namespace zeq
{

// FLAC through libFLAC's stream decoder, with random access by absolute seek. A FLAC file made
// from a WAV or AIFF file may keep that file's chunks in "riff" or "aiff" application blocks;
// loops, instrument, meter, slices and the engine's private data are read from them. Delivers
// interleaved frames or one buffer per channel; every bit depth comes as floats scaled to -1..1,
// except 16-bit, which comes as 16-bit integers. Throws nothing: a stream it cannot decode
// describes no audio. The format it describes is the format it delivers until it is closed: a
// damaged stream whose decoder comes upon another STREAMINFO (while opening or at a read) is
// refused, and its reads deliver nothing.
class FlacSampleReader : public SampleReader
{
public:
    FlacSampleReader(const String& path, InputStream* stream, int64_t startOffset, bool ownsStream);
    ~FlacSampleReader() override;

    void getInfo(SampleInfo& out) override;
    void seek(uint64_t frame) override { position = frame; }
    uint32_t readFrames(void* buffer, uint32_t frameCount, ScratchArena* arena) override;
    uint32_t readChannels(void** channelBuffers, uint32_t frameCount, ScratchArena* arena) override;

private:
    struct Marker
    {
        uint16_t id = 0;
        uint32_t position = 0;
    };
    struct Instrument
    {
        uint8_t baseNote = 60;
        int8_t detune = 0;
        uint8_t lowNote = 0, highNote = 127, lowVelocity = 1, highVelocity = 127;
        int16_t gain = 0;
        int16_t sustainMode = 0, sustainBegin = 0, sustainEnd = 0;
        int16_t releaseMode = 0, releaseBegin = 0, releaseEnd = 0;
    };

    static FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                      size_t* bytes, void* client);
    static FLAC__StreamDecoderSeekStatus seekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                                      void* client);
    static FLAC__StreamDecoderTellStatus tellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                      void* client);
    static FLAC__StreamDecoderLengthStatus lengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                          void* client);
    static FLAC__bool eofCallback(const FLAC__StreamDecoder*, void* client);
    static FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                        const FLAC__int32* const buffer[], void* client);
    static void metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                                 void* client);
    static void errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

    void readForeignChunk(const uint8_t* data, size_t size, bool bigEndian);
    void applyMarkerLoop();
    // The stated length is beyond any the stream's bytes could hold.
    bool claimsMoreThanItCanHold() const;
    // Makes sure the decoded block holds position; false when no block can be had.
    bool blockAtPosition();
    template <typename Copy> uint32_t decode(uint32_t frameCount, Copy&& copy);
    uint32_t readInto(void* const* buffers, bool interleaved, uint32_t frameCount);
    template <typename Sample> uint32_t deliver(uint32_t frameCount, void* const* buffers, bool interleaved);

    FLAC__StreamDecoder* decoder = nullptr;
    const FLAC__int32* const* blockBuffers = nullptr;
    uint32_t blockChannels = 0;
    uint64_t blockStart = 0;
    uint32_t blockLength = 0;
    uint32_t fixedBlockSize = 0; // of a stream whose frames all have one block size
    uint64_t position = 0;
    int64_t streamLength = 0;
    SampleInfo info;
    std::vector<Marker> markers;
    bool haveMarkers = false;
    Instrument instrument;
    bool haveInstrument = false;
    bool counting = false;
    uint64_t countedFrames = 0;
    // The first STREAMINFO's format; the description is fixed once the constructor is done.
    bool haveStreamInfo = false;
    FLAC__StreamMetadata_StreamInfo streamInfo{};
    bool described = false;
    bool damaged = false;
};

} // namespace zeq
