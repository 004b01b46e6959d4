/*
 * Tests the streaming engine one command at a time, on the test's own thread, so that order, cache
 * contents and counters can be checked exactly. Requests, releases and settings post commands to a
 * queue; processNext runs the next one and returns false when none is left. A served request holds
 * its block, and a block let go by its last holder may move to the cache, from which a later
 * request can take it back. Further tests cover the stored settings, the shared engine with its
 * own thread, a command pool that runs low, and the frames held after a sample's end.
 */
#include "engine/samples/StreamingEngine.h"
#include "SampleFiles.h"
#include "StreamingSupport.h"
#include "engine/samples/MemorySample.h"
#include "engine/samples/SamplePool.h"
#include "engine/samples/StreamedSample.h"
#include "utils/prefs/Preferences.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

using namespace zeq;
using namespace samplefiles;
using namespace streamingtest;

namespace
{
// The 4096-frame file makes 16 such blocks, numbered 0 to 15; a frame's block number is frame /
// 256.
constexpr uint64_t block = 256;

// An engine whose commands the test runs itself, over a mono 16-bit file of 4096 frames read in
// blocks of 256 frames.
class EngineTest : public ::testing::Test
{
protected:
    // The engine is built directly and not through create(), so the test thread runs its commands.
    // Registering only posts a command, hence the processNext before the stream counts as
    // registered.
    void SetUp() override
    {
        file = folder.file("ramp.wav");
        ASSERT_TRUE(writeSoundFile(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 4096}));
        sample = streamedSampleOf(file, block);
        ASSERT_NE(sample, nullptr);
        engine = std::make_unique<StreamingEngine>();
        id = engine->registerStream(sample);
        ASSERT_TRUE(engine->processNext());
        ASSERT_TRUE(engine->isRegistered(id));
    }

    void TearDown() override
    {
        // Slots local to a test body are gone by now; the loop runs whatever their release posted
        // while engine and sample still exist.
        requests.clear();
        while (engine->processNext())
        {
        }
    }

    // A pooled slot aimed at frame, with a deadline in ticks (now when 0).
    StreamingRequestPtr read(uint64_t frame, int64_t deadline = 0)
    {
        StreamingRequestPtr slot = engine->takeRequestSlot();
        EXPECT_NE(slot, nullptr);
        // The deadline is set before the request is posted, because it decides the command's place
        // in the queue.
        slot->deadline = deadline != 0 ? deadline : StreamingEngine::now();
        engine->requestBlock(sample, *slot, frame, id);
        return slot;
    }

    // Lets go of the slots on another thread, so that their blocks go through the command queue.
    static void releaseElsewhere(std::vector<StreamingRequestPtr*> slots)
    {
        // The join keeps the caller's slots valid for the thread and makes sure that the releases
        // are posted when this returns.
        std::thread(
            [&]
            {
                for (StreamingRequestPtr* slot : slots)
                    slot->reset();
            })
            .join();
    }

    // Runs commands until the queue is empty, without waiting for their deadlines: a read due in
    // an hour runs at once, since deadlines only give the order.
    void runAll()
    {
        while (engine->processNext())
        {
        }
    }

    // Reads one 16-bit value of the mono fixture. An index below 0 reaches the frames kept before
    // the block, one of 256 or more those kept after it.
    int16_t value(const SampleDataBlock& b, int64_t index) const
    {
        int16_t v;
        std::memcpy(&v, b.valueAddress(index, 0), 2);
        return v;
    }

    // Members are destroyed in reverse order, so the slots go before the engine, the engine before
    // the sample, and the folder with the file last.
    TempFolder folder;
    std::string file;
    std::shared_ptr<StreamedSample> sample;
    std::unique_ptr<StreamingEngine> engine;
    uint32_t id = 0;
    std::vector<StreamingRequestPtr> requests;
};
} // namespace

