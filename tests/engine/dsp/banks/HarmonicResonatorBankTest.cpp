/*
 * Checks a bank of six feedback combs against plain models worked out in the tests: how long a
 * chunk of frames may be, what one comb puts out, how two coupling steps mix the bands, and how
 * periods move. Most tests that render take a bank from makeBank, set its public per-band arrays,
 * call setPeriod and then run process in place on a signal, with Buffers lending the working
 * memory. The coupling tests call reflect and rotateCircular directly on hand-filled bands, for
 * which an unprepared bank is enough. Setup comes before process, because the first setPeriod
 * takes hold at once and later ones glide.
 */
#include "engine/dsp/banks/HarmonicResonatorBank.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zeq
{
namespace
{

// Working memory for n frames: six band buffers, one scratch buffer and the array of raw pointers
// the bank's calls take.
struct Buffers
{
    explicit Buffers(std::size_t n) : scratch(n)
    {
        for (auto& b : bands)
            b.assign(n, 0.0f);
        // The pointers stay good while the vectors keep their storage. Assigning more than n
        // values to a band would move its data and leave the pointer behind, and a copied Buffers
        // would still point into the source.
        for (int j = 0; j < 6; ++j)
            pointers[j] = bands[j].data();
    }
    std::array<std::vector<float>, 6> bands;
    std::vector<float> scratch;
    float* pointers[6] = {};
};

// A prepared bank with every band off, the DC blockers and tone sections left as identities
// unless asked for.
HarmonicResonatorBank makeBank(bool keepDcBlockers = false)
{
    HarmonicResonatorBank bank;
    bank.prepare(48000.0f, 512, 4096, static_cast<ScratchArena*>(nullptr));
    // Done after prepare, so that it replaces whatever the blockers held by then. A blocker at
    // work in the loop would make the output part from the plain comb of referenceComb.
    if (!keepDcBlockers)
        for (auto& s : bank.dcBlocker)
            s.setCoefficients(OnePoleCoeffs{});
    return bank;
}

// Repeatable noise in [-1, 1), the same on each call, so two runs or a run and its reference can
// be given equal input.
std::vector<float> testSignal(std::size_t n)
{
    std::vector<float> x(n);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < n; ++i)
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly: 0 maps to -1, 8388608 to 0, and
        // the largest value, 16777215, to just under 1.
        x[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return x;
}

// The periods fill the bands from 0 upwards and there may be at most six, the size of the arrays
// they are copied into.
struct ChunkCase
{
    std::vector<float> periods; // one per enabled band; before and after the block alike
    std::uint32_t expected;
};

TEST(HarmonicResonatorBank, ChunkLengthFollowsTheShortestPeriod)
{
    // The expected length is the whole part of the shortest period less one, held between 1 and
    // 128: 10.7 gives 9, 12.2 beside 40 gives 11, 128.9 gives 127 and 129 gives 128. Interpolation
    // also reads the sample after the delayed one, hence the one less: with period 3 the second
    // frame of a chunk reads up to the last sample before that chunk. With no band enabled the
    // upper bound stands.
    const ChunkCase cases[] = {
        {{1.5f}, 1},     {{2.5f}, 1},          {{3.0f}, 2},          {{10.7f}, 9},
        {{129.5f}, 128}, {{129.0f}, 128},      {{128.9f}, 127},      {{5000.0f}, 128},
        {{0.0f}, 1},     {{0.5f}, 1},          {{40.0f, 12.2f}, 11}, {{300.0f, 64.0f, 90.0f}, 63},
        {{}, 128},
    };
    for (const ChunkCase& c : cases)
    {
        float periods[6] = {};
        std::uint8_t enabled[6] = {};
        for (std::size_t j = 0; j < c.periods.size(); ++j)
        {
            periods[j] = c.periods[j];
            enabled[j] = 1;
        }
        EXPECT_EQ(HarmonicResonatorBank::chunkLength(periods, periods, enabled), c.expected)
            << "first period " << (c.periods.empty() ? -1.0f : c.periods[0]);
    }
}

// While a period glides, the shorter end sets the limit whichever way it moves: 50 and 20 give 19
// in both orders. Band 1 with period 3 would force 2, but counts only once it is enabled.
TEST(HarmonicResonatorBank, ChunkLengthTakesTheOldAndNewPeriodAndSkipsDisabledBands)
{
    float before[6] = {50.0f, 3.0f, 0, 0, 0, 0};
    float after[6] = {20.0f, 3.0f, 0, 0, 0, 0};
    std::uint8_t enabled[6] = {1, 0, 0, 0, 0, 0};
    EXPECT_EQ(HarmonicResonatorBank::chunkLength(before, after, enabled), 19u);
    EXPECT_EQ(HarmonicResonatorBank::chunkLength(after, before, enabled), 19u);
    enabled[1] = 1;
    EXPECT_EQ(HarmonicResonatorBank::chunkLength(before, after, enabled), 2u);
}

// The comb of one band sample by sample: y[t] = fb x (the loop signal one period ago, linearly
// interpolated) + scale x in[t]; out = dry x in + wet x y. A chunk that read a sample the same
// chunk writes would part from it.
std::vector<float> referenceComb(const std::vector<float>& in, float period, float fb, float scale, float dry,
                                 float wet)
{
    // Delays under one sample are raised to one, so a period of 0 stands for an unset one.
    const double d = std::max(1.0f, period);
    std::vector<float> y(in.size(), 0.0f), out(in.size());
    for (std::size_t t = 0; t < in.size(); ++t)
    {
        const double x = static_cast<double>(t) - d;
        // Rounds down below zero too, which a cast would not: at t = 1 with d = 2.5, x is -1.5, k
        // is -2 and frac is 0.5. At t = 10 the result is the mean of y[7] and y[8].
        const double k = std::floor(x);
        const float frac = static_cast<float>(x - k);
        // Samples before the start count as silence. With d = 1, k + 1 is t itself, whose slot is
        // still 0, and a frac of 0 gives it no weight.
        auto at = [&](double i) { return i < 0 ? 0.0f : y[static_cast<std::size_t>(i)]; };
        const float y0 = at(k);
        const float delayed = y0 + (at(k + 1) - y0) * frac;
        y[t] = delayed * fb + in[t] * scale;
        out[t] = in[t] * dry + y[t] * wet;
    }
    return out;
}

TEST(HarmonicResonatorBank, EveryChunkReadsOnlyWhatEarlierChunksWrote)
{
    const std::size_t n = 300;
    const std::vector<float> in = testSignal(n);
    for (float period : {1.5f, 2.5f, 3.0f, 7.25f, 64.5f, 130.5f, 0.0f})
    {
        HarmonicResonatorBank bank = makeBank();
        bank.enable[2] = 1;
        bank.feedback[2] = 0.9f;
        bank.inputScale[2] = 0.5f;
        bank.wetGain[2] = 1.0f;
        bank.dryGain = 0.25f;
        // The first period set applies without a glide, so the delay is constant from frame 0, as
        // the reference assumes.
        if (period > 0.0f)
            bank.setPeriod(2, period);
        Buffers b(n);
        std::vector<float> io = in;
        // Blocks of odd sizes, so chunks end everywhere.
        std::size_t done = 0;
        // The sizes add up to n, which the assertion below confirms. A period of 64.5 allows
        // chunks of 63, so a block of 100 needs at least two, while 130.5 allows 128 and no block
        // reaches that.
        for (std::size_t block : {37u, 100u, 63u, 100u})
        {
            // The signal pointer moves on with each block, but band and scratch buffers are used
            // from their start again. What rings from block to block must therefore live in the
            // bank.
            bank.process(io.data() + done, b.pointers, b.scratch.data(), static_cast<std::uint32_t>(block));
            for (auto& band : b.bands) // what the band buffers hold on entry does not matter
                std::fill(band.begin(), band.end(), 3.0e4f);
            done += block;
        }
        ASSERT_EQ(done, n);
        // An unset period reads one sample back.
        const std::vector<float> expected = referenceComb(in, period, 0.9f, 0.5f, 0.25f, 1.0f);
        for (std::size_t t = 0; t < n; ++t)
            ASSERT_NEAR(io[t], expected[t], 1e-4f) << "period " << period << " frame " << t;
    }
}

// Two new, equally set banks get the same input but different leftovers in the band and scratch
// buffers.
TEST(HarmonicResonatorBank, BandBuffersOnEntryDoNotMatter)
{
    const std::size_t n = 256;
    const std::vector<float> in = testSignal(n);
    std::vector<float> outputs[2];
    for (int run = 0; run < 2; ++run)
    {
        HarmonicResonatorBank bank = makeBank(true);
        bank.enable[0] = 1;
        bank.feedback[0] = 0.8f;
        bank.inputScale[0] = 0.6f;
        bank.wetGain[0] = 1.0f;
        bank.dryGain = 0.0f;
        bank.setPeriod(0, 33.3f);
        Buffers b(n);
        for (auto& band : b.bands)
            std::fill(band.begin(), band.end(), run == 0 ? 0.0f : 1.0e6f);
        std::fill(b.scratch.begin(), b.scratch.end(), run == 0 ? 0.0f : -7.0f);
        outputs[run] = in;
        bank.process(outputs[run].data(), b.pointers, b.scratch.data(), static_cast<std::uint32_t>(n));
    }
    // Exact equality is fair here, as both runs do the same arithmetic. A single leftover value
    // reaching the output would show.
    EXPECT_EQ(outputs[0], outputs[1]);
}

TEST(HarmonicResonatorBank, NoBandEnabledGivesTheDryGain)
{
    HarmonicResonatorBank bank = makeBank();
    bank.dryGain = 0.375f;
    const std::vector<float> in = testSignal(1000);
    std::vector<float> io = in;
    Buffers b(1000);
    bank.process(io.data(), b.pointers, b.scratch.data(), 1000);
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_FLOAT_EQ(io[i], in[i] * 0.375f);
}

// With feedback 0 nothing returns from the delay line, so the output is the input through the tone
// section and the DC blocker, times the wet gain of 0.5.
TEST(HarmonicResonatorBank, OneBandWithoutFeedbackIsItsFilteredExcitation)
{
    HarmonicResonatorBank bank = makeBank(true);
    bank.enable[4] = 1;
    bank.feedback[4] = 0.0f;
    bank.inputScale[4] = 1.0f;
    bank.wetGain[4] = 0.5f;
    bank.dryGain = 0.0f;
    bank.tone[4].setCoefficients(OnePoleSection::makeLowPass(2000.0 / 48000.0));
    bank.setPeriod(4, 100.0f);
    const std::vector<float> in = testSignal(512);
    std::vector<float> expected = in;
    // Both sections are copied before the bank runs, so the reference filters start from the same
    // state as the bank's.
    OnePoleSection tone = bank.tone[4];
    OnePoleSection dc = bank.dcBlocker[4];
    tone.process(expected.data(), 512);
    dc.process(expected.data(), 512);
    std::vector<float> io = in;
    Buffers b(512);
    bank.process(io.data(), b.pointers, b.scratch.data(), 512);
    for (std::size_t i = 0; i < io.size(); ++i)
        ASSERT_NEAR(io[i], expected[i] * 0.5f, 1e-6f) << i;
}

// The reflection is v - 2c(c.v)/(c.c) over the enabled bands at each frame. At frame 1, v is (0,
// 1, -1) and c is (0.3, 0.9, 0.7), so c.v is 0.2, c.c is 1.39, and the result is about (-0.086,
// 0.741, -1.201). The squares still add up to 2.
TEST(HarmonicResonatorBank, ReflectIsAHouseholderReflectionOfTheEnabledBands)
{
    HarmonicResonatorBank bank;
    const float c[6] = {0.3f, 0.9f, 0.5f, 0.7f, 0.2f, 0.4f};
    for (int j = 0; j < 6; ++j)
        bank.coupling[j] = c[j];
    bank.enable[0] = bank.enable[1] = bank.enable[3] = 1; // 2, 4 and 5 take no part
    Buffers b(4);
    const float v[6][4] = {{1, 0, -2, 0.5f}, {0, 1, 3, 0.25f}, {9, 9, 9, 9},
                           {2, -1, 0, 1},    {8, 8, 8, 8},     {7, 7, 7, 7}};
    for (int j = 0; j < 6; ++j)
        for (int t = 0; t < 4; ++t)
            b.bands[j][t] = v[j][t];
    // The last two arguments are a first frame and a count: frames 1 to 3 are reflected and frame
    // 0 must stay.
    bank.reflect(b.pointers, b.scratch.data(), 1, 3);
    const int on[3] = {0, 1, 3};
    for (int t = 0; t < 4; ++t)
    {
        double dot = 0.0, cc = 0.0, before = 0.0, after = 0.0;
        for (int j : on)
        {
            dot += c[j] * v[j][t];
            cc += c[j] * c[j];
        }
        for (int j : on)
        {
            const double expected = t == 0 ? v[j][t] : v[j][t] - 2.0 * c[j] * dot / cc;
            EXPECT_NEAR(b.bands[j][t], expected, 1e-5) << "band " << j << " frame " << t;
            before += v[j][t] * v[j][t];
            after += b.bands[j][t] * b.bands[j][t];
        }
        EXPECT_NEAR(after, before, 1e-4) << "energy at frame " << t;
        // The disabled bands hold large values and couplings above 0, so counting them in the sums
        // would also spoil the enabled bands.
        for (int j : {2, 4, 5})
            EXPECT_EQ(b.bands[j][t], v[j][t]);
    }
}

// With one band the formula becomes v - 2v = -v, whatever its coupling, as long as that is not 0.
TEST(HarmonicResonatorBank, ReflectWithOneCoupledBandNegatesItAndWithNoCouplingDoesNothing)
{
    HarmonicResonatorBank bank;
    bank.enable[3] = 1;
    bank.coupling[3] = 0.6f;
    Buffers b(3);
    b.bands[3] = {1.0f, -2.0f, 0.5f};
    bank.reflect(b.pointers, b.scratch.data(), 0, 3);
    EXPECT_EQ(b.bands[3], (std::vector<float>{-1.0f, 2.0f, -0.5f}));
    // Band 1 keeps its default coupling, so c.c is now 0. Dividing by it would fill the bands with
    // NaN, so the step has to leave them alone.
    bank.coupling[3] = 0.0f;
    bank.enable[1] = 1;
    b.bands[1] = {4.0f, 5.0f, 6.0f};
    bank.reflect(b.pointers, b.scratch.data(), 0, 3);
    EXPECT_EQ(b.bands[3], (std::vector<float>{-1.0f, 2.0f, -0.5f}));
    EXPECT_EQ(b.bands[1], (std::vector<float>{4.0f, 5.0f, 6.0f}));
}

// Coupling 0.5 is an angle of half pi, which takes the pair (a, b) to (-b, a): 1 and 5 become -5
// and 1. Band 4 has coupling 0, so a turn from it back to band 1 would change nothing.
TEST(HarmonicResonatorBank, RotCircTurnsAPairByAQuarterTurn)
{
    HarmonicResonatorBank bank;
    bank.enable[1] = bank.enable[4] = 1;
    bank.coupling[1] = 0.5f;
    bank.coupling[4] = 0.0f;
    Buffers b(3);
    b.bands[1] = {1.0f, 2.0f, -3.0f};
    b.bands[4] = {5.0f, -6.0f, 7.0f};
    bank.rotateCircular(b.pointers, 0, 3);
    const float xi[3] = {1.0f, 2.0f, -3.0f}, xk[3] = {5.0f, -6.0f, 7.0f};
    for (int t = 0; t < 3; ++t)
    {
        EXPECT_NEAR(b.bands[1][t], -xk[t], 1e-6f);
        EXPECT_NEAR(b.bands[4][t], xi[t], 1e-6f);
    }
}

// Covers two separate cases: a lone band with a coupling above 0, which has no partner to turn
// with, and three bands whose couplings of 0 give angles of 0.
TEST(HarmonicResonatorBank, RotCircWithOneBandOrNoCouplingLeavesTheBands)
{
    HarmonicResonatorBank bank;
    bank.enable[2] = 1;
    bank.coupling[2] = 0.3f;
    Buffers b(2);
    b.bands[2] = {1.5f, -0.5f};
    bank.rotateCircular(b.pointers, 0, 2);
    EXPECT_EQ(b.bands[2], (std::vector<float>{1.5f, -0.5f}));
    bank.coupling[2] = 0.0f;
    bank.enable[0] = bank.enable[5] = 1;
    b.bands[0] = {3.0f, 4.0f};
    b.bands[5] = {-1.0f, 2.0f};
    bank.rotateCircular(b.pointers, 0, 2);
    EXPECT_EQ(b.bands[0], (std::vector<float>{3.0f, 4.0f}));
    EXPECT_EQ(b.bands[2], (std::vector<float>{1.5f, -0.5f}));
    EXPECT_EQ(b.bands[5], (std::vector<float>{-1.0f, 2.0f}));
}

TEST(HarmonicResonatorBank, RotCircRingClosesWithTheLastBandOnTheFirst)
{
    HarmonicResonatorBank bank;
    const int on[3] = {0, 2, 5};
    const float c[3] = {0.1f, 0.25f, 0.7f};
    for (int i = 0; i < 3; ++i)
    {
        bank.enable[on[i]] = 1;
        bank.coupling[on[i]] = c[i];
    }
    Buffers b(1);
    float x[3] = {1.0f, -0.5f, 2.0f};
    for (int i = 0; i < 3; ++i)
        b.bands[on[i]][0] = x[i];
    bank.rotateCircular(b.pointers, 0, 1);
    // 0 with 2, then 2 with 5, then 5 with 0, each on what the one before left.
    auto turn = [](float& a, float& bb, float coupling)
    {
        // The coupling is a fraction of half a turn: 0.25 turns the pair by 45 degrees.
        const float theta = static_cast<float>(3.14159265358979323846 * static_cast<double>(coupling));
        // Both old values are kept, because the second line needs a as it was before the first
        // overwrote it.
        const float p = a, q = bb;
        a = p * std::cos(theta) - q * std::sin(theta);
        bb = p * std::sin(theta) + q * std::cos(theta);
    };
    turn(x[0], x[1], c[0]);
    turn(x[1], x[2], c[1]);
    // The last band comes first in the closing pair; swapping the two would turn the other way.
    // From (1, -0.5, 2) the three turns give about (0.399, -1.532, -1.656), and the sum of squares
    // stays 5.25.
    turn(x[2], x[0], c[2]);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(b.bands[on[i]][0], x[i], 1e-6f) << "band " << on[i];
}

TEST(HarmonicResonatorBank, EveryCouplingStaysFiniteWithFeedbackNearOne)
{
    const std::uint32_t block = 256;
    for (std::int32_t mode : {0, 1, 2, 7})
    {
        HarmonicResonatorBank bank = makeBank(true);
        const float periods[6] = {109.1f, 54.6f, 72.8f, 36.4f, 218.2f, 2.5f};
        for (int j = 0; j < 6; ++j)
        {
            bank.enable[j] = 1;
            bank.coupling[j] = 0.15f * static_cast<float>(j + 1);
            bank.feedback[j] = 0.9995f;
            // A comb with feedback g raises the power of white noise by 1 / (1 - g^2), so this
            // scale, about 0.032, brings the level back to that of the input.
            bank.inputScale[j] = std::sqrt(1.0f - 0.9995f * 0.9995f);
            bank.wetGain[j] = 1.0f;
            bank.modulation[j].jitterDepth = 0.0115f;
            bank.setPeriod(j, periods[j]);
        }
        bank.dryGain = 0.0f;
        bank.couplingMode = mode;
        Buffers b(block);
        std::vector<float> in = testSignal(block);
        float peak = 0.0f;
        for (int k = 0; k < 200; ++k)
        {
            std::vector<float> io(block, 0.0f);
            // Noise goes in for the first four blocks; after that the bank rings on silence, so
            // any growth comes from the loop itself.
            if (k < 4)
                io = in;
            // Halfway, each band glides to the period of the next one while still ringing, which
            // moves the short period of 2.5 from band 5 to band 4.
            if (k == 100)
                for (int j = 0; j < 6; ++j)
                    bank.setPeriod(j, periods[(j + 1) % 6]);
            bank.process(io.data(), b.pointers, b.scratch.data(), block);
            for (float v : io)
            {
                ASSERT_TRUE(std::isfinite(v)) << "mode " << mode << " block " << k;
                peak = std::max(peak, std::fabs(v));
            }
        }
        EXPECT_LT(peak, 50.0f) << "mode " << mode;
        // Guards the upper limit above, which a silent bank would pass as well.
        EXPECT_GT(peak, 0.0f) << "mode " << mode;
        for (int j = 0; j < 6; ++j)
        {
            // The walk has to stay within one either way, so that jitterDepth bounds the change of
            // period: 0.0115 means at most 1.15 percent.
            EXPECT_GE(bank.modulation[j].jitter, -1.0f);
            EXPECT_LE(bank.modulation[j].jitter, 1.0f);
        }
    }
}

// The first setPeriod writes the period directly. The second only sets a target, and process moves
// towards it over 10000 frames, from 100 through 150 to 200.
TEST(HarmonicResonatorBank, PeriodsGlideAfterTheFirstAndJitterScalesThem)
{
    HarmonicResonatorBank bank = makeBank();
    bank.enable[0] = 1;
    bank.setPeriod(0, 100.0f);
    EXPECT_EQ(bank.modulation[0].period, 100.0f);
    bank.setPeriod(0, 200.0f);
    EXPECT_EQ(bank.modulation[0].period, 100.0f);
    Buffers b(5000);
    std::vector<float> io(5000, 0.0f);
    bank.process(io.data(), b.pointers, b.scratch.data(), 5000);
    // No jitter depth: the period is the ramp's value, halfway after 5000 of 10000 frames.
    EXPECT_NEAR(bank.modulation[0].period, 150.0f, 1e-3f);
    const float walk = bank.modulation[0].jitter;
    bank.process(io.data(), b.pointers, b.scratch.data(), 5000);
    EXPECT_NEAR(bank.modulation[0].period, 200.0f, 1e-3f);
    EXPECT_NE(bank.modulation[0].jitter, walk); // the walk moves all the same (by chance only at 0)
    bank.modulation[0].jitterDepth = 0.01f;
    bank.process(io.data(), b.pointers, b.scratch.data(), 64);
    // The ramp has ended at 200, so what is left is the jitter: a walk value of 0.5 at depth 0.01
    // would give 201 frames.
    EXPECT_NEAR(bank.modulation[0].period, (bank.modulation[0].jitter * 0.01f + 1.0f) * 200.0f, 1e-3f);
}

// The bank is copied in mid-ring, and then both are run on silence, so all they put out comes from
// what their lines held.
TEST(HarmonicResonatorBank, ACopyOwnsItsLinesAndRingsOnAlike)
{
    HarmonicResonatorBank bank = makeBank(true);
    bank.enable[1] = 1;
    bank.feedback[1] = 0.95f;
    bank.inputScale[1] = 0.3f;
    bank.wetGain[1] = 1.0f;
    bank.dryGain = 0.0f;
    bank.setPeriod(1, 77.7f);
    Buffers b(512);
    std::vector<float> io = testSignal(512);
    bank.process(io.data(), b.pointers, b.scratch.data(), 512);
    HarmonicResonatorBank copy(bank);
    EXPECT_NE(copy.lines[1].getData(), bank.lines[1].getData());
    std::vector<float> a(512, 0.0f), c(512, 0.0f);
    bank.process(a.data(), b.pointers, b.scratch.data(), 512);
    // The copy runs second. If it shared a line with the original, it would read what that run had
    // just written. Sharing the work buffers does no harm, as their contents on entry do not
    // count.
    copy.process(c.data(), b.pointers, b.scratch.data(), 512);
    EXPECT_EQ(a, c);
    float energy = 0.0f;
    for (float v : a)
        energy += v * v;
    // Two silent outputs would be equal as well, so the ringing itself is checked.
    EXPECT_GT(energy, 0.0f);
}

} // namespace
} // namespace zeq
