#include "engine/analysis/SamplingUnit.h"
#include "engine/elements/ParameterTables.h"

#include "engine/analysis/ElementSettings.h"
#include "engine/analysis/RecordingPath.h"
#include "engine/analysis/SamplingRing.h"
#include "utils/errors/Error.h"
#include "utils/vector/Vector.h"

#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace zeq
{

namespace
{

unsigned thresholdId = 0;


// The writer's nap while recordings are active but the rings hold nothing new: short against
// the second of audio the rings hold, long enough not to spin a core.
constexpr int idleWaitMs = 1;
// Without recordings the writer only waits for requests.
constexpr int requestWaitMs = 20;

// One second of audio per channel; no room at all before the element has a rate.
std::uint32_t ringCapacityFor(float rate)
{
    return rate >= 1.0f && rate < 16777216.0f ? static_cast<std::uint32_t>(rate) : 0u;
}

} // namespace

// One recording: owned by the unit from its start request until the writer closes it.
struct SamplingUnit::Job
{
    std::int32_t fadePosition = 0;
    std::int32_t fadeLength = 0;
    bool started = false;
    float threshold = 0.0f;
    Path path;
    SNDFILE* file = nullptr;
    std::uint32_t channels = 0; // of the file, whatever the rings hold later
};

struct SamplingUnit::Request
{
    std::int32_t kind = NoRequest;
    Job* job = nullptr;
    Path path;
};

class SamplingUnit::WritingThread : public juce::Thread
{
public:
    explicit WritingThread(SamplingUnit& owner) : juce::Thread("SamplingJobWritingThread"), unit(owner) {}
    void run() override { unit.runWriter(*this); }

private:
    SamplingUnit& unit;
};

// ----- element ----------------------------------------------------------------------------------------

namespace
{
void registerSamplingUnitTable()
{
    thresholdId = registerFloatSetting("RecordingThreshold", 0.0f, {0.0f, 1.0f}, Gain, 0, nullptr);
}
} // namespace

ZEQ_PARAMETER_TABLE(SamplingUnit, &registerSamplingUnitTable);

void SamplingUnit::registerParameterDescriptions()
{
    registerParameterTables();
}

unsigned SamplingUnit::recordingThresholdId()
{
    registerParameterTables();
    return thresholdId;
}

SamplingUnit::SamplingUnit(const String& name)
    : BasicProcessingElement(String("SamplingUnit"), name), requests(new Request[requestQueueSize])
{
    registerParameterDescriptions();
    std::vector<ParameterInfo<float>*> floats{bindSetting(*this, thresholdId, recordingThreshold)};
    registerParameters(String("SamplingUnit"), &floats, nullptr, nullptr, nullptr);
    activeJobs.reserve(16);
    readPointers.reserve(16);
    writer = std::make_unique<WritingThread>(*this);
    writer->startThread();
}

SamplingUnit::~SamplingUnit()
{
    if (writer != nullptr)
    {
        writer->signalThreadShouldExit();
        writer->notify();
        writer->stopThread(-1);
        writer.reset();
    }
    // The writer is gone: what it had not taken yet is settled here, so every recording that
    // was started ends with its file closed and reported.
    takeNewRings();
    drainRequests();
    for (Job* job : activeJobs)
        closeJob(job);
    activeJobs.clear();
    activeJobCount.store(0);
    emitDestroyed();
}

std::int32_t SamplingUnit::getTailLength()
{
    return 0;
}

void SamplingUnit::setBus(unsigned index, Bus* bus)
{
    BasicProcessingElement::setBus(index, bus);
    rebuildRings();
}

void SamplingUnit::prepare()
{
    BasicProcessingElement::prepare();
    // A bus set before the first rate got rings of no length: size them now.
    if (rings == nullptr || rings->capacity != ringCapacityFor(getSampleRate()) ||
        rings->channelCount() != getChannelCount())
        rebuildRings();
}

void SamplingUnit::rebuildRings()
{
    rings = std::make_shared<SamplingRingSet>(getChannelCount(), ringCapacityFor(getSampleRate()));
    // The writer may be reading the old rings: it switches at its next pass and lets them go.
    delete pendingRings.exchange(new std::shared_ptr<SamplingRingSet>(rings));
    if (writer != nullptr)
        writer->notify();
}

void SamplingUnit::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                           bool& inputSilent)
{
    if (activeJobCount.load(std::memory_order_acquire) == 0)
        return;
    writeToRings(context, state, 0, frames, channels, inputSilent);
}

void SamplingUnit::processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames)
{
    bool silent = true;
    process(context, state, frames, nullptr, silent);
}

