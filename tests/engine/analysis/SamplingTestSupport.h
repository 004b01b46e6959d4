#pragma once

#include "AnalysisTestRig.h"

#include "engine/analysis/SamplingUnit.h"
#include "utils/errors/Error.h"
#include "utils/signals/Signal.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zeq::test
{

// Records the unit's state reports (they arrive on the writer thread) and can hold the writer
// inside the report of a chosen kind until released.
struct StateLog : Trackable
{
    struct Entry
    {
        std::string path;
        bool started;
    };

    void onState(Path path, bool started)
    {
        std::unique_lock<std::mutex> lock(mutex);
        entries.push_back({path.toStdString(), started});
        if (holding && started == holdOnStart && !held)
        {
            held = true;
            changed.notify_all();
            changed.wait(lock, [this] { return !holding; });
        }
        changed.notify_all();
    }

    void holdNext(bool onStart)
    {
        std::lock_guard<std::mutex> lock(mutex);
        holding = true;
        holdOnStart = onStart;
        held = false;
    }
    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [this] { return held; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        holding = false;
        changed.notify_all();
    }

    std::vector<Entry> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entries;
    }
    std::size_t count(const std::string& path, bool started)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::size_t n = 0;
        for (const Entry& e : entries)
            n += e.path == path && e.started == started ? 1 : 0;
        return n;
    }
    bool ended(const std::string& path)
    {
        return eventually([&] { return count(path, false) > 0; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Entry> entries;
    bool holding = false;
    bool holdOnStart = true;
    bool held = false;
};

struct ErrorSink
{
    void onError(Error* e) { got.emplace_back(e); }
    std::vector<std::unique_ptr<Error>> got;
};

// An engine holding one sampling unit, with its reports logged and its errors caught.
struct SamplingRig : PlanarRig
{
    explicit SamplingRig(std::uint32_t channels = 2, std::uint32_t block = 512, float rate = 48000.0f)
        : PlanarRig(channels, block, rate)
    {
        unit = new SamplingUnit(String("Sampler"));
        unit->recordingStateChanged.connect(&log, &StateLog::onState);
        engine.addElement(unit);
        engine.errorReported.connect(&errors, &ErrorSink::onError);
    }
    ~SamplingRig()
    {
        // A test that failed while holding the writer must not leave it held: the unit waits
        // for its writer when destroyed.
        log.release();
        release();
    }

    // Lets go of the unit before the log: a report may still come while it closes.
    void release() { engine.removeAllElements(); }

    bool start(const std::string& path)
    {
        if (!unit->startRecording(Path(path.c_str())))
            return false;
        ++expectedJobs;
        return eventually([&] { return unit->getActiveJobCount() == expectedJobs; });
    }
    bool stop(const std::string& path)
    {
        if (!unit->stopRecording(Path(path.c_str())))
            return false;
        --expectedJobs;
        return log.ended(path);
    }
    bool drained()
    {
        return eventually([&] { return unit->getBufferedFrameCount() == 0; });
    }

    StateLog log;
    ErrorSink errors;
    SamplingUnit* unit = nullptr;
    std::uint32_t expectedJobs = 0;
};

} // namespace zeq::test
