#include "engine/samples/SampleRef.h"

#include "engine/samples/SamplePool.h"
#include "engine/samples/SampleReader.h"
#include "engine/samples/StreamingEngine.h"

#include <memory>

namespace zeq
{

SampleRef::SampleRef(const Path& p) : path(p), multiFile(p.fileName().view().starts_with('*')) {}

SampleRef::SampleRef(MemorySample* sample) : memorySample(sample), loaded(sample != nullptr), memoryUses(1)
{
    if (sample != nullptr)
        sample->signal.connect(this, &SampleRef::forwardModification);
}

SampleRef::~SampleRef()
{
    SamplePool& pool = SamplePool::instance();
    {
        ScopedCriticalSection l(pool.lock);
        if (pool.sliceSources != nullptr && pool.sliceSources->users.erase(path) != 0 &&
            pool.sliceSources->users.empty())
        {
            // The last slice of the loop goes: so does the loop. The cache is gone before its source
            // is released, so that the source's own end does not find it.
            std::unique_ptr<SamplePool::SliceSourceCache> cache = std::move(pool.sliceSources);
            if (cache->source != nullptr)
                releaseSample(cache->source, sampleInMemory);
        }
    }
    destroyed.emit(this);
    disconnectAll();
    streamedSample.reset();
    if (streamUses.exchange(0) != 0)
        StreamingEngine::release();
    delete memorySample.load();
}

void SampleRef::forwardModification(Sample*, Sample::SampleModification modification)
{
    sampleModified.emit(this, modification);
}

SampleReader* SampleRef::openReader() const
{
    try
    {
        // The volume makes a split reader for a '*' name and picks any other reader by content.
        return path.openSampleReader();
    }
    catch (...)
    {
        return nullptr;
    }
}

MemorySample* SampleRef::loadMemorySample()
{
    if (path.fileName().indexOfChar('?'))
        return loadSlice();
    std::unique_ptr<SampleReader> reader(openReader());
    if (reader == nullptr)
        return nullptr;
    return reader->loadToMemory();
}

bool SampleRef::acquire(uint32_t mode)
{
    if (mode == sampleStreaming)
    {
        // Streamed samples are read by the streaming engine: it lives while any reference
        // streams, and so outlasts the sample heads and voice streams of their users.
        if (streamUses == 0)
            StreamingEngine::create();
        if (streamedSample == nullptr)
        {
            std::unique_ptr<SampleReader> reader(openReader());
            if (reader != nullptr)
            {
                try
                {
                    SampleInfo info(sampleFormatOther, 0, 0, 0, 0.0f);
                    reader->getInfo(info);
                    reader.reset();
                    if (info.channels != 0)
                        streamedSample = std::make_shared<StreamedSample>(info, path, info.interleaved);
                }
                catch (...)
                {
                    // A file whose description cannot be read cannot be streamed.
                }
            }
        }
        loaded = streamedSample != nullptr;
        ++streamUses;
        return loaded;
    }
    if (mode == sampleInMemory)
    {
        if (memorySample.load() == nullptr)
        {
            MemorySample* sample = loadMemorySample();
            if (sample != nullptr)
                sample->signal.connect(this, &SampleRef::forwardModification);
            memorySample.store(sample);
        }
        loaded = memorySample.load() != nullptr;
        ++memoryUses;
        return loaded;
    }
    return loaded;
}

bool SampleRef::release(uint32_t mode)
{
    if (mode == sampleInMemory && memoryUses > 0)
    {
        if (--memoryUses == 0 && memorySample.load() != nullptr)
        {
            MemorySample* gone = memorySample.exchange(nullptr);
            gone->signal.disconnect(this, &SampleRef::forwardModification);
            delete gone;
        }
    }
    else if (mode == sampleStreaming && streamUses > 0)
    {
        if (--streamUses == 0)
        {
            streamedSample.reset();
            StreamingEngine::release();
        }
    }
    return memoryUses + streamUses > 0;
}

std::shared_ptr<StreamedSample> SampleRef::getStreamedSample() const
{
    ScopedCriticalSection l(SamplePool::instance().lock);
    return streamedSample;
}

const SampleInfo& SampleRef::getInfo() const
{
    if (const MemorySample* sample = memorySample.load())
        return sample->info;
    // A use of the streamed sample keeps it, and with it this info.
    if (const std::shared_ptr<StreamedSample> streamed = getStreamedSample())
        return streamed->info;
    static const SampleInfo none(sampleFormatOther, 0, 0, 0, 0.0f);
    return none;
}

float SampleRef::getMemoryUsageMb() const
{
    if (const MemorySample* sample = memorySample.load())
        return sample->getMemoryUsageMb();
    if (const std::shared_ptr<StreamedSample> streamed = getStreamedSample())
        return streamed->getMemoryUsageMb();
    return 0.0f;
}

} // namespace zeq