TEST_F(EngineTest, ReadsRunInDeadlineOrderTiesInPostingOrder)
{
    // One base for all deadlines, so that the time passing between the posts cannot change their
    // order.
    const int64_t base = StreamingEngine::now();
    const int64_t tick = StreamingEngine::ticks(0.001);
    // Posted in this order; they run by time, equal times in posting order.
    StreamingRequestPtr a = read(0, base + 30 * tick);
    StreamingRequestPtr d = read(768, base + 10 * tick);
    // With b posted last, the queue runs d (10), b (10), this unregistration (15), c (20) and a
    // (30).
    engine->unregisterStream(id, base + 15 * tick);
    StreamingRequestPtr c = read(512, base + 20 * tick);
    StreamingRequestPtr b = read(256, base + 10 * tick);

    const auto served = [](const StreamingRequestPtr& r)
    {
        return r->servedBlock() != nullptr;
    };
    ASSERT_TRUE(engine->processNext());
    EXPECT_TRUE(served(d));
    EXPECT_FALSE(served(a) || served(b) || served(c));
    ASSERT_TRUE(engine->processNext());
    EXPECT_TRUE(served(b)) << "equal times run in posting order";
    EXPECT_FALSE(served(a) || served(c));
    ASSERT_TRUE(engine->processNext());
    EXPECT_FALSE(engine->isRegistered(id)) << "the unregistration comes at its own time";
    // The read c is still waiting here: losing the stream does not answer its queued reads, which
    // fail only when their own turn comes.
    EXPECT_FALSE(served(c) || c->hasFailed());
    ASSERT_TRUE(engine->processNext());
    EXPECT_TRUE(c->hasFailed()) << "a read for a stream that is gone reads nothing";
    ASSERT_TRUE(engine->processNext());
    EXPECT_TRUE(a->hasFailed());
    EXPECT_FALSE(engine->processNext());
    // The two failed reads count as misses like the two that loaded a block, while only the loaded
    // ones leave live blocks.
    EXPECT_EQ(engine->getMisses(), 4u);
    EXPECT_EQ(engine->getLiveBlocks(), 2u);
    EXPECT_EQ(b->servedBlock()->startFrame, 256u);
    EXPECT_EQ(d->servedBlock()->startFrame, 768u);
}

TEST_F(EngineTest, ReleasesAndSettingsWaitForQueuedReads)
{
    StreamingRequestPtr first = read(0);
    runAll();
    const SampleDataBlock* released = first->servedBlock();
    ASSERT_NE(released, nullptr);

    // The release is posted before a read whose time lies an hour ahead: the read still runs first.
    releaseElsewhere({&first});
    StreamingRequestPtr later = read(256, StreamingEngine::now() + StreamingEngine::ticks(3600.0));
    ASSERT_TRUE(engine->processNext());
    EXPECT_NE(later->servedBlock(), nullptr);
    // The released block is in neither place yet: no request holds it and the cache is still
    // empty, but it counts as live until its release command runs.
    EXPECT_TRUE(engine->cachedBlocks().empty());
    EXPECT_EQ(engine->getLiveBlocks(), 2u);
    ASSERT_TRUE(engine->processNext());
    EXPECT_EQ(engine->cachedBlocks(), std::vector<const SampleDataBlock*>{released});

    // A new cache size empties the cache, but only once the reads queued with it have run.
    engine->setCacheSize(100.0);
    StreamingRequestPtr third = read(512, StreamingEngine::now() + StreamingEngine::ticks(3600.0));
    EXPECT_DOUBLE_EQ(engine->getCacheSize(), 100.0);
    ASSERT_TRUE(engine->processNext());
    EXPECT_NE(third->servedBlock(), nullptr);
    EXPECT_EQ(engine->cachedBlocks().size(), 1u);
    ASSERT_TRUE(engine->processNext());
    EXPECT_TRUE(engine->cachedBlocks().empty());
    EXPECT_EQ(engine->getUsedCacheMegabytes(), 0.0);
    EXPECT_EQ(engine->getLiveBlocks(), 2u);

    // Likewise a new preset.
    releaseElsewhere({&later});
    // Puts the second block into the cache, so that the preset change has something to empty.
    runAll();
    ASSERT_EQ(engine->cachedBlocks().size(), 1u);
    engine->setPreset(1);
    StreamingRequestPtr fourth = read(768, StreamingEngine::now() + StreamingEngine::ticks(3600.0));
    EXPECT_EQ(engine->getPreset(), 1);
    ASSERT_TRUE(engine->processNext());
    EXPECT_NE(fourth->servedBlock(), nullptr);
    EXPECT_EQ(engine->cachedBlocks().size(), 1u);
    ASSERT_TRUE(engine->processNext());
    EXPECT_TRUE(engine->cachedBlocks().empty());
    EXPECT_FALSE(engine->processNext());
}

