#pragma once

#include "engine/samples/StreamingRequest.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

class StreamedSample;
struct BlockWalk;
struct PlaybackOptions;

// The head of a streamed sample (its first blocks in play order), or the whole sample, kept
// resident in the streaming engine's blocks so that a note starts at once. Belongs to a sample
// oscillator; built and loaded on the message or loading thread. Holds a use of the streaming
// engine for its life.
class SamplePreload
{
public:
    explicit SamplePreload(std::shared_ptr<StreamedSample> sample);
    ~SamplePreload();

    SamplePreload(const SamplePreload&) = delete;
    SamplePreload& operator=(const SamplePreload&) = delete;

    // Asks for the head (partial: the preset's head seconds, at least two blocks) or for every
    // block of the sample, in play order from Start (Stop in reverse), replacing the requests
    // made before. The reads come after every voice read posted within the hour.
    void load(const PlaybackOptions& options, bool partial);
    // The same along another walk of the blocks.
    void load(const BlockWalk& walk, bool partial);
    // The blocks served so far, in MiB.
    float memoryMegabytes() const;
    // Waits until every request is answered; gives up once no answer has come for the engine's
    // wait limit. True when every request holds its block.
    bool waitUntilLoaded() const;

    const std::vector<StreamingRequestPtr>& getRequests() const noexcept { return requests; }
    const std::shared_ptr<StreamedSample>& getSample() const noexcept { return sample; }

    // Seconds of the streaming presets (rows 0..3; other rows read as 3), by use and by whether the
    // sample is a FLAC file.
    static float headSeconds(int preset, bool flac) noexcept;
    static float bufferSeconds(int preset, bool flac) noexcept;
    // Blocks of a partial head at the preset: ceil(seconds x rate / block length), at least 2.
    static uint32_t headBlockCount(const StreamedSample& sample, int preset) noexcept;
    // Blocks of the whole sample.
    static uint32_t wholeBlockCount(const StreamedSample& sample) noexcept;

private:
    std::shared_ptr<StreamedSample> sample;
    std::vector<StreamingRequestPtr> requests;
};

} // namespace zeq
