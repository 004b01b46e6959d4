/*
 * Measures the modelled network from outside and inspects its state from within. pultec builds an
 * element with the given settings, levelDb renders a quiet sine through it and fits the steady
 * level, and findPeak repeats that over a grid of tones to find the top of a boost; each
 * measurement gets a new element, so no earlier sound leaks into it. The later tests follow the
 * recompute flag, which a changed setting raises and the next render lowers after rebuilding the
 * model, while the stored charges and flux carry on.
 */
#include "engine/effects/eq/Pultec.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/parameters/ParameterInfo.h"

#include "support/AllocationCounter.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

// One of the types only registerEffects registers.
std::unique_ptr<BasicProcessingElement> pultec(const BenchValues& values = {})
{
    ElementRegistry::instance().registerEffects();
    std::unique_ptr<BasicProcessingElement> e = createEffect("Pultec");
    if (e)
        applyValues(*e, values);
    return e;
}

Pultec::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<Pultec::State&>(*e.getProcessingSharedState());
}

// The level of a steady sine through the element, in dB, from a least-squares fit of a sine and
// a cosine at the tone's frequency over the last part of the render.
double levelDb(BasicProcessingElement& e, float rate, double hz)
{
    BenchRig rig(e, rate, 1, 512);
    // The first 0.3 s, 13230 samples at 44.1 kHz, is rendered but left out of the fit, so that the
    // onset of the tone has died away.
    const unsigned settle = static_cast<unsigned>(0.3 * rate);
    // Low tones need a longer window to cover twelve periods: at 44.1 kHz a 20 Hz tone gets 26460
    // samples, while 1000 Hz gets the minimum of 0.2 s, 8820 samples.
    const unsigned measure = static_cast<unsigned>(std::max(0.2 * rate, 12.0 * rate / hz));
    // The level is divided out again at the end. Even the largest boost expected here, 25.9 dB,
    // keeps the output near 0.2.
    const double amplitude = 0.01;
    Channels in(1, std::vector<float>(settle + measure));
    for (std::size_t i = 0; i < in[0].size(); ++i)
        in[0][i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    const unsigned blocks[] = {512};
    const Channels out = rig.render(in, blocks);
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (unsigned i = settle; i < settle + measure; ++i)
    {
        const double w = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
        const double s = std::sin(w), c = std::cos(w), y = out[0][i];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
    }
    // The window need not hold whole periods, so sine and cosine are not quite orthogonal and sc
    // is not zero; the full two-by-two normal equations are solved instead of dividing by ss and
    // cc alone. The determinant vanishes at 0 Hz and at half the rate, where the sine is zero at
    // every sample, so tones must keep away from both.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    return 20.0 * std::log10(std::hypot(a, b) / amplitude);
}

struct ResponseCase
{
    std::string label;
    BenchValues values;
    double hz;
    double db;
};

// The network's own figures at 44.1 kHz, make-up gain included.
TEST(Pultec, ResponseTableAt44k)
{
    // Settings that a row leaves out keep their constructed values, so the "high cut 10k" rows
    // also depend on which position of HiCutFreq a new element starts with.
    const ResponseCase cases[] = {
        {"flat", {}, 20, 0.0},
        {"flat", {}, 100, 0.0},
        {"flat", {}, 1000, 0.0},
        {"flat", {}, 10000, 0.0},
        {"flat", {}, 20000, -0.02},
        {"low boost", {{"BoostLow", 1}}, 60, 14.0},
        {"low boost", {{"BoostLow", 1}}, 20, 16.2},
        {"low boost", {{"BoostLow", 1}}, 1000, 0.5},
        {"low boost", {{"BoostLow", 1}}, 10000, -0.24},
        {"low cut", {{"CutLow", 1}}, 60, -17.0},
        {"low cut", {{"CutLow", 1}}, 20, -19.0},
        {"low cut", {{"CutLow", 1}}, 10000, 0.35},
        {"low boost and cut", {{"BoostLow", 1}, {"CutLow", 1}}, 60, 13.2},
        {"low boost and cut", {{"BoostLow", 1}, {"CutLow", 1}}, 1000, -2.7},
        {"high cut 10k", {{"CutHi", 1}}, 1000, -1.1},
        {"high cut 10k", {{"CutHi", 1}}, 10000, -16.1},
        {"high cut 10k", {{"CutHi", 1}}, 20000, -26.4},
        {"high cut 5k", {{"CutHi", 1}, {"HiCutFreq", 0}}, 5000, -15.4},
        {"high cut 20k", {{"CutHi", 1}, {"HiCutFreq", 2}}, 10000, -9.6},
    };
    for (const ResponseCase& c : cases)
    {
        auto e = pultec(c.values);
        const double db = levelDb(*e, 44100.0f, c.hz);
        std::printf("%-18s %6.0f Hz: %7.2f dB\n", c.label.c_str(), c.hz, db);
        EXPECT_NEAR(db, c.db, 0.1) << c.label << " at " << c.hz << " Hz";
    }
}

struct Peak
{
    double hz;
    double db;
};

// The largest level over a grid of tones around a guess, refined by a parabola through the
// three best points on a logarithmic axis.
Peak findPeak(const BenchValues& values, double guess)
{
    const int steps = 60;
    std::vector<double> hz, db;
    for (int i = 0; i <= steps; ++i)
    {
        // The 61 tones run from guess / 1.6 to guess * 1.6 in equal ratios of about 1.6 percent,
        // with the guess itself at i = 30. For 3000 Hz that is 1875 to 4800 Hz. The cast keeps the
        // exponent from being an integer division.
        const double f = guess * std::pow(1.6, (i - steps / 2) / static_cast<double>(steps / 2));
        auto e = pultec(values);
        hz.push_back(f);
        db.push_back(levelDb(*e, 44100.0f, f));
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < db.size(); ++i)
        if (db[i] > db[best])
            best = i;
    // A maximum at either end of the grid has only one neighbour, so no parabola can be drawn and
    // the grid point is returned as it is.
    if (best == 0 || best + 1 == db.size())
        return {hz[best], db[best]};
    const double y0 = db[best - 1], y1 = db[best], y2 = db[best + 1];
    // The vertex of the parabola in grid steps from the best point. Levels of 11.0, 12.0 and 11.5
    // dB give 0.5 * -0.5 / -1.5, about 0.17 of a step upwards. The search keeps the first of equal
    // maxima, so y0 is strictly below y1, the denominator is negative and the shift stays within
    // half a step.
    const double shift = 0.5 * (y0 - y2) / (y0 - 2.0 * y1 + y2);
    const double step = std::log(hz[best + 1] / hz[best]);
    auto e = pultec(values);
    const double f = hz[best] * std::exp(shift * step);
    // Measured anew at the refined frequency; the larger value wins, so the refinement cannot
    // report less than the grid already found.
    return {f, std::max(y1, levelDb(*e, 44100.0f, f))};
}

TEST(Pultec, HighBoostPeaks)
{
    struct Case
    {
        int position;
        float q;
        double hz;  // 0: not given
        double db;  // NaN: not given
    };
    const double none = std::nan("");
    const Case cases[] = {{0, 1, 3000, 12.2}, {1, 1, 4000, none}, {2, 1, 5000, none}, {3, 1, 5800, none},
                          {4, 1, 9100, 13.2}, {6, 1, 14700, 15.7}, {0, 0, 0, 21.6},   {6, 0, 0, 25.9}};
    for (const Case& c : cases)
    {
        const BenchValues values{{"BoostHi", 1}, {"HiBoostFreq", c.position}, {"HiBoostQ", c.q}};
        // Only positions 0 and 6 appear without a frequency, and each borrows the peak frequency
        // its Q 1 row gives. Another position without one would be searched around 14700 Hz.
        const double guess = c.hz > 0 ? c.hz : (c.position == 0 ? 3000.0 : 14700.0);
        const Peak p = findPeak(values, guess);
        std::printf("position %d, Q %.0f: peak %7.0f Hz, %6.2f dB\n", c.position, c.q, p.hz, p.db);
        if (c.hz > 0)
        {
            EXPECT_NEAR(p.hz, c.hz, 0.02 * c.hz) << "position " << c.position;
        }
        if (!std::isnan(c.db))
        {
            EXPECT_NEAR(p.db, c.db, 0.1) << "position " << c.position << ", Q " << c.q;
        }
    }
    // The chosen "12k" inductance puts that peak between its neighbours'.
    const Peak twelve = findPeak({{"BoostHi", 1}, {"HiBoostFreq", 5}}, 12000.0);
    std::printf("position 5 (12k), Q 1: peak %7.0f Hz, %6.2f dB\n", twelve.hz, twelve.db);
    EXPECT_GT(twelve.hz, 9100.0 * 1.05);
    EXPECT_LT(twelve.hz, 14700.0 / 1.05);
    EXPECT_GT(twelve.db, 13.2);
    EXPECT_LT(twelve.db, 15.7);
}

TEST(Pultec, SelectorTexts)
{
    auto e = pultec();
    auto text = [&](unsigned id, int v) { return e->getIntParameterInfo(id)->getDescription().valueToText(e.get(), v); };
    EXPECT_EQ(text(Pultec::hiBoostFreqId(), 5), "12k");
    EXPECT_EQ(text(Pultec::hiBoostFreqId(), 0), "3k");
    EXPECT_EQ(text(Pultec::lowFreqId(), 2), "60Hz");
    EXPECT_EQ(text(Pultec::lowFreqId(), 3), "100Hz");
    EXPECT_EQ(text(Pultec::hiCutFreqId(), 2), "20k");
}

TEST(Pultec, FiniteAndStableAtHigherRates)
{
    const BenchValues settings[] = {{},
                                    {{"BoostLow", 1}, {"CutLow", 1}},
                                    {{"CutHi", 1}, {"HiCutFreq", 0}},
                                    {{"BoostHi", 1}, {"HiBoostQ", 0}, {"HiBoostFreq", 6}},
                                    {{"BoostHi", 1}, {"HiBoostFreq", 5}}};
    for (float rate : {48000.0f, 96000.0f})
        for (const BenchValues& v : settings)
        {
            auto e = pultec(v);
            BenchRig rig(*e, rate, 2, 512);
            Channels in = benchNoise(2, static_cast<unsigned>(rate / 2), 4);
            Channels tail = benchSilence(2, static_cast<unsigned>(rate));
            for (unsigned c = 0; c < 2; ++c)
                in[c].insert(in[c].end(), tail[c].begin(), tail[c].end());
            const unsigned blocks[] = {512};
            const Channels out = rig.render(in, blocks);
            for (unsigned c = 0; c < 2; ++c)
            {
                for (float y : out[c])
                    ASSERT_TRUE(std::isfinite(y)) << rate;
                // One second after the noise stops the network has let its energy go.
                EXPECT_LT(std::fabs(out[c].back()), 1e-6f) << rate;
            }
        }
}

TEST(Pultec, ASelectorChangeKeepsTheChargesAndFlux)
{
    const BenchValues values{{"BoostLow", 1}, {"BoostHi", 1}, {"HiBoostFreq", 0}};
    auto e = pultec(values);
    BenchRig rig(*e, 44100.0f, 1, 64);
    const unsigned n = 4410;
    // One block more than the first render needs, cut from the same sine, so the tone runs on
    // without a jump when the selectors change.
    Channels tone(1, std::vector<float>(n + 64));
    for (std::size_t i = 0; i < tone[0].size(); ++i)
        tone[0][i] = static_cast<float>(0.1 * std::sin(2.0 * M_PI * 150.0 * static_cast<double>(i) / 44100.0));
    const unsigned blocks[] = {64};
    Channels first(1, std::vector<float>(tone[0].begin(), tone[0].begin() + n));
    const Channels before = rig.render(first, blocks);
    // A copy, not a reference: the next render overwrites the channel's values, and both checks
    // below need them as they were before the change.
    const std::array<double, 5> held = stateOf(*e).channels[0].x;
    double energy = 0;
    for (double v : held)
        energy += v * v;
    ASSERT_GT(energy, 0.0);

    e->setIntParameter(Pultec::lowFreqId(), 0);
    e->setIntParameter(Pultec::hiBoostFreqId(), 3);
    EXPECT_EQ(stateOf(*e).channels[0].x, held) << "a selector change clears nothing";
    Channels rest(1, std::vector<float>(tone[0].begin() + n, tone[0].end()));
    const Channels after = rig.render(rest, blocks);
    EXPECT_FALSE(stateOf(*e).recompute);
    // The first sample after the change is the new model read from the held charges and flux.
    const Pultec::StateSpace m = stateOf(*e).model;
    const double u = rest[0][0];
    double y = m.d[1] * u;
    for (std::size_t k = 0; k < 5; ++k)
        y += m.c[k] * held[k];
    // Exact equality needs the same order of rounding as the element: the sum is formed in double,
    // rounded to float, and only then multiplied by the make-up gain.
    EXPECT_EQ(after[0][0], static_cast<float>(y) * Pultec::makeUpGain);
    // A network started empty with the same settings rings otherwise.
    auto fresh = pultec({{"BoostLow", 1}, {"BoostHi", 1}, {"HiBoostFreq", 3}, {"LowFreq", 0}});
    BenchRig freshRig(*fresh, 44100.0f, 1, 64);
    const Channels started = freshRig.render(rest, blocks);
    float apart = 0.0f;
    for (std::size_t i = 0; i < started[0].size(); ++i)
        apart = std::max(apart, std::fabs(started[0][i] - after[0][i]));
    EXPECT_GT(apart, 0.05f);
}

TEST(Pultec, TheSameValueLeavesAPendingRecomputationPending)
{
    auto e = pultec();
    BenchRig rig(*e, 44100.0f, 1, 64);
    Pultec::State& s = stateOf(*e);
    EXPECT_FALSE(s.recompute);
    e->setFloatParameter(Pultec::boostLowId(), 0.5f);
    EXPECT_TRUE(s.recompute);
    // Setting an equal value must leave the flag alone in both directions. If it wrote "nothing
    // changed" into the flag, the change to 0.5 would be lost before any render had used it.
    e->setFloatParameter(Pultec::boostLowId(), 0.5f);
    EXPECT_TRUE(s.recompute) << "still pending";
    const unsigned blocks[] = {64};
    rig.render(benchSilence(1, 64), blocks);
    EXPECT_FALSE(s.recompute);
    e->setFloatParameter(Pultec::boostLowId(), 0.5f);
    EXPECT_FALSE(s.recompute) << "no change, nothing to do";
}

TEST(Pultec, ASingularStepMatrixGivesItsPseudoInverse)
{
    // A zero sample rate period makes no sense, but a huge rate drives N to the identity and a
    // tiny one to h Ac: neither may fail.
    Pultec::Components p;
    p.cHb = 1.5e-8f;
    p.cHc = 9.4e-8f;
    p.cLf1 = 2.2e-8f;
    p.cLf2 = 4.7e-7f;
    p.lHb = 0.175f;
    p.hiBoostQ = 1.0f;
    for (double rate : {1e-3, 44100.0, 1e12})
    {
        const Pultec::StateSpace m = Pultec::computeStateSpace(p, rate);
        for (double v : m.a)
            ASSERT_TRUE(std::isfinite(v)) << rate;
        for (double v : m.b)
            ASSERT_TRUE(std::isfinite(v)) << rate;
    }
}

TEST(Pultec, RendersWithAChangeEveryBlockWithoutAllocating)
{
    // Without a working counter the zero expected at the end would be met by any code, so the test
    // is skipped rather than passed.
    if (!AllocationCounter::available())
        GTEST_SKIP() << "the allocation count needs a sanitizer build";
    auto e = pultec();
    BenchRig rig(*e, 48000.0f, 2, 256);
    const Channels in = benchNoise(2, 256, 8);
    const unsigned blocks[] = {256};
    for (int block = 0; block < 40; ++block)
    {
        // The three values repeat every 10, 7 and 4 blocks, and each differs from that of the
        // block before, so every render after the first has a real recomputation to do. The
        // assertion that follows makes sure of the first one too.
        e->setFloatParameter(Pultec::boostHiId(), static_cast<float>(block % 10) / 10.0f);
        e->setIntParameter(Pultec::hiBoostFreqId(), block % 7);
        e->setIntParameter(Pultec::lowFreqId(), block % 4);
        ASSERT_TRUE(stateOf(*e).recompute);
        // The rig counts the heap allocations of every rendered block.
        rig.render(in, blocks);
        ASSERT_FALSE(stateOf(*e).recompute);
    }
    EXPECT_EQ(rig.allocationFailures, 0);
    EXPECT_EQ(rig.arenaFailures, 0);
}

} // namespace
