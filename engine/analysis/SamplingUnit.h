#pragma once

#include "engine/processing/BasicProcessingElement.h"
#include "utils/files/Path.h"
#include "utils/signals/Signal.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

struct SamplingRingSet;

// Records the audio that passes through it into 32-bit float WAV files and leaves the audio
// unchanged. The audio thread copies each block into one lock-free ring per channel; the
// writer thread "SamplingJobWritingThread" drains the rings and writes every active recording
// through libsndfile. A recording can wait for its signal to reach "RecordingThreshold" and
// always begins with a 10 ms fade-in.
//
// Threads: startRecording and stopRecording are called from one thread at a time (the
// message thread); they post requests that the writer thread carries out in posting order.
// recordingStateChanged is emitted on the writer thread (and on the destroying thread for
// recordings still open then), so its slots must be safe to call there.
class SamplingUnit : public BasicProcessingElement
{
public:
    static constexpr std::uint32_t requestQueueSize = 4096;

    explicit SamplingUnit(const String& name = String());
    ~SamplingUnit() override;

    static void registerParameterDescriptions();
    static unsigned recordingThresholdId();

    std::int32_t getTailLength() override;
    void setBus(unsigned index, Bus* bus) override;
    void prepare() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

    // Emits recordingStateChanged(path, started).
    virtual void notifyRecordingState(const Path& path, bool started);
    // Audio thread: copies frames from..to of the channels (zeros when the input is silent)
    // into the rings. Frames that find no room are dropped and counted.
    virtual void writeToRings(RenderContext& context, ProcessingElementState& state, unsigned from, unsigned to,
                              float** channels, bool inputSilent);

    // Opens the file at once and asks the writer to record into it. False, with an Error
    // reported through the element tree and no state signal, when the path is refused, the
    // file cannot be created or the request queue is full.
    bool startRecording(const Path& path);
    // Asks the writer to close the first recording with that path (one trailing '/' aside);
    // an unknown path is ignored there. False, with an Error reported, when the request queue
    // is full.
    bool stopRecording(const Path& path);

    // Requests posted that the writer thread has not taken yet.
    std::uint32_t getPendingRequestCount() const noexcept
    {
        return requestWrite.load(std::memory_order_acquire) - requestRead.load(std::memory_order_acquire);
    }
    // Recordings the writer thread serves.
    std::uint32_t getActiveJobCount() const noexcept { return activeJobCount.load(std::memory_order_acquire); }
    // Frames the audio thread could not hand over because the writer was a full ring behind.
    std::uint64_t getDroppedFrameCount() const noexcept { return droppedFrames.load(std::memory_order_relaxed); }
    float getRecordingThreshold() const noexcept { return recordingThreshold.load(std::memory_order_relaxed); }
    // Frames handed over that the writer has not taken yet (from the thread that sets the bus).
    std::uint32_t getBufferedFrameCount() const noexcept;

    SignalN<dummy_mutex, Path, bool> recordingStateChanged;

private:
    class WritingThread;
    struct Job;
    struct Request;

    enum RequestKind : std::int32_t
    {
        NoRequest = -1,
        StartRequest = 0,
        StopRequest = 1
    };

    bool post(RequestKind kind, Job* job, const Path& path);
    void reportFailure(const String& message, const String& details);
    void rebuildRings();

    // Writer thread (and the destructor once that thread has ended).
    void runWriter(WritingThread& thread);
    void takeNewRings();
    void drainRequests();
    bool writePendingRuns();
    void writeRun(Job& job, std::uint32_t frames);
    void closeJob(Job* job);

    std::atomic<float> recordingThreshold{0.0f};
    std::atomic<std::uint32_t> requestRead{0};
    std::atomic<std::uint32_t> requestWrite{0};
    std::unique_ptr<Request[]> requests;

    // Audio side: the rings it writes; replaced only while no render runs.
    std::shared_ptr<SamplingRingSet> rings;
    // Hand-over of new rings to the writer, which takes them at its next pass.
    std::atomic<std::shared_ptr<SamplingRingSet>*> pendingRings{nullptr};
    std::atomic<std::uint32_t> activeJobCount{0};
    std::atomic<std::uint64_t> droppedFrames{0};

    // Writer side.
    std::shared_ptr<SamplingRingSet> writerRings;
    std::vector<Job*> activeJobs;
    std::vector<float> interleaved;
    std::vector<const float*> readPointers;

    std::unique_ptr<WritingThread> writer;
};

} // namespace zeq
