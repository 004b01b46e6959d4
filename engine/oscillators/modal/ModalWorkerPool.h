#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace zeq
{

class ModalBankMultiCore;

// Real-time round-robin scheduling for a modal worker where the system grants it; a refusal
// leaves the thread at normal priority.
void raiseModalWorkerPriority(std::thread& thread) noexcept;

// One set of workers for the process that every multi-core modal bank of the pool shares: a bank
// made for the pool takes a seat (off the audio thread), and its process offers the block's
// slices to the workers through the seat. Offering takes no lock and allocates nothing: the seat
// is flagged and the workers are woken through an atomic. The workers live as long as some bank
// or caller holds the pool.
class ModalWorkerPool
{
public:
    static constexpr std::size_t seatCount = 64;

    // The process's pool, started with one worker fewer than the processor's threads when none
    // is held; never on the audio thread (it may start threads). Throws the std::system_error
    // of a worker that could not start, having stopped the others.
    static std::shared_ptr<ModalWorkerPool> shared();

    explicit ModalWorkerPool(std::uint32_t workerCount);
    ~ModalWorkerPool();
    ModalWorkerPool(const ModalWorkerPool&) = delete;
    ModalWorkerPool& operator=(const ModalWorkerPool&) = delete;

    std::uint32_t getWorkerCount() const noexcept { return static_cast<std::uint32_t>(workers.size()); }

    // The bank's seat, or -1 when every seat is taken (the bank then renders alone). Off the
    // audio thread, as is leaving, which waits until no worker is inside the bank.
    int sit(ModalBankMultiCore& bank) noexcept;
    void leave(int seat) noexcept;
    // The audio thread: the seat's bank has slices to take until withdrawn.
    void offer(int seat) noexcept;
    void withdraw(int seat) noexcept;

private:
    struct alignas(64) Seat
    {
        std::atomic<ModalBankMultiCore*> bank{nullptr};
        std::atomic<bool> taken{false};
        std::atomic<bool> offered{false};
        std::atomic<std::uint32_t> inside{0}; // workers serving the bank
    };

    void workerLoop(std::uint32_t index);

    std::array<Seat, seatCount> seats{};
    std::vector<std::thread> workers;
    std::atomic<std::uint32_t> wake{0};
    std::atomic<bool> stopping{false};
};

} // namespace zeq
