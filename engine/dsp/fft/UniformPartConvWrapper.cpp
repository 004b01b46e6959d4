/*
 * Passes blocks between the engine's thread and a worker thread by means of two counters. handOver
 * raises requests to wake the worker, run computes the segment in the block buffers and raises
 * finished, and waitForResult sleeps until finished equals handedOver. While the two differ the
 * buffers belong to the worker; once they agree the engine may use them again.
 */
#include "engine/dsp/fft/UniformPartConvWrapper.h"

#include "utils/vector/Vector.h"

namespace zeq
{

UniformPartConvWrapper::UniformPartConvWrapper(std::unique_ptr<ConvolutionSegment> segmentValue, bool worker)
    : juce::Thread("ConvolutionWorkerThread"), segment(std::move(segmentValue)), onWorker(worker)
{
    const std::uint32_t channels = segment->getChannels();
    blockBuffers.assign(channels, AlignedVector<float>(segment->getBlockSize(), 0.0f));
    for (auto& b : blockBuffers)
        blockPointers.push_back(b.data());
    if (onWorker)
        startThread(juce::Thread::Priority::normal);
}

UniformPartConvWrapper::~UniformPartConvWrapper()
{
    stopWorker();
}

void UniformPartConvWrapper::handOver()
{
    // Needs a wait since the last hand-over: run takes the newest request count, so two requests
    // could merge into one job, finished would stay one short and the next wait would never end.
    ++handedOver;
    requests.fetch_add(1, std::memory_order_release);
    requests.notify_one();
}

bool UniformPartConvWrapper::isJobPending() const
{
    return finished.load(std::memory_order_acquire) != handedOver;
}

void UniformPartConvWrapper::waitForResult()
{
    std::uint32_t f = finished.load(std::memory_order_acquire);
    while (f != handedOver)
    {
        finished.wait(f, std::memory_order_acquire);
        f = finished.load(std::memory_order_acquire);
    }
}

void UniformPartConvWrapper::reset()
{
    waitForResult();
    segment->reset();
    for (auto& b : blockBuffers)
        vecClear(static_cast<std::uint32_t>(b.size()), b.data());
}

void UniformPartConvWrapper::stopWorker()
{
    if (!onWorker)
        return;
    waitForResult();
    if (isThreadRunning())
    {
        // The exit flag is set before the extra request, so the worker finds it on waking.
        signalThreadShouldExit();
        requests.fetch_add(1, std::memory_order_release);
        requests.notify_one();
        stopThread(-1);
    }
}

void UniformPartConvWrapper::setJobHook(JobHook hook, void* context)
{
    jobHook = hook;
    jobHookContext = context;
}

void UniformPartConvWrapper::run()
{
    state.store(waiting, std::memory_order_release);
    std::uint32_t seen = 0;
    for (;;)
    {
        // Returns at once if requests has already moved on, so a hand-over made before the thread
        // got here is not lost.
        requests.wait(seen, std::memory_order_acquire);
        seen = requests.load(std::memory_order_acquire);
        // A stop comes only once no job is pending.
        if (threadShouldExit())
            break;
        state.store(computing, std::memory_order_release);
        if (jobHook != nullptr)
            jobHook(jobHookContext, true);
        segment->process(blockPointers.data());
        if (jobHook != nullptr)
            jobHook(jobHookContext, false);
        state.store(waiting, std::memory_order_release);
        finished.fetch_add(1, std::memory_order_release);
        finished.notify_all();
    }
    state.store(notRunning, std::memory_order_release);
}

} // namespace zeq
