/*
 * Checks the compressor at two levels: its gain computer is called directly on arrays of levels,
 * and the whole element renders blocks through a bench. The reference for both is a separate
 * double-precision solution of the feedback equation, so expected reductions do not come from the
 * code under test. Rendering tests read results from the output samples, from the element's shared
 * state, or from the two monitor feeds. The last two tests prepare the element again at another
 * rate, where the feeds are replaced while a display may still hold the old ones.
 */
#include "engine/effects/dynamics/FeedbackCompressor.h"

#include "support/effectbench/EffectBench.h"
#include "utils/monitoring/SignalMonitoringFIFO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

using Compressor = FeedbackCompressor;

// The balance g = curve(level - g - T) of the soft-knee curve, found by bisection in double.
double balance(double level, double T, double R, double W, double D)
{
    // A rational form of the softplus ln(1 + e^a): ln 2 at a = 0, close to a for large positive a
    // and close to 0 for large negative a.
    const auto sp = [](double a)
    { return std::max(a, 0.0) + std::log(2.0) / (1.0 + 0.72134752044448169 * std::fabs(a) + 0.26017112262570097 * a * a); };
    const double s = std::sqrt(R - 1.0), w = W / std::log(10.0);
    // Far above the knee the first term grows as (R - 1) * z, and the second cancels that growth
    // once z passes D / (R - 1), so the curve levels off at D. W and R - 1 both act as divisors,
    // so W must be above 0 and R above 1.
    const auto curve = [&](double z) { return s * w * (sp(s * z / w) - sp((s * z - D / s) / w)); };
    // The root lies between 0, where the curve is still positive, and 400, far above the largest
    // range used here (100). Two hundred halvings go past the precision of a double.
    double lo = 0.0, hi = 400.0;
    for (int i = 0; i < 200; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        (curve(level - mid - T) - mid > 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

struct Rig
{
    // The comma expression applies the values before the bench receives the element. This relies
    // on element being declared ahead of rig, because members are built in declaration order.
    explicit Rig(const BenchValues& values, unsigned width = 1, float rate = 48000.0f)
        : element(createEffect("FeedbackCompressor")), rig((applyValues(*element, values), *element), rate, width, 512)
    {
    }

    Compressor& compressor() { return *dynamic_cast<Compressor*>(element.get()); }
    Compressor::State& state() { return static_cast<Compressor::State&>(*element->getProcessingSharedState()); }

    std::unique_ptr<BasicProcessingElement> element;
    BenchRig rig;
};

} // namespace

TEST(FeedbackCompressor, StaticCurveOfTheGainComputer)
{
    struct Row
    {
        double level, threshold, ratio, knee, range;
        double expected; // < 0: from the balance alone
    };
    // With a hard knee the balance would be (level - T) * (1 - 1/R). The first row gives 20 * 0.75
    // = 15 dB, and the knee lifts it to 15.4. The row at +10 dB would reach 50 * 0.95 = 47.5 dB,
    // so there the range of 10 decides.
    const Row rows[] = {
        {0, -20, 4, 10, 100, 15.4}, {0, -10, 4, 10, 100, 8.3},   {-30, -20, 4, 10, 100, 0.55},
        {-6, -30, 2, 1, 100, -1},   {-6, -30, 20, 30, 100, -1},  {-50, -40, 8, 5, 100, -1},
        {10, -40, 20, 10, 10, -1},  {-80, -20, 4, 10, 100, -1},
    };
    for (const Row& r : rows)
    {
        Compressor::State s(nullptr);
        s.threshold = static_cast<float>(r.threshold);
        s.ratio = static_cast<float>(r.ratio);
        s.knee = static_cast<float>(r.knee);
        s.dynamicRange = static_cast<float>(r.range);
        const Compressor::Curve c = Compressor::curveFor(s, 48000.0f);
        std::vector<float> levels(2000, static_cast<float>(r.level));
        float last = 0.0f;
        // The buffer goes in as levels and comes back as reductions, with last carrying the final
        // one out. Repeating one level 2000 times lets the feedback settle before the end is read.
        Compressor::computeGainReduction(c, levels.data(), 2000, last);
        const double want = balance(r.level, r.threshold, r.ratio, r.knee, r.range);
        EXPECT_NEAR(levels.back(), want, 0.05) << r.level << " dB at T " << r.threshold << " R " << r.ratio;
        if (r.expected >= 0.0)
            EXPECT_NEAR(levels.back(), r.expected, 0.06) << r.level << " dB at T " << r.threshold;
        EXPECT_LE(levels.back(), r.range + 0.1);
        EXPECT_EQ(last, levels.back());
    }
}

TEST(FeedbackCompressor, SteadyToneMakeupAndMix)
{
    struct Row
    {
        BenchValues values;
        // A negative reduction means no fixed figure is compared; the row is still held to the
        // state's own reading and to the range.
        double reduction, makeup;
    };
    const Row rows[] = {
        {{}, 15.4, 20.0 / 1.0 - 20.0 / 3.0},
        {{{"Threshold", -10}}, 8.3, (10.0 - 10.0 / 3.0) * 0.5},
        {{{"Threshold", 0}}, -1, 0.0},
        {{{"Makeup", 1}}, 15.4, 40.0 / 3.0},
        {{{"DynamicRange", 10}, {"InputGain", 30}}, -1, 10.0 * 0.5},
    };
    for (const Row& r : rows)
    {
        Rig t(r.values);
        // The empty() test comes first so that values[0] is not read on the default row. That row
        // lists the unhalved 13.33 dB, and the factor 0.5 turns it into the expected 6.67.
        if (r.values.empty() || r.values[0].name != "Makeup")
            EXPECT_NEAR(Compressor::makeupDb(t.state()), r.makeup * (r.values.empty() ? 0.5 : 1.0), 0.01);
        const Channels out = t.rig.render(Channels(1, std::vector<float>(24000, 1.0f)), {});
        const double inputDb = t.state().inputGain;
        const double outDb = 20.0 * std::log10(std::fabs(out[0].back()));
        // The input is a constant 1.0, or 0 dB, so its level after the input gain is the gain
        // itself. What the output lacks against input gain plus makeup is the reduction.
        const double reduction = inputDb + Compressor::makeupDb(t.state()) - outDb;
        if (r.reduction >= 0.0)
            EXPECT_NEAR(reduction, r.reduction, 0.06);
        EXPECT_NEAR(t.state().lastReduction, reduction, 0.01);
        EXPECT_LE(reduction, t.state().dynamicRange + 0.1);
    }
    // Mix 0: only the input and output gains act.
    Rig dry({{"Mix", 0}, {"InputGain", 6}, {"OutputGain", -3}});
    const Channels in = benchNoise(1, 4800, 5);
    const Channels out = dry.rig.render(in, {});
    // 6 dB in and -3 dB out leave 3 dB, a factor of about 1.41; no makeup gain may appear in the
    // dry path.
    for (std::size_t i = 0; i < in[0].size(); ++i)
        ASSERT_NEAR(out[0][i], in[0][i] * std::pow(10.0f, 3.0f / 20.0f), 1e-5f) << i;
}

TEST(FeedbackCompressor, AttackLagsTheReduction)
{
    Rig instant({});
    Rig slow({{"Attack", 10}});
    const Channels in(1, std::vector<float>(4800, 1.0f));
    instant.rig.render(Channels(1, std::vector<float>(48, 1.0f)), {});
    slow.rig.render(Channels(1, std::vector<float>(48, 1.0f)), {});
    // 48 frames are one millisecond at 48 kHz: the default attack is already near its final 15.4
    // dB, while the slower one has covered less than a third of it.
    EXPECT_GT(instant.state().lastReduction, 14.0f);
    EXPECT_LT(slow.state().lastReduction, 5.0f);
    slow.rig.render(Channels(1, std::vector<float>(48000, 1.0f)), {});
    EXPECT_NEAR(slow.state().lastReduction, instant.state().lastReduction, 0.2f);
}

// A fresh or reset detector starts at its floor, so quiet material is not pressed down at the
// start as if it had been loud.
TEST(FeedbackCompressor, FreshDetectorStartsAtItsFloor)
{
    Rig t({});
    const float quiet = 0.01f; // -40 dB, 20 dB under the threshold
    const double expected = balance(-40.0, -20, 4, 10, 100);
    const Channels out = t.rig.render(Channels(1, std::vector<float>(64, quiet)), {});
    const double makeup = Compressor::makeupDb(t.state());
    // Checking from frame 0 matters: a detector that began high and fell back would show extra
    // reduction only in the first frames.
    for (std::size_t i = 0; i < 64; ++i)
        ASSERT_NEAR(20.0 * std::log10(out[0][i] / quiet), makeup - expected, 0.06) << i;
    t.element->reset();
    EXPECT_EQ(t.state().detector.state, Compressor::detectorFloorDb);
}

TEST(FeedbackCompressor, NewElementReportsItsOwnThreshold)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("FeedbackCompressor");
    EXPECT_EQ(readValue(*e, "Threshold"), -20.0);
    e->setFloatParameter(Compressor::thresholdId(), -10.0f);
    EXPECT_EQ(readValue(*e, "Threshold"), -10.0);
}

TEST(FeedbackCompressor, FeedsCarryLevelAndReductionAndSilence)
{
    Rig t({}, 2);
    const boost::shared_ptr<SignalMonitoringFIFO> level = t.compressor().getLevelMonitor();
    const boost::shared_ptr<SignalMonitoringFIFO> reduction = t.compressor().getGainReductionMonitor();
    EXPECT_EQ(level->capacity(), 48000u);
    EXPECT_EQ(t.compressor().getLevelMonitor(), level);
    t.rig.render(Channels(2, std::vector<float>(4800, 0.5f)), {});
    std::vector<float> values(4800);
    EXPECT_EQ(level->popInto(values.data(), 4800), 4800u);
    EXPECT_NEAR(values.back(), 20.0 * std::log10(0.5), 1e-3);
    EXPECT_EQ(reduction->popInto(values.data(), 4800), 4800u);
    EXPECT_NEAR(values.back(), balance(20.0 * std::log10(0.5), -20, 4, 10, 100), 0.05);

    // A second of silence runs out the tail; then every silent frame is -400 dB and no reduction.
    t.rig.render(benchSilence(2, 48000 + 2048), {}, true);
    level->popInto(values.data(), 4800); // drop what the tail rendered
    reduction->popInto(values.data(), 4800);
    // Each pop takes at most the 4800 values the buffer holds, so emptying a feed of up to 48000
    // needs a loop.
    while (level->available() > 0)
        level->popInto(values.data(), 4800);
    while (reduction->available() > 0)
        reduction->popInto(values.data(), 4800);
    t.rig.render(benchSilence(2, 1024), {}, true);
    ASSERT_EQ(level->popInto(values.data(), 1024), 1024u);
    for (std::size_t i = 0; i < 1024; ++i)
        ASSERT_EQ(values[i], -400.0f) << i;
    ASSERT_EQ(reduction->popInto(values.data(), 1024), 1024u);
    for (std::size_t i = 0; i < 1024; ++i)
        ASSERT_EQ(values[i], 0.0f) << i;
}

TEST(FeedbackCompressor, PrepareHandsANewFeedOfTheNewSize)
{
    Rig t({}, 1, 48000.0f);
    boost::shared_ptr<SignalMonitoringFIFO> old = t.compressor().getLevelMonitor();
    t.rig.render(Channels(1, std::vector<float>(256, 0.9f)), {});
    EXPECT_GT(t.state().detector.state, -1.0f);
    t.element->prepareTree(96000.0f, 512);
    EXPECT_EQ(t.state().detector.state, Compressor::detectorFloorDb); // the state is prepared too
    EXPECT_EQ(old->capacity(), 48000u); // what the display holds is never resized under it
    const boost::shared_ptr<SignalMonitoringFIFO> fresh = t.compressor().getLevelMonitor();
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->capacity(), 96000u);
    old.reset();
    t.rig.render(Channels(1, std::vector<float>(256, 0.25f)), {});
    EXPECT_EQ(fresh->available(), 256u);
}

