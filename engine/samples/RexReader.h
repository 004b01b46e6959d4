#pragma once

#include "engine/samples/RexLibrary.h"
#include "engine/samples/SampleReader.h"

#include <vector>

namespace zeq
{

// A REX loop (sliced audio) rendered slice by slice through the REX library into one memory
// sample, with the loop's meter and slice positions. It cannot be streamed: only loadToMemory
// gives its audio. Holds a reference of the library while it exists. Failures throw
// SampleException with the library step that failed.
class RexReader : public SampleReader
{
public:
    RexReader(const String& path, InputStream* stream, int64_t startOffset, bool ownsStream);
    ~RexReader() override;

    MemorySample* loadToMemory() override;
    void getInfo(SampleInfo& out) override;
    void seek(uint64_t) override {}
    uint32_t readFrames(void*, uint32_t, ScratchArena*) override { return 0; }
    uint32_t readChannels(void**, uint32_t, ScratchArena*) override { return 0; }

private:
    // Reads the file and lays out its slices; with keepHandle the library handle stays open for
    // rendering.
    void analyse(bool keepHandle);
    void readFile(std::vector<uint8_t>& bytes);
    RexHandle openHandle();
    SampleInfo describe() const;

    bool holdsLibrary;
    bool parsed = false;
    uint32_t channels = 0;
    uint32_t frameCount = 0;
    double sampleRate = 0.0;
    std::vector<uint32_t> sliceStarts;
    std::vector<uint32_t> sliceLengths;
    uint32_t bars = 0;
    uint32_t beats = 0;
    uint32_t beatsPerBar = 0;
    uint32_t beatUnit = 0;
    double sourceTempo = 0.0;
    RexHandle handle = nullptr;
};

} // namespace zeq
