/*
 * Splits a set of modes into slices, one bank each, and renders a block by letting the calling
 * thread and its helpers claim slices until none is left. process publishes the block through
 * nextJob; whoever claims a slice renders it, adds it to a sum of its own and lowers pendingJobs.
 * The caller waits for that count to reach zero, then adds the threads' sums into the outputs.
 * Helpers are threads in workerLoop or a shared pool's workers coming in through serve.
 */
#include "engine/oscillators/modal/ModalBankMultiCore.h"

#include "engine/oscillators/modal/ModalBank.h"
#include "engine/oscillators/modal/ModalWorkerPool.h"
#include "utils/vector/DenormalGuard.h"
#include "utils/vector/Vector.h"

#include <system_error>
#include <immintrin.h>

namespace zeq
{

namespace
{

// A ticket of 0x0000000300000001 means three slices with slice 1 next: countOf gives 3, indexOf
// gives 1.
constexpr std::uint64_t countOf(std::uint64_t ticket)
{
    return ticket >> 32;
}
constexpr std::uint64_t indexOf(std::uint64_t ticket)
{
    return ticket & 0xffffffffu;
}

} // namespace

ModalBankMultiCore::ChannelBuffer::ChannelBuffer(std::uint32_t channelCount, std::uint32_t frames)
    : data(static_cast<std::size_t>(channelCount) * frames, 0.0f), numChannels(channelCount), length(frames)
{
    // silent stays false although the samples start as zeros, so the first block clears them once
    // more.
    for (std::uint32_t c = 0; c < channelCount && c < 2; ++c)
        channels[c] = data.data() + static_cast<std::size_t>(c) * frames;
}

ModalBankMultiCore::ModalBankMultiCore(std::uint32_t numInputs, std::uint32_t outputs, std::uint32_t modes,
                                       std::uint32_t numWorkers, std::uint32_t slice, std::uint32_t maxBlockFrames)
    : ModalBankMultiCore(numInputs, outputs, modes, numWorkers, slice, maxBlockFrames, 0.0, {})
{
}

ModalBankMultiCore::ModalBankMultiCore(std::uint32_t numInputs, std::uint32_t outputs, std::uint32_t modes,
                                       std::uint32_t numWorkers, std::uint32_t slice, std::uint32_t maxBlockFrames,
                                       double rate, AudioWorkgroupProvider provider)
    : sliceSize(slice > 0 ? slice : 1), numOutputs(outputs), maxModes(modes), sampleRate(rate),
      workgroupProvider(std::move(provider))
{
    // makeBuffers sizes its arrays by helpers, and a worker may index them as soon as it runs, so
    // the threads start last.
    helpers = numWorkers;
    makeBuffers(numInputs, outputs, modes, maxBlockFrames);
    startWorkers(numWorkers);
}

ModalBankMultiCore::ModalBankMultiCore(std::uint32_t numInputs, std::uint32_t outputs, std::uint32_t modes,
                                       std::shared_ptr<ModalWorkerPool> shared, std::uint32_t slice,
                                       std::uint32_t maxBlockFrames, double rate, AudioWorkgroupProvider provider)
    : pool(std::move(shared)), sliceSize(slice > 0 ? slice : 1), numOutputs(outputs), maxModes(modes),
      sampleRate(rate), workgroupProvider(std::move(provider))
{
    helpers = pool ? pool->getWorkerCount() : 0;
    makeBuffers(numInputs, outputs, modes, maxBlockFrames);
    // The buffers must exist before pool workers can reach the bank through its seat. Without a
    // seat the caller's index becomes 0, and the spare buffers add only zeros.
    if (pool && helpers > 0)
        seat = pool->sit(*this);
    if (seat < 0)
        helpers = 0;
}

void ModalBankMultiCore::makeBuffers(std::uint32_t numInputs, std::uint32_t outputs, std::uint32_t modes,
                                     std::uint32_t maxBlockFrames)
{
    const auto size = static_cast<std::uint32_t>(sliceSize);
    // Rounds up: 1000 modes in slices of 256 give 1255 / 256 = 4. With 0 modes the subtraction
    // wraps and the addition wraps back, giving 0 slices.
    const std::uint32_t slices = (modes - 1 + size) / size;
    banks.reserve(slices);
    for (std::uint32_t s = 0; s < slices; ++s)
        banks.push_back(std::make_unique<ModalBank>(numInputs, outputs, size));
    sliceModes.assign(slices, 0);
    for (std::uint32_t k = 0; k <= helpers; ++k)
    {
        sliceBuffers.push_back(std::make_unique<ChannelBuffer>(outputs, maxBlockFrames));
        threadSums.push_back(std::make_unique<ChannelBuffer>(outputs, maxBlockFrames));
    }
}

void ModalBankMultiCore::startWorkers(std::uint32_t numWorkers)
{
    workers.reserve(numWorkers);
    try
    {
        for (std::uint32_t i = 0; i < numWorkers; ++i)
        {
            workers.emplace_back([this, i] { workerLoop(i); });
            raiseModalWorkerPriority(workers.back());
        }
    }
    catch (...)
    {
        // A constructor that throws runs no destructor, and destroying a joinable std::thread ends
        // the program, so the started threads are joined here.
        stopWorkers();
        throw;
    }
}

void ModalBankMultiCore::stopWorkers() noexcept
{
    {
        // Without the mutex the flag could be set between a worker's check and its wait; the
        // notify would be lost and the join would hang.
        std::lock_guard<std::mutex> lock(wakeMutex);
        stopRequested = true;
        wakeCondition.notify_all();
    }
    for (std::thread& t : workers)
        if (t.joinable())
            t.join();
    workers.clear();
}

ModalBankMultiCore::~ModalBankMultiCore()
{
    // leave returns once no pool worker is inside this bank, so it must precede the members'
    // destruction.
    if (pool && seat >= 0)
        pool->leave(seat);
    stopWorkers();
}

bool ModalBankMultiCore::serve(std::uint32_t worker)
{
    // The index picks the buffers to write, and index helpers is the calling thread's own.
    if (worker >= helpers)
        return false;
    bool took = false;
    while (takeJob(worker))
        took = true;
    return took;
}

std::uint32_t ModalBankMultiCore::getSliceModes(std::uint32_t slice) const noexcept
{
    return slice < sliceModes.size() ? sliceModes[slice] : 0;
}

std::uint32_t ModalBankMultiCore::getSlicesTakenBy(std::uint32_t thread) const noexcept
{
    return thread < sliceBuffers.size() ? sliceBuffers[thread]->slicesTaken : 0;
}

void ModalBankMultiCore::setNumModes(std::uint32_t n)
{
    const auto size = static_cast<std::uint32_t>(sliceSize);
    // With slices of 256, 600 modes make 3 active slices of 256, 256 and 88 modes; later slices
    // get 0, as all do when n is 0.
    std::uint32_t active = (n + size - 1) / size;
    // A count past the bank's size would hand out slices that do not exist.
    if (active > banks.size())
    {
        active = static_cast<std::uint32_t>(banks.size());
        n = active * size;
    }
    activeSlices = active;
    for (std::uint32_t s = 0; s < banks.size(); ++s)
    {
        std::uint32_t count = 0;
        if (s + 1 < active)
            count = size;
        else if (s + 1 == active)
            count = n - (active - 1) * size;
        banks[s]->setNumModes(count);
        sliceModes[s] = count;
    }
}

// With slices of 256, global mode 600 is mode 88 of bank 2.
void ModalBankMultiCore::setModeCoefficients(std::uint32_t mode, const double pole[2])
{
    banks[mode / sliceSize]->setModeCoefficients(static_cast<std::uint32_t>(mode % sliceSize), pole);
}

void ModalBankMultiCore::setModeCoefficients(std::uint32_t mode, double real, double imaginary)
{
    const double pole[2] = {real, imaginary};
    setModeCoefficients(mode, pole);
}

void ModalBankMultiCore::setInputGain(std::uint32_t mode, std::uint32_t channel, double gain)
{
    banks[mode / sliceSize]->setInputGain(static_cast<std::uint32_t>(mode % sliceSize), channel, gain);
}

void ModalBankMultiCore::setOutputGain(std::uint32_t mode, std::uint32_t channel, double gain)
{
    banks[mode / sliceSize]->setOutputGain(static_cast<std::uint32_t>(mode % sliceSize), channel, gain);
}

void ModalBankMultiCore::reset()
{
    for (auto& bank : banks)
        bank->reset();
}

bool ModalBankMultiCore::takeJob(std::uint32_t thread)
{
    // Claim an index only while it is below its own block's count, so the word never runs past
    // it and an attempt between blocks finds nothing.
    std::uint64_t ticket = nextJob.load();
    // A failed exchange reloads ticket, so the bounds are checked again. A ticket read in an
    // earlier block wins only if the word holds the same value now; the claim is then valid for
    // the current block, whose inputs and length are read afterwards.
    do
    {
        if (indexOf(ticket) >= countOf(ticket))
            return false;
    } while (!nextJob.compare_exchange_weak(ticket, ticket + 1));
    const auto job = static_cast<std::uint32_t>(indexOf(ticket));

    ChannelBuffer& slice = *sliceBuffers[thread];
    ChannelBuffer& sum = *threadSums[thread];
    const auto frames = static_cast<std::uint32_t>(blockFrames);
    slice.silent = false;
    banks[job]->process(slice.channels, blockInputs, frames);
    for (std::uint32_t c = 0; c < slice.numChannels; ++c)
    {
        sum.silent = false;
        vecAdd(frames, slice.channels[c], sum.channels[c]);
    }
    ++slice.slicesTaken;
    // Lowered last: at zero the caller reads the sums and slicesTaken, so this thread must have
    // finished writing them.
    pendingJobs.fetch_sub(1);
    return true;
}

void ModalBankMultiCore::process(float* const* outputs, const float* const* inputs, std::uint32_t numFrames)
{
    blockInputs = inputs;
    blockFrames = numFrames;
    for (std::size_t k = 0; k < threadSums.size(); ++k)
    {
        ChannelBuffer& sum = *threadSums[k];
        if (!sum.silent)
            for (std::uint32_t c = 0; c < sum.numChannels; ++c)
                vecClear(numFrames, sum.channels[c]);
        // Only numFrames samples were cleared, so a shorter block cannot prove silence: with a
        // length of 512, a block of 128 may leave old samples from 128 on.
        sum.silent = numFrames == sum.length;
        sliceBuffers[k]->slicesTaken = 0;
    }

    // The pending count and the block's data first, the jobs last: a worker still looking for a
    // job of the previous block finds either nothing or a job of this one with all it needs.
    pendingJobs.store(static_cast<std::int32_t>(activeSlices));
    nextJob.store(activeSlices << 32);

    if (!workers.empty())
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
        wakeCondition.notify_all();
    }
    else if (seat >= 0)
        pool->offer(seat);

