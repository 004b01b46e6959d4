// The exciter, the three-band composites and the circuit models render without taking heap
// memory, with parameters changing between blocks (counted under the sanitizers).
#include "support/effectbench/EffectBench.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zeqtest;

TEST(RenderAllocation, ExciterCompositesAndCircuitsTakeNoHeapWhileRendering)
{
    // Without a working counter the zero counts below would prove nothing, so the test is reported
    // as skipped and not as passed.
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocations are counted in the sanitizer builds";
    zeq::registerEffectTypes();
    zeq::ElementRegistry::instance().registerEffects();
    const struct
    {
        const char* key;
        // Values applied between the two renders, so that the second one has to take up new
        // settings on an element that is already running.
        BenchValues changes;
    } rows[] = {
        {"Exciter", {{"Amount", 12}, {"Mode", 0}, {"Oversampling", 4}}},
        {"ThreeBandComp", {{"Threshold1", -40}, {"LowMidFreq", 200}, {"Solo2", 1}}},
        {"ThreeBandLimiter", {{"Threshold0", -20}, {"MidHighFreq", 6000}}},
        {"ZEQMastering", {{"TubeAmount", 9}, {"CompThres", -12}, {"LowMidFreq", 150}}},
        {"TSDrive", {{"Drive", 1}, {"HighFreq", 20000}, {"InputVoltage", 2}}},
        {"FuzzBender", {{"Fuzz", 0.3}, {"Gate", 0.2}, {"DCVoltage", 5}}},
        {"JCMAmp", {{"Drive", 0.9}, {"Treble", 0.1}, {"InputVoltage", 2}}},
    };
    for (const auto& r : rows)
    {
        std::unique_ptr<zeq::BasicProcessingElement> e = createEffect(r.key);
        ASSERT_NE(e, nullptr) << r.key;
        BenchRig rig(*e, 48000.0f, 2, 256);
        // Uneven sizes, none above the rig's maximum of 256, so that rendering also meets blocks
        // shorter than the prepared one.
        const unsigned blocks[] = {256, 17, 64};
        // Renders once with the default settings, before anything has been changed.
        rig.render(benchNoise(2, 1024, 1), blocks);
        applyValues(*e, r.changes);
        rig.render(benchNoise(2, 1024, 2), blocks);
        // Both counts belong to the rig and are read after the second render. They are EXPECTs, so
        // one failing effect does not hide the others.
        EXPECT_EQ(rig.allocationFailures, 0) << r.key;
        EXPECT_EQ(rig.arenaFailures, 0) << r.key;
    }
}