void SamplingUnit::writeToRings(RenderContext&, ProcessingElementState&, unsigned from, unsigned to, float** channels,
                                bool inputSilent)
{
    SamplingRingSet* set = rings.get();
    if (set == nullptr || set->rings.empty() || from >= to)
        return;
    const std::uint32_t sources = channels != nullptr && !inputSilent ? getChannelCount() : 0;
    while (from < to)
    {
        std::uint32_t n = to - from;
        for (const auto& ring : set->rings)
            n = std::min(n, ring->freeRun());
        if (n == 0)
        {
            // The writer is a whole ring behind: these frames are lost, never waited for.
            droppedFrames.fetch_add(to - from, std::memory_order_relaxed);
            return;
        }
        for (std::uint32_t c = 0; c < set->channelCount(); ++c)
        {
            float* destination = set->rings[c]->writePointer();
            if (c < sources && channels[c] != nullptr)
                std::memcpy(destination, channels[c] + from, n * sizeof(float));
            else
                vecFill(n, destination, 0.0f);
        }
        for (const auto& ring : set->rings)
            ring->publishWrite(n);
        from += n;
    }
}

std::uint32_t SamplingUnit::getBufferedFrameCount() const noexcept
{
    const SamplingRingSet* set = rings.get();
    return set != nullptr && !set->rings.empty() ? set->rings[0]->size() : 0;
}

void SamplingUnit::notifyRecordingState(const Path& path, bool started)
{
    recordingStateChanged.emit(path, started);
}

// ----- requests ---------------------------------------------------------------------------------------

bool SamplingUnit::post(RequestKind kind, Job* job, const Path& path)
{
    const std::uint32_t w = requestWrite.load(std::memory_order_relaxed);
    const std::uint32_t r = requestRead.load(std::memory_order_acquire);
    if (w - r >= requestQueueSize - 1)
        return false;
    Request& slot = requests[w % requestQueueSize];
    slot.kind = kind;
    slot.job = job;
    slot.path = path;
    requestWrite.exchange(w + 1, std::memory_order_seq_cst);
    if (writer != nullptr)
        writer->notify();
    return true;
}

void SamplingUnit::reportFailure(const String& message, const String& details)
{
    auto* error = new Error(String(""), message, String("Recording"));
    error->setDetails(details);
    reportError(error);
}

bool SamplingUnit::startRecording(const Path& path)
{
    Path host;
    String problem;
    if (!recordingHostPath(path, host, problem))
    {
        reportFailure(problem, String(""));
        return false;
    }

    const float rate = getSampleRate();
    SF_INFO format{};
    format.samplerate = rate >= 1.0f && rate < 2147483648.0f ? static_cast<int>(rate) : 0;
    format.channels = static_cast<int>(getBusChannelCount(0));
    format.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // Checked before the file is touched: an existing file of that name stays as it is.
    if (format.samplerate <= 0 || format.channels <= 0)
    {
        reportFailure(String("'%1' cannot be recorded: the sampling unit has no audio to record yet").arg(path),
                      String(""));
        return false;
    }
    SNDFILE* file = sf_open(host.c_str(), SFM_WRITE, &format);
    if (file == nullptr)
    {
        reportFailure(String("Couldn't create the recording file '%1'").arg(path), String(sf_strerror(nullptr)));
        return false;
    }
    // The header is rewritten after every write, so the file stays valid while it grows.
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);

    auto* job = new Job;
    job->fadeLength = static_cast<std::int32_t>(static_cast<double>(format.samplerate) * 0.01); // 10 ms
    job->threshold = getRecordingThreshold();
    job->path = path;
    job->file = file;
    job->channels = static_cast<std::uint32_t>(format.channels);
    if (!post(StartRequest, job, path))
    {
        sf_close(file);
        delete job;
        // Nothing was recorded into it: the empty file would only be litter.
        juce::File(juce::String::fromUTF8(host.c_str())).deleteFile();
        reportFailure(String("Too many recording requests are waiting: '%1' was not recorded").arg(path),
                      String(""));
        return false;
    }
    return true;
}

bool SamplingUnit::stopRecording(const Path& path)
{
    if (!post(StopRequest, nullptr, path))
    {
        reportFailure(String("Too many recording requests are waiting: '%1' could not be stopped").arg(path),
                      String(""));
        return false;
    }
    return true;
}

// ----- writer thread ----------------------------------------------------------------------------------

void SamplingUnit::runWriter(WritingThread& thread)
{
    while (!thread.threadShouldExit())
    {
        if (activeJobs.empty())
            thread.wait(requestWaitMs);
        takeNewRings();
        drainRequests();
        if (!activeJobs.empty() && !writePendingRuns())
            thread.wait(idleWaitMs);
    }
}

