/*
 * Turns a walk over a streamed sample's blocks into a list of requests and holds on to that list.
 * Loading drops the old list, works out a block count, registers the sample with the streaming
 * engine and posts one request per block with rising deadlines. The memory figure and the wait
 * only look at the requests, which may be answered at any moment in between. The engine use taken
 * on construction has to outlast the requests, since each carries a pointer to the engine.
 */
#include "engine/samples/SamplePreload.h"

#include "engine/samples/PlaybackOptions.h"
#include "engine/samples/SampleDataBlock.h"
#include "engine/samples/StreamedSample.h"
#include "engine/samples/StreamingEngine.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace zeq
{

namespace
{
// Seconds by preset row: stream buffer and preload head, for other formats and for FLAC.
constexpr float presetSeconds[4][4] = {
    {0.6f, 0.2f, 0.6f, 0.1f},
    {0.6f, 0.3f, 0.6f, 0.2f},
    {0.6f, 0.4f, 0.6f, 0.3f},
    {0.6f, 0.6f, 0.6f, 0.3f},
};

int row(int preset) noexcept
{
    return preset >= 0 && preset <= 3 ? preset : 3;
}

bool isFlacFile(const StreamedSample& sample) noexcept
{
    return sample.info.formatCode == sampleFormatFlac;
}
} // namespace

float SamplePreload::headSeconds(int preset, bool flac) noexcept
{
    return presetSeconds[row(preset)][flac ? 3 : 1];
}

float SamplePreload::bufferSeconds(int preset, bool flac) noexcept
{
    return presetSeconds[row(preset)][flac ? 2 : 0];
}

uint32_t SamplePreload::headBlockCount(const StreamedSample& sample, int preset) noexcept
{
    // A block length of 0 counts as 1 to keep the division defined. At preset 3, a non-FLAC sample
    // at 48000 Hz in blocks of 4096 frames gives 0.6 x 48000 / 4096 = 7.03, so 8 blocks.
    const float blockLength = (float)std::max<uint64_t>(sample.blockLength, 1);
    const float blocks = std::ceil(headSeconds(preset, isFlacFile(sample)) * sample.sampleRate / blockLength);
    // A result that is not finite falls back to 2, and the cap keeps the float within the range of
    // uint32_t.
    return std::isfinite(blocks) && blocks > 2.0f ? (uint32_t)std::min(blocks, 1.0e9f) : 2u;
}

uint32_t SamplePreload::wholeBlockCount(const StreamedSample& sample) noexcept
{
    const uint64_t blockLength = std::max<uint64_t>(sample.blockLength, 1);
    // Rounds up so that a partly filled last block counts: 10000 frames in blocks of 4096 give
    // 14095 / 4096 = 3.
    return (uint32_t)((sample.frames + blockLength - 1) / blockLength);
}

SamplePreload::SamplePreload(std::shared_ptr<StreamedSample> s) : sample(std::move(s))
{
    StreamingEngine::create();
}

SamplePreload::~SamplePreload()
{
    // The requests go first because they point at the engine, whose use is given back last.
    requests.clear();
    sample.reset();
    StreamingEngine::release();
}

void SamplePreload::load(const PlaybackOptions& options, bool partial)
{
    load(options.playedBlocks(), partial);
}

void SamplePreload::load(const BlockWalk& walk, bool partial)
{
    requests.clear();
    StreamingEngine* engine = StreamingEngine::instance();
    if (sample == nullptr || engine == nullptr || sample->blockLength == 0)
        return;
    const uint64_t blockLength = sample->blockLength;
    const uint32_t count = partial ? headBlockCount(*sample, engine->getPreset()) : wholeBlockCount(*sample);
    const uint32_t id = engine->registerStream(sample);
    const int64_t start = StreamingEngine::now();
    const int64_t hour = StreamingEngine::ticks(3600.0);
    const double blockSeconds = sample->sampleRate > 0.0f ? (double)blockLength / sample->sampleRate : 0.0;
    int64_t unregisterAt = start;

    requests.reserve(count);
    bool forward = !walk.reverse;
    uint64_t frame = walk.first(blockLength);
    for (uint32_t k = 0; k < count; ++k)
    {
        // The walk may end before count is reached; the list is then shorter.
        if (k > 0 && !walk.next(frame, blockLength, forward))
            break;
        StreamingRequestPtr request(new StreamingRequest(false, engine));
        // Deadlines follow play order, one block's playing time apart: about 85.3 ms for 4096
        // frames at 48000 Hz.
        request->deadline = start + hour + StreamingEngine::ticks((double)k * blockSeconds);
        // A refused block is marked failed at once, or waitUntilLoaded would sit out its limit for
        // an answer that never comes.
        if (!sample->requestBlock(request.get(), frame, id))
            request->fail();
        requests.push_back(std::move(request));
        unregisterAt = requests.back()->deadline + 1;
    }
    // The id is to stay registered until one tick past the last deadline, or goes at once when no
    // request was made.
    engine->unregisterStream(id, unregisterAt);
}

float SamplePreload::memoryMegabytes() const
{
    double total = 0.0;
    for (const StreamingRequestPtr& request : requests)
        if (const SampleDataBlock* block = request->servedBlock())
            total += block->sizeMegabytes();
    return (float)total;
}

bool SamplePreload::waitUntilLoaded() const
{
    const int64_t limit = StreamingEngine::ticks(StreamingEngine::waitLimitSeconds);
    int64_t lastProgress = StreamingEngine::now();
    size_t answered = 0;
    for (;;)
    {
        size_t count = 0;
        bool complete = true;
        for (const StreamingRequestPtr& request : requests)
        {
            if (request->servedBlock() != nullptr || request->hasFailed())
                ++count;
            else
                complete = false;
        }
        if (complete)
            break;
        const int64_t now = StreamingEngine::now();
        // Each new answer restarts the limit, so a long load may take far longer than the limit in
        // total.
        if (count != answered)
        {
            answered = count;
            lastProgress = now;
        }
        else if (now - lastProgress > limit)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Failed requests end the wait but make the result false; an empty list gives true.
    return std::all_of(requests.begin(), requests.end(),
                       [](const StreamingRequestPtr& r) { return r->servedBlock() != nullptr; });
}

} // namespace zeq
