#include "utils/render/RenderThread.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using zeq::onRenderThread;
using zeq::RenderThreadScope;

TEST(RenderThread, ScopesNestAndMarkTheirOwnThreadOnly)
{
    EXPECT_FALSE(onRenderThread());
    bool otherSaw = true;
    {
        const RenderThreadScope outer;
        EXPECT_TRUE(onRenderThread());
        {
            const RenderThreadScope inner;
            EXPECT_TRUE(onRenderThread());
        }
        EXPECT_TRUE(onRenderThread()) << "the inner scope ended the outer one";
        std::thread other([&] { otherSaw = onRenderThread(); });
        other.join();
    }
    EXPECT_FALSE(otherSaw) << "another thread counts as rendering";
    EXPECT_FALSE(onRenderThread());
}

// More threads inside a scope at once than the marker keeps apart: each of them still counts as
// rendering (the safe side), and once they have all left no thread does.
TEST(RenderThread, ConcurrentScopesOfMoreThreadsThanTheTableAllCountAsRendering)
{
    constexpr int threads = 100;
    std::atomic<int> inside{0};
    std::atomic<bool> leave{false};
    std::atomic<int> marked{0};
    std::atomic<int> checked{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(
            [&]
            {
                const RenderThreadScope rendering;
                inside.fetch_add(1);
                while (inside.load() < threads)
                    std::this_thread::yield();
                if (onRenderThread())
                    marked.fetch_add(1);
                checked.fetch_add(1);
                while (!leave.load())
                    std::this_thread::yield();
            });
    while (checked.load() < threads)
        std::this_thread::yield();
    leave.store(true);
    for (std::thread& t : pool)
        t.join();
    EXPECT_EQ(marked.load(), threads);
    bool after = true;
    std::thread late([&] { after = onRenderThread(); });
    late.join();
    EXPECT_FALSE(after);
    EXPECT_FALSE(onRenderThread());
}

// The plug-in is a module a host loads: asking on a thread the module has not seen yet, the way
// the audio thread first asks, takes nothing from the heap.
TEST(RenderThread, AskingInALoadedModuleOnAFreshThreadTakesNoHeap)
{
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in this build";
    void* module = dlopen(ZEQ_RENDER_THREAD_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto ask = reinterpret_cast<int (*)()>(dlsym(module, "zeqModuleOnRenderThread"));
    auto askInScope = reinterpret_cast<int (*)()>(dlsym(module, "zeqModuleOnRenderThreadInScope"));
    ASSERT_NE(ask, nullptr);
    ASSERT_NE(askInScope, nullptr);
    int outside = -1, inScope = -1;
    long allocations = -1;
    std::thread audio(
        [&]
        {
            zeqtest::AllocationCounter::clear();
            {
                const zeqtest::AllocationCounter::Scope counting;
                outside = ask();
                inScope = askInScope();
            }
            allocations = zeqtest::AllocationCounter::count();
        });
    audio.join();
    dlclose(module);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(inScope, 1);
    EXPECT_EQ(allocations, 0) << "the first question on a thread allocated";
}

} // namespace
