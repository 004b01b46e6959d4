// Emitting and posting must not allocate: this program counts every allocation made on the
// thread that asks.
#include "utils/signals/AsyncSignal.h"
#include "utils/signals/Signal.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <new>

namespace
{
// Kept per thread, so allocations that other threads make meanwhile do not disturb the count, and
// no locking is needed.
thread_local bool counting = false;
thread_local long allocations = 0;
} // namespace

// Replaces the global operator for the whole program. It takes memory from malloc, as using new
// here would recurse. A size of 0 becomes 1 because malloc(0) may return null, which would be
// mistaken for failure.
void* operator new(std::size_t n)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    return operator new(n);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{

struct Element
{
};

struct Sink : zeq::Trackable
{
    void onInt(int v) { total += v; }
    void onParam(const Element&, unsigned id) { total += static_cast<long>(id); }
    long total = 0;
};

TEST(SignalAllocation, EmitAndPostAllocateNothing)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    zeq::SignalN<zeq::dummy_mutex, int> s;
    zeq::AsyncSignal<const Element&, unsigned int> async;
    Sink a, b, c;
    s.connect(&a, &Sink::onInt);
    s.connect(&b, &Sink::onInt);
    s.connect(&c, &Sink::onInt);
    async.connect(&a, &Sink::onParam);
    Element e;

    // Switched on only after the connects, which do allocate.
    counting = true;
    allocations = 0;
    for (int i = 0; i < 100; ++i)
    {
        s.emit(1);
        async.post(e, 2);
    }
    // Read and switched off before the assertions, so that nothing gtest allocates is counted.
    const long counted = allocations;
    counting = false;
    EXPECT_EQ(counted, 0);
    // 100 emissions of 1. The posts would add 2 each, but no message loop has run to deliver them.
    EXPECT_EQ(a.total, 100);
    EXPECT_EQ(c.total, 100);

    // The counter does count: a connect allocates.
    counting = true;
    allocations = 0;
    Sink d;
    s.connect(&d, &Sink::onInt);
    const long connectAllocations = allocations;
    counting = false;
    EXPECT_GT(connectAllocations, 0);
}

} // namespace
