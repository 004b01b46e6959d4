#pragma once

#include "engine/effects/reverb/Plate.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace zeq
{

// The state's mode worker: computes a new mode list whenever the audio thread posts a request
// (recomputePending set, recomputeDone clear) and sets recomputeDone under its mutex when the
// list is ready. Lists the audio thread replaced are released here, off the audio thread.
class Plate::State::ModeThread
{
public:
    // Starts the thread; throws the std::system_error of a thread that cannot be started.
    explicit ModeThread(State& owner);
    // Stops and joins the thread (a computation in progress finishes first).
    ~ModeThread();

    ModeThread(const ModeThread&) = delete;
    ModeThread& operator=(const ModeThread&) = delete;

    // Audio thread: the brief lock that posts a request and wakes the worker.
    void post();
    // Waits until no computation is in progress or pending (prepare and offline rendering only).
    void waitIdle();
    // Computations finished since the start.
    std::uint64_t getComputations() const noexcept { return computations.load(std::memory_order_relaxed); }

    // For tests: a computation waits at its start until released, so that it can be shown in
    // progress at a chosen moment.
    void holdComputations(bool hold);
    bool isComputing() const noexcept { return computing.load(std::memory_order_acquire); }

private:
    void run();

    State* state;
    bool quit = false;
    bool held = false;
    std::condition_variable condition;
    std::mutex mutex;
    std::atomic<bool> computing{false};
    std::atomic<std::uint64_t> computations{0};
    std::thread thread;
};

} // namespace zeq
