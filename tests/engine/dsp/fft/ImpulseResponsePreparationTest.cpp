/*
 * Runs impulse-response preparation on noise signals and compares the result with samples, lengths
 * and energies worked out in the test itself. A case fills a Settings, changes the fields it is
 * about and sends its channels through prepare(), which builds the pointer list and returns the
 * output channels. The defaults are neutral, so a difference from the input comes from the stage
 * that was switched on. Trim, decay shaping and normalisation are also checked against
 * estimateTailLength, shapeEnvelope and meanChannelEnergy called directly. The cases share no
 * state and can run in any order.
 */
#include "engine/dsp/fft/ImpulseResponsePreparation.h"

#include <gtest/gtest.h>

#include "tests/support/TestSignals.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zeq
{
namespace
{

using zeqtest::noise;

struct Settings
{
    std::int32_t sourceRate = 48000;
    std::uint32_t targetRate = 48000;
    std::vector<std::uint32_t> pairs;
    float lengthFactor = 1.0f;
    float lowShape = 0.0f;
    float highShape = 0.0f;
    float preDelayMs = 0.0f;
    float width = 0.0f;
    bool trim = false;
    bool normalise = false;
    bool forceTaper = false;
    bool matrix = false;
};

// The length of the first channel is passed for the whole set, so the other channels must be at
// least as long. The pointers refer straight into sources, which stays alive for the call.
std::vector<std::vector<float>> prepare(const std::vector<std::vector<float>>& sources, const Settings& s)
{
    std::vector<const float*> pointers;
    for (const auto& c : sources)
        pointers.push_back(c.data());
    std::vector<std::vector<float>> out;
    prepareImpulseResponse(static_cast<std::uint32_t>(sources.size()), s.sourceRate,
                           static_cast<std::int32_t>(sources.empty() ? 0 : sources[0].size()), pointers.data(), out,
                           s.targetRate, s.pairs, s.lengthFactor, s.lowShape, s.highShape, s.preDelayMs, s.width,
                           s.trim, s.normalise, s.forceTaper, s.matrix);
    return out;
}

// The gain falls from 1 at the start to about exp(-6) = 0.0025 at the end; halfway through it is
// exp(-3) = 0.05.
std::vector<float> decaying(std::size_t n, unsigned seed)
{
    std::vector<float> v = noise(n, seed);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(v[i] * std::exp(-6.0 * double(i) / double(n)));
    return v;
}

TEST(ImpulseResponsePreparation, NeutralSettingsLeaveTheResponse)
{
    const std::vector<std::vector<float>> in = {decaying(5000, 1), decaying(5000, 2)};
    Settings s;
    s.pairs = {0, 1};
    // Equality is exact, so a stage at its neutral setting must not even round a sample.
    EXPECT_EQ(prepare(in, s), in);
}

TEST(ImpulseResponsePreparation, ShorteningTapersWithAHalfCosine)
{
    const std::vector<std::vector<float>> in = {decaying(1000, 3)};
    Settings s;
    s.lengthFactor = 0.25f;
    const auto out = prepare(in, s);
    ASSERT_EQ(out[0].size(), 250u);
    for (std::size_t j = 0; j < 250; j += 17)
    {
        // The divisor is the new length plus one, 250 + 1, so the weight is exactly 1 at j = 0 and
        // still just above zero, about 0.00016, at the last sample j = 249.
        const double w = (std::cos(M_PI * double(j) / 251.0) + 1.0) / 2.0;
        EXPECT_NEAR(out[0][j], in[0][j] * w, 1e-6) << j;
    }
    // Forced, the taper also shapes a response kept whole.
    s.lengthFactor = 1.0f;
    s.forceTaper = true;
    const auto forced = prepare(in, s);
    ASSERT_EQ(forced[0].size(), 1000u);
    EXPECT_EQ(forced[0][0], in[0][0]);
    // The weight here is only about 0.00001, on a sample already decayed to about 0.0025 of its
    // level, hence a tolerance far tighter than the one above.
    EXPECT_NEAR(forced[0][999], in[0][999] * (std::cos(M_PI * 999.0 / 1001.0) + 1.0) / 2.0, 1e-9);
}

TEST(ImpulseResponsePreparation, LengthFactorAboveOneAndTinySourcesNeverReadPast)
{
    const std::vector<std::vector<float>> in = {decaying(300, 4)};
    Settings s;
    // A factor of 3 asks for 900 samples where 300 exist; the response keeps its own length and
    // values.
    s.lengthFactor = 3.0f;
    EXPECT_EQ(prepare(in, s), in);

    // One sample gives the two-sample minimum, the missing one silent.
    const auto one = prepare({{0.5f}}, Settings{});
    ASSERT_EQ(one[0].size(), 2u);
    EXPECT_EQ(one[0][0], 0.5f);
    EXPECT_EQ(one[0][1], 0.0f);
    const auto none = prepare({std::vector<float>{}}, Settings{});
    EXPECT_EQ(none[0], (std::vector<float>{0.0f, 0.0f}));
}

TEST(ImpulseResponsePreparation, WidthMixesPairsAndZeroIsTheIdentity)
{
    const std::vector<std::vector<float>> in = {decaying(400, 5), decaying(400, 6)};
    Settings s;
    s.pairs = {0, 1};
    s.width = 0.0f;
    EXPECT_EQ(prepare(in, s), in);

    s.width = 1.0f;
    const auto out = prepare(in, s);
    // With width 1 the weights are a = -0.316 and b = 0.949, and a * a + b * b = 1.
    const double g = 1.0 / std::sqrt(9.0 + 1.0), a = -g, b = 3.0 * g;
    for (std::size_t j = 0; j < 400; j += 13)
    {
        const double first = b * in[0][j] + a * in[1][j];
        EXPECT_NEAR(out[0][j], first, 1e-6);
        // The second channel is mixed from the first one's new value, not from its input, so the
        // order of the two updates matters. An input pair (1, 0) gives 0.949 and -0.316 * 0.949 =
        // -0.3; mixing from the old value would give -0.316.
        EXPECT_NEAR(out[1][j], a * out[0][j] + b * in[1][j], 1e-6);
    }
    // Matrix responses skip the stage; so does a pair naming a missing channel.
    s.matrix = true;
    EXPECT_EQ(prepare(in, s), in);
    s.matrix = false;
    s.pairs = {0, 2};
    EXPECT_EQ(prepare(in, s), in);
    const std::vector<std::vector<float>> mono = {decaying(400, 7)};
    s.pairs = {0, 1};
    EXPECT_EQ(prepare(mono, s), mono);
}

TEST(ImpulseResponsePreparation, DecayShapingActsOnTheLatePart)
{
    const std::vector<std::vector<float>> in = {std::vector<float>(4000, 0.0f)};
    auto flat = in;
    const std::vector<float> n = noise(4000, 8);
    flat[0] = n;
    Settings s;
    s.lowShape = 0.8f;
    s.highShape = 0.8f;
    // The same shape on both parts is one gain curve over the whole response.
    const auto out = prepare(flat, s);
    // Only the second half of an envelope buffer is shaped, so the buffer is twice as long as the
    // response and response sample j meets entry 4000 + j.
    std::vector<float> envelope(8000);
    shapeEnvelope(envelope, 0.8f);
    for (std::size_t j = 0; j < 4000; j += 97)
        EXPECT_NEAR(out[0][j], envelope[4000 + j] * n[j], 1e-5) << j;
    EXPECT_LT(std::fabs(out[0][3900]), 1e-3f);

    // Fading only the high part keeps the smoothed low part at the end.
    s.lowShape = 0.0f;
    s.highShape = 1.0f;
    const auto highFaded = prepare(flat, s);
    // Energy over the last 500 samples: above zero shows that the low part survived, below half of
    // the input shows that the high part was faded.
    double late = 0.0, lateIn = 0.0;
    for (std::size_t j = 3500; j < 4000; ++j)
    {
        late += double(highFaded[0][j]) * highFaded[0][j];
        lateIn += double(n[j]) * n[j];
    }
    EXPECT_GT(late, 0.0);
    EXPECT_LT(late, 0.5 * lateIn);
}

TEST(ImpulseResponsePreparation, ShapeEnvelopes)
{
    std::vector<float> e(200);
    shapeEnvelope(e, 0.0f);
    EXPECT_EQ(e, std::vector<float>(200, 1.0f));

    shapeEnvelope(e, 0.5f);
    EXPECT_GT(e[100], 0.95f);
    for (int i = 101; i < 200; ++i)
        EXPECT_LE(e[i], e[i - 1]) << i;
    EXPECT_LT(e[199], 0.01f);

    shapeEnvelope(e, -0.5f);
    const double a = std::pow(0.5, 0.2);
    EXPECT_FLOAT_EQ(e[100], 1.0f);
    for (int i = 101; i < 200; ++i)
        EXPECT_GE(e[i], e[i - 1]) << i;
    // With a = 0.8706 the gain is 1 / (a + 1 - a) = 1 at entry 100 and about 7.72 at entry 199. A
    // negative shape therefore raises the late part instead of fading it.
    EXPECT_NEAR(e[199], 1.0 / (a * std::exp(-10.0 * 99.0 / 100.0) + 1.0 - a), 1e-4);
    EXPECT_EQ(e[0], 1.0f); // only the second half is shaped
}

TEST(ImpulseResponsePreparation, TrimCutsTheSilentTailWithinTheEstimate)
{
    // 6000 samples of decay, then 3000 of silence.
    std::vector<float> ir = decaying(9000, 9);
    std::fill(ir.begin() + 6000, ir.end(), 0.0f);
    Settings s;
    s.trim = true;
    const auto out = prepare({ir}, s);
    const std::uint32_t estimate = estimateTailLength({ir});
    // Two limits apply and the smaller wins: the decay ends at 6000, while the estimate comes in
    // whole windows of 2048.
    ASSERT_EQ(out[0].size(), std::min<std::size_t>(6000, estimate));
    EXPECT_EQ(estimate % 2048, 0u);

    // A long tail far below the loud start: the estimate, not the last audible-to-the-meter
    // sample, decides where the cut falls.
    std::vector<float> quietTail = noise(10 * 2048, 17);
    for (std::size_t j = 2048; j < quietTail.size(); ++j)
        quietTail[j] *= 1e-5f;
    const std::uint32_t limit = estimateTailLength({quietTail});
    const auto cut = prepare({quietTail}, s);
    EXPECT_LT(limit, quietTail.size());
    EXPECT_LE(cut[0].size(), limit);
    EXPECT_GT(cut[0].size(), 2048u);

    // An all-silent response keeps one sample.
    const auto silent = prepare({std::vector<float>(5000, 0.0f)}, s);
    // The cut goes below the two samples that a very short source gets without trimming, but not
    // down to an empty channel.
    EXPECT_EQ(silent[0].size(), 1u);
}

TEST(ImpulseResponsePreparation, TailEstimateKeepsOneQuietWindowAfterTheLoudOnes)
{
    std::vector<float> ir(5 * 2048, 0.0f);
    const std::vector<float> loud = noise(2048, 10);
    std::copy(loud.begin(), loud.end(), ir.begin());
    EXPECT_EQ(estimateTailLength({ir}), 2u * 2048u);
    EXPECT_EQ(estimateTailLength({std::vector<float>(4096, 0.0f)}), 2048u);
    // A steady level all along keeps everything.
    EXPECT_EQ(estimateTailLength({noise(3 * 2048 + 5, 11)}), 4u * 2048u);
}

TEST(ImpulseResponsePreparation, NormaliseGivesUnitMeanEnergy)
{
    const std::vector<float> a = decaying(3000, 12);
    std::vector<float> b = a;
    for (float& v : b)
        v *= 7.5f;
    Settings s;
    s.normalise = true;
    const auto outA = prepare({a}, s);
    const auto outB = prepare({b}, s);
    for (std::size_t j = 0; j < a.size(); ++j)
        ASSERT_NEAR(outA[0][j], outB[0][j], 1e-6) << j;
    EXPECT_NEAR(meanChannelEnergy(outA), 1.0, 1e-5);
    // The channel energies are 1 + 1 = 2 and 2 * 2 = 4, so the mean is 3. Squares are summed
    // without dividing by the length, and channels may differ in length.
    EXPECT_NEAR(meanChannelEnergy({{1.0f, 1.0f}, {2.0f}}), 3.0, 1e-12);
}

TEST(ImpulseResponsePreparation, PreDelayPutsSilenceInFront)
{
    const std::vector<std::vector<float>> in = {decaying(1000, 13), decaying(1000, 14)};
    Settings s;
    s.preDelayMs = 10.0f;
    const auto out = prepare(in, s);
    for (std::size_t c = 0; c < 2; ++c)
    {
        // 10 ms at 48000 Hz is 480 samples, added to the 1000 of the source rather than replacing
        // any.
        ASSERT_EQ(out[c].size(), 1480u);
        for (std::size_t j = 0; j < 480; ++j)
            ASSERT_EQ(out[c][j], 0.0f);
        EXPECT_TRUE(std::equal(in[c].begin(), in[c].end(), out[c].begin() + 480));
    }
}

TEST(ImpulseResponsePreparation, ValuesThatAreNotFiniteReadAsSilence)
{
    std::vector<float> bad = decaying(2000, 18);
    const std::vector<float> clean = [&] { auto c = bad; c[10] = 0.0f; c[1500] = 0.0f; return c; }();
    bad[10] = std::numeric_limits<float>::quiet_NaN();
    bad[1500] = std::numeric_limits<float>::infinity();
    Settings s;
    EXPECT_EQ(prepare({bad}, s), prepare({clean}, s));
    s.sourceRate = 44100;
    // Conversion and normalisation would spread one bad value: a NaN in the energy sum alone would
    // reach every sample through the gain. The bad values have to be cleared before either stage.
    s.normalise = true;
    const auto converted = prepare({bad}, s);
    EXPECT_TRUE(std::all_of(converted[0].begin(), converted[0].end(), [](float v) { return std::isfinite(v); }));
    EXPECT_EQ(converted, prepare({clean}, s));
}

TEST(ImpulseResponsePreparation, ConvertsToTheTargetRate)
{
    const std::vector<std::vector<float>> in = {decaying(44100, 15), decaying(44100, 16)};
    Settings s;
    s.sourceRate = 44100;
    s.targetRate = 48000;
    const auto out = prepare(in, s);
    ASSERT_EQ(out.size(), 2u);
    // 44100 samples at 44100 Hz last one second, hence about 48000 at the new rate.
    EXPECT_NEAR(double(out[0].size()), 48000.0, 2.0);
    EXPECT_EQ(out[1].size(), out[0].size());
}

} // namespace
} // namespace zeq
