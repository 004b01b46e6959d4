/*
 * Shares one reference per path among its users and deletes it when the last use is released.
 * acquireSample finds or makes the reference, and releaseSample takes it out of the map again.
 * loadSlice renders one slice out of a loop that stays held in a cache of one, so further slices
 * of that loop need no new load. Map, uses and slice cache are guarded by the pool's lock, which
 * has to be re-entrant because loadSlice acquires and releases samples while holding it.
 */
#include "engine/samples/SamplePool.h"

#include "engine/samples/SampleException.h"
#include "engine/samples/SampleReader.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

namespace zeq
{

namespace
{
// Null until a renderer is set; until then loadSlice gives null.
std::atomic<SliceRenderer> sliceRenderer{nullptr};

// Slices are stored at full scale 32767.
short sliceValue(float v) noexcept
{
    // Limits are tested before the cast, which is undefined for floats outside the range of short.
    // 0.5 gives 16383, as 16383.5 is cut toward zero.
    if (v >= 1.0f)
        return 32767;
    if (v <= -1.0f)
        return -32768;
    // NaN fails both tests above and differs from itself.
    if (!(v == v))
        return 0;
    return (short)(v * 32767.0f);
}
} // namespace

void setSliceRenderer(SliceRenderer renderer)
{
    sliceRenderer.store(renderer);
}

SliceRenderer getSliceRenderer()
{
    return sliceRenderer.load();
}

SamplePool::SamplePool()
{
    installSampleReaderFactories();
}

SamplePool::~SamplePool()
{
    // The loop held for slices goes first; references still in use by someone are left alone.
    if (sliceSources != nullptr)
    {
        // Moved out of the member first, so that whatever the release sets off finds no cache.
        std::unique_ptr<SliceSourceCache> cache = std::move(sliceSources);
        if (cache->source != nullptr)
            releaseSample(cache->source, sampleInMemory);
    }
    references.clear();
}

SamplePool& SamplePool::instance()
{
    static SamplePool pool;
    return pool;
}

bool SamplePool::contains(const Path& path) const
{
    ScopedCriticalSection l(lock);
    return references.count(path) != 0;
}

size_t SamplePool::size() const
{
    ScopedCriticalSection l(lock);
    return references.size();
}

SampleRef* acquireSample(const Path& path, SampleAccessMode mode)
{
    SamplePool& pool = SamplePool::instance();
    ScopedCriticalSection l(pool.lock);
    SampleRef*& entry = pool.references[path];
    const bool made = entry == nullptr;
    if (made)
        entry = new SampleRef(path);
    SampleRef* reference = entry;
    try
    {
        // The result is not passed on: a reference whose sample is not in memory is returned too,
        // so callers test isLoaded() or getMemorySample() and release it either way.
        reference->acquire(mode);
    }
    catch (...)
    {
        // No use was counted: a reference without uses must not stay behind.
        if (reference->getMemoryUses() + reference->getStreamUses() == 0)
        {
            // Erased before the delete, so the map does not keep a dangling pointer. A reference
            // with other uses stays.
            pool.references.erase(path);
            delete reference;
        }
        throw;
    }
    return reference;
}

void releaseSample(SampleRef* reference, SampleAccessMode mode)
{
    if (reference == nullptr)
        return;
    SamplePool& pool = SamplePool::instance();
    ScopedCriticalSection l(pool.lock);
    // True means that uses remain.
    if (reference->release(mode))
        return;
    // The entry goes only if it is this very reference; the path may be listed with another one.
    auto it = pool.references.find(reference->getPath());
    if (it != pool.references.end() && it->second == reference)
        pool.references.erase(it);
    delete reference;
}

// The reference is not looked up, so the caller must know that it is still alive.
bool retainSample(SampleRef* reference, SampleAccessMode mode)
{
    if (reference == nullptr)
        return false;
    ScopedCriticalSection l(SamplePool::instance().lock);
    return reference->acquire(mode);
}

MemorySample* SampleRef::loadSlice()
{
    // "N?name": slice N of the loop "name" in the same folder.
    const Path name = path.fileName();
    // The name must contain a '?', as the index is used without a test. "3?drums" gives index 1,
    // slice 3 and source "drums".
    const unsigned question = *name.indexOfChar('?');
    const uint32_t slice = name.left(question).toUInt();
    const Path sourcePath = path.parent().child(Path(name.mid(question + 1)));

    SamplePool& pool = SamplePool::instance();
    ScopedCriticalSection l(pool.lock);
    if (pool.sliceSources == nullptr)
        pool.sliceSources = std::make_unique<SamplePool::SliceSourceCache>();
    if (!(pool.sliceSources->sourcePath == sourcePath) || pool.sliceSources->source == nullptr)
    {
        if (SampleRef* held = pool.sliceSources->source)
        {
            // The cache is emptied before the release, which can come back to it, and stays empty
            // if loading the new loop throws.
            pool.sliceSources->source = nullptr;
            pool.sliceSources->sourcePath = Path();
            releaseSample(held, sampleInMemory);
        }
        // Releasing the old loop may have ended the cache.
        if (pool.sliceSources == nullptr)
            pool.sliceSources = std::make_unique<SamplePool::SliceSourceCache>();
        SampleRef* source = acquireSample(sourcePath, sampleInMemory);
        if (source->isLoaded())
        {
            pool.sliceSources->source = source;
            pool.sliceSources->sourcePath = sourcePath;
        }
        else
            releaseSample(source, sampleInMemory);
    }
    // Bound only here, because the steps above may have replaced the cache object.
    SamplePool::SliceSourceCache& cache = *pool.sliceSources;
    if (cache.source == nullptr || cache.source->getMemorySample() == nullptr)
        return nullptr;
    cache.users.insert(path);

    const SliceRenderer render = sliceRenderer.load();
    if (render == nullptr)
        return nullptr;
    MemorySample& source = *cache.source->getMemorySample();
    std::vector<std::vector<float>> channels;
    float rate = 0.0f;
    if (!render(source, slice, channels, rate) || channels.empty())
        return nullptr;
    const uint32_t channelCount = (uint32_t)channels.size();
    // The first channel sets the length; shorter channels are filled up with zeros and longer ones
    // cut.
    const uint32_t frames = (uint32_t)channels.front().size();
    short* buffer = allocateFrameBuffer<short>(channelCount, frames);
    // Frames are stored one frame into the buffer: with 2 channels, frame 0 goes to indices 2 and
    // 3.
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channelCount; ++c)
            buffer[((size_t)f + 1) * channelCount + c] =
                f < channels[c].size() ? sliceValue(channels[c][f]) : 0;
    try
    {
        return new MemorySampleImpl<short>(SampleInfo(sampleFormatWav, channelCount, frames, 16, rate),
                                           buffer);
    }
    catch (...)
    {
        // No sample was made to own the buffer, so it is freed here.
        std::free(buffer);
        throw;
    }
}

bool readSampleFrames(const Path& path, SampleFrames& out)
{
    SampleRef* reference = nullptr;
    try
    {
        reference = acquireSample(path, sampleInMemory);
    }
    catch (const SampleException&)
    {
        return false;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    bool ok = false;
    if (const MemorySample* sample = reference->getMemorySample())
    {
        try
        {
            const SampleInfo& info = sample->info;
            // The cast widens before multiplying; 3000000000 frames of 2 channels would wrap in 32
            // bits.
            out.interleaved.resize((size_t)info.frames * info.channels);
            if (info.frames != 0)
                sample->getFrames(0, out.interleaved.data(), info.frames);
            out.channels = info.channels;
            out.frames = info.frames;
            out.sampleRate = info.sampleRate;
            ok = true;
        }
        catch (const std::bad_alloc&)
        {
        }
    }
    // Reached also when nothing was in memory or the copy ran out of memory, as the use was
    // counted in both cases. sample may be gone afterwards.
    releaseSample(reference, sampleInMemory);
    return ok;
}

} // namespace zeq
