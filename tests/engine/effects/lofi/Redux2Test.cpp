/*
 * Checks Redux2 from its building blocks up to whole renders: the Butterworth design, both
 * quantiser laws, dither shaping and pole bank stepping, then band limiting, sample-rate
 * reduction, seeding and mixing. The block tests call static functions with hand-worked values,
 * while the render tests build an element, attach a BenchRig and compare its output or its state.
 * Seeds are taken when an element is created, so a test that needs known ones has to install its
 * seed source first and keep it in place during creation.
 */
#include "engine/effects/lofi/Redux2.h"
#include "engine/effects/lofi/ReducerSeeds.h"

#include "engine/effects/EffectConventions.h"
#include "support/effectbench/EffectBench.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace zeq;
using namespace zeqtest;

namespace
{

// Seed sources are plain functions without state, so two fixed ones are enough to give equal or
// different random streams on demand.
std::uint32_t seedA()
{
    return 12345u;
}

std::uint32_t seedB()
{
    return 987654321u;
}

// Restores the source in use before when a test ends.
struct InjectedSeeds
{
    // The member initialiser saves the current source before the body replaces it; reading it
    // afterwards would save the new one. Nested instances unwind correctly because destructors run
    // in reverse order.
    explicit InjectedSeeds(ReducerSeedSource source) : previous(reducerSeedSource()) { setReducerSeedSource(source); }
    ~InjectedSeeds() { setReducerSeedSource(previous); }
    ReducerSeedSource previous;
};

std::unique_ptr<BasicProcessingElement> redux(const BenchValues& values = {})
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("Redux2");
    if (e)
        applyValues(*e, values);
    return e;
}

// Unchecked cast: only a Redux2 element may be passed.
Redux2::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<Redux2::State&>(*e.getProcessingSharedState());
}

Channels constant(unsigned channels, unsigned frames, float value)
{
    return Channels(channels, std::vector<float>(frames, value));
}

TEST(Redux2, ButterworthDesignHasUnitGainAtZeroAndItsPolesOnTheCircle)
{
    // x is the cutoff as a fraction of the sample rate, so the poles lie on a circle of radius 2
    // pi x in radians per sample.
    for (double x : {0.05, 0.18, 0.4})
    {
        const Redux2::Design d = Redux2::designButterworth(x);
        Redux2::Complex dc(0.0, 0.0);
        for (int k = 0; k < Redux2::order; ++k)
        {
            EXPECT_NEAR(std::abs(d.poles[k]), 2.0 * M_PI * x, 1e-12);
            // A negative real part makes each pole's response decay; a pole on the other side
            // would grow without limit.
            EXPECT_LT(d.poles[k].real(), 0.0);
            // The filter is a sum of residue / (s - pole), which at s = 0 becomes residue / -pole.
            // The imaginary parts cancel across conjugate poles.
            dc += d.residues[k] / -d.poles[k];
        }
        EXPECT_NEAR(dc.real(), 1.0, 1e-9) << x;
        EXPECT_NEAR(dc.imag(), 0.0, 1e-9) << x;
        // |H(i w)| of an eighth-order Butterworth at its cutoff is 1 / sqrt 2.
        Redux2::Complex h(0.0, 0.0);
        const Redux2::Complex s(0.0, 2.0 * M_PI * x);
        for (int k = 0; k < Redux2::order; ++k)
            h += d.residues[k] / (s - d.poles[k]);
        EXPECT_NEAR(std::abs(h), std::sqrt(0.5), 1e-9) << x;
    }
}

struct QuantiseCase
{
    int law;
    float bits;
    float value;
    float dither;
    float expected;
};