TEST_F(EngineTest, ASecondRequestForALiveBlockIsAHitAndReadsNothing)
{
    StreamingRequestPtr first = read(256);
    runAll();
    EXPECT_EQ(engine->getMisses(), 1u);
    EXPECT_EQ(engine->getHits(), 0u);
    // Nothing could be read any more.
    std::filesystem::remove(file);

    // Blocks belong to the sample and not to the stream, so a request under another stream id gets
    // the very same object.
    const uint32_t other = engine->registerStream(sample);
    StreamingRequestPtr second = engine->takeRequestSlot();
    engine->requestBlock(sample, *second, 256, other);
    runAll();
    EXPECT_EQ(second->servedBlock(), first->servedBlock());
    EXPECT_EQ(engine->getHits(), 1u);
    EXPECT_EQ(engine->getMisses(), 1u);
    EXPECT_EQ(engine->getLiveBlocks(), 1u);
    // One hit of two answered requests: 1 / (1 + 1) = 0.5.
    EXPECT_DOUBLE_EQ(engine->hitRatio(), 0.5);

    // A released block comes back from the cache as a hit, the same object.
    const SampleDataBlock* kept = first->servedBlock();
    // Both slots have to let go, as either one would keep the block out of the cache.
    releaseElsewhere({&first, &second});
    runAll();
    ASSERT_EQ(engine->cachedBlocks().size(), 1u);
    StreamingRequestPtr third = read(256);
    runAll();
    EXPECT_EQ(third->servedBlock(), kept);
    // Serving a cached block takes it out of the cache, so it no longer counts against the cache
    // size while a request holds it.
    EXPECT_TRUE(engine->cachedBlocks().empty());
    EXPECT_EQ(engine->getUsedCacheMegabytes(), 0.0);
    EXPECT_EQ(engine->getHits(), 2u);

    engine->resetStatistics();
    EXPECT_EQ(engine->getHits(), 0u);
    EXPECT_EQ(engine->getMisses(), 0u);
    // With nothing counted the ratio is 1, not a division of 0 by 0.
    EXPECT_DOUBLE_EQ(engine->hitRatio(), 1.0);
}

TEST_F(EngineTest, AReadWhoseRequestWasDroppedReadsNothing)
{
    StreamingRequestPtr pooled = read(0);
    pooled.reset();
    StreamingRequestPtr head(new StreamingRequest(false));
    engine->requestBlock(sample, *head, 256, id);
    // Two reads were requested but one is pending: dropping the pooled slot withdrew its read
    // before any command ran.
    EXPECT_EQ(engine->getPendingReads(), 1u);
    head.reset();
    runAll();
    EXPECT_EQ(engine->getLiveBlocks(), 0u);
    EXPECT_EQ(engine->getMisses(), 0u);
    EXPECT_EQ(engine->getHits(), 0u);
    EXPECT_EQ(engine->getPendingReads(), 0u);
    // Not even a lookup entry is made for the sample, as no block of it was ever created.
    EXPECT_EQ(engine->lookup(sample.get()), nullptr);
    // The dropped slot is back in the pool; the request made with new never came from there.
    EXPECT_EQ(engine->getFreeRequestSlots(), StreamingEngine::poolSize);
}

TEST_F(EngineTest, ACacheOfSizeZeroKeepsOnlyTheLastReleasedBlock)
{
    engine->setCacheSize(0.0);
    runAll();
    StreamingRequestPtr a = read(0), b = read(256), c = read(512);
    runAll();
    const SampleDataBlock* last = c->servedBlock();
    releaseElsewhere({&a, &b, &c});
    runAll();
    EXPECT_EQ(engine->cachedBlocks(), std::vector<const SampleDataBlock*>{last});
    EXPECT_EQ(engine->getLiveBlocks(), 1u);
    // One block of 256 mono frames at 2 bytes is 512 bytes. The extra frames kept around a block
    // are not counted.
    EXPECT_DOUBLE_EQ(engine->getUsedCacheMegabytes(), 256.0 * 2 / 1048576.0);
    // The freed blocks left the lookup table; the cached one is still found there.
    const StreamingEngine::LookupData* data = engine->lookup(sample.get());
    ASSERT_NE(data, nullptr);
    // The table is indexed by block number: c asked for frame 512, which is block 512 / 256 = 2.
    EXPECT_EQ(data->liveCount, 1u);
    EXPECT_EQ(data->blocks[0], nullptr);
    EXPECT_EQ(data->blocks[2], last);
}

