#pragma once

#include "engine/samples/SampleDataBlock.h"
#include "engine/samples/StreamingRequest.h"
#include "utils/platform/BoundedMpmcQueue.h"

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zeq
{

class SampleReader;
class StreamedSample;

enum StreamingCommandKind : int32_t
{
    RegisterStream = 0,
    UnregisterStream = 1,
    ReadBlock = 2,
    ReleaseBlock = 3,
    StopThread = 4,
    SettingsChanged = 5,
    NoCommand = 6
};

// The disk-streaming service: one thread, "StreamingThread", reads the blocks of streamed samples
// for the voice streams and sample heads, shares each block between everyone who needs it, keeps
// released blocks in a cache of limited size and frees blocks only on its own thread.
//
// Other threads never touch its tables: they post fixed-size commands through a lock-free FIFO
// and poll the request slots the thread fills. Command records, request slots and queue nodes are
// all made by the constructor, so posting never allocates. Reads and registrations fail (their
// requests answer at once, as failed) when fewer than commandReserve records are free; releases,
// unregistrations and settings draw on that reserve, so the last release of a request never
// waits on a busy thread.
//
// One engine per process, use-counted through create and release; the sample pool takes a use
// while it holds streamed samples. An engine made directly is not started: its commands run only
// through processNext and processCommand, on the calling thread, so tests can order them.
class alignas(64) StreamingEngine : public juce::Thread
{
public:
    static constexpr size_t poolSize = 32768;
    static constexpr int64_t commandReserve = 1024;
    // No wait for data, a sample head or loading lasts longer than this without progress.
    static constexpr double waitLimitSeconds = 10.0;

    struct StreamingCommand
    {
        int32_t kind = NoCommand;
        StreamingRequestPtr request;            // ReadBlock: the slot to fill
        std::shared_ptr<SampleDataBlock> block; // ReleaseBlock: the block to let go
        std::shared_ptr<StreamedSample> sample; // RegisterStream, UnregisterStream, ReadBlock
        uint64_t startFrame = 0;
        uint32_t streamId = 0;
        int64_t time = 0; // high-resolution ticks
        bool dontCache = false;

        // Back to a free record: NoCommand, every reference dropped.
        void reset() noexcept;
    };

    // The blocks of one sample that are alive, by block number.
    struct LookupData
    {
        std::vector<SampleDataBlock*> blocks;
        size_t liveCount = 0;
    };

    // Reads "Streaming.preset" and "Streaming.cacheSize"; the thread is not started.
    StreamingEngine();
    ~StreamingEngine() override;

    // The process's engine: made and started by the first use, stopped and deleted with the last.
    static StreamingEngine* create();
    static void release();
    static StreamingEngine* instance() noexcept;

    // Commands, from any thread; none allocates.
    uint32_t registerStream(const std::shared_ptr<StreamedSample>& sample);
    // The sample handle, when given, is dropped on the streaming thread.
    void unregisterStream(uint32_t id, int64_t time, std::shared_ptr<StreamedSample> sample = {});
    // Aims the request at the block at startFrame (a block it still holds moves to oldBlock) and
    // posts the read with the request's deadline as its time.
    void requestBlock(const std::shared_ptr<StreamedSample>& sample, StreamingRequest& request,
                      uint64_t startFrame, uint32_t id);
    // The handle is empty afterwards; the block is let go on the streaming thread.
    void postBlockRelease(std::shared_ptr<SampleDataBlock>& handle, bool dontCache);
    // Null when all pooled slots are in use.
    StreamingRequestPtr takeRequestSlot();
    void stop();
    // Values outside 0..3 become 3; a cache size that is no number of 0 or more is ignored.
    void setPreset(int value);
    void setCacheSize(double megabytes);
    int getPreset() const noexcept { return preset.load(std::memory_order_relaxed); }
    double getCacheSize() const noexcept { return cacheSizeMegabytes.load(std::memory_order_relaxed); }

    // Counters.
    void resetStatistics() noexcept;
    double hitRatio() const noexcept;
    uint64_t getHits() const noexcept { return hits.load(); }
    uint64_t getMisses() const noexcept { return misses.load(); }
    uint64_t getPendingReads() const noexcept { return pendingReads.load(); }
    uint64_t getUnderruns() const noexcept { return underruns.load(); }
    void countUnderrun() noexcept { underruns.fetch_add(1, std::memory_order_relaxed); }
    uint64_t getLiveBlocks() const noexcept { return liveBlocks.load(); }
    double getUsedCacheMegabytes() const noexcept { return usedCacheMegabytes.load(); }
    size_t getFreeRequestSlots() const noexcept { return (size_t)freeSlots.load(); }

    // Command execution, as the thread does it. processNext merges the posted commands into the
    // deadline order and runs the first; false when none waits.
    void processCommand(StreamingCommand& command);
    bool processNext();
    void addStream(uint32_t id);
    std::shared_ptr<SampleDataBlock> createBlock(const std::shared_ptr<StreamedSample>& sample,
                                                 uint64_t frames, uint64_t channels, bool is16Bit,
                                                 bool interleaved, ScratchArena* arena);
    // Clears the stop request and empties the cache.
    void reset();
    bool isStreamingThread() const noexcept;
    // On the executing thread (or while none runs): the cached blocks in insertion order, the live
    // blocks of a sample, whether a stream id is registered.
    std::vector<const SampleDataBlock*> cachedBlocks() const;
    const LookupData* lookup(const StreamedSample* sample) const;
    bool isRegistered(uint32_t id) const { return streamRegistry.count(id) != 0; }

    // What the last reference of a request does: a pooled slot goes back to its pool, another is
    // deleted; the block handles it holds go to the streaming thread either way.
    static void releaseRequest(StreamingRequest* request) noexcept;

    static int64_t now() noexcept;
    static int64_t ticks(double seconds) noexcept;

protected:
    void run() override;

private:
    struct HeapEntry
    {
        StreamingCommand command;
        uint64_t order;
    };
    // The command that runs later compares less: the top is the smallest key, then the earliest.
    struct StreamingCommandLessFunctor
    {
        bool operator()(const HeapEntry& a, const HeapEntry& b) const noexcept;
    };
    struct BlockDeleter
    {
        StreamingEngine* engine;
        void operator()(SampleDataBlock* block) const noexcept { engine->releaseBlock(block); }
    };
    struct ByStart
    {
    };
    struct ByIdentity
    {
    };
    struct ByInsertion
    {
    };
    struct StartKey
    {
        using result_type = uint64_t;
        uint64_t operator()(const std::shared_ptr<SampleDataBlock>& b) const noexcept
        {
            return b->startFrame;
        }
    };
    struct IdentityKey
    {
        using result_type = const SampleDataBlock*;
        const SampleDataBlock* operator()(const std::shared_ptr<SampleDataBlock>& b) const noexcept
        {
            return b.get();
        }
    };
    using BlockCache = boost::multi_index_container<
        std::shared_ptr<SampleDataBlock>,
        boost::multi_index::indexed_by<
            boost::multi_index::ordered_non_unique<boost::multi_index::tag<ByStart>, StartKey>,
            boost::multi_index::hashed_unique<boost::multi_index::tag<ByIdentity>, IdentityKey>,
            boost::multi_index::sequenced<boost::multi_index::tag<ByInsertion>>>>;

    void start();
    void noteExecutingThread() noexcept;
    StreamingCommand* takeRecord(bool mayFail) noexcept;
    void returnRecord(StreamingCommand* record) noexcept;
    void post(StreamingCommand* record) noexcept;
    void returnRequestSlot(StreamingRequest* slot) noexcept;
    void finishRun();

    void readBlock(StreamingRequest& request, const std::shared_ptr<StreamedSample>& sample,
                   uint64_t startFrame, uint32_t streamId);
    void linkNeighbours(LookupData& data, uint64_t number, SampleDataBlock& block) noexcept;
    void releaseBlock(SampleDataBlock* block) noexcept;
    void freeBlock(SampleDataBlock* block) noexcept;
    void cacheBlock(const std::shared_ptr<SampleDataBlock>& handle);
    void emptyCache() noexcept;

    std::unordered_map<const StreamedSample*, std::shared_ptr<LookupData>> lookupTable;
    BlockCache blockCache;
    std::atomic<double> usedCacheMegabytes{0.0};
    std::atomic<uint64_t> liveBlocks{0};
    BoundedMpmcQueue<StreamingCommand*, poolSize> commandFifo;
    BoundedMpmcQueue<StreamingCommand*, poolSize> commandPool;
    juce::WaitableEvent wakeEvent;
    BoundedMpmcQueue<StreamingRequest*, poolSize> slotPool;
    std::unordered_map<uint32_t, std::shared_ptr<SampleReader>> streamRegistry;
    std::atomic<uint64_t> misses{0};
    std::atomic<uint64_t> hits{0};
    std::atomic<uint64_t> pendingReads{0};
    std::atomic<uint64_t> underruns{0};
    std::atomic<bool> stopRequested{false};
    std::atomic<int> preset{2};
    std::atomic<double> cacheSizeMegabytes{40.0};

    std::atomic<int64_t> freeRecords{0};
    std::atomic<int64_t> freeSlots{0};
    std::unique_ptr<StreamingCommand[]> records;
    std::unique_ptr<StreamingRequest[]> slots;
    std::vector<HeapEntry> heap;
    uint64_t insertions = 0;
    bool closing = false;
    std::atomic<std::thread::id> executingThread{};
};

} // namespace zeq
