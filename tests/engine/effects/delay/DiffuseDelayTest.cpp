/*
 * Tests two related delays, one built from chains of stages and one from velvet tap lines, both
 * created by key through make. Values are applied by name first, then a BenchRig prepares the
 * element, and the tests compare renders or read stage lengths and taps from the processing state.
 * Much rests on repeatability: equal settings and seeds must give identical samples. The two tail
 * functions at the end have external linkage because the bench table in DelayBenchRows.cpp uses
 * them.
 */
#include "engine/effects/delay/DiffuseDelay.h"

#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <random>

using namespace zeq;
using namespace zeqtest;

namespace
{

std::unique_ptr<BasicProcessingElement> make(const char* key, const BenchValues& values = {})
{
    std::unique_ptr<BasicProcessingElement> e = createEffect(key);
    // A null result from createEffect is handed back without applying values, so the caller
    // receives the null.
    if (e)
        applyValues(*e, values);
    return e;
}

DiffuseDelay::State& diffuseState(BasicProcessingElement& e)
{
    // The cast is unchecked: the element must come from the key "DiffuseDelay", and velvetState
    // needs "DiffuseDelayNested" in the same way.
    return static_cast<DiffuseDelay::State&>(*e.getProcessingSharedState());
}

DiffuseDelayNested::State& velvetState(BasicProcessingElement& e)
{
    return static_cast<DiffuseDelayNested::State&>(*e.getProcessingSharedState());
}

TEST(DiffuseDelay, CanonicalDoubleTakesTheLowPartFirst)
{
    std::mt19937 a(5u);
    std::mt19937 b(5u);
    for (int i = 0; i < 4; ++i)
    {
        // Generator b mirrors a from the same seed. The two draws stand in separate statements
        // because C++ does not fix the order of operands within one expression. The divisor is
        // 2^64, and a call taking more or fewer than two draws would put the next round out of
        // step.
        const double low = b();
        const double high = b();
        EXPECT_EQ(canonicalDouble(a), (low + high * 4294967296.0) / 18446744073709551616.0);
    }
}

TEST(DiffuseDelay, StageLayouts)
{
    struct Case
    {
        double total;
        float spread;
        int stages;
    } cases[] = {{441.0, 1.0f, 3}, {6000.0, 1.0f, 8}, {44100.0, 0.0f, 16}, {200.0, 0.0f, 3}, {100.0, 1.0f, 1}};
    for (const Case& c : cases)
    {
        const int n = DiffuseDelay::stageCount(c.total, c.spread);
        EXPECT_EQ(n, c.stages) << c.total << " " << c.spread;
        for (float randomness : {0.0f, 0.5f})
        {
            // distribute writes through a bare pointer, so the vector must already hold n entries.
            std::vector<double> lengths(static_cast<std::size_t>(n));
            DiffuseDelay::distribute(c.total, c.spread, randomness, 1, n, lengths.data());
            EXPECT_NEAR(std::accumulate(lengths.begin(), lengths.end(), 0.0), c.total, 1e-6 * c.total);
            for (double l : lengths)
                EXPECT_TRUE(std::isfinite(l) && l > 0.0) << c.total;
            if (c.spread == 0.0f && randomness == 0.0f)
                for (double l : lengths)
                    EXPECT_NEAR(l, c.total / n, 1e-9); // the limit T / n of the geometric spread
            if (c.spread > 0.0f && randomness == 0.0f)
                for (int i = 1; i < n; ++i)
                    EXPECT_NEAR(lengths[static_cast<std::size_t>(i - 1)] / lengths[static_cast<std::size_t>(i)], 2.0 / 3.14159265358979323846, 1e-9);
        }
    }
}

TEST(DiffuseDelay, TailLengths)
{
    struct Case
    {
        BenchValues values;
        // Feedback and Diffusion each add 14.95 delays at 0.5, so the first case is 30.9 x 6000,
        // about 185384 frames. With Diffusion 0 and the default feedback just the delay itself is
        // left, and -1 stands for endless.
        std::int32_t frames;
    } cases[] = {{{{"Feedback", 0.5}, {"Diffusion", 0.5}}, static_cast<std::int32_t>((1.0 + 2 * -4.5 / std::log10(0.5)) * 0.125f * 48000.0)},
                 {{{"Feedback", 0.95}}, -1},
                 {{{"Diffusion", 0.95}}, -1},
                 {{{"Diffusion", 0}}, 6000}};
    for (const Case& c : cases)
    {
        auto e = make("DiffuseDelay", c.values);
        BenchRig rig(*e, 48000.0f, 2, 256);
        EXPECT_EQ(e->getTailLength(), c.frames);
    }
    auto e = make("DiffuseDelay", {{"Feedback", 0.5}, {"Diffusion", 0.5}});
    BenchRig rig(*e, 48000.0f, 2, 256);
    // A plain number next to the formula above, so that a mistake shared by formula and effect
    // would still show.
    EXPECT_NEAR(e->getTailLength(), 185000, 1000);
}

TEST(DiffuseDelay, MixZeroIsDryAndMonoPassesThrough)
{
    auto e = make("DiffuseDelay", {{"Mix", 0}, {"Feedback", 0.5}});
    BenchRig rig(*e, 48000.0f, 2, 256);
    const Channels in = benchNoise(2, 4000, 1);
    EXPECT_EQ(rig.render(in, {}), in);
    auto mono = make("DiffuseDelay");
    // A single channel passes bit for bit even at the default mix.
    BenchRig m(*mono, 48000.0f, 1, 256);
    const Channels in1 = benchNoise(1, 4000, 2);
    EXPECT_EQ(m.render(in1, {}), in1);
}

// A spread of 0 gives equal stages, not 0/0.
TEST(DiffuseDelay, NoSpreadRendersFinite)
{
    auto e = make("DiffuseDelay", {{"TimeSpread", 0}, {"Mix", 1}, {"Feedback", 0.8}});
    BenchRig rig(*e, 44100.0f, 2, 256);
    const Channels out = rig.render(benchNoise(2, 20000, 3), {});
    float peak = 0.0f;
    EXPECT_TRUE(allFinite(out, peak));
    EXPECT_GT(peak, 0.0f);
    const DiffuseDelay::State& s = diffuseState(*e);
    // The total is 5512 frames, 0.125 x 44100 cut to a whole number. Sixteen equal stages are
    // 344.5 each, so a length of 344 or 345 is accepted.
    ASSERT_EQ(s.chains[0].stages.size(), 16u);
    for (const DiffuseDelay::Stage& st : s.chains[0].stages)
        EXPECT_NEAR(st.length, 5512.0 / 16.0, 0.5);
}

// The same settings render the same samples, also after a reset; the randomised channels differ.
TEST(DiffuseDelay, Deterministic)
{
    const BenchValues values{{"Randomness", 0.5}, {"Feedback", 0.6}, {"CrossTalk", 0.3}, {"Mix", 1}};
    auto a = make("DiffuseDelay", values);
    auto b = make("DiffuseDelay", values);
    BenchRig ra(*a, 48000.0f, 2, 256);
    BenchRig rb(*b, 48000.0f, 2, 256);
    const Channels in = benchNoise(2, 20000, 4);
    const Channels first = ra.render(in, {});
    EXPECT_EQ(first, rb.render(in, {}));
    std::vector<std::uint32_t> left, right;
    for (const auto& st : diffuseState(*a).chains[0].stages)
        left.push_back(st.length);
    for (const auto& st : diffuseState(*a).chains[1].stages)
        right.push_back(st.length);
    EXPECT_NE(left, right);
    // Besides reset(), the feedback memory and each stage's s are set to zero here, so the second
    // render starts from the same values as the first.
    diffuseState(*a).reset();
    diffuseState(*a).feedbackMemory.assign(2, 0.0f);
    for (auto& chain : diffuseState(*a).chains)
        for (auto& st : chain.stages)
            st.s = 0.0f;
    EXPECT_EQ(ra.render(in, {}), first);
}

TEST(DiffuseDelay, SyncSwitchStoresBeats)
{
    for (const char* key : {"DiffuseDelay", "DiffuseDelayNested"})
    {
        auto e = make(key, {{"DelayTime", 0.125}});
        e->setBoolParameter(e->getParameterIdByName("SyncToHost"), true);
        // At 120 bpm a beat lasts half a second, so 0.125 s becomes 0.25 beat and turns back into
        // seconds when the switch goes off.
        EXPECT_NEAR(*readValue(*e, "DelayTime"), 0.25, 1e-7) << key;
        e->setBoolParameter(e->getParameterIdByName("SyncToHost"), false);
        EXPECT_NEAR(*readValue(*e, "DelayTime"), 0.125, 1e-6) << key;
    }
}

// ----- velvet -----

std::array<NestedTapLine::Tap, 16> tapsOf(BasicProcessingElement& e, unsigned channel)
{
    // Returns a copy, so a set of taps taken before a new prepare stays unchanged for the
    // comparison. In each tap, first is the spacing in frames and second the gain.
    return velvetState(e).tapLines[channel].taps;
}

TEST(VelvetDelay, SeedsAndChannels)
{
    auto a = make("DiffuseDelayNested", {{"Seed", 0}});
    auto b = make("DiffuseDelayNested", {{"Seed", 0}});
    auto c = make("DiffuseDelayNested", {{"Seed", 1}});
    BenchRig ra(*a, 48000.0f, 2, 256);
    BenchRig rb(*b, 48000.0f, 2, 256);
    BenchRig rc(*c, 48000.0f, 2, 256);
    const Channels in = benchNoise(2, 12000, 5);
    const Channels outA = ra.render(in, {});
    EXPECT_EQ(outA, rb.render(in, {}));
    EXPECT_NE(outA, rc.render(in, {}));
    EXPECT_NE(tapsOf(*a, 0), tapsOf(*c, 0));
    // Channel 1 draws its spacings with seed + 1.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(tapsOf(*a, 1)[static_cast<std::size_t>(k)].first, tapsOf(*c, 0)[static_cast<std::size_t>(k)].first);
    // A new prepare and a reset give the same taps and the same samples again.
    const auto before = tapsOf(*a, 0);
    {
        BenchRig again(*a, 48000.0f, 2, 256);
        EXPECT_EQ(again.render(in, {}), outA);
        EXPECT_EQ(tapsOf(*a, 0), before);
    }
}

TEST(VelvetDelay, IntervalsAddUpAndUniformGains)
{
    auto e = make("DiffuseDelayNested", {{"Shape", 1}, {"Diffusion", 0.5}, {"DelayTime", 0.1}, {"TimeSpread", 0.5}});
    BenchRig rig(*e, 48000.0f, 2, 256);
    rig.render(benchSilence(2, 64), {});
    for (unsigned ch = 0; ch < 2; ++ch)
    {
        std::int32_t sum = 0;
        for (const auto& t : tapsOf(*e, ch))
        {
            EXPECT_GE(t.first, 1);
            EXPECT_EQ(std::fabs(t.second), 0.5);
            sum += t.first;
        }
        // 0.1 s is 4800 frames. Sixteen spacings rounded to whole frames can each be off by half a
        // frame, which allows 8 in total.
        EXPECT_NEAR(sum, 4800, 8) << ch;
        // The last tap reads this far back, so the history must be longer than the sum.
        EXPECT_LT(sum, static_cast<std::int32_t>(velvetState(*e).tapLines[ch].historySize()));
    }
}

TEST(VelvetDelay, TailLengths)
{
    struct Case
    {
        BenchValues values;
        double seconds;
    } cases[] = {{{}, (-45.0 / std::log10(double(0.1f)) + 10.0) * double(0.05f)},
                 {{{"Diffusion", 0}}, 10.0 * double(0.05f)},
                 {{{"Diffusion", 0.9}, {"DelayTime", 1}}, -45.0 / std::log10(double(0.9f)) + 10.0}};
    for (const Case& c : cases)
    {
        auto e = make("DiffuseDelayNested", c.values);
        BenchRig rig(*e, 48000.0f, 2, 256);
        EXPECT_EQ(e->getTailLength(), static_cast<std::int32_t>(c.seconds * 48000.0)) << c.seconds;
    }
}

} // namespace

std::int32_t diffuseDelayTail(float rate)
{
    // The default Diffusion of 0.5 gives 15.95 delays of 0.125 s, about 1.99 s.
    return static_cast<std::int32_t>((1.0 - 4.5 / std::log10(double(0.5f))) * double(0.125f) * rate);
}

std::int32_t velvetDelayTail(float rate)
{
    // 55 delays of 0.05 s, 132000 frames at 48000 Hz, the same default case that the velvet tail
    // test checks.
    return static_cast<std::int32_t>((-45.0 / std::log10(double(0.1f)) + 10.0) * double(0.05f) * rate);
}