TEST_F(EngineTest, EvictionTakesTheFarthestBlockBeforeTheOldest)
{
    // Room for two and a half blocks.
    engine->setCacheSize(2.5 * 256.0 * 2 / 1048576.0);
    runAll();
    std::vector<StreamingRequestPtr> slots;
    for (const uint64_t n : {5, 6, 2, 3, 9})
        slots.push_back(read(n * block));
    runAll();
    std::vector<const SampleDataBlock*> blocks;
    for (const auto& s : slots)
        blocks.push_back(s->servedBlock());
    // Releases one block at a time and runs the queue after each, so the order in the cache is the
    // order of these calls.
    const auto release = [&](size_t i)
    {
        releaseElsewhere({&slots[i]});
        runAll();
    };
    release(0);
    release(1);
    release(2);
    EXPECT_EQ(engine->cachedBlocks(), (std::vector<const SampleDataBlock*>{blocks[0], blocks[1], blocks[2]}))
        << "the limit is passed by the last block only";
    // Before block 3 enters, the cache holds 1536 bytes, over the limit of 1280. Dropping one
    // block brings it to 1024, which fits, so eviction stops there and the new block makes it
    // three again.
    release(3); // block 3 lies before block 6, the farthest: 6 goes
    EXPECT_EQ(engine->cachedBlocks(), (std::vector<const SampleDataBlock*>{blocks[0], blocks[2], blocks[3]}));
    // Block 2 lies seven blocks from 9 and block 5 only four, yet 5 goes: distance counts only for
    // blocks after the released one, and here there are none.
    release(4); // block 9 lies beyond all: the oldest, 5, goes
    EXPECT_EQ(engine->cachedBlocks(), (std::vector<const SampleDataBlock*>{blocks[2], blocks[3], blocks[4]}));
    EXPECT_EQ(engine->getLiveBlocks(), 3u);
}

TEST_F(EngineTest, ServedBlocksAreLinkedWithBothLiveNeighbours)
{
    // Block 1 first, then block 0: the earlier block still gets its successor's frames.
    StreamingRequestPtr one = read(256);
    runAll();
    const SampleDataBlock& b1 = *one->servedBlock();
    EXPECT_FALSE(b1.isHeadFilled());
    EXPECT_FALSE(b1.isTailFilled());
    // With no live block before it, the two frames ahead of block 1 read as silence.
    for (int64_t k = -2; k < 0; ++k)
        EXPECT_EQ(value(b1, k), 0);
    StreamingRequestPtr zero = read(0);
    runAll();
    // Serving block 0 also writes to block 1, which is already in use: b1 is the same object as
    // before, now with its head filled.
    const SampleDataBlock& b0 = *zero->servedBlock();
    EXPECT_TRUE(b0.isHeadFilled()) << "the first block starts the sample";
    EXPECT_TRUE(b0.isTailFilled());
    EXPECT_TRUE(b1.isHeadFilled());
    // A block keeps three frames of its successor after its end and two of its predecessor before
    // its start, so that frames around a border can be read from one block.
    for (int64_t k = 0; k < 3; ++k)
        EXPECT_EQ(value(b0, 256 + k), value(b1, k));
    EXPECT_EQ(value(b1, -1), value(b0, 255));
    EXPECT_EQ(value(b1, -2), value(b0, 254));
    EXPECT_EQ(value(b1, 0), (int16_t)std::lround(fixtureValue(256, 0) * 32768.0f));

    // The last block ends the sample: its tail counts as filled, with silence.
    StreamingRequestPtr last = read(4096 - 256);
    // Frame 3840 starts block 3840 / 256 = 15. Block 14 is not live, so the head stays unfilled,
    // whereas the tail waits for no neighbour.
    runAll();
    const SampleDataBlock& b15 = *last->servedBlock();
    EXPECT_TRUE(b15.isTailFilled());
    EXPECT_FALSE(b15.isHeadFilled());
    for (int64_t k = 256; k < 259; ++k)
        EXPECT_EQ(value(b15, k), 0);
    EXPECT_EQ(b15.blockNumber(), 15u);
    EXPECT_NEAR(b15.startTimeMs(), 3840.0 * 1000.0 / 44100.0, 1e-9);
}

