/*
 * Checks the Smear effect at two levels. Most tests build an element by name, give it its values
 * and only then put a BenchRig on it, so that the network is laid out for those values; they then
 * compare rendered audio or read the taps out of the element's shared state. The last test drives
 * a bare SmearNetwork instead, because there the memory taken by a rebuild has to be counted
 * without a rig around it.
 */
#include "engine/effects/reverb/SmearFX.h"
#include "engine/effects/reverb/SmearNetwork.h"

#include "engine/parameters/ParameterRegistry.h"
#include "support/AllocationCounter.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The cast is unchecked, so the element must be a Smear that has its shared state; the tests call
// this after a BenchRig has been built on the element. The reference points into the element and
// ends with it.
SmearFX::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<SmearFX::State&>(*e.getProcessingSharedState());
}

// Gives null when no effect is registered under the name. The values go in before a rig exists, so
// the first prepared network already has them.
std::unique_ptr<BasicProcessingElement> smear(const BenchValues& values = {})
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("Smear");
    if (e)
        applyValues(*e, values);
    return e;
}

// Sums the squares over all channels in double, so that many small tail samples are not lost to
// single-precision rounding.
double energy(const Channels& c)
{
    double sum = 0.0;
    for (const auto& ch : c)
        for (float v : ch)
            sum += double(v) * v;
    return sum;
}

TEST(Smear, MonoIsUntouchedAndMixZeroIsDry)
{
    auto mono = smear();
    BenchRig a(*mono, 48000.0f, 1, 256);
    const Channels in1 = benchNoise(1, 3000, 1);
    EXPECT_EQ(a.render(in1, {}), in1);
    auto dry = smear({{"Mix", 0}});
    BenchRig b(*dry, 48000.0f, 2, 256);
    const Channels in2 = benchNoise(2, 3000, 2);
    EXPECT_EQ(b.render(in2, {}), in2);
}

// Each line of a stage lies in its own slot of the stage's share of the delay range.
TEST(Smear, TapsLieInTheirSlots)
{
    struct Case
    {
        // The shares of a stage in the whole range: equal quarters, or doubling from stage to
        // stage, 1 + 2 + 4 + 8 = 15 parts.
        int distribution;
        double fractions[4];
    } cases[] = {{0, {0.25, 0.25, 0.25, 0.25}}, {1, {1.0 / 15, 2.0 / 15, 4.0 / 15, 8.0 / 15}}};
    for (const Case& c : cases)
    {
        auto e = smear({{"Delay", 0.1}, {"Spread", 1}, {"NumStages", 4}, {"Order", 3}, {"Distribution", c.distribution}});
        BenchRig rig(*e, 48000.0f, 2, 256);
        // Order 3 gives 2^3 = 8 lines a stage, and four stages make 32 taps, stored stage after
        // stage.
        const auto& taps = stateOf(*e).network.getTaps();
        ASSERT_EQ(taps.size(), 32u);
        for (int k = 0; k < 4; ++k)
        {
            // The range is 9600 samples, twice the 0.1 s delay at 48 kHz. A slot of the first
            // stage is 9600 / 4 / 8 = 300 samples wide with equal shares, and 9600 / 15 / 8 = 80
            // with doubling ones.
            const double width = 9600.0 * c.fractions[k] / 8.0;
            for (int j = 0; j < 8; ++j)
            {
                const std::int32_t t = taps[static_cast<std::size_t>(k * 8 + j)];
                // Taps are whole samples while slot borders need not be, so the bounds are widened
                // outwards to the next integer.
                EXPECT_GE(t, static_cast<std::int32_t>(std::floor(j * width))) << k << " " << j;
                EXPECT_LE(t, static_cast<std::int32_t>(std::ceil((j + 1) * width))) << k << " " << j;
            }
        }
    }
}

// Fixed seeds: the same settings give the same taps, phases and samples, after a reset and a new
// prepare too; other settings give another network.
TEST(Smear, SameSettingsSameNetwork)
{
    const BenchValues values{{"Delay", 0.2}, {"ModDepth", 10}, {"Feedback", 0.5}, {"Order", 2}};
    auto a = smear(values);
    auto b = smear(values);
    BenchRig ra(*a, 48000.0f, 2, 256);
    BenchRig rb(*b, 48000.0f, 2, 256);
    const Channels in = benchNoise(2, 20000, 3);
    const Channels first = ra.render(in, {});
    EXPECT_EQ(first, rb.render(in, {}));
    // A copy, not a reference: the reset and the new rig below lay the network out again, and a
    // reference would compare the taps with themselves.
    const auto taps = stateOf(*a).network.getTaps();
    stateOf(*a).reset();
    a->prepare();
    {
        BenchRig again(*a, 48000.0f, 2, 256);
        EXPECT_EQ(stateOf(*a).network.getTaps(), taps);
        EXPECT_EQ(again.render(in, {}), first);
    }
    // Only the delay differs from the settings above.
    auto other = smear({{"Delay", 0.3}, {"ModDepth", 10}, {"Feedback", 0.5}, {"Order", 2}});
    BenchRig ro(*other, 48000.0f, 2, 256);
    EXPECT_NE(stateOf(*other).network.getTaps(), taps);
}

