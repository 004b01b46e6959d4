#include "engine/dsp/BipolarFilter.h"
#include "engine/dsp/LFOHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace zeq
{
namespace
{

// The shared cutoff table is filled by whichever constructor runs first; several states built at
// once on different threads must all see it complete.
TEST(BipolarFilterConcurrent, TableFilledOnceAcrossThreads)
{
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                ready.fetch_add(1);
                while (ready.load() < 8)
                {
                }
                ZeqFilterHelper helper(2);
                ZeqFilterHelper2 helper2;
                helper.setSampleRate(44100.0f);
                helper.setCutoff(t % 2 ? -1.0f : 1.0f);
                const float expect = t % 2 ? 110.25f : 6615.0f;
                const float got = t % 2 ? helper.lowPass.cutoff : helper.highPass.cutoff;
                if (std::fabs(got - expect) > 1e-3f * expect || bipolarCutoffTable()[800] != 0.3f)
                    wrong.fetch_add(1);
                LFOHelper lfo;
                if (lfo.valueAt(0x40000000u) < 0.99f)
                    wrong.fetch_add(1);
            });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace zeq