// A display takes and drops the feeds on its own thread while the audio thread renders and the
// element is prepared again between blocks.
TEST(FeedbackCompressor, ThreadedMonitorsWhileRenderingAndPreparing)
{
    Rig t({}, 2, 44100.0f);
    std::atomic<bool> rendering{true};
    std::thread audio(
        [&]
        {
            const Channels in = benchNoise(2, 256 * 40, 4);
            for (int round = 0; round < 20; ++round)
            {
                t.rig.render(in, {});
                // Starting from 44100, the alternation gives every call a different rate from the
                // one before. It runs on the rendering thread, so only the monitor getters and
                // pops overlap with it.
                t.element->prepareTree(round % 2 == 0 ? 48000.0f : 44100.0f, 256);
            }
            rendering = false;
        });
    int cycles = 0;
    float values[128];
    // Runs until the audio thread is done, and for at least 200 cycles even if that thread
    // finishes early.
    while (rendering || cycles < 200)
    {
        boost::shared_ptr<SignalMonitoringFIFO> level = t.compressor().getLevelMonitor();
        boost::shared_ptr<SignalMonitoringFIFO> reduction = t.compressor().getGainReductionMonitor();
        ASSERT_NE(level, nullptr);
        ASSERT_NE(reduction, nullptr);
        level->popInto(values, 128);
        reduction->popInto(values, 128);
        if (cycles % 3 == 0)
        {
            level.reset();
            reduction.reset();
        }
        ++cycles;
    }
    // The bench counters are written while rendering, so they are read only after the join.
    audio.join();
    EXPECT_EQ(t.rig.allocationFailures, 0);
    EXPECT_EQ(t.rig.arenaFailures, 0);
}