// Orthonormal mixing, pure delays and an all-pass lattice: the energy of an impulse comes out
// whole, whatever the feedback, once the network has rung out.
TEST(Smear, AllpassKeepsTheEnergy)
{
    for (float g : {0.0f, 0.5f})
    {
        // With order 1 there are two lines for the two channels, so no channel bypasses the
        // network, and a ModDepth of 0 keeps the delays fixed, as the energy argument needs.
        auto e = smear({{"Order", 1}, {"Delay", 0.05}, {"Feedback", g}, {"ModDepth", 0}, {"NumStages", 2}});
        BenchRig rig(*e, 48000.0f, 2, 256);
        // Two seconds of input give the feedback time to die away; energy still inside the network
        // at the end would be missing from the sum.
        Channels in = benchSilence(2, 96000);
        in[0][0] = 1.0f;
        const Channels out = rig.render(in, {});
        EXPECT_NEAR(energy(out), 1.0, 1e-3) << g;
        // Without feedback nothing passes before the 32-sample loop delay.
        for (unsigned i = 0; g == 0.0f && i < 32; ++i)
            ASSERT_EQ(out[0][i], 0.0f) << i;
    }
}

// More channels than lines: only the first 2^order channels are mixed, the rest stay dry.
TEST(Smear, WideBusKeepsChannelsPastTheLinesDry)
{
    auto e = smear({{"Order", 1}, {"Mix", 0.7}});
    BenchRig rig(*e, 22050.0f, 8, 256);
    const Channels in = benchNoise(8, 6000, 4);
    const Channels out = rig.render(in, {});
    float peak = 0.0f;
    EXPECT_TRUE(allFinite(out, peak));
    // Compared bit for bit: a Mix of 0.7 applied to these channels too would already change them.
    for (unsigned c = 2; c < 8; ++c)
        EXPECT_EQ(out[c], in[c]) << c;
    EXPECT_NE(out[0], in[0]);
}

TEST(Smear, TextConverters)
{
    auto e = smear();
    const ParameterRegistry& r = ParameterRegistry::instance();
    struct IntText
    {
        int value;
        const char* text;
    } orders[] = {{1, "2"}, {2, "4"}, {3, "8"}, {4, "16"}};
    // The parameter holds the exponent and shows the number of lines, so 3 reads "8"; each value
    // is taken through both directions.
    for (const IntText& c : orders)
    {
        EXPECT_EQ(r.findInt(SmearFX::parameterId("Order")).valueToText(e.get(), c.value).toStdString(), c.text);
        int v = 0;
        ASSERT_TRUE(r.findInt(SmearFX::parameterId("Order")).textToValue(e.get(), String(c.text), v));
        EXPECT_EQ(v, c.value);
    }
    // Three is no power of two, so the text must be refused rather than rounded to a neighbour.
    int v = 0;
    EXPECT_FALSE(r.findInt(SmearFX::parameterId("Order")).textToValue(e.get(), String("3"), v));
    // The delay text adds the way sound travels in that time at 340 m/s: 0.05 s gives 17.0 m. Full
    // feedback has no finite decay time and shows "oo".
    struct FloatText
    {
        const char* parameter;
        float value;
        const char* text;
    } floats[] = {{"Delay", 0.05f, "50.0 ms (17.0m)"}, {"Delay", 1.0f, "1.00 s (340.0m)"},
                  {"Delay", 0.25f, "250 ms (85.0m)"},  {"Feedback", 0.5f, "50.0% (1.0s)"},
                  {"Feedback", 0.0f, "0.0% (0s)"},     {"Feedback", 1.0f, "100.0% (oo)"}};
    for (const FloatText& c : floats)
        EXPECT_EQ(r.findFloat(SmearFX::parameterId(c.parameter)).valueToText(e.get(), c.value).toStdString(), c.text)
            << c.parameter << " " << c.value;
    EXPECT_EQ(r.findInt(SmearFX::parameterId("Distribution")).valueToText(e.get(), 1).toStdString(), "Exponential");
}

// The room taken when the network is prepared holds the lines of the largest layout the ranges
// allow, so that a rebuild for new settings (on the audio thread) takes no memory and leaves no
// line out.
TEST(Smear, RebuildsWithinTheRangesTakeNoMemory)
{
    for (float rate : {44100.0f, 192000.0f})
    {
        SmearNetwork n;
        n.delay = SmearNetwork::kLongestDelay;
        n.spread = 1.0f;
        n.stages = SmearNetwork::kMostStages;
        n.order = SmearNetwork::kHighestOrder;
        n.distribution = 1;
        n.prepare(rate);
        // An ASSERT that fails in here leaves the lambda, not the test, so the settings that
        // follow are still tried.
        const auto check = [&](const char* what)
        {
            const auto& taps = n.getTaps();
            ASSERT_EQ(taps.size(), static_cast<std::size_t>(n.stages * n.lineCount())) << what;
            for (std::size_t u = 0; u < taps.size(); ++u)
                if (taps[u] >= 1)
                    ASSERT_GE(n.getLines()[u].getDelayCapacity(), 2u * static_cast<std::uint32_t>(taps[u]))
                        << what << " unit " << u << " at " << rate;
        };
        check("largest");
        struct Settings
        {
            float delay, spread;
            int stages, order, distribution;
        } settings[] = {{0.05f, 0.01f, 1, 1, 0}, {1.0f, 1.0f, 8, 4, 0}, {0.5f, 0.3f, 3, 2, 1}, {1.0f, 0.5f, 8, 4, 1}};
        for (const Settings& k : settings)
        {
            n.delay = k.delay;
            n.spread = k.spread;
            n.stages = k.stages;
            n.order = k.order;
            n.distribution = k.distribution;
            // Cleared for each setting, so that a count belongs to one rebuild. The scope closes
            // before the check, which keeps the test's own work out of the count.
            AllocationCounter::clear();
            {
                AllocationCounter::Scope counting;
                n.rebuild();
                n.resizeFeedbackLines();
            }
            check("rebuilt");
            // Where allocations can't be counted, the capacity check alone still stands.
            if (AllocationCounter::available())
                EXPECT_EQ(AllocationCounter::count(), 0) << k.delay << " " << k.stages << " " << k.order;
        }
    }
}

} // namespace
