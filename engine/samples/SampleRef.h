#pragma once

#include "engine/samples/MemorySample.h"
#include "engine/samples/SampleLock.h"
#include "engine/samples/StreamedSample.h"
#include "utils/files/Path.h"
#include "utils/signals/Signal.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zeq
{

class SampleReader;

// How a use of a sample holds it.
enum SampleAccessMode : uint32_t
{
    sampleInMemory = 0, // the whole sample in RAM
    sampleStreaming = 1 // read from disk in blocks
};

// One shared, use-counted reference of a sample path. The memory sample is made on the first use
// in memory and deleted on the last, the streamed sample likewise for streaming. Pooled references
// are taken and given back only through acquireSample and releaseSample, which serialise these
// calls under the pool's lock.
class SampleRef : public Trackable
{
public:
    explicit SampleRef(const Path& path);
    // Around a sample that already exists (held in memory once); not entered in the pool: its
    // owner acquires, releases and deletes it.
    explicit SampleRef(MemorySample* sample);
    ~SampleRef() override;

    SampleRef(const SampleRef&) = delete;
    SampleRef& operator=(const SampleRef&) = delete;

    // Takes one use in the mode, loading on the first one; false (the use still counted) when
    // nothing could be loaded. Exceptions of loading pass to the caller, the use not counted.
    bool acquire(uint32_t mode);
    // Gives one use back; true while uses of either mode remain.
    bool release(uint32_t mode);

    // Of the memory sample when there is one, else of the streamed sample.
    const SampleInfo& getInfo() const;
    // Safe to ask from any thread while another one takes or gives back uses.
    MemorySample* getMemorySample() const noexcept { return memorySample.load(); }
    std::shared_ptr<StreamedSample> getStreamedSample() const;
    float getMemoryUsageMb() const;
    bool isLoaded() const noexcept { return loaded.load(); }
    const Path& getPath() const noexcept { return path; }
    uint32_t getMemoryUses() const noexcept { return memoryUses.load(); }
    uint32_t getStreamUses() const noexcept { return streamUses.load(); }

    // Voices copy the version when they start and compare it while rendering; the sample
    // editor bumps it after every applied, undone or redone edit.
    uint32_t getEditVersion() const noexcept { return editVersion.load(); }
    uint32_t bumpEditVersion() noexcept { return editVersion.fetch_add(1) + 1; }

    // Every edit of the memory sample, with this reference as the sender.
    SignalN<dummy_mutex, SampleRef*, Sample::SampleModification> sampleModified;
    // Emitted when the reference starts going away.
    SignalN<dummy_mutex, SampleRef*> destroyed;
    // Players try it for reading around each render and render nothing when it is busy.
    SampleLock sampleLock;

private:
    void forwardModification(Sample* sample, Sample::SampleModification modification);
    SampleReader* openReader() const;
    MemorySample* loadMemorySample();
    MemorySample* loadSlice();

    Path path;
    std::atomic<MemorySample*> memorySample{nullptr};
    std::shared_ptr<StreamedSample> streamedSample; // under the pool's lock
    std::atomic<uint32_t> editVersion{0};
    std::atomic<bool> loaded{false};
    std::atomic<uint32_t> memoryUses{0};
    std::atomic<uint32_t> streamUses{0};
    bool multiFile = false;
};

} // namespace zeq
