#pragma once

#include "engine/samples/SampleRef.h"
#include "utils/platform/CriticalSection.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace zeq
{

// The reference of path in the process-wide pool (made when absent) with one use taken in the
// mode. Never null, also when loading failed: getMemorySample or getStreamedSample tell, and the
// use is owed back to releaseSample either way. Exceptions while loading the memory sample pass
// through; a reference the call made is then dropped again.
SampleRef* acquireSample(const Path& path, SampleAccessMode mode);
// Gives one use back; the reference leaves the pool and is deleted with its last use.
void releaseSample(SampleRef* reference, SampleAccessMode mode);
// One more use of a reference the caller already holds, taken under the pool's lock like every
// other; owed back to releaseSample. False when the mode has nothing loaded.
bool retainSample(SampleRef* reference, SampleAccessMode mode);

// The frames of a sample file, read once through the pool: interleaved floats (16-bit data
// times 2^-15), for users that keep their own copy (impulse responses). False when the file does
// not load; the use is given back either way.
struct SampleFrames
{
    uint32_t channels = 0;
    uint32_t frames = 0;
    float sampleRate = 0.0f;
    std::vector<float> interleaved;
};
bool readSampleFrames(const Path& path, SampleFrames& out);

// Renders slice `slice` of the slice analysis of a loop sample: fills one buffer of frames per
// channel of the source and the rate they are at. Registered by the slicing code; until then
// slice paths ("3?loop.wav") load nothing.
using SliceRenderer = bool (*)(MemorySample& source, uint32_t slice,
                               std::vector<std::vector<float>>& channels, float& sampleRate);
void setSliceRenderer(SliceRenderer renderer);
SliceRenderer getSliceRenderer();

// Every shared sample of the process, one reference per path (compared byte for byte).
class SamplePool
{
public:
    static SamplePool& instance();
    ~SamplePool();

    SamplePool(const SamplePool&) = delete;
    SamplePool& operator=(const SamplePool&) = delete;

    // Whether a reference of the path is in the pool, and how many there are.
    bool contains(const Path& path) const;
    size_t size() const;

private:
    SamplePool();

    // The loop whose slices are being rendered, held in memory for as long as slice references of
    // it exist.
    struct SliceSourceCache
    {
        SampleRef* source = nullptr;
        Path sourcePath; // the full path: loops of one name in two folders are two sources
        std::set<String> users;
    };

    friend SampleRef* acquireSample(const Path&, SampleAccessMode);
    friend void releaseSample(SampleRef*, SampleAccessMode);
    friend bool retainSample(SampleRef*, SampleAccessMode);
    friend class SampleRef;

    mutable CriticalSection lock;
    std::map<String, SampleRef*> references;
    std::unique_ptr<SliceSourceCache> sliceSources;
};

} // namespace zeq
