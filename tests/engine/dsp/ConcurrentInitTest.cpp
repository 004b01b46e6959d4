#include "engine/dsp/core/LFOHelper.h"
#include "engine/dsp/drive/DiodeClipperTable.h"
#include "engine/dsp/filters/BipolarFilter.h"
#include "engine/dsp/filters/ToneStack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace zeq
{
namespace
{

// Runs body(t) on `count` threads released together.
template <typename Body> void runTogether(int count, Body body)
{
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                ready.fetch_add(1);
                while (ready.load() < count)
                {
                }
                body(t);
            });
    }
    for (std::thread& th : threads)
        th.join();
}

// The shared cutoff table is filled by whichever constructor runs first; several states built at
// once on different threads must all see it complete.
TEST(BipolarFilterConcurrent, TableFilledOnceAcrossThreads)
{
    std::atomic<int> wrong{0};
    runTogether(8,
                [&](int t)
                {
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
    EXPECT_EQ(wrong.load(), 0);
}

// The component table and the diode table are process-wide and built once; threads asking for
// them at once all see the same complete tables.
TEST(ToneStackConcurrent, TablesBuiltOnceAcrossThreads)
{
    std::atomic<int> wrong{0};
    std::vector<const void*> seen(8, nullptr);
    runTogether(8,
                [&](int t)
                {
                    const std::vector<ToneStackEntry>& models = toneStackModels();
                    seen[static_cast<std::size_t>(t)] = &models;
                    if (models.size() != 26 || models[25].r4 != 270000.0f)
                        wrong.fetch_add(1);
                    ToneStackModel m;
                    m.sampleRate = 44100.0f;
                    m.setComponents(models[static_cast<std::size_t>(t)]);
                    m.update();
                    if (!std::isfinite(m.b0) || diodeClipperTable().at(t, 50) != 0.0)
                        wrong.fetch_add(1);
                });
    EXPECT_EQ(wrong.load(), 0);
    for (const void* p : seen)
        EXPECT_EQ(p, seen[0]);
}

} // namespace
} // namespace zeq
