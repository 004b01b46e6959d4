#pragma once

#include "engine/samples/SampleReader.h"

namespace zeq
{

// What the Windows Media runtime would decode from a stream. The runtime (and the COM system it
// is reached through) does not exist on Linux, so a decoder never finds audio here.
class WindowsMediaDecoder
{
public:
    explicit WindowsMediaDecoder(InputStream* stream);

    bool hasAudio = false;
    uint16_t streamNumber = 1;
    int64_t frameCount = 0;
    uint32_t channels = 0;
    float sampleRate = 0.0f;
    uint32_t bitsPerSample = 16;
    uint16_t formatTag = 0;
};

// The factory's last resort for streams libsndfile does not open: decodes whatever the Windows
// Media runtime understands to 16-bit frames. Its reader kind (7) and format code (9) stay
// reserved; on this platform no stream is accepted.
class WindowsMediaSampleReader : public SampleReader
{
public:
    WindowsMediaSampleReader(const String& path, InputStream* stream, int64_t startOffset, bool ownsStream);

    // Whether the runtime finds audio in the stream from startOffset on.
    static bool canDecode(InputStream* stream, int64_t startOffset);

    void getInfo(SampleInfo& out) override;
    void seek(uint64_t frame) override { position = frame; }
    uint32_t readFrames(void* buffer, uint32_t frameCount, ScratchArena* arena) override;
    uint32_t readChannels(void**, uint32_t, ScratchArena*) override { return 0; }

private:
    WindowsMediaDecoder decoder;
    uint64_t position = 0;
};

} // namespace zeq
