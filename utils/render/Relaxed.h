#pragma once

#include <atomic>
#include <cstdint>

namespace zeq
{

// A value one thread writes and another reads at any moment (a setter called beside the audio
// thread, a worker reading what the audio thread wrote): a single value in a relaxed atomic,
// copyable so that render clones copy it.
template <typename T> class Relaxed
{
public:
    Relaxed(T v = T{}) noexcept : value(v) {}
    Relaxed(const Relaxed& other) noexcept : value(other.load()) {}
    Relaxed& operator=(const Relaxed& other) noexcept
    {
        store(other.load());
        return *this;
    }
    Relaxed& operator=(T v) noexcept
    {
        store(v);
        return *this;
    }
    operator T() const noexcept { return load(); }
    T load() const noexcept { return value.load(std::memory_order_relaxed); }
    void store(T v) noexcept { value.store(v, std::memory_order_relaxed); }

private:
    std::atomic<T> value;
};

// A filter design asked for by a setter, which may run on any thread, and made by the audio thread
// at its next block: a setter stores its values (Relaxed) and then asks; the audio thread takes the
// request before it reads them. Filter states are only ever written by the thread that runs them.
class DesignRequest
{
public:
    DesignRequest() noexcept = default;
    // A copy (a render clone) has nothing asked: its preparation designs.
    DesignRequest(const DesignRequest&) noexcept {}
    DesignRequest& operator=(const DesignRequest&) noexcept { return *this; }

    void ask() noexcept { asked.fetch_add(1, std::memory_order_release); }
    // Audio thread: true once for every run of asks since the last take.
    bool take() noexcept
    {
        const std::uint32_t now = asked.load(std::memory_order_acquire);
        if (now == taken)
            return false;
        taken = now;
        return true;
    }
    // Audio thread or preparation: what was asked so far is designed now.
    void settle() noexcept { taken = asked.load(std::memory_order_acquire); }

private:
    std::atomic<std::uint32_t> asked{0};
    std::uint32_t taken = 0;
};

} // namespace zeq