TEST_F(EngineTest, AHeadBlockReleasedAloneLeavesMemoryAndIsReadAgain)
{
    // Requests made with false stand for heads. They are not taken from the slot pool, and a block
    // that only they held is freed on release, not cached.
    StreamingRequestPtr head(new StreamingRequest(false));
    engine->requestBlock(sample, *head, 512, id);
    StreamingRequestPtr shared = read(768);
    StreamingRequestPtr sharedHead(new StreamingRequest(false));
    engine->requestBlock(sample, *sharedHead, 768, id);
    runAll();
    ASSERT_NE(head->servedBlock(), nullptr);
    // Three requests but two misses, since both requests for frame 768 share one block.
    EXPECT_EQ(engine->getMisses(), 2u);
    EXPECT_EQ(sharedHead->servedBlock(), shared->servedBlock());

    releaseElsewhere({&head, &sharedHead});
    runAll();
    EXPECT_TRUE(engine->cachedBlocks().empty()) << "heads do not fill the cache";
    EXPECT_EQ(engine->getLiveBlocks(), 1u) << "the block a voice still plays stays";
    const StreamingEngine::LookupData* data = engine->lookup(sample.get());
    ASSERT_NE(data, nullptr);
    // Block 2, from frame 512, has left the table with its memory, so the read below is a third
    // miss.
    EXPECT_EQ(data->blocks[2], nullptr);

    StreamingRequestPtr again = read(512);
    runAll();
    EXPECT_NE(again->servedBlock(), nullptr);
    EXPECT_EQ(engine->getMisses(), 3u);
    // The voice's block, released by the voice, is cached.
    releaseElsewhere({&shared});
    runAll();
    EXPECT_EQ(engine->cachedBlocks().size(), 1u);
}

TEST_F(EngineTest, FailedReadsAnswerAndTheReaderIsOpenedAgain)
{
    const std::string moved = folder.file("away.wav");
    // The stream is already registered, yet its first read fails without the file.
    std::filesystem::rename(file, moved);
    StreamingRequestPtr missing = read(0);
    runAll();
    EXPECT_TRUE(missing->hasFailed());
    // A failed request is no longer pending, so one that waits for the answer gets it.
    EXPECT_FALSE(missing->isPending());
    EXPECT_EQ(missing->servedBlock(), nullptr);
    EXPECT_EQ(engine->getLiveBlocks(), 0u);

    std::filesystem::rename(moved, file);
    // The same stream id works once the file is back: an earlier failure is not remembered against
    // the stream.
    StreamingRequestPtr back = read(0);
    runAll();
    EXPECT_FALSE(back->hasFailed());
    EXPECT_NE(back->servedBlock(), nullptr);

    // A stream that was never registered has no reader.
    StreamingRequestPtr stranger = engine->takeRequestSlot();
    // Frame 1024 starts block 4, which nothing has loaded, so no live block could answer in place
    // of a reader.
    engine->requestBlock(sample, *stranger, 1024, 999999);
    runAll();
    EXPECT_TRUE(stranger->hasFailed());
}

TEST_F(EngineTest, CommandsRunDirectlyAndOnTheExecutingThread)
{
    StreamingEngine::StreamingCommand command;
    command.kind = RegisterStream;
    command.streamId = 4242;
    // processCommand and addStream act at once and bypass the queue, so no processNext is needed
    // before checking.
    engine->processCommand(command);
    EXPECT_TRUE(engine->isRegistered(4242));
    command.kind = UnregisterStream;
    engine->processCommand(command);
    EXPECT_FALSE(engine->isRegistered(4242));
    command.kind = UnregisterStream; // unknown ids are ignored
    engine->processCommand(command);
    engine->addStream(5);
    EXPECT_TRUE(engine->isRegistered(5));

    // The engine takes the thread that runs its commands for its streaming thread; here that is
    // the test, through the processNext in SetUp.
    EXPECT_TRUE(engine->isStreamingThread()) << "the test runs the commands";
    bool elsewhere = true;
    std::thread([&] { elsewhere = engine->isStreamingThread(); }).join();
    EXPECT_FALSE(elsewhere);

    std::shared_ptr<SampleDataBlock> made = engine->createBlock(sample, 64, 2, false, true, nullptr);
    EXPECT_EQ(engine->getLiveBlocks(), 1u);
    EXPECT_EQ(made->capacity, 64u);
    EXPECT_FALSE(made->is16Bit);
    // The last pointer hands the block back to the engine. On the streaming thread this happens
    // directly, so the block is cached without a command being run.
    made.reset();
    EXPECT_EQ(engine->getLiveBlocks(), 1u) << "a released block goes to the cache";
    engine->reset();
    EXPECT_EQ(engine->getLiveBlocks(), 0u);
    EXPECT_TRUE(engine->cachedBlocks().empty());
}

