#include "engine/effects/pitch/FastCorrelator.h"
#include "engine/effects/pitch/ShifterCore.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace zeq;

namespace
{

std::vector<float> noise(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(random);
    return v;
}

std::vector<float> tones(std::size_t n)
{
    std::vector<float> v(n);
    for (std::size_t k = 0; k < n; ++k)
        v[k] = static_cast<float>(0.5 * std::sin(0.031 * k) + 0.3 * std::sin(0.0071 * k + 1.0));
    return v;
}

// One channel through the core in blocks of the given sizes (cycled).
std::vector<float> run(ShifterCore& core, std::vector<float> signal, const std::vector<unsigned>& blocks)
{
    std::size_t pos = 0, b = 0;
    while (pos < signal.size())
    {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(blocks[b++ % blocks.size()], signal.size() - pos));
        float* p = signal.data() + pos;
        core.process(&p, n);
        pos += n;
    }
    return signal;
}

float gaussian(double x, double centre)
{
    const double u = (x - centre) / 4.0;
    return static_cast<float>(std::exp(-0.5 * u * u));
}

} // namespace

// At a ratio of exactly one no grain is aligned: every grain reads at the grain length, and once
// the first half grain has faded in the output is the input that many frames late.
TEST(ShifterCore, UnisonIsTheInputDelayedByTheGrainLength)
{
    ShifterCore core;
    core.prepare(1, 512, 11025);
    core.setRatio(1.0f);
    core.setGrainLength(800.0f);
    const std::vector<float> in = noise(6000, 3);
    std::vector<float> out = in;
    std::size_t pos = 0;
    while (pos < out.size())
    {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(512, out.size() - pos));
        float* p = out.data() + pos;
        core.process(&p, n);
        for (const ShifterCore::Grain& g : core.getGrains())
        {
            EXPECT_EQ(g.startDelay, 800.0);
            EXPECT_EQ(g.endDelay, 800.0);
        }
        pos += n;
    }
    float worst = 0.0f;
    for (std::size_t k = 400; k < out.size(); ++k)
        worst = std::max(worst, std::fabs(out[k] - (k >= 800 ? in[k - 800] : 0.0f)));
    EXPECT_LT(worst, 1e-6f);
    // The fade-in of the first grain: half way up at a quarter of the grain.
    EXPECT_NEAR(out[200], 0.0f, 1e-6f); // still silent history
}

// The grain rhythm: a grain lives L / r output frames, its delay moves by L - L / r over its life,
// and the next one starts half a life later; the first reads at L, the aligned ones within half a
// grain above it.
TEST(ShifterCore, GrainSpacingAndLifetimes)
{
    struct Row
    {
        float ratio;
        float length;
        double life;
        double spacing;
    };
    const Row rows[] = {{2.0f, 800.0f, 400.0, 200.0}, {0.5f, 800.0f, 1600.0, 800.0}, {2.0f, 1000.0f, 500.0, 250.0}};
    for (const Row& r : rows)
    {
        ShifterCore core;
        core.prepare(2, 64, 12000);
        core.setRatio(r.ratio);
        core.setGrainLength(r.length);
        std::vector<float> a = noise(8000, 5), b = noise(8000, 6);
        std::vector<std::size_t> starts;
        for (std::size_t k = 0; k < a.size(); ++k)
        {
            float* p[2] = {a.data() + k, b.data() + k};
            core.process(p, 1);
            const ShifterCore::Grain& g = core.getGrains().back();
            if (g.elapsed == 1.0)
            {
                starts.push_back(k);
                EXPECT_EQ(g.length, r.life);
                EXPECT_NEAR(g.startDelay - g.endDelay, r.length - r.life, 1e-9);
                if (starts.size() == 1)
                    EXPECT_EQ(g.startDelay, r.length);
                else
                {
                    EXPECT_GT(g.startDelay, r.length);
                    EXPECT_LE(g.startDelay, r.length * 1.5);
                }
            }
        }
        ASSERT_GT(starts.size(), 4u) << r.ratio;
        EXPECT_EQ(starts[0], 0u);
        for (std::size_t i = 1; i < starts.size(); ++i)
            EXPECT_EQ(static_cast<double>(starts[i] - starts[i - 1]), r.spacing) << r.ratio << " grain " << i;
    }
}

