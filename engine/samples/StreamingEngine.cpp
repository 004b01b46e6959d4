/*
 * Serves blocks of streamed samples from one thread, which works on the lookup table, block cache
 * and stream registry without locks. Callers fill a preallocated record and post it to a FIFO; the
 * thread merges the FIFO into a heap and runs the commands in deadline order. A read is answered
 * from a block still in memory if there is one, otherwise from disk through the stream's reader.
 * When the last handle of a block goes, its deleter caches or frees it. A stream must be
 * registered before its reads can load from disk.
 */
#include "engine/samples/StreamingEngine.h"

#include "engine/samples/SampleReader.h"
#include "engine/samples/StreamedSample.h"
#include "utils/platform/CriticalSection.h"
#include "utils/prefs/Preferences.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zeq
{

namespace
{
CriticalSection& singletonLock()
{
    static CriticalSection lock;
    return lock;
}
// Made while the module loads, before any thread can race for it; gone at unload.
[[maybe_unused]] const bool singletonLockAtLoad = (singletonLock(), true);
// Changed under singletonLock, but atomic because instance() reads it without the lock.
std::atomic<StreamingEngine*> theEngine{nullptr};
int engineUses = 0; // under singletonLock
std::atomic<uint32_t> nextStreamId{1};

int presetRow(int value) noexcept
{
    // Negative values also land on 3: -1 and 7 both give 3, while 0 stays 0.
    return value >= 0 && value <= 3 ? value : 3;
}

bool validCacheSize(double megabytes) noexcept
{
    // NaN and infinity are refused because the eviction loop compares against this value. Zero is
    // allowed.
    return std::isfinite(megabytes) && megabytes >= 0.0;
}

// The seam through which streamed samples ask for blocks.
void forwardBlockRequest(const std::shared_ptr<StreamedSample>& sample, StreamingRequest* request,
                         uint64_t startFrame, uint64_t streamId)
{
    if (request == nullptr)
        return;
    // With no engine the request is failed at once, so whoever polls it gets an answer.
    if (StreamingEngine* engine = StreamingEngine::instance())
        engine->requestBlock(sample, *request, startFrame, (uint32_t)streamId);
    else
        request->fail();
}
} // namespace

void StreamingEngine::StreamingCommand::reset() noexcept
{
    kind = NoCommand;
    request.reset();
    block.reset();
    sample.reset();
    startFrame = 0;
    streamId = 0;
    time = 0;
    dontCache = false;
}

int64_t StreamingEngine::now() noexcept
{
    return juce::Time::getHighResolutionTicks();
}

// The fraction of a tick is cut off, not rounded.
int64_t StreamingEngine::ticks(double seconds) noexcept
{
    return (int64_t)(seconds * (double)juce::Time::getHighResolutionTicksPerSecond());
}

// The event resets itself after each wait, and a signal sent while nobody waits is kept for the
// next wait.
StreamingEngine::StreamingEngine() : juce::Thread("StreamingThread"), wakeEvent(false)
{
    if (const Preferences* prefs = Preferences::instance())
    {
        // Without preferences the member defaults stand, which are the same values as the
        // fallbacks here: 2 and 40.0.
        preset = presetRow(prefs->getInt(String("Streaming.preset"), 2));
        const double size = prefs->getFloat(String("Streaming.cacheSize"), 40.0f);
        cacheSizeMegabytes = validCacheSize(size) ? size : 40.0;
    }
    // Room for as many entries as there are records. Merged commands give their records back
    // early, so the heap can still grow past this.
    heap.reserve(poolSize);
    slots.reset(new StreamingRequest[poolSize]);
    for (size_t i = 0; i < poolSize; ++i)
    {
        slots[i].engine = this;
        StreamingRequest* slot = &slots[i];
        slotPool.tryPush(std::move(slot));
    }
    freeSlots = (int64_t)poolSize;
    records.reset(new StreamingCommand[poolSize]);
    for (size_t i = 0; i < poolSize; ++i)
    {
        StreamingCommand* record = &records[i];
        commandPool.tryPush(std::move(record));
    }
    freeRecords = (int64_t)poolSize;
}

StreamingEngine::~StreamingEngine()
{
    // This also serves an engine made directly, which has no thread to wait for; the command
    // posted here is then drained below.
    stop();
    if (isThreadRunning())
        waitForThreadToExit(-1);
    // Whatever is still queued is let go here, freeing rather than caching.
    executingThread.store(std::this_thread::get_id());
    // From here releaseBlock frees every block it is given. Together with the thread id stored
    // above, it makes the releases below happen directly instead of being posted to a thread that
    // has ended.
    closing = true;
    StreamingCommand* record = nullptr;
    while (commandFifo.tryPop(record))
        record->reset();
    heap.clear();
    emptyCache();
    for (size_t i = 0; i < poolSize; ++i)
    {
        slots[i].block.reset();
        slots[i].oldBlock.reset();
    }
    streamRegistry.clear();
    // Records go before slots because a command may point at a slot, and the lookup table goes
    // last because freeBlock still searches it while blocks are let go.
    records.reset();
    slots.reset();
    lookupTable.clear();
}

StreamingEngine* StreamingEngine::create()
{
    ScopedCriticalSection l(singletonLock());
    if (engineUses == 0)
    {
        delete theEngine.exchange(nullptr);
        // A new engine has no stop request and an empty cache.
        auto* engine = new StreamingEngine();
        // Stored before the handler is set, so a request coming through the handler finds the
        // engine instead of failing. The use count rises last: if construction throws, it is still
        // 0 and the next create starts over.
        theEngine.store(engine);
        setBlockRequestHandler(&forwardBlockRequest);
        engine->start();
    }
    ++engineUses;
    return theEngine.load();
}

void StreamingEngine::release()
{
    ScopedCriticalSection l(singletonLock());
    // The first test keeps a release without a matching create from taking the count below zero.
    if (engineUses == 0 || --engineUses != 0)
        return;
    // The pointer is cleared before the thread is stopped, so later calls to instance() get null.
    // The lock is held until the engine is deleted, which makes a concurrent create wait.
    StreamingEngine* engine = theEngine.exchange(nullptr);
    // The handler is cleared only while it is still this one, so another that was registered
    // meanwhile stays.
    if (getBlockRequestHandler() == &forwardBlockRequest)
        setBlockRequestHandler(nullptr);
    if (engine != nullptr)
    {
        engine->stop();
        engine->waitForThreadToExit(-1);
        delete engine;
    }
}

StreamingEngine* StreamingEngine::instance() noexcept
{
    return theEngine.load();
}

void StreamingEngine::start()
{
    // The highest priority there is; where the system refuses it, the thread runs as it may.
    juce::Thread::RealtimeOptions options;
    options.priority = 10;
    // Each fallback is tried only when the start before it reports failure: realtime, then
    // highest, then the default priority.
    if (startRealtimeThread(options))
        return;
    if (!startThread(juce::Thread::Priority::highest))
        startThread();
}

bool StreamingEngine::isStreamingThread() const noexcept
{
    // This need not be the engine's own thread: it is whichever thread last took the role in run,
    // noteExecutingThread or the destructor.
    return executingThread.load() == std::this_thread::get_id();
}

void StreamingEngine::noteExecutingThread() noexcept
{
    // While the engine's thread runs, run() has already stored its id and a caller must not
    // overwrite it.
    if (!isThreadRunning())
        executingThread.store(std::this_thread::get_id());
}

// Posting.

StreamingEngine::StreamingCommand* StreamingEngine::takeRecord(bool mayFail) noexcept
{
    // A caller that may fail leaves the reserve alone: at 1025 free records it takes one, at 1024
    // it gets null. Others may go down to the last record and then wait for one to come back.
    const int64_t floor = mayFail ? commandReserve : 0;
    int64_t free = freeRecords.load(std::memory_order_relaxed);
    for (;;)
    {
        if (free > floor)
        {
            // The count is claimed first and the record popped afterwards. A failed exchange
            // reloads the count, so the floor is tested again with the fresh value.
            if (freeRecords.compare_exchange_weak(free, free - 1, std::memory_order_acq_rel))
                break;
            continue;
        }
        if (mayFail)
            return nullptr;
        std::this_thread::yield();
        free = freeRecords.load(std::memory_order_relaxed);
    }
    // The count says a record is in the pool or on its way back into it.
    StreamingCommand* record = nullptr;
    while (!commandPool.tryPop(record))
        std::this_thread::yield();
    return record;
}

void StreamingEngine::returnRecord(StreamingCommand* record) noexcept
{
    // Cleared before the push, since another thread may take the record the moment it is in the
    // pool. The count rises after the push, so a claimed count has a record behind it.
    record->reset();
    commandPool.tryPush(std::move(record));
    freeRecords.fetch_add(1, std::memory_order_acq_rel);
}

void StreamingEngine::post(StreamingCommand* record) noexcept
{
    while (!commandFifo.tryPush(std::move(record)))
    {
        juce::Logger::outputDebugString("Commands FIFO Full");
        std::this_thread::yield();
    }
    // Signalled after the push, so that the woken thread finds the record.
    wakeEvent.signal();
}

uint32_t StreamingEngine::registerStream(const std::shared_ptr<StreamedSample>& sample)
{
    const uint32_t id = nextStreamId.fetch_add(1);
    StreamingCommand* record = takeRecord(true);
    if (record == nullptr)
        return id; // never registered: its reads fail
    record->kind = RegisterStream;
    record->sample = sample;
    record->streamId = id;
    // The time orders this against reads. A read with an earlier deadline that is merged in the
    // same round runs first and, unless its block is in memory, fails because the stream is not
    // yet known.
    record->time = now();
    post(record);
    return id;
}

void StreamingEngine::unregisterStream(uint32_t id, int64_t time, std::shared_ptr<StreamedSample> sample)
{
    StreamingCommand* record = takeRecord(false);
    record->kind = UnregisterStream;
    record->sample = std::move(sample);
    record->streamId = id;
    // Reads with a later time run after the unregistration and can then be served only from
    // memory; at equal times the order of merging decides.
    record->time = time;
    post(record);
}

void StreamingEngine::requestBlock(const std::shared_ptr<StreamedSample>& sample, StreamingRequest& request,
                                   uint64_t startFrame, uint32_t id)
{
    request.engine = this;
    // The request keeps its current block as oldBlock until the new read is answered. Holding
    // block 4 with 3 as the old one, a request for 5 posts the release of 3 and moves 4 to
    // oldBlock.
    if (request.block != nullptr)
    {
        if (request.oldBlock != nullptr)
            postBlockRelease(request.oldBlock, false);
        request.oldBlock = std::move(request.block);
    }
    // The previous answer is wiped before posting, because the thread may answer as soon as the
    // command is in the FIFO.
    request.served.store(nullptr, std::memory_order_relaxed);
    request.failed.store(false, std::memory_order_relaxed);
    request.startFrame = startFrame;
    StreamingCommand* record = takeRecord(true);
    if (record == nullptr)
    {
        request.fail();
        return;
    }
    record->kind = ReadBlock;
    // The command holds a reference of its own, so the request outlives its owner's release;
    // readBlock recognises that case by a count of 1.
    record->request = StreamingRequestPtr(&request);
    record->sample = sample;
    record->startFrame = startFrame;
    record->streamId = id;
    record->time = request.deadline;
    // Counted before the post, so the matching decrement in processCommand cannot come first.
    // Pooled requests are left out on both sides.
    if (!request.pooled)
        pendingReads.fetch_add(1, std::memory_order_relaxed);
    post(record);
}

void StreamingEngine::postBlockRelease(std::shared_ptr<SampleDataBlock>& handle, bool dontCache)
{
    if (handle == nullptr)
        return;
    // The executing thread releases directly. It is the one that returns records, so waiting here
    // for a free record could mean waiting for itself.
    if (isStreamingThread())
    {
        // The mark is set only for the last handle; while others hold the block, it stays
        // cacheable.
        if (dontCache && handle.use_count() == 1)
            handle->cacheable = false;
        handle.reset();
        return;
    }
    StreamingCommand* record = takeRecord(false);
    record->kind = ReleaseBlock;
    record->block = std::move(handle);
    record->dontCache = dontCache;
    record->time = now();
    post(record);
}

StreamingRequestPtr StreamingEngine::takeRequestSlot()
{
    StreamingRequest* slot = nullptr;
    if (!slotPool.tryPop(slot))
        return {};
    freeSlots.fetch_sub(1, std::memory_order_relaxed);
    // The pointer returned below adopts this count of one. If it added its own, the slot would
    // stay at one after its last user and not return to the pool.
    slot->refCount.store(1, std::memory_order_relaxed);
    slot->deadline = now();
    return StreamingRequestPtr(slot, false);
}

void StreamingEngine::returnRequestSlot(StreamingRequest* slot) noexcept
{
    // The handles are emptied and the state cleared before the push at the end, after which
    // another thread may already own the slot.
    postBlockRelease(slot->block, false);
    postBlockRelease(slot->oldBlock, false);
    slot->startFrame = 0;
    slot->served.store(nullptr, std::memory_order_relaxed);
    slot->failed.store(false, std::memory_order_relaxed);
    // Raised before the push, while takeRequestSlot lowers it after the pop, so the count cannot
    // fall below zero.
    freeSlots.fetch_add(1, std::memory_order_relaxed);
    slotPool.tryPush(std::move(slot));
}

void StreamingEngine::releaseRequest(StreamingRequest* request) noexcept
{
    if (request->pooled)
    {
        request->engine->returnRequestSlot(request);
        return;
    }
    // A sample head's block leaves memory unless someone else still plays it.
    if (StreamingEngine* engine = request->engine)
    {
        engine->postBlockRelease(request->block, true);
        engine->postBlockRelease(request->oldBlock, false);
    }
    delete request;
}

void StreamingEngine::stop()
{
    // The flag is what ends run(). The command posted after it wakes a thread that is waiting for
    // work.
    stopRequested.store(true, std::memory_order_release);
    StreamingCommand* record = takeRecord(false);
    record->kind = StopThread;
    record->time = now();
    post(record);
}

void StreamingEngine::setPreset(int value)
{
    preset.store(presetRow(value), std::memory_order_relaxed);
    StreamingCommand* record = takeRecord(false);
    record->kind = SettingsChanged;
    record->time = now();
    post(record);
}

void StreamingEngine::setCacheSize(double megabytes)
{
    if (!validCacheSize(megabytes))
        return;
    // The new limit applies to the next eviction at once; the cache itself is emptied later, when
    // the command runs.
    cacheSizeMegabytes.store(megabytes, std::memory_order_relaxed);
    StreamingCommand* record = takeRecord(false);
    record->kind = SettingsChanged;
    record->time = now();
    post(record);
}

void StreamingEngine::resetStatistics() noexcept
{
    hits = 0;
    misses = 0;
    underruns = 0;
}

double StreamingEngine::hitRatio() const noexcept
{
    const double h = (double)hits.load();
    const double m = (double)misses.load();
    // With no reads counted the ratio is 1, which avoids 0 / 0. Three hits and one miss give 0.75.
    return h + m == 0.0 ? 1.0 : h / (h + m);
}

// The thread.

bool StreamingEngine::StreamingCommandLessFunctor::operator()(const HeapEntry& a,
                                                              const HeapEntry& b) const noexcept
{
    // Registrations, unregistrations and reads sort by time; the rest get the largest key and run
    // when no timed command waits. For example, reads at time 100 merged as numbers 3 and 7 run in
    // that order, and a release posted at time 50 runs after both.
    const auto key = [](const StreamingCommand& c)
    {
        return c.kind == RegisterStream || c.kind == UnregisterStream || c.kind == ReadBlock
                   ? c.time
                   : std::numeric_limits<int64_t>::max();
    };
    const int64_t ka = key(a.command);
    const int64_t kb = key(b.command);
    // The standard heap keeps its greatest element on top, so the comparison is reversed to bring
    // the smallest key there.
    if (ka != kb)
        return ka > kb;
    return a.order > b.order;
}

void StreamingEngine::run()
{
    executingThread.store(std::this_thread::get_id());
    // The flag is tested between commands, so a stop does not wait for the queue to be worked off.
    while (!stopRequested.load(std::memory_order_acquire))
    {
        bool worked = false;
        try
        {
            worked = processNext();
        }
        catch (...)
        {
            // Out of memory merging commands: the next round tries again, a moment later.
            juce::Thread::sleep(1);
            worked = true;
        }
        // A post that slips in after processNext found nothing leaves the event signalled, so this
        // wait returns at once.
        if (!worked)
            wakeEvent.wait(-1);
    }
    finishRun();
}

void StreamingEngine::finishRun()
{
    // Waiting commands are dropped without being run. Letting go of their blocks can still put
    // some into the cache, which is why it is emptied last.
    heap.clear();
    StreamingCommand* record = nullptr;
    while (commandFifo.tryPop(record))
        returnRecord(record);
    emptyCache();
}

bool StreamingEngine::processNext()
{
    noteExecutingThread();
    StreamingCommand* record = nullptr;
    // The whole FIFO is merged before each command, so a newly posted read with an earlier
    // deadline overtakes those already waiting.
    while (commandFifo.tryPop(record))
    {
        // The contents move to the heap and the record goes straight back to the pool, so records
        // limit what is in the FIFO, not what waits in the heap.
        heap.push_back({std::move(*record), insertions++});
        std::push_heap(heap.begin(), heap.end(), StreamingCommandLessFunctor{});
        returnRecord(record);
    }
    if (heap.empty())
        return false;
    std::pop_heap(heap.begin(), heap.end(), StreamingCommandLessFunctor{});
    HeapEntry top = std::move(heap.back());
    heap.pop_back();
    processCommand(top.command);
    return true; // the command's references go here, on this thread
}

void StreamingEngine::processCommand(StreamingCommand& command)
{
    noteExecutingThread();
    switch (command.kind)
    {
    case RegisterStream:
        addStream(command.streamId);
        break;
    case UnregisterStream:
        streamRegistry.erase(command.streamId);
        break;
    case ReadBlock:
        if (command.request != nullptr)
        {
            StreamingRequest& request = *command.request;
            try
            {
                if (command.sample != nullptr)
                    readBlock(request, command.sample, command.startFrame, command.streamId);
                else
                    request.fail();
            }
            catch (...)
            {
                // An exception in a read, such as running out of memory, becomes a failed request,
                // so its poller is not left waiting.
                request.oldBlock.reset();
                request.fail();
            }
            if (!request.pooled)
                pendingReads.fetch_sub(1, std::memory_order_relaxed);
        }
        break;
    case ReleaseBlock:
        if (command.dontCache && command.block != nullptr && command.block.use_count() == 1)
            command.block->cacheable = false;
        command.block.reset();
        break;
    case StopThread:
    case SettingsChanged:
        // Blocks in use are unaffected, since readBlock takes a block out of the cache when it
        // serves it.
        emptyCache();
        break;
    default:
        break;
    }
}

void StreamingEngine::addStream(uint32_t id)
{
    // No file is opened here: the null reader is replaced at the first read that misses. An id
    // that is already present keeps its reader.
    streamRegistry.emplace(id, nullptr);
}

void StreamingEngine::reset()
{
    noteExecutingThread();
    stopRequested.store(false, std::memory_order_release);
    closing = false;
    emptyCache();
}

// Blocks.

std::shared_ptr<SampleDataBlock> StreamingEngine::createBlock(const std::shared_ptr<StreamedSample>& sample,
                                                              uint64_t frames, uint64_t channels,
                                                              bool is16Bit, bool interleaved,
                                                              ScratchArena* arena)
{
    auto* raw = new SampleDataBlock(sample, frames, channels, is16Bit, interleaved, arena);
    // Counted before the handle is made, because freeBlock subtracts one even if making the handle
    // throws.
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    // Should the handle itself fail to allocate, the deleter frees the block at once.
    raw->cacheable = false;
    std::shared_ptr<SampleDataBlock> handle(raw, BlockDeleter{this});
    raw->cacheable = true;
    return handle;
}

void StreamingEngine::readBlock(StreamingRequest& request, const std::shared_ptr<StreamedSample>& sample,
                                uint64_t startFrame, uint32_t streamId)
{
    // The owner let go of the request before its read came up.
    if (request.refCount.load(std::memory_order_acquire) == 1)
    {
        // Neither served nor failed: the command holds the last reference, so nobody polls the
        // request.
        request.oldBlock.reset();
        return;
    }
    // A length of 0 is raised to 1 to avoid dividing by zero. With a length of 4096, start frames
    // 12288 to 16383 all belong to block 3.
    const uint64_t blockLength = std::max<uint64_t>(sample->blockLength, 1);
    const uint64_t number = startFrame / blockLength;
    const auto serve = [&](std::shared_ptr<SampleDataBlock> handle, LookupData& data)
    {
        linkNeighbours(data, number, *handle);
        handle->lastUse = now();
        request.oldBlock.reset();
        request.block = std::move(handle);
        // Published last, once the block is linked, stamped and stored in the request.
        request.publish();
    };
    const auto fail = [&]
    {
        request.oldBlock.reset();
        request.fail();
    };

    const auto known = lookupTable.find(sample.get());
    if (known != lookupTable.end() && number < known->second->blocks.size() &&
        known->second->blocks[number] != nullptr)
    {
        SampleDataBlock* alive = known->second->blocks[number];
        // The table's pointer does not own the block, but freeBlock clears it before deleting. The
        // handle is taken before the cache lets go: the cache may hold the last one, and erasing
        // it first would free the block.
        std::shared_ptr<SampleDataBlock> handle = alive->shared_from_this();
        if (alive->inCache)
        {
            usedCacheMegabytes.store(usedCacheMegabytes.load() - alive->sizeMegabytes());
            blockCache.get<ByIdentity>().erase(alive);
            alive->inCache = false;
        }
        hits.fetch_add(1, std::memory_order_relaxed);
        serve(std::move(handle), *known->second);
        return;
    }

    misses.fetch_add(1, std::memory_order_relaxed);
    // Registration matters only on a miss; a block in memory is served whatever the stream id.
    const auto registered = streamRegistry.find(streamId);
    if (registered == streamRegistry.end())
    {
        fail();
        return;
    }
    if (registered->second == nullptr)
    {
        SampleReader* reader = nullptr;
        try
        {
            reader = sample->path.openSampleReader();
        }
        catch (...)
        {
            reader = nullptr;
        }
        if (reader == nullptr)
        {
            fail(); // the next read of the stream tries again
            return;
        }
        registered->second.reset(reader);
    }
    // The block is made at full length even when it reaches past the end of the sample.
    std::shared_ptr<SampleDataBlock> handle = createBlock(
        sample, blockLength, sample->channels, sample->wordSize == 16, sample->interleaved, nullptr);
    bool loaded = handle->data != nullptr;
    if (loaded)
    {
        try
        {
            handle->load(*registered->second, startFrame, sample->frames);
        }
        catch (...)
        {
            loaded = false;
        }
    }
    if (!loaded)
    {
        // A reader that failed is opened afresh by the next read.
        registered->second.reset();
        // Marked so that dropping the handle frees the block instead of caching a failed load. It
        // is not in the lookup table yet, so nothing needs undoing there.
        handle->cacheable = false;
        handle.reset();
        fail();
        return;
    }
    std::shared_ptr<LookupData>& table = lookupTable[sample.get()];
    if (table == nullptr)
        table = std::make_shared<LookupData>();
    // Gaps stay null: storing block 3 in a table of one entry grows it to four, with 1 and 2
    // empty.
    if (table->blocks.size() <= number)
        table->blocks.resize(number + 1, nullptr);
    // Entered only after loading succeeded, so a lookup cannot find an unfinished block. The
    // pointer is raw because a counted handle would keep the block alive for good.
    table->blocks[number] = handle.get();
    ++table->liveCount;
    serve(std::move(handle), *table);
}

void StreamingEngine::linkNeighbours(LookupData& data, uint64_t number, SampleDataBlock& block) noexcept
{
    // The first test keeps number - 1 from wrapping at block 0. Looking both ways lets blocks
    // arrive in any order: if 4 and 6 are alive when 5 loads, both pairs are linked.
    if (number > 0 && number - 1 < data.blocks.size())
        if (SampleDataBlock* previous = data.blocks[number - 1])
            if (!previous->isTailFilled() || !block.isHeadFilled())
                previous->linkNext(block);
    if (number + 1 < data.blocks.size())
        if (SampleDataBlock* next = data.blocks[number + 1])
            if (!block.isTailFilled() || !next->isHeadFilled())
                block.linkNext(*next);
}

void StreamingEngine::releaseBlock(SampleDataBlock* block) noexcept
{
    // Runs when the last handle goes. A block that was in use is normally cached; one whose cache
    // handle was the last is being evicted and is freed. Since this changes the cache and the
    // tables without a lock, the last handle must go on the streaming thread.
    if (block->inCache || !block->cacheable || closing)
    {
        freeBlock(block);
        return;
    }
    // Back into the cache under a handle of its own; should that handle fail to allocate, the
    // deleter runs again and, the block now marked cached, frees it.
    block->inCache = true;
    std::shared_ptr<SampleDataBlock> handle;
    try
    {
        // The block's own weak reference has expired by now, so this new handle takes it over and
        // shared_from_this works again when readBlock finds the block.
        handle = std::shared_ptr<SampleDataBlock>(block, BlockDeleter{this});
    }
    catch (...)
    {
        return;
    }
    try
    {
        cacheBlock(handle);
    }
    catch (...)
    {
        // Not cached after all: the handle frees it.
    }
}

void StreamingEngine::freeBlock(SampleDataBlock* block) noexcept
{
    if (block->sample != nullptr)
    {
        const auto it = lookupTable.find(block->sample.get());
        if (it != lookupTable.end())
        {
            LookupData& data = *it->second;
            const uint64_t number = block->blockNumber();
            // The pointer is compared because a block that failed to load was not entered, and
            // must not clear an entry that belongs to another.
            if (number < data.blocks.size() && data.blocks[number] == block)
            {
                data.blocks[number] = nullptr;
                // The sample's table goes with its last live block; data must not be used after
                // the erase.
                if (--data.liveCount == 0)
                    lookupTable.erase(it);
            }
        }
    }
    delete block;
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

void StreamingEngine::cacheBlock(const std::shared_ptr<SampleDataBlock>& handle)
{
    auto& byStart = blockCache.get<ByStart>();
    auto& byInsertion = blockCache.get<ByInsertion>();
    // The limit is tested before the new block is added, so the cache may end slightly above it:
    // with a limit of 40 and 39.9 used, a block of 0.5 brings it to 40.4. With a limit of 0 the
    // newest block is still kept.
    while (!blockCache.empty() &&
           cacheSizeMegabytes.load(std::memory_order_relaxed) <= usedCacheMegabytes.load())
    {
        std::shared_ptr<SampleDataBlock> evicted;
        const auto last = std::prev(byStart.end());
        // The cached block that starts furthest into its sample goes first if the new one has a
        // lower number; otherwise the oldest entry goes. With block 9 furthest, a new block 2
        // evicts it, while a new block 12 evicts the oldest. Early blocks thus tend to stay.
        if (handle->blockNumber() < (*last)->blockNumber())
        {
            evicted = *last;
            byStart.erase(last);
        }
        else
        {
            evicted = byInsertion.front();
            byInsertion.pop_front();
        }
        // The copied handle keeps the block alive until its size is subtracted; the reset then
        // frees it.
        usedCacheMegabytes.store(usedCacheMegabytes.load() - evicted->sizeMegabytes());
        evicted.reset();
    }
    // Clears the rounding error that repeated adding and subtracting leaves behind.
    if (blockCache.empty())
        usedCacheMegabytes.store(0.0);
    // The insertion is refused if the same block is already cached, and its size is then not
    // counted twice.
    if (byInsertion.push_back(handle).second)
        usedCacheMegabytes.store(usedCacheMegabytes.load() + handle->sizeMegabytes());
}

void StreamingEngine::emptyCache() noexcept
{
    BlockCache gone;
    // The entries are swapped out first, so the member is already empty when the deleters run.
    // They find the blocks marked as cached and free them.
    gone.swap(blockCache);
    usedCacheMegabytes.store(0.0);
    gone.clear();
}

std::vector<const SampleDataBlock*> StreamingEngine::cachedBlocks() const
{
    // The pointers hold no reference, so they are good only until the next command or eviction
    // frees a block.
    std::vector<const SampleDataBlock*> out;
    for (const auto& handle : blockCache.get<ByInsertion>())
        out.push_back(handle.get());
    return out;
}

const StreamingEngine::LookupData* StreamingEngine::lookup(const StreamedSample* sample) const
{
    const auto it = lookupTable.find(sample);
    // Null means that the sample has no block alive; otherwise the pointer is valid until its last
    // block is freed.
    return it != lookupTable.end() ? it->second.get() : nullptr;
}

} // namespace zeq
