/*
 * The worker thread sleeps until a list is wanted, builds it, and hands it back through the state.
 * Two flags carry the handshake: post sets recomputePending and clears recomputeDone, and run
 * answers by storing the list in incoming and setting recomputeDone. Flags, quit and held change
 * under one mutex, and one condition variable serves both the worker and waitIdle, hence
 * notify_all throughout.
 */
#include "engine/effects/reverb/PlateModeThread.h"

#include <utility>

namespace zeq
{

Plate::State::ModeThread::ModeThread(State& owner) : state(&owner)
{
    thread = std::thread([this] { run(); });
}

Plate::State::ModeThread::~ModeThread()
{
    if (thread.joinable())
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
            held = false;
        }
        condition.notify_all();
        thread.join();
    }
}

void Plate::State::ModeThread::post()
{
    {
        // Both flags change under one lock, so the worker's wait condition cannot see one without
        // the other.
        std::lock_guard<std::mutex> lock(mutex);
        state->recomputeDone.store(false, std::memory_order_relaxed);
        state->recomputePending.store(true, std::memory_order_relaxed);
    }
    condition.notify_all();
}

void Plate::State::ModeThread::waitIdle()
{
    std::unique_lock<std::mutex> lock(mutex);
    // A computation still held would keep this wait from ending, so the hold is lifted first.
    held = false;
    condition.notify_all();
    condition.wait(lock, [this] {
        return quit || !state->recomputePending.load(std::memory_order_relaxed) ||
               state->recomputeDone.load(std::memory_order_relaxed);
    });
}

void Plate::State::ModeThread::holdComputations(bool hold)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        held = hold;
    }
    condition.notify_all();
}

void Plate::State::ModeThread::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;)
    {
        condition.wait(lock, [this] {
            return quit || (state->recomputePending.load(std::memory_order_relaxed) &&
                            !state->recomputeDone.load(std::memory_order_relaxed));
        });
        if (quit)
            return;
        // The list the audio thread replaced is released here; the new one is built unlocked so
        // that the audio thread's post never waits for a computation.
        std::shared_ptr<PlateModeList> old = std::move(state->retired);
        // Set before the hold is waited out, so isComputing reports true while a test keeps the
        // computation waiting.
        computing.store(true, std::memory_order_release);
        condition.wait(lock, [this] { return quit || !held; });
        if (quit)
        {
            computing.store(false, std::memory_order_release);
            return;
        }
        lock.unlock();
        old.reset();
        std::shared_ptr<PlateModeList> list = state->computeModes();
        lock.lock();
        computing.store(false, std::memory_order_release);
        if (quit)
            return;
        // The list goes in before the release store of recomputeDone, so a reader that acquires a
        // true flag also sees the finished list.
        state->incoming = std::move(list);
        computations.fetch_add(1, std::memory_order_relaxed);
        state->recomputeDone.store(true, std::memory_order_release);
        condition.notify_all();
    }
}

} // namespace zeq
