#pragma once

#include "engine/samples/SampleWriter.h"
#include "utils/files/Path.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

class ReplacingFile;

// Writes a sample as one mono file per channel, channel i into the file of entry i, each in its
// own layout. Every file is written under a temporary name and replaces the file of its path
// only when the whole sample was written; a file that cannot be created (or a format without a
// writer) fails the whole write and leaves every earlier file as it was.
class MultiFileSampleWriter : public SampleWriter
{
public:
    struct Entry
    {
        Path path;
        int32_t format; // SampleFileFormat
    };

    explicit MultiFileSampleWriter(const std::vector<Entry>& entries);
    ~MultiFileSampleWriter() override;

    // The info with one channel to every file; false when a file could not be opened or the
    // sample has another channel count than there are files.
    bool writeHeader(const SampleInfo& info) override;
    // Interleaved samples of all channels; firstSample counts them the same way.
    bool writeFrames(const void* samples, uint32_t sampleCount, uint64_t firstSample) override;
    // Closes every file and puts them in place when all of them were written.
    bool close() override;

    std::vector<std::unique_ptr<SampleWriter>> writers;

private:
    std::vector<std::unique_ptr<ReplacingFile>> files;
    bool everyFileOpened = true;
    bool headerWritten = false;
};

} // namespace zeq
