#pragma once

// Counts the heap allocations and frees made on the calling thread while a scope is open, through
// the sanitizers' allocation hooks (the test suite runs under AddressSanitizer or ThreadSanitizer).
// Without a sanitizer a program counts when it links support/MallocCounter.cpp, whose malloc
// family counts and hands on to the C library's; elsewhere nothing is counted and available() is
// false.
#include <atomic>
#include <cstddef>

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

    // What the hooks and the counting malloc report.
    static void onMalloc(const volatile void*, std::size_t bytes) noexcept
    {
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
        if (p != nullptr && counting())
            freed().fetch_add(1, std::memory_order_relaxed);
    }

private:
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
