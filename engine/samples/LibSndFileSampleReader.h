#pragma once

#include "engine/samples/SampleReader.h"

#include <sndfile.h>

#include <string>

namespace zeq
{

// WAV, AIFF, CAF and every other format libsndfile opens. libsndfile decodes the audio and the
// metadata it knows; the file's own chunks are walked for the rest (the engine's private sampler
// data, crossfades, Apple Loops meter and slices, wavetable marker text, the "Omga" and "LLab"
// blocks).
class LibSndFileSampleReader : public SampleReader
{
public:
    LibSndFileSampleReader(const String& path, InputStream* stream, int64_t startOffset, bool ownsStream);
    ~LibSndFileSampleReader() override;

    // Opens the stream with libsndfile: by the file's path for a host file, else through the
    // stream itself. The sample file must begin at stream position 0.
    bool open();

    void getInfo(SampleInfo& out) override;
    void seek(uint64_t frame) override;
    uint32_t readFrames(void* buffer, uint32_t frameCount, ScratchArena* arena) override;
    uint32_t readChannels(void**, uint32_t, ScratchArena*) override { return 0; }

    // Where the library's version text comes from; older versions report some metadata in
    // other fields. Null gives the linked library's own text.
    using VersionText = std::string (*)();
    static void setVersionText(VersionText source);
    static std::string versionText();

private:
    void walkChunks(SampleInfo& info, bool instrumentFound);
    void walkCaf(SampleInfo& info);

    SNDFILE* sndfile = nullptr;
    SF_INFO sfInfo{};
    uint32_t containerCode = sampleFormatOther;
    uint32_t wordSize = 32;
    uint64_t position = 0;
};

} // namespace zeq