TEST(Redux2, QuantiserTable)
{
    // Three bits give 4 steps per unit. 0.3 scales to 1.2 and rounds to 1, giving 0.25; 0.99
    // rounds to 4 but is capped at 3, giving 0.75. Dither counts in steps: 0.1 with dither 1 is
    // 1.4, hence 0.25, and 0.3 with dither -2 stops at zero instead of changing sign. For mu-law,
    // 0.5 lands on n = 112, which decodes to 127 / 255, about 0.498.
    const QuantiseCase cases[] = {
        {0, 3, 0.25f, 0, 0.25f},   {0, 3, 0.3f, 0, 0.25f},    {0, 3, 0.4f, 0, 0.5f},   {0, 3, -0.4f, 0, -0.5f},
        {0, 3, 0.99f, 0, 0.75f},   {0, 3, 0.125f, 0, 0.25f},  {0, 3, 0.1f, 0, 0.0f},   {0, 3, 0.1f, 1, 0.25f},
        {0, 3, 0.3f, -2, 0.0f},    {0, 1, 0.9f, 0, 0.0f},     {0, 1, -0.9f, 0, 0.0f},  {0, 8, 0.5f, 0, 0.5f},
        {1, 1, 0.9f, 0, 0.0f},     {1, 8, 0.0f, 0, 0.0f},
        // mu-law at 8 bits (L = 128): n = round(ln(255 v + 1) / ln 256 x 128)
        {1, 8, 0.5f, 0, static_cast<float>((std::pow(256.0, std::round(std::log(128.5) / std::log(256.0) * 128.0) / 128.0) - 1.0) / 255.0)},
        {1, 8, -0.5f, 0, -static_cast<float>((std::pow(256.0, std::round(std::log(128.5) / std::log(256.0) * 128.0) / 128.0) - 1.0) / 255.0)},
    };
    for (const QuantiseCase& q : cases)
    {
        // One bit leaves a single level, and the cap of levels - 1 is then 0, so everything
        // becomes silence.
        const float levels = std::pow(2.0f, q.bits - 1.0f);
        const float got = q.law == 0 ? Redux2::quantizeLinear(q.value, levels, q.dither)
                                     : Redux2::quantizeMuLaw(q.value, levels, q.dither);
        EXPECT_NEAR(got, q.expected, 1e-5f) << q.law << " " << q.bits << " " << q.value << " " << q.dither;
    }
}

TEST(Redux2, TriangularDitherCoversMinusOneToOne)
{
    EXPECT_FLOAT_EQ(Redux2::triangular(0.0f), -1.0f);
    EXPECT_FLOAT_EQ(Redux2::triangular(0.5f), 0.0f);
    // The points fit the inverse of a triangular distribution: sqrt(2 x 0.125) - 1 = -0.5 below
    // the middle, mirrored above it.
    EXPECT_NEAR(Redux2::triangular(0.125f), -0.5f, 1e-6f);
    EXPECT_NEAR(Redux2::triangular(0.875f), 0.5f, 1e-6f);
}