    // The caller's buffers follow the helpers'. It drains the slices itself, so the block
    // completes even if no worker wakes.
    const std::uint32_t self = helpers;
    while (takeJob(self))
    {
    }
    // Only slices a worker has taken are outstanding; each ends in a bounded time.
    while (pendingJobs.load() != 0)
        _mm_pause();
    if (seat >= 0)
        pool->withdraw(seat);

    // The outputs are written only after every slice has read the inputs. Which thread summed
    // which slice varies, so the last bits can differ between runs.
    for (std::uint32_t c = 0; c < numOutputs; ++c)
    {
        vecCopy(numFrames, threadSums[0]->channels[c], outputs[c]);
        for (std::size_t k = 1; k < threadSums.size(); ++k)
            vecAdd(numFrames, threadSums[k]->channels[c], outputs[c]);
    }
    blockInputs = nullptr;
    blockFrames = 0;
}

void ModalBankMultiCore::workerLoop(std::uint32_t index)
{
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock(wakeMutex);
            if (stopRequested)
                return;
            // No condition on jobs is needed: after a spurious wake takeJob finds nothing, and if
            // a notify is missed the caller takes the slices left.
            wakeCondition.wait(lock);
            if (stopRequested)
                return;
        }
        DenormalGuard guard;
        while (takeJob(index))
        {
        }
    }
}

} // namespace zeq