TEST_F(EngineTest, PresetsOutsideTheTableReadAsTheLastRow)
{
    for (const int p : {0, 1, 2, 3})
    {
        // As with the cache size, the getter follows at once; the commands posted here are left
        // for TearDown to run.
        engine->setPreset(p);
        EXPECT_EQ(engine->getPreset(), p);
    }
    // The rows are 0 to 3. Numbers below 0 also give row 3, not row 0.
    for (const int p : {7, -1, 4, -100})
    {
        engine->setPreset(p);
        EXPECT_EQ(engine->getPreset(), 3) << p;
    }
    engine->setCacheSize(12.0);
    engine->setCacheSize(-1.0);
    // NaN compares false with every number, so a plain test for less than 0 would let it through.
    engine->setCacheSize(std::nan(""));
    EXPECT_DOUBLE_EQ(engine->getCacheSize(), 12.0) << "no number of 0 or more is ignored";
}

TEST(StreamingSettings, ReadFromThePreferencesWhenTheEngineIsMade)
{
    Preferences::create(String("zeq-tests"), String("samples"));
    Preferences& prefs = *Preferences::instance();
    {
        StreamingEngine defaults;
        EXPECT_EQ(defaults.getPreset(), 2);
        EXPECT_DOUBLE_EQ(defaults.getCacheSize(), 40.0);
    }
    struct Case
    {
        int stored;
        int row;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{7, 3}, Case{-1, 3}})
    {
        ASSERT_TRUE(prefs.setInt(String("Streaming.preset"), c.stored));
        // A stored 0 is a real setting and does not fall back to the default of 40.
        ASSERT_TRUE(prefs.setFloat(String("Streaming.cacheSize"), 0.0f));
        StreamingEngine engine;
        EXPECT_EQ(engine.getPreset(), c.row) << c.stored;
        EXPECT_DOUBLE_EQ(engine.getCacheSize(), 0.0);
    }
    // A value of another kind reads as the default.
    ASSERT_TRUE(prefs.setString(String("Streaming.preset"), String("1")));
    // 12.5 is exact as a float, so the value read back as a double compares equal.
    ASSERT_TRUE(prefs.setFloat(String("Streaming.cacheSize"), 12.5f));
    {
        StreamingEngine engine;
        EXPECT_EQ(engine.getPreset(), 2);
        EXPECT_DOUBLE_EQ(engine.getCacheSize(), 12.5);
    }
    // The defaults are stored again because every engine made later in this process reads its
    // settings from here.
    prefs.setInt(String("Streaming.preset"), 2);
    prefs.setFloat(String("Streaming.cacheSize"), 40.0f);
}

TEST(StreamingSingleton, OneEngineWhileUsesLastAndThePoolHoldsOneWhileItStreams)
{
    ASSERT_EQ(StreamingEngine::instance(), nullptr);
    StreamingEngine* first = StreamingEngine::create();
    ASSERT_NE(first, nullptr);
    // A second create returns the same engine and counts as another use, so it takes two releases
    // to end it.
    EXPECT_EQ(StreamingEngine::create(), first);
    EXPECT_TRUE(first->isThreadRunning());
    EXPECT_EQ(first->getThreadName(), juce::String("StreamingThread"));
    EXPECT_FALSE(first->isStreamingThread());
    // The block request handler is there as long as the engine is, and null again after the last
    // release.
    EXPECT_EQ(getBlockRequestHandler() != nullptr, true);
    StreamingEngine::release();
    EXPECT_EQ(StreamingEngine::instance(), first);
    StreamingEngine::release();
    EXPECT_EQ(StreamingEngine::instance(), nullptr);
    EXPECT_EQ(getBlockRequestHandler(), nullptr);
    StreamingEngine::release(); // no use left: nothing happens

    TempFolder folder;
    const std::string file = folder.file("pool.wav");
    ASSERT_TRUE(writeSoundFile(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1000}));
    const Path path(file.c_str());
    // Two streaming references follow on the same file. The engine lasts until both are released,
    // while this memory reference, still held then, does not keep it.
    SampleRef* memory = acquireSample(path, sampleInMemory);
    EXPECT_EQ(StreamingEngine::instance(), nullptr) << "memory samples need no engine";
    SampleRef* a = acquireSample(path, sampleStreaming);
    ASSERT_NE(StreamingEngine::instance(), nullptr);
    SampleRef* b = acquireSample(path, sampleStreaming);
    releaseSample(a, sampleStreaming);
    EXPECT_NE(StreamingEngine::instance(), nullptr);
    releaseSample(b, sampleStreaming);
    EXPECT_EQ(StreamingEngine::instance(), nullptr);
    releaseSample(memory, sampleInMemory);
}