// The output filter's cutoff: the band limit, at most 16 kHz and half the rate.
TEST(Redux2, BandLimitCeilingsAtTwoRates)
{
    const struct
    {
        float rate;
        float bandLimit;
        double hz;
    } cases[] = {{44100.0f, 20000.0f, 16000.0}, {22050.0f, 20000.0f, 11025.0}, {48000.0f, 5000.0f, 5000.0}};
    // The first case is held by the 16 kHz ceiling, the second by half of 22050 Hz, and the third
    // by the parameter itself.
    for (const auto& c : cases)
    {
        auto e = redux({{"BandLimitFreq", c.bandLimit}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, c.rate, 2, 64);
        const Redux2::State& s = stateOf(*e);
        // Every bank is checked although the rig has two channels, because all of them are
        // designed, not just those in use.
        for (int ch = 0; ch < Redux2::maxChannels; ++ch)
            EXPECT_NEAR(std::abs(s.outputBanks[ch].p[0]), 2.0 * M_PI * c.hz / c.rate, 1e-6) << c.rate;
    }
    // The setter redesigns a prepared state at once.
    auto e = redux();
    ASSERT_TRUE(e);
    BenchRig rig(*e, 48000.0f, 1, 64);
    applyValues(*e, {{"BandLimitFreq", 1000}});
    EXPECT_NEAR(std::abs(stateOf(*e).outputBanks[0].p[3]), 2.0 * M_PI * 1000.0 / 48000.0, 1e-6);
}

TEST(Redux2, OneBitSilencesTheWetPathInBothLawsAndTypes)
{
    for (int law : {0, 1})
        for (int type : {0, 1})
            for (int aa : {0, 1})
            {
                // Dither is on deliberately: with one bit the cap is zero steps, so even dithered
                // values have to come out as exact zeros.
                auto e = redux({{"Bits", 1}, {"QuantizeLaw", law}, {"Type", type}, {"Antialiasing", aa},
                                {"Frequency", 8000}, {"Dither", 0.4}});
                ASSERT_TRUE(e);
                BenchRig rig(*e, 44100.0f, 2, 128);
                const Channels out = rig.render(benchNoise(2, 2000, 8), {});
                for (const auto& ch : out)
                    for (float v : ch)
                        ASSERT_EQ(v, 0.0f) << law << type << aa;
            }
}

// A constant 0.25 quantises to itself at three bits; the staircase settles there, one frame late.
TEST(Redux2, BlockerSettlesAtTheQuantisedConstant)
{
    for (float rate : {44100.0f, 96000.0f})
    {
        // 11025 Hz gives a period of exactly 4 frames at 44100 Hz but about 8.7 at 96000 Hz, so
        // both whole and fractional instants are covered.
        auto e = redux({{"Bits", 3}, {"Frequency", 11025}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, rate, 1, 256);
        const Channels out = rig.render(constant(1, 8192, 0.25f), {});
        EXPECT_EQ(out[0][0], 0.0f);
        // The first 6000 frames are skipped to let the output filter settle.
        for (unsigned i = 6000; i < 8192; ++i)
            ASSERT_NEAR(out[0][i], 0.25f, 1e-5f) << rate << " " << i;
    }
}

// At Frequency >= the rate every frame is an instant at phi 0: the output is the band-limited
// input one frame late, unity at 0 Hz.
TEST(Redux2, FrequencyAtTheRateSamplesEveryFrame)
{
    // Frequency is left at its default, so this test depends on that default being at least 44100
    // Hz.
    auto e = redux({{"Bits", 32}, {"Antialiasing", 0}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 44100.0f, 1, 64);
    const Channels out = rig.render(constant(1, 4096, 0.5f), {});
    EXPECT_EQ(stateOf(*e).phase, 0.0f);
    EXPECT_NEAR(out[0][4095], 0.5f, 1e-5f);
}

TEST(Redux2, DecimateLevelFallsWithThePeriod)
{
    auto e = redux({{"Type", 0}, {"Frequency", 11025}, {"Bits", 16}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 44100.0f, 1, 512);
    const Channels out = rig.render(constant(1, 8192, 0.5f), {});
    double mean = 0.0;
    for (unsigned i = 4096; i < 8192; ++i)
        mean += out[0][i];
    mean /= 4096.0;
    // The period is 44100 / 11025 = 4 and Type 0 carries the level in one frame of four, so the
    // mean drops to 0.125. The window of 4096 frames holds 1024 whole periods, which keeps a
    // partial one from tilting the average.
    EXPECT_NEAR(mean, 0.5 / 4.0, 2e-3);
}

TEST(Redux2, InjectedSeedsGiveTheSameRenderTwice)
{
    const BenchValues settings{{"Jitter", 1}, {"Dither", 1}, {"Bits", 6}, {"Frequency", 7000}};
    const Channels in = benchNoise(2, 3000, 21);
    Channels first, second, other;
    {
        InjectedSeeds seeds(&seedA);
        auto a = redux(settings), b = redux(settings);
        ASSERT_TRUE(a && b);
        // Checked before any rig exists, which shows that the seeds are drawn at creation. Both
        // generators start from the same value because the source returns a constant.
        EXPECT_EQ(stateOf(*a).jitterSeed, 12345u);
        EXPECT_EQ(stateOf(*a).ditherSeed, 12345u);
        BenchRig ra(*a, 48000.0f, 2, 128), rb(*b, 48000.0f, 2, 128);
        first = ra.render(in, {});
        second = rb.render(in, {});
    }
    {
        InjectedSeeds seeds(&seedB);
        auto c = redux(settings);
        ASSERT_TRUE(c);
        BenchRig rc(*c, 48000.0f, 2, 128);
        other = rc.render(in, {});
    }
    EXPECT_EQ(first, second);
    // Without this check, equal renders could simply mean that the seeds have no effect.
    EXPECT_NE(first, other);
}

TEST(Redux2, WithoutJitterAndDitherTheSeedsDoNotMatterButStillAdvance)
{
    const BenchValues settings{{"Bits", 6}, {"Frequency", 7000}};
    const Channels in = benchNoise(1, 1000, 22);
    Channels a, b;
    std::uint32_t before = 0, after = 0;
    {
        InjectedSeeds seeds(&seedA);
        auto e = redux(settings);
        ASSERT_TRUE(e);
        before = stateOf(*e).jitterSeed;
        BenchRig rig(*e, 48000.0f, 1, 128);
        a = rig.render(in, {});
        after = stateOf(*e).jitterSeed;
    }
    {
        InjectedSeeds seeds(&seedB);
        auto e = redux(settings);
        ASSERT_TRUE(e);
        BenchRig rig(*e, 48000.0f, 1, 128);
        b = rig.render(in, {});
    }
    // The renders match although the seeds differ, yet the seed still moves on, so generator
    // position doesn't depend on whether jitter or dither is turned up.
    EXPECT_EQ(a, b);
    EXPECT_NE(before, after);
}

TEST(Redux2, MixZeroPassesTheInputAndAnUnknownTypeDoesNothing)
{
    const Channels in = benchNoise(2, 500, 23);
    auto dry = redux({{"Mix", 0}, {"Bits", 4}, {"Frequency", 3000}});
    ASSERT_TRUE(dry);
    BenchRig r1(*dry, 44100.0f, 2, 100);
    const Channels out = r1.render(in, {});
    for (unsigned c = 0; c < 2; ++c)
        for (unsigned i = 0; i < 500; ++i)
            ASSERT_NEAR(out[c][i], in[c][i], 1e-6f);
    auto odd = redux({{"Bits", 4}});
    ASSERT_TRUE(odd);
    BenchRig r2(*odd, 44100.0f, 2, 100);
    // Written straight into the state, bypassing the parameter. The output must then equal the
    // input exactly, Mix and quantiser included.
    stateOf(*odd).type = 5;
    EXPECT_EQ(r2.render(in, {}), in);
}

TEST(Redux2, PeekHeldLeavesTheBankAlone)
{
    Redux2::PoleBank bank;
    bank.load(Redux2::designButterworth(0.2));
    // Two steps first move the bank away from its zero state, where a peek that ignored the
    // history could still look right.
    bank.advanceHeld(1.0);
    bank.advanceHeld(0.5);
    const auto before = bank.s;
    const float peek = bank.peekHeld(0.7, 0.3);
    EXPECT_EQ(bank.s, before);
    // The peek has to predict the output that a real partial step with the same arguments
    // produces, so it is taken first and compared after the step.
    bank.advanceHeldPartial(0.7, 0.3);
    EXPECT_NEAR(peek, bank.output(), 1e-6f);
}

TEST(Redux2, AliasesTailAndDisplayType)
{
    auto e = redux();
    ASSERT_TRUE(e);
    const unsigned p0 = genericAliasBase();
    EXPECT_EQ(e->toParameterId(p0 + 12), Redux2::bandLimitFreqId());
    // Thirteen aliases fill offsets 0 to 12, so 13 is returned unchanged.
    EXPECT_EQ(e->toParameterId(p0 + 13), p0 + 13);
    EXPECT_EQ(e->getDisplayType(), String("Redux"));
    for (float rate : {44100.0f, 96000.0f})
    {
        BenchRig rig(*e, rate, 1, 32);
        // The tail is a fixed 20 frames, not a duration, so it is the same at both rates.
        EXPECT_EQ(e->getTailLength(), 20);
    }
}

} // namespace
