#pragma once

// One convolution segment with the block buffers through which the convolution engine hands
// blocks in and takes results out. Built for a worker, it owns a thread "ConvolutionWorkerThread"
// that computes the segment while the audio thread goes on; otherwise the engine runs the segment
// itself.
//
// Hand-over, once per block of N samples: the engine waits until the previous job has finished
// (only when the worker is more than a block behind, as in faster-than-real-time rendering),
// takes the results from the block buffers, writes the newest N input samples there and hands
// them over. A result is therefore played one block after its input: a worker segment delays its
// part of the response by 2N. Hand-over and completion travel through atomics; the audio thread
// takes no lock and allocates nothing.

#include "engine/dsp/fft/ConvolutionSegment.h"
#include "utils/vector/AlignedVector.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

class UniformPartConvWrapper : public juce::Thread
{
public:
    enum State : std::int32_t
    {
        notRunning = 0,
        waiting = 1,
        computing = 2
    };

    // Called on the worker when a job starts (starting true) and when it has been computed.
    using JobHook = void (*)(void* context, bool starting);

    // Takes the segment; starts the worker thread at normal priority when onWorker is set.
    UniformPartConvWrapper(std::unique_ptr<ConvolutionSegment> segment, bool onWorker);
    // Waits for a pending job, then stops the thread without time-out.
    ~UniformPartConvWrapper() override;

    ConvolutionSegment& getSegment() { return *segment; }
    std::uint32_t getBlockSize() const { return segment->getBlockSize(); }
    std::uint32_t getChannels() const { return segment->getChannels(); }
    bool isOnWorker() const { return onWorker; }
    State getState() const { return static_cast<State>(state.load(std::memory_order_acquire)); }

    float* getBlockBuffer(std::uint32_t channel) { return blockBuffers[channel].data(); }
    float* const* getBlockPointers() { return blockPointers.data(); }

    // Synchronous use: the segment over the block buffers, on the calling thread.
    void processNow() { segment->process(blockPointers.data()); }

    // Worker use (audio thread). handOver wakes the worker for the block now in the buffers;
    // waitForResult returns once the job handed over last has been computed.
    void handOver();
    void waitForResult();
    bool isJobPending() const;

    // Waits for a pending job, resets the segment and clears the block buffers.
    void reset();
    // Waits for a pending job and ends the thread; nothing may be handed over afterwards.
    void stopWorker();

    // For tests that slow the worker down or catch it mid-job; set before the first hand-over.
    void setJobHook(JobHook hook, void* context);

private:
    void run() override;

    std::unique_ptr<ConvolutionSegment> segment;
    std::vector<AlignedVector<float>> blockBuffers;
    std::vector<float*> blockPointers;
    bool onWorker;
    std::atomic<std::int32_t> state{notRunning};
    // Wake-ups of the worker: one per hand-over, one for the stop.
    std::atomic<std::uint32_t> requests{0};
    // Jobs computed; a job is pending while this differs from the hand-over count.
    std::atomic<std::uint32_t> finished{0};
    std::uint32_t handedOver = 0; // engine side only
    JobHook jobHook = nullptr;
    void* jobHookContext = nullptr;
};

} // namespace zeq