TEST(FastCorrelator, SilenceGivesTheLastLagUnrefined)
{
    FastCorrelator correlator(4096);
    std::vector<float> t(100, 0.0f), s(200, 0.0f);
    const float* tp = t.data();
    const float* sp = s.data();
    EXPECT_EQ(correlator.correlate(&tp, 100, &sp, 200, 1), 99.0f);
}

// A pulse shifted by a known lag is found there, between samples when the shift is fractional,
// over one channel or summed over several.
TEST(FastCorrelator, FindsTheLagOfAShiftedPulse)
{
    struct Row
    {
        double shift;
        unsigned channels;
        float tolerance;
    };
    const Row rows[] = {{17.0, 1, 1e-3f}, {17.4, 1, 0.1f}, {40.7, 2, 0.1f}, {3.5, 3, 0.1f}, {0.0, 1, 0.0f}};
    FastCorrelator correlator(2048);
    for (const Row& r : rows)
    {
        const std::uint32_t h = 64, s = 128;
        std::vector<std::vector<float>> t(r.channels, std::vector<float>(h)), x(r.channels, std::vector<float>(s));
        std::vector<const float*> tp, xp;
        for (unsigned c = 0; c < r.channels; ++c)
        {
            for (std::uint32_t i = 0; i < h; ++i)
                t[c][i] = gaussian(i, 20.0 + c) * (c % 2 == 0 ? 1.0f : -0.5f);
            for (std::uint32_t i = 0; i < s; ++i)
                x[c][i] = gaussian(i, 20.0 + c + r.shift) * (c % 2 == 0 ? 1.0f : -0.5f);
            tp.push_back(t[c].data());
            xp.push_back(x[c].data());
        }
        const float lag = correlator.correlate(tp.data(), h, xp.data(), s, r.channels);
        EXPECT_NEAR(lag, r.shift, r.tolerance) << "shift " << r.shift;
        if (r.shift != std::floor(r.shift))
            EXPECT_NE(lag, std::floor(lag)) << "refined between samples";
    }
}

TEST(FastCorrelator, TooShortATemplateOrStretchGivesLagZero)
{
    FastCorrelator correlator(1024);
    std::vector<float> t(64, 1.0f), s(256, 0.0f);
    s[100] = 1.0f;
    const float* tp = t.data();
    const float* sp = s.data();
    EXPECT_EQ(correlator.correlate(&tp, 1, &sp, 200, 1), 0.0f);
    EXPECT_EQ(correlator.correlate(&tp, 64, &sp, 65, 1), 0.0f);
    EXPECT_EQ(correlator.correlate(&tp, 64, &sp, 64, 1), 0.0f);
    EXPECT_EQ(correlator.correlate(&tp, 64, &sp, 4096, 1), 0.0f); // longer than the buffers
    EXPECT_EQ(FastCorrelator::powerOfTwoAtLeast(1536), 2048u);
    EXPECT_EQ(correlator.getBufferPoints(), 2048u);
}

// The block split changes nothing but the rounding of the delay ramps: chunks of 2048, spans of
// 32 and uneven blocks give the same output.
TEST(ShifterCore, SameOutputWhateverTheBlockSplit)
{
    const std::vector<float> in = tones(4096);
    auto render = [&](const std::vector<unsigned>& blocks)
    {
        ShifterCore core;
        core.prepare(1, 4096, 12000);
        core.setRatio(1.5f);
        core.setGrainLength(882.0f);
        return run(core, in, blocks);
    };
    const std::vector<float> whole = render({4096});
    const std::vector<std::vector<unsigned>> splits = {{32}, {1, 7, 300, 77, 1000, 13}, {2048, 5}};
    double energy = 0.0;
    for (float x : whole)
        energy += double(x) * x;
    EXPECT_GT(energy, 100.0);
    for (const auto& split : splits)
    {
        const std::vector<float> other = render(split);
        float worst = 0.0f;
        for (std::size_t k = 0; k < whole.size(); ++k)
            worst = std::max(worst, std::fabs(whole[k] - other[k]));
        EXPECT_LT(worst, 1e-5f) << "split starting " << split[0];
        std::printf("block split starting %u: largest difference %g\n", split[0], double(worst));
    }
}

