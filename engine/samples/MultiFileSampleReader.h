#pragma once

#include "engine/samples/SampleReader.h"
#include "utils/files/Path.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

// One sample over several files, one channel (or, for a stereo pair, two) per file, in the order
// of the paths; files of unequal length are padded with zeros. Sets recognised by their suffixes
// are converted: W, X, Y, Z to four speakers, L, R, C, S to six channels, two stereo files left and
// right to four channels.
class MultiFileSampleReader : public SampleReader
{
public:
    // path: the split name ("*a.L.wav*a.R.wav"); every file is opened through its volume. Throws
    // SampleException "Could not found file in splitted sample" for a file that does not open and
    // "Splitted files are not mono" for a set that is not made of mono files or a stereo pair.
    MultiFileSampleReader(const String& path, const std::vector<Path>& files, bool ownsStream);
    ~MultiFileSampleReader() override;

    void getInfo(SampleInfo& out) override;
    void seek(uint64_t frame) override;
    uint32_t readFrames(void* buffer, uint32_t frameCount, ScratchArena* arena) override;
    // The channels of readFrames, one buffer per channel.
    uint32_t readChannels(void** channelBuffers, uint32_t frameCount, ScratchArena* arena) override;

    std::vector<std::unique_ptr<SampleReader>> readers;
    bool ambisonic = false;
    bool surroundLcrs = false;
    bool stereoPairs = false;
    uint32_t wordSize = 16;
    uint32_t channelCount = 0;

private:
    template <typename T> uint32_t readInto(T* buffer, uint32_t frameCount, ScratchArena* arena);

    // Per file: its speaker, its channel count and word size.
    std::vector<int32_t> speakers;
    std::vector<uint32_t> fileChannels;
    std::vector<uint32_t> fileWordSizes;
    // For the converted sets: the file of each speaker in conversion order.
    std::vector<size_t> conversionOrder;
};

} // namespace zeq
