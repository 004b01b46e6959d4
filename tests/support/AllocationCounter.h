#pragma once

// Counts the heap allocations and frees made on the calling thread while a scope is open, through
// the sanitizers' allocation hooks (the test suite runs under AddressSanitizer or ThreadSanitizer).
// Without a sanitizer a program counts when it links support/MallocCounter.cpp, whose malloc
// family counts and hands on to the C library's; elsewhere nothing is counted and available() is
// false.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEQ_TEST_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEQ_TEST_ALLOCATION_HOOKS 1
#endif
#endif

#ifdef ZEQ_TEST_ALLOCATION_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
#else
extern "C" int zeqTestMallocCounterLinked() __attribute__((weak));
#endif

namespace zeqtest
{

class AllocationCounter
{
public:
    static bool available() noexcept
    {
#ifdef ZEQ_TEST_ALLOCATION_HOOKS
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;
        return installed;
#else
        return &zeqTestMallocCounterLinked != nullptr && zeqTestMallocCounterLinked() != 0;
#endif
    }

    // Counting on this thread while it lives.
    class Scope
    {
    public:
        Scope() noexcept
        {
            available();
            counting() = true;
        }
        ~Scope() { counting() = false; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // Allocations counted since the last clear.
    static long count() noexcept
    {
        return total().load(std::memory_order_relaxed);
    }
    // Frees counted since the last clear.
    static long freeCount() noexcept
    {
        return freed().load(std::memory_order_relaxed);
    }
    static void clear() noexcept
    {
        total().store(0, std::memory_order_relaxed);
        freed().store(0, std::memory_order_relaxed);
    }

    // Bytes in use: while a watch is open, every thread's allocations and frees move a balance,
    // whose highest point since the watch began is its peak (what a load takes at its most).
    class BytesWatch
    {
    public:
        BytesWatch() noexcept
        {
            available();
            balance().store(0, std::memory_order_relaxed);
            highest().store(0, std::memory_order_relaxed);
            largestBlock().store(0, std::memory_order_relaxed);
            watching().fetch_add(1, std::memory_order_acq_rel);
        }
        ~BytesWatch() { watching().fetch_sub(1, std::memory_order_acq_rel); }
        BytesWatch(const BytesWatch&) = delete;
        BytesWatch& operator=(const BytesWatch&) = delete;
        // The most bytes held at once beyond those held when the watch began.
        long long peak() const noexcept { return highest().load(std::memory_order_relaxed); }
        // The largest single allocation while watching.
        long long largest() const noexcept { return largestBlock().load(std::memory_order_relaxed); }
    };

    // What the hooks and the counting malloc report.
    static void onMalloc(const volatile void* p, std::size_t bytes) noexcept
    {
        if (watching().load(std::memory_order_relaxed) != 0)
        {
            // A failed request of any size counts at its size, held to what the balance can take.
            const auto n =
                static_cast<long long>(std::min<std::size_t>(sizeOf(p, bytes), std::size_t{1} << 62));
            const long long now = balance().fetch_add(n, std::memory_order_relaxed) + n;
            long long high = highest().load(std::memory_order_relaxed);
            while (now > high && !highest().compare_exchange_weak(high, now, std::memory_order_relaxed))
            {
            }
            long long big = largestBlock().load(std::memory_order_relaxed);
            while (n > big && !largestBlock().compare_exchange_weak(big, n, std::memory_order_relaxed))
            {
            }
        }
        if (!counting())
            return;
        total().fetch_add(1, std::memory_order_relaxed);
        if (Tracer t = tracer().load(std::memory_order_relaxed))
        {
            // Where a counted allocation comes from, told without counting what telling takes.
            counting() = false;
            t(bytes);
            counting() = true;
        }
    }

    // Called with each counted allocation's size while set (a test that looks for its source).
    using Tracer = void (*)(std::size_t bytes);
    static std::atomic<Tracer>& tracer() noexcept
    {
        static std::atomic<Tracer> t{nullptr};
        return t;
    }
    static void onFree(const volatile void* p) noexcept
    {
        if (p != nullptr && watching().load(std::memory_order_relaxed) != 0)
            balance().fetch_sub(static_cast<long long>(sizeOf(p, 0)), std::memory_order_relaxed);
        if (p != nullptr && counting())
            freed().fetch_add(1, std::memory_order_relaxed);
    }

private:
    // The size the allocator holds for a block; the size asked for while the block is not yet known.
    static std::size_t sizeOf(const volatile void* p, std::size_t asked) noexcept
    {
        if (p == nullptr)
            return asked;
#ifdef ZEQ_TEST_ALLOCATION_HOOKS
        return __sanitizer_get_allocated_size(p);
#else
        return malloc_usable_size(const_cast<void*>(p));
#endif
    }
    static std::atomic<int>& watching() noexcept
    {
        static std::atomic<int> n{0};
        return n;
    }
    static std::atomic<long long>& balance() noexcept
    {
        static std::atomic<long long> n{0};
        return n;
    }
    static std::atomic<long long>& highest() noexcept
    {
        static std::atomic<long long> n{0};
        return n;
    }
    static std::atomic<long long>& largestBlock() noexcept
    {
        static std::atomic<long long> n{0};
        return n;
    }
    static bool& counting() noexcept
    {
        thread_local bool on = false;
        return on;
    }
    static std::atomic<long>& total() noexcept
    {
        static std::atomic<long> n{0};
        return n;
    }
    static std::atomic<long>& freed() noexcept
    {
        static std::atomic<long> n{0};
        return n;
    }
};

} // namespace zeqtest