// After the ratio rises and the grains shorten, new short grains start while the long ones still
// sound: with each grain's life a little under half the one before, more than three sound at
// once, all within the room reserved at preparation, and nothing is allocated.
TEST(ShifterCore, RisingRatioStaysWithinTheReservedRoom)
{
    const float rate = 48000.0f;
    const float shortest = 0.010f * rate, longest = 0.060f * rate;
    const std::uint32_t room = ShifterCore::roomForGrains(shortest, longest, 0.5f, 2.0f);
    EXPECT_GT(room, 3u);
    ShifterCore core;
    core.prepare(2, 256, 12000, room);
    EXPECT_EQ(core.getGrainRoom(), room);
    std::vector<float> a = noise(30000, 1), b = noise(30000, 2);
    std::size_t most = 0;
    double life = 2.0 * longest;
    core.setRatio(0.5f);
    core.setGrainLength(longest);
    zeqtest::AllocationCounter::clear();
    {
        zeqtest::AllocationCounter::Scope counting;
        for (std::size_t k = 0; k < a.size(); ++k)
        {
            float* p[2] = {a.data() + k, b.data() + k};
            core.process(p, 1);
            most = std::max(most, core.getGrains().size());
            if (core.getGrains().back().elapsed != 1.0)
                continue;
            // A grain has just started: the next one lives 0.45 of its life, down to the
            // shortest, then the cycle starts again from the longest.
            life = life * 0.45 < shortest / 2.0 ? 2.0 * longest : life * 0.45;
            const bool slow = life >= 2.0 * shortest;
            core.setRatio(slow ? 0.5f : 2.0f);
            core.setGrainLength(static_cast<float>(slow ? life * 0.5 : life * 2.0));
        }
    }
    EXPECT_GT(most, 3u);
    EXPECT_LE(most, room);
    EXPECT_EQ(core.getGrainRoom(), room);
    if (zeqtest::AllocationCounter::available())
        EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
    std::printf("most grains at once: %zu of %u reserved\n", most, room);
}

// Values outside every owner's range neither hang nor break the output.
TEST(ShifterCore, ExtremeValuesStayFinite)
{
    const float ratios[] = {0.0f, -1.0f, 1e9f, NAN, 1e-9f};
    const float lengths[] = {0.0f, 1e9f, NAN, 1.0f};
    for (float r : ratios)
        for (float l : lengths)
        {
            ShifterCore core;
            core.prepare(1, 128, 2000);
            core.setRatio(r);
            core.setGrainLength(l);
            const std::vector<float> out = run(core, noise(3000, 9), {128});
            for (float x : out)
                ASSERT_TRUE(std::isfinite(x) && std::fabs(x) < 10.0f) << r << " " << l;
        }
}

// A copy renders on exactly like its source from the same history.
TEST(ShifterCore, CopyContinuesLikeTheOriginal)
{
    ShifterCore core;
    core.prepare(1, 256, 8000);
    core.setRatio(0.8f);
    core.setGrainLength(700.0f);
    run(core, noise(3000, 4), {256});
    ShifterCore copy(core);
    EXPECT_EQ(copy.getCorrelator(), core.getCorrelator());
    const std::vector<float> next = noise(3000, 8);
    const std::vector<float> a = run(core, next, {256});
    const std::vector<float> b = run(copy, next, {256});
    EXPECT_EQ(a, b);
}