TEST_F(EngineTest, ReadsFailWhenTheCommandPoolRunsLowWhileReleasesStillPost)
{
    StreamingRequestPtr served = read(0);
    runAll();
    ASSERT_NE(served->servedBlock(), nullptr);

    // Every record but the reserve waits in the queue.
    std::vector<StreamingRequestPtr> queued;
    // The queued slots, served and refused take room + 2 request slots together, so the reserve
    // must be at least 2 for read to get a slot each time.
    const size_t room = StreamingEngine::poolSize - (size_t)StreamingEngine::commandReserve;
    for (size_t k = 0; k < room; ++k)
        queued.push_back(read(0));
    EXPECT_FALSE(queued.back()->hasFailed());
    StreamingRequestPtr refused = read(256);
    EXPECT_TRUE(refused->hasFailed()) << "answered at once, so nobody waits for it";
    EXPECT_FALSE(refused->isPending());
    // Registering also needs a command record. An id is returned even so, but no stream is ever
    // registered under it.
    const uint32_t late = engine->registerStream(sample);

    // A release and a new preset still get through (the poster would wait for a record otherwise,
    // with nobody here to free one).
    releaseElsewhere({&served});
    engine->setPreset(0);
    runAll();
    EXPECT_FALSE(engine->isRegistered(late));
    EXPECT_EQ(engine->getPreset(), 0);
    // The queued reads run before the release, find block 0 still in memory and hold it, so
    // neither the release nor the new preset removes it.
    EXPECT_EQ(engine->getLiveBlocks(), 1u);
    for (const auto& r : queued)
        ASSERT_NE(r->servedBlock(), nullptr);
    // All queued reads ask for block 0 and are hits, so nothing was read from the file for them.
    EXPECT_EQ(engine->getHits(), room);
    queued.clear();
    runAll();
    StreamingRequestPtr again = read(256);
    runAll();
    EXPECT_NE(again->servedBlock(), nullptr) << "the pool has room again";
}

