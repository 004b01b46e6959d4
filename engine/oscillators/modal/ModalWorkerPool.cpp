/*
 * Runs a set of worker threads that several banks can share, each bank holding one seat. A bank
 * offers its seat for the length of a block; offer changes wake, and the sleeping workers scan the
 * seats and call serve on the offered banks. A seat's inside count lets leave wait until no worker
 * still uses the bank.
 */
#include "engine/oscillators/modal/ModalWorkerPool.h"

#include "engine/oscillators/modal/ModalBankMultiCore.h"
#include "utils/vector/DenormalGuard.h"

#include <pthread.h>
#include <sched.h>

#include <mutex>
#include <system_error>

namespace zeq
{

void raiseModalWorkerPriority(std::thread& thread) noexcept
{
    const int low = sched_get_priority_min(SCHED_FIFO);
    const int high = sched_get_priority_max(SCHED_FIFO);
    if (low < 0 || high < low)
        return;
    sched_param parameters{};
    // Takes the middle of the range: 1 to 99 gives 50. A refusal is ignored and the thread keeps
    // its scheduling.
    parameters.sched_priority = low + (high - low) / 2;
    (void)pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &parameters);
}

std::shared_ptr<ModalWorkerPool> ModalWorkerPool::shared()
{
    static std::mutex lock;
    // Held weakly, so the pool ends with its last user and a later call builds a new one.
    static std::weak_ptr<ModalWorkerPool> current;
    const std::lock_guard<std::mutex> guard(lock);
    if (std::shared_ptr<ModalWorkerPool> pool = current.lock())
        return pool;
    const unsigned hardware = std::thread::hardware_concurrency();
    // Leaves one hardware thread for the caller: 8 give 7 workers, and 1 or an unknown count (0)
    // gives none.
    auto pool = std::make_shared<ModalWorkerPool>(hardware > 1 ? hardware - 1 : 0);
    current = pool;
    return pool;
}

ModalWorkerPool::ModalWorkerPool(std::uint32_t workerCount)
{
    workers.reserve(workerCount);
    try
    {
        for (std::uint32_t i = 0; i < workerCount; ++i)
        {
            workers.emplace_back([this, i] { workerLoop(i); });
            raiseModalWorkerPriority(workers.back());
        }
    }
    catch (...)
    {
        stopping.store(true);
        wake.fetch_add(1);
        wake.notify_all();
        for (std::thread& t : workers)
            t.join();
        throw;
    }
}

ModalWorkerPool::~ModalWorkerPool()
{
    // stopping is set before wake changes: a worker that reads the new wake value also sees the
    // flag, and one holding the old value does not stay asleep.
    stopping.store(true);
    wake.fetch_add(1);
    wake.notify_all();
    for (std::thread& t : workers)
        if (t.joinable())
            t.join();
}

int ModalWorkerPool::sit(ModalBankMultiCore& bank) noexcept
{
    for (std::size_t k = 0; k < seatCount; ++k)
    {
        bool free = false;
        if (seats[k].taken.compare_exchange_strong(free, true))
        {
            seats[k].offered.store(false);
            seats[k].bank.store(&bank);
            return static_cast<int>(k);
        }
    }
    return -1;
}

void ModalWorkerPool::leave(int seat) noexcept
{
    if (seat < 0 || static_cast<std::size_t>(seat) >= seatCount)
        return;
    Seat& s = seats[static_cast<std::size_t>(seat)];
    s.offered.store(false);
    s.bank.store(nullptr);
    // A worker that saw the bank before it left finishes with it first.
    while (s.inside.load() != 0)
        std::this_thread::yield();
    // Freed last, so no new bank takes the seat while a worker is inside the old one.
    s.taken.store(false);
}

void ModalWorkerPool::offer(int seat) noexcept
{
    if (seat < 0 || workers.empty())
        return;
    seats[static_cast<std::size_t>(seat)].offered.store(true);
    wake.fetch_add(1);
    wake.notify_all();
}

void ModalWorkerPool::withdraw(int seat) noexcept
{
    // Only spares workers a visit: one that still enters finds no slice to claim, so relaxed order
    // is enough.
    if (seat >= 0)
        seats[static_cast<std::size_t>(seat)].offered.store(false, std::memory_order_relaxed);
}

void ModalWorkerPool::workerLoop(std::uint32_t index)
{
    for (;;)
    {
        // Read before the seats are scanned: an offer made during the scan changes wake, so the
        // wait below returns at once.
        const std::uint32_t seen = wake.load();
        if (stopping.load())
            return;
        bool served = false;
        {
            DenormalGuard guard;
            for (Seat& s : seats)
            {
                if (!s.offered.load(std::memory_order_relaxed))
                    continue;
                // Inside first, then the bank: leave() clears the bank before it waits for inside.
                s.inside.fetch_add(1);
                // serve stands first so that an earlier success cannot short-circuit the call.
                if (ModalBankMultiCore* bank = s.bank.load())
                    served = bank->serve(index) || served;
                s.inside.fetch_sub(1);
            }
        }
        if (!served)
            wake.wait(seen);
    }
}

} // namespace zeq
