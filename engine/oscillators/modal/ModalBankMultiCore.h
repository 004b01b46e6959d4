#pragma once

#include "engine/oscillators/modal/IModalBank.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zeq
{

class ModalWorkerPool;

// Hands out the host's audio workgroup (an opaque handle) to threads that would join it. Kept by
// the multi-core bank for its workers; nothing here calls it.
using AudioWorkgroupProvider = std::function<const void*()>;

// A modal bank for very large mode sets: the modes are split into slices of sliceSize, one
// ModalBank each, and the slices of every block are processed in parallel by the worker threads
// and by the thread that calls process, which returns once the whole block is summed. To its
// caller it is one bank with global mode indices.
//
// With workers of its own, the calling thread takes the bank's mutex once per block, only to wake
// them; a bank of a shared pool (ModalWorkerPool) wakes the pool's workers through an atomic and
// takes no lock. The calling thread never sleeps, allocates nothing and waits only for slices a
// worker has already taken. Everything but the constructors and the destructor is called from
// that one thread, configuration between blocks.
class ModalBankMultiCore final : public IModalBank
{
public:
    // Starts numWorkers workers at real-time priority where the system grants it (else at normal
    // priority). A worker that cannot be started makes the constructor stop and join the ones
    // already running and throw the std::system_error of the failure.
    ModalBankMultiCore(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes,
                       std::uint32_t numWorkers, std::uint32_t sliceSize, std::uint32_t maxBlockFrames);
    // The form the plate reverb makes: the sample rate and the workgroup provider are kept, not used.
    ModalBankMultiCore(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes,
                       std::uint32_t numWorkers, std::uint32_t sliceSize, std::uint32_t maxBlockFrames,
                       double sampleRate, AudioWorkgroupProvider workgroupProvider);
    // The blocks' slices shared with the pool's workers instead of workers of its own (alone
    // when the pool is null or has no seat left). Off the audio thread.
    ModalBankMultiCore(std::uint32_t numInputs, std::uint32_t numOutputs, std::uint32_t maxModes,
                       std::shared_ptr<ModalWorkerPool> pool, std::uint32_t sliceSize, std::uint32_t maxBlockFrames,
                       double sampleRate, AudioWorkgroupProvider workgroupProvider);
    ~ModalBankMultiCore() override;

    ModalBankMultiCore(const ModalBankMultiCore&) = delete;
    ModalBankMultiCore& operator=(const ModalBankMultiCore&) = delete;

    void setNumModes(std::uint32_t n) override;
    void setModeCoefficients(std::uint32_t mode, const double pole[2]) override;
    void setModeCoefficients(std::uint32_t mode, double real, double imaginary);
    void setInputGain(std::uint32_t mode, std::uint32_t channel, double gain) override;
    void setOutputGain(std::uint32_t mode, std::uint32_t channel, double gain) override;
    void reset() override;
    // numFrames at most maxBlockFrames.
    void process(float* const* outputs, const float* const* inputs, std::uint32_t numFrames) override;

    std::uint32_t getNumSlices() const noexcept { return static_cast<std::uint32_t>(banks.size()); }
    std::uint32_t getActiveSlices() const noexcept { return static_cast<std::uint32_t>(activeSlices); }
    // The threads besides the caller that take slices: its own, or the pool's.
    std::uint32_t getNumWorkers() const noexcept { return helpers; }
    const ModalWorkerPool* getPool() const noexcept { return seat >= 0 ? pool.get() : nullptr; }
    // A pool's worker of this index: takes the slices left of the block in progress; true when
    // it took one.
    bool serve(std::uint32_t worker);
    // Modes in a slice after the last setNumModes.
    std::uint32_t getSliceModes(std::uint32_t slice) const noexcept;
    // Slices the thread of this index processed in the last block (workers 0 .. N - 1, the
    // calling thread N); for tests that show the work is shared.
    std::uint32_t getSlicesTakenBy(std::uint32_t thread) const noexcept;
    double getSampleRate() const noexcept { return sampleRate; }

private:
    // numOutputs channels of maxBlockFrames; silent when known to hold zeros. Each on its own
    // cache lines, as each is written by one thread.
    struct alignas(64) ChannelBuffer
    {
        std::vector<float> data;
        float* channels[2] = {nullptr, nullptr};
        std::uint32_t numChannels = 0;
        std::uint32_t length = 0;
        bool silent = false;
        std::uint32_t slicesTaken = 0;

        ChannelBuffer(std::uint32_t channelCount, std::uint32_t frames);
    };

    void startWorkers(std::uint32_t numWorkers);
    void stopWorkers() noexcept;
    void workerLoop(std::uint32_t index);
    bool takeJob(std::uint32_t thread);

    void makeBuffers(std::uint32_t numInputs, std::uint32_t outputs, std::uint32_t modes, std::uint32_t maxBlockFrames);

    std::vector<std::unique_ptr<IModalBank>> banks;
    std::vector<std::thread> workers;
    std::shared_ptr<ModalWorkerPool> pool;
    int seat = -1;
    std::uint32_t helpers = 0; // threads besides the caller: buffers 0 .. helpers - 1, the caller's last
    std::vector<std::unique_ptr<ChannelBuffer>> sliceBuffers;
    std::vector<std::unique_ptr<ChannelBuffer>> threadSums;
    // The block's jobs in one word, so that no thread can pair an index with another block's
    // count: slice count of the block in progress (high half) and the next slice to hand out (low
    // half). Published last, after the inputs, the length and the pending count of the block.
    std::atomic<std::uint64_t> nextJob{0};
    std::atomic<std::int32_t> pendingJobs{0};
    std::condition_variable wakeCondition;
    std::mutex wakeMutex;
    std::uint64_t sliceSize = 1;
    bool stopRequested = false;
    std::uint64_t activeSlices = 0;
    std::uint64_t numOutputs = 1;
    std::uint64_t maxModes = 0;
    const float* const* blockInputs = nullptr;
    std::uint64_t blockFrames = 0;
    std::vector<std::uint32_t> sliceModes;
    double sampleRate = 0.0;
    AudioWorkgroupProvider workgroupProvider;
};

} // namespace zeq