// The last block of a sample holds after its last frame what a memory sample holds there: the
// continuation of the sample's own loop when that loop ends at the last frame (its first two
// frames, or the mirror of its last two), else silence. A streamed voice reads the same frames as
// a memory voice there.
TEST(StreamedBlockGuards, TheLastBlockContinuesTheSamplesOwnLoopAsMemoryDoes)
{
    TempFolder folder;
    // Writes a FLAC file whose loop sits in a RIFF sampler chunk carried by application blocks.
    // The end is fixed at 999, so the FLAC cases can only loop at the sample's end.
    const auto flacWithLoop = [&](const std::string& path, uint32_t mode, uint32_t start)
    {
        FlacFile f;
        f.frames = 1000;
        const std::string riff = Bytes().code("RIFF").u32(4).code("WAVE").text;
        // A sampler loop's end is its last frame.
        const std::string smpl = samplerChunk("ZOT ", "ZEQ ", {{(int)mode, start, 999}}, "");
        f.applications = {{"riff", riff},
                          {"riff", Bytes().code("smpl").u32((uint32_t)smpl.size()).raw(smpl).text}};
        return writeFlacFile(path, f);
    };
    struct Case
    {
        const char* name;
        int format; // 0: FLAC (planar blocks)
        uint32_t channels;
        int loopMode; // SF_LOOP_*, or the sampler chunk's 0 forward and 1 alternating for FLAC
        uint32_t loopStart, loopEnd;
        bool continues;
    };
    // A loop of a single frame has no second frame to continue with, so the last case checks that
    // stream and memory agree there too.
    const Case cases[] = {
        {"16-bit forward", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, SF_LOOP_FORWARD, 300, 1000, true},
        {"float alternating", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, SF_LOOP_ALTERNATING, 300, 1000, true},
        {"16-bit loop of the last frames", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, SF_LOOP_FORWARD, 990, 1000,
         true},
        {"loop before the end", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, SF_LOOP_FORWARD, 300, 900, false},
        {"FLAC forward", 0, 2, 0, 300, 1000, true},
        {"FLAC alternating", 0, 2, 1, 300, 1000, true},
        {"FLAC loop of the last frame", 0, 2, 0, 999, 1000, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string file = folder.file(std::string(c.name) + (c.format == 0 ? ".flac" : ".wav"));
        if (c.format == 0)
            ASSERT_TRUE(flacWithLoop(file, (uint32_t)c.loopMode, c.loopStart));
        else
        {
            SoundFile f(c.format, c.channels, 1000);
            f.loops = {{c.loopMode, c.loopStart, c.loopEnd}};
            ASSERT_TRUE(writeSoundFile(file, f));
        }
        auto reader = readerOfFile(file);
        ASSERT_NE(reader, nullptr);
        std::unique_ptr<MemorySample> memory(reader->loadToMemory());
        ASSERT_NE(memory, nullptr);
        const PlaybackOptions& own = memory->info.playback;
        ASSERT_TRUE(own.hasLoop);
        // Checks the fixture itself: the loop must have been read with the expected end, one past
        // its last frame, or the comparison below would prove nothing.
        ASSERT_EQ(own.loop.end == 1000, c.continues) << own.loop.start << ".." << own.loop.end;
        const uint32_t channels = memory->info.channels;
        // Reads frames 1000 and 1001 of the memory sample, just past its last frame; frame 1001,
        // channel 1 of a stereo sample is value 1001 * 2 + 1 = 2003. A sample of neither type
        // gives -9, which no value in the range -1 to 1 can match.
        const auto memoryGuard = [&](uint32_t g, uint32_t ch) -> float
        {
            if (auto* f = dynamic_cast<MemorySampleImpl<float>*>(memory.get()))
                return f->frameData()[(size_t)(1000 + g) * channels + ch];
            auto* s = dynamic_cast<MemorySampleImpl<short>*>(memory.get());
            return s != nullptr ? (float)s->frameData()[(size_t)(1000 + g) * channels + ch] / 32768.0f
                                : -9.0f;
        };

        auto sample = streamedSampleOf(file, block);
        ASSERT_NE(sample, nullptr);
        ASSERT_EQ(sample->interleaved, c.format != 0);
        // Each case has its own engine, so no block or counter carries over from the case before.
        StreamingEngine engine;
        const uint32_t stream = engine.registerStream(sample);
        StreamingRequestPtr slot = engine.takeRequestSlot();
        ASSERT_NE(slot, nullptr);
        slot->deadline = StreamingEngine::now();
        // Frame 768 starts the last block, which holds 1000 - 768 = 232 frames; its guard frames
        // therefore begin at index 232, not at 256.
        engine.requestBlock(sample, *slot, 768, stream);
        while (engine.processNext())
        {
        }
        const SampleDataBlock* last = slot->servedBlock();
        ASSERT_NE(last, nullptr);
        ASSERT_EQ(last->frames, 232u);
        EXPECT_TRUE(last->isTailFilled());
        for (uint32_t g = 0; g < 2; ++g)
            for (uint32_t ch = 0; ch < channels; ++ch)
            {
                const void* at = last->valueAddress(232 + g, ch);
                float v = 0.0f;
                if (last->is16Bit)
                {
                    int16_t s;
                    std::memcpy(&s, at, 2);
                    v = (float)s / 32768.0f;
                }
                else
                    std::memcpy(&v, at, 4);
                // Exact equality works because both sides divide 16-bit values by the same 32768
                // or compare the stored floats as they are.
                EXPECT_EQ(v, memoryGuard(g, ch)) << "guard " << g << ", channel " << ch;
                if (!c.continues)
                    EXPECT_EQ(v, 0.0f);
                else
                    EXPECT_NE(v, 0.0f);
            }
        // The slot lets go of its block and the stream is unregistered while this case's engine
        // still exists to run the commands.
        slot.reset();
        engine.unregisterStream(stream, StreamingEngine::now());
        while (engine.processNext())
        {
        }
    }
}