void SamplingUnit::takeNewRings()
{
    if (std::shared_ptr<SamplingRingSet>* fresh = pendingRings.exchange(nullptr))
    {
        writerRings = std::move(*fresh);
        delete fresh;
    }
}

void SamplingUnit::drainRequests()
{
    std::uint32_t r = requestRead.load(std::memory_order_relaxed);
    while (r != requestWrite.load(std::memory_order_acquire))
    {
        Request& slot = requests[r % requestQueueSize];
        Request request;
        request.kind = slot.kind;
        request.job = slot.job;
        request.path = std::move(slot.path);
        slot.kind = NoRequest;
        slot.job = nullptr;
        slot.path = Path();
        ++r;
        requestRead.exchange(r, std::memory_order_seq_cst);

        if (request.kind == StartRequest && request.job != nullptr)
        {
            if (std::find(activeJobs.begin(), activeJobs.end(), request.job) == activeJobs.end())
                activeJobs.push_back(request.job);
        }
        else if (request.kind == StopRequest)
        {
            const auto it = std::find_if(activeJobs.begin(), activeJobs.end(),
                                         [&](const Job* job) { return job->path == request.path; });
            if (it != activeJobs.end())
            {
                Job* job = *it;
                activeJobs.erase(it);
                closeJob(job);
            }
        }
        activeJobCount.store(static_cast<std::uint32_t>(activeJobs.size()), std::memory_order_release);
    }
}

void SamplingUnit::closeJob(Job* job)
{
    sf_close(job->file);
    const Path path = job->path;
    delete job;
    notifyRecordingState(path, false);
}

bool SamplingUnit::writePendingRuns()
{
    SamplingRingSet* set = writerRings.get();
    if (set == nullptr || set->rings.empty())
        return false;
    // At most one ring's worth per pass: a writer slower than the audio must still come back
    // to its requests (a stop, the exit) instead of chasing the rings for ever.
    std::uint32_t budget = set->capacity;
    bool wrote = false;
    while (budget > 0)
    {
        std::uint32_t n = std::min(budget, set->rings[0]->readableRun());
        for (const auto& ring : set->rings)
            n = std::min(n, ring->readableRun());
        if (n == 0)
            return wrote;
        budget -= n;
        readPointers.clear();
        for (const auto& ring : set->rings)
            readPointers.push_back(ring->readPointer());
        for (Job* job : activeJobs)
            writeRun(*job, n);
        for (const auto& ring : set->rings)
            ring->publishRead(n);
        wrote = true;
    }
    return wrote;
}

void SamplingUnit::writeRun(Job& job, std::uint32_t frames)
{
    const auto sources = static_cast<std::uint32_t>(readPointers.size());
    std::uint32_t start = 0;
    if (!job.started)
    {
        // The earliest frame of any channel at or above the threshold (signed; NaN counts).
        start = frames;
        for (std::uint32_t c = 0; c < sources; ++c)
        {
            const float* samples = readPointers[c];
            for (std::uint32_t f = 0; f < start; ++f)
                if (!(samples[f] < job.threshold))
                {
                    start = f;
                    break;
                }
        }
        if (start == frames)
            return;
    }

    // Each recording gets its own copy: one job's fade never touches what another writes. The
    // file keeps the channel count it was opened with.
    const std::uint32_t count = frames - start;
    const std::uint32_t width = job.channels;
    interleaved.resize(static_cast<std::size_t>(count) * width);
    if (width == sources)
    {
        for (std::uint32_t c = 0; c < sources; ++c)
            readPointers[c] += start;
        interleave(width, count, readPointers.data(), interleaved.data());
        for (std::uint32_t c = 0; c < sources; ++c)
            readPointers[c] -= start;
    }
    else
    {
        for (std::uint32_t f = 0; f < count; ++f)
            for (std::uint32_t c = 0; c < width; ++c)
                interleaved[static_cast<std::size_t>(f) * width + c] =
                    c < sources ? readPointers[c][start + f] : 0.0f;
    }

    float* frame = interleaved.data();
    for (std::uint32_t f = 0; f < count && job.fadePosition < job.fadeLength; ++f, frame += width)
    {
        const float gain = static_cast<float>(job.fadePosition) / static_cast<float>(job.fadeLength);
        for (std::uint32_t c = 0; c < width; ++c)
            frame[c] *= gain;
        ++job.fadePosition;
    }

    if (width != 0)
        sf_writef_float(job.file, interleaved.data(), count);
    if (!job.started)
    {
        job.started = true;
        notifyRecordingState(job.path, true);
    }
}

} // namespace zeq
