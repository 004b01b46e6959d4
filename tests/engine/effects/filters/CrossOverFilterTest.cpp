/*
 * Compares the crossover's rendered bands with responses computed here from Butterworth designs,
 * and with renders that must match sample for sample. expectedBand picks a design from the type
 * and the edges, and designResponse evaluates its polynomials at one frequency. Those designs come
 * from the engine's own designButterworth, so the fixed decibel figures are what test the designs
 * themselves. The remaining tests cover reversed, equal and out-of-range edges, a type switched
 * between renders, and a state cloned in mid-signal.
 */
#include "engine/effects/filters/CrossOverFilter.h"

#include "FilterTestSupport.h"
#include "engine/dsp/filters/Butterworth.h"
#include "engine/dsp/filters/Cookbook.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

using cd = std::complex<double>;
using State = CrossOverFilter::State;

State& stateOf(BasicProcessingElement& e)
{
    return static_cast<State&>(*e.getProcessingSharedState());
}

// The design's polynomials (y[n] = sum b[i] x[n - N + i] + sum a[i] y[n - N + i]) at f.
cd designResponse(const ButterworthDesign& d, double f)
{
    // f is in cycles per sample, so callers divide hertz by the rate first.
    const cd z = std::polar(1.0, 2.0 * M_PI * f);
    cd num = 0.0, den = 0.0;
    for (int i = 0; i <= d.zeroCount; ++i)
        num += d.b[static_cast<std::size_t>(i)] * std::pow(z, i);
    // The coefficients are stored oldest first: a[0] belongs to y[n - N]. Multiplying the
    // recurrence by z^N turns index i into z^i and the current output into z^N. The a terms are
    // added in the recurrence, so they are subtracted once moved to the output's side.
    den = std::pow(z, d.poleCount);
    for (int i = 0; i < d.poleCount; ++i)
        den -= d.a[static_cast<std::size_t>(i)] * std::pow(z, i);
    return num / den;
}

// What the band should pass at f Hz: the design run twice, times its correction and the factor.
double expectedBand(int type, double rate, double low, double high, double f)
{
    const double lo = std::min(low, 0.5 * rate), hi = std::min(high, 0.5 * rate);
    ButterworthDesign d;
    double factor = 1.0;
    if (type == 0)
        d = designButterworth(ButterworthLowPass, lo / rate, lo / rate);
    else if (type == 2)
        d = designButterworth(ButterworthHighPass, hi / rate, hi / rate);
    else
    {
        // The edges are sorted, then pushed out to at least a quarter tone either side of their
        // geometric mean. For 1000 and 1030 the mean is 1014.9, so the design runs from 986.0 to
        // 1044.6. For 700 and 900 the mean is 793.7 and its quarter tones lie inside the edges,
        // which therefore stay as they are.
        const double a = std::min(lo, hi), b = std::max(lo, hi);
        const double c = std::sqrt(a * b);
        d = designButterworth(ButterworthBandPass, std::min(c * 0.9715319, a) / rate,
                              std::max(c * 1.0293022, b) / rate);
        // The factor takes the frequencies as given, neither sorted nor limited to half the rate.
        factor = State::narrowBandFactor(static_cast<float>(low), static_cast<float>(high));
    }
    // std::norm is the squared magnitude, which is what two passes in series give. The correction
    // enters once for the pair, not once per pass.
    return std::norm(designResponse(d, f / rate)) * d.gainCorrection * factor;
}

} // namespace

TEST(CrossOverFilter, BandsFollowTheirDesignsAtEveryRate)
{
    struct Row
    {
        int type;
        float low, high;
    };
    // The pair 1000 and 1030 is under a semitone apart, so that row takes in both the widened
    // design and a factor below 1.
    const Row rows[] = {{0, 1000, 2000}, {0, 150, 2000}, {1, 200, 2000}, {1, 700, 900},
                        {1, 1000, 1030}, {2, 200, 5000}, {2, 200, 300}};
    const double at[] = {50, 150, 200, 300, 632.5, 1000, 2000, 3000, 5000, 9000};
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (const Row& r : rows)
        {
            FilterUnderTest t("CrossOverFilter",
                              {{"Type", r.type}, {"LowFrequency", r.low}, {"HighFrequency", r.high}}, rate,
                              2);
            for (double hz : at)
            {
                const double expected = expectedBand(r.type, rate, r.low, r.high, hz);
                const double got = std::abs(t.response(hz, 1));
                // The tolerance is a thousandth of the expected gain, but no tighter than 1e-5.
                // Deep in a stop band, where the gain may be 1e-6, a purely relative limit would
                // measure rounding noise.
                EXPECT_NEAR(got, expected, 1e-3 * std::max(expected, 1e-2))
                    << "type " << r.type << ", " << r.low << " to " << r.high << " at " << hz << " Hz, "
                    << rate;
            }
        }
}

TEST(CrossOverFilter, TheBandsAreSquaredButterworthsSixDecibelsDownAtTheirEdges)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
    {
        // Low band: -6 dB at the low frequency, unity at DC.
        FilterUnderTest low("CrossOverFilter", {{"Type", 0}, {"LowFrequency", 1000}}, rate, 1);
        // A Butterworth edge stands at 1/sqrt(2). Squared by the second pass it is 1/2, and 20
        // log10(0.5) = -6.0206 dB.
        EXPECT_NEAR(decibels(low.response(1000.0)), -6.0206, 0.02) << rate;
        EXPECT_NEAR(low.settle(1.0f, 20000), 1.0f, 1e-4f) << rate;
        // High band: -6 dB at the high frequency.
        FilterUnderTest high("CrossOverFilter", {{"Type", 2}, {"HighFrequency", 3000}}, rate, 1);
        EXPECT_NEAR(decibels(high.response(3000.0)), -6.0206, 0.02) << rate;
        EXPECT_NEAR(high.settle(1.0f, 20000), 0.0f, 1e-4f) << rate;
        // The middle band of the defaults: 200 Hz to 2000 Hz around 632.5 Hz (warped a little by
        // the transform), its edges 6 dB below its peak. The design's correction is taken at
        // the mean of the edges, so the peak itself stands a quarter decibel above unity.
        FilterUnderTest mid("CrossOverFilter", {}, rate, 1);
        // The bilinear transform maps a frequency to tan(pi f / rate), and the band is symmetric
        // about the geometric mean on that scale. The mean is taken there and mapped back: at
        // 44100 Hz it comes to about 634.2 Hz instead of 632.5.
        const double centre =
            std::atan(std::sqrt(std::tan(M_PI * 200.0 / rate) * std::tan(M_PI * 2000.0 / rate))) * rate /
            M_PI;
        EXPECT_NEAR(centre, 632.5, 3.0) << rate;
        const double peak = decibels(mid.response(centre));
        EXPECT_NEAR(peak, 0.0, 0.3) << rate;
        // A lower gain 5% to each side shows that the computed centre really sits at the top of
        // the band.
        EXPECT_LT(decibels(mid.response(centre * 0.95)), peak) << rate;
        EXPECT_LT(decibels(mid.response(centre * 1.05)), peak) << rate;
        // The edges are measured against the peak because the peak itself is not exactly 0 dB.
        EXPECT_NEAR(decibels(mid.response(200.0)) - peak, -6.0206, 0.02) << rate;
        EXPECT_NEAR(decibels(mid.response(2000.0)) - peak, -6.0206, 0.02) << rate;
    }
}

TEST(CrossOverFilter, TheNarrowBandFactorGrowsSteadilyToOneAtASemitone)
{
    struct Row
    {
        float low, high, factor;
    };
    // Below a semitone the factor is linear in the ratio: (1030 / 1000 - 1) / 0.0594631 =
    // 0.504516, and a ratio of 1.0297316 gives one half. Wider pairs are held at 1. A zero on
    // either side also gives 1, so a missing edge does not mute the band.
    const Row rows[] = {
        {1000, 1000, 0.0f},       {1000, 1059.4631f, 1.0f}, {1000, 1100, 1.0f},      {1000, 20000, 1.0f},
        {1000, 1029.7316f, 0.5f}, {1059.4631f, 1000, 1.0f}, {1000, 1030, 0.504516f}, {1030, 1000, 0.504516f},
        {0, 1000, 1.0f},          {1000, 0, 1.0f},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(State::narrowBandFactor(r.low, r.high), r.factor, 2e-3f) << r.low << " " << r.high;

    // Continuous and rising between equal frequencies and one semitone, for either order.
    float last = 0.0f;
    const int steps = 600;
    for (int i = 0; i <= steps; ++i)
    {
        const float ratio = 1.0f + 0.0594631f * static_cast<float>(i) / static_cast<float>(steps);
        const float up = State::narrowBandFactor(500.0f, 500.0f * ratio);
        const float down = State::narrowBandFactor(500.0f * ratio, 500.0f);
        EXPECT_FLOAT_EQ(up, down) << ratio;
        EXPECT_GE(up, last) << ratio;
        // A straight line rises by 1/600 per step. Allowing 1.5/600 leaves room for rounding but
        // still catches a jump.
        EXPECT_LE(up - last, 1.5f / static_cast<float>(steps)) << ratio;
        last = up;
    }
    EXPECT_NEAR(last, 1.0f, 1e-5f);
}

TEST(CrossOverFilter, EqualFrequenciesGiveTheNarrowestBandAndSilence)
{
    // The factor for equal edges is 0 and multiplies the output, so the samples are compared with
    // zero exactly, without a tolerance.
    FilterUnderTest t("CrossOverFilter", {{"LowFrequency", 1000}, {"HighFrequency", 1000}}, 44100.0f, 2);
    const Channels out = t.rig.render(benchNoise(2, 4096, 31), {});
    for (const auto& c : out)
        for (float x : c)
            ASSERT_EQ(x, 0.0f);
    EXPECT_EQ(stateOf(*t.element).gain, 0.0f);

    // A hair apart, the band is the quarter tone either side of the centre, barely open.
    FilterUnderTest near("CrossOverFilter", {{"LowFrequency", 1000}, {"HighFrequency", 1001}}, 44100.0f, 1);
    const double centre = std::sqrt(1000.0 * 1001.0);
    const ButterworthDesign d =
        designButterworth(ButterworthBandPass, centre * 0.9715319 / 44100.0, centre * 1.0293022 / 44100.0);
    // For 1000 and 1001 the factor is 0.001 / 0.0594631, about 0.017, which lies inside the two
    // bounds below.
    const double factor = State::narrowBandFactor(1000.0f, 1001.0f);
    EXPECT_GT(factor, 0.0);
    EXPECT_LT(factor, 0.05);
    for (double hz : {970.0, 1000.0, 1030.0})
        EXPECT_NEAR(std::abs(near.response(hz)),
                    std::norm(designResponse(d, hz / 44100.0)) * d.gainCorrection * factor, 1e-4)
            << hz;
}

TEST(CrossOverFilter, ReversedEdgesSoundLikeTheirSwappedTwin)
{
    struct Row
    {
        float a, b;
    };
    // The rows cover both sides of the semitone: 3000/1000 and 1100/1000 use their edges with
    // factor 1, while 1030/1000 and 20000/19000 are attenuated, the latter by about 0.885.
    const Row rows[] = {{3000, 1000}, {1030, 1000}, {20000, 19000}, {1100, 1000}};
    for (const Row& r : rows)
        for (float rate : {44100.0f, 96000.0f})
        {
            FilterUnderTest reversed("CrossOverFilter", {{"LowFrequency", r.a}, {"HighFrequency", r.b}}, rate,
                                     2);
            FilterUnderTest twin("CrossOverFilter", {{"LowFrequency", r.b}, {"HighFrequency", r.a}}, rate, 2);
            const Channels in = benchNoise(2, 4096, 32);
            const Channels x = reversed.rig.render(in, {});
            // Equality without a tolerance requires both orders to reach the same coefficients and
            // gain, not merely similar ones.
            EXPECT_EQ(x, twin.rig.render(in, {})) << r.a << " " << r.b << " at " << rate;
            float peak = 0.0f;
            EXPECT_TRUE(allFinite(x, peak));
            EXPECT_GT(peak, 1e-3f) << r.a << " " << r.b << ": a reversed band must not fall silent";
        }
}

TEST(CrossOverFilter, EdgesAreLimitedToHalfTheRate)
{
    struct Row
    {
        int type;
        float low, high, lowLimited, highLimited;
    };
    // Half of 44100 is 22050, so 30000 and 25000 must sound as if set to 22050, while the other
    // edge of the row is left alone.
    const Row rows[] = {
        {2, 200, 30000, 200, 22050}, {1, 1000, 30000, 1000, 22050}, {0, 25000, 2000, 22050, 2000}};
    for (const Row& r : rows)
    {
        FilterUnderTest beyond("CrossOverFilter", {{"Type", r.type}}, 44100.0f, 1);
        beyond.element->setFloatParameter(CrossOverFilter::lowFrequencyId(), r.low);
        beyond.element->setFloatParameter(CrossOverFilter::highFrequencyId(), r.high);
        FilterUnderTest limited(
            "CrossOverFilter",
            {{"Type", r.type}, {"LowFrequency", r.lowLimited}, {"HighFrequency", r.highLimited}}, 44100.0f,
            1);
        const Channels in = benchNoise(1, 4096, 33);
        EXPECT_EQ(beyond.rig.render(in, {}), limited.rig.render(in, {})) << r.type;
    }
}

TEST(CrossOverFilter, EachBandKeepsItsRecordsWhenTheTypeSwitches)
{
    const float rate = 48000.0f;
    const std::vector<float> x = benchNoise(1, 3000, 34)[0];
    FilterUnderTest t("CrossOverFilter", {{"Type", 0}, {"LowFrequency", 800}, {"HighFrequency", 4000}}, rate,
                      1);
    std::vector<float> out;
    const int types[] = {0, 2, 0};
    // One element renders three consecutive thousands of samples, its type changing between
    // renders and never within one.
    for (int k = 0; k < 3; ++k)
    {
        t.element->setIntParameter(CrossOverFilter::typeId(), types[k]);
        const std::vector<float> part(x.begin() + k * 1000, x.begin() + (k + 1) * 1000);
        const std::vector<float> y = t.rig.render(Channels{part}, {})[0];
        out.insert(out.end(), y.begin(), y.end());
    }

    // The low records run the first and last thousand samples as one stretch; the high records
    // the middle one, from rest.
    // Each band: its section twice in series, each pass scaled by the root of the gain correction.
    struct Pair
    {
        // Two section objects, since each pass needs a history of its own.
        StateVariableSection first, second;
        void process(float* buffer, std::uint32_t n)
        {
            first.process(buffer, n);
            second.process(buffer, n);
        }
    };
    auto pairOf = [](const ButterworthDesign& d)
    {
        // The section runs twice, so each pass takes the square root of the correction and the
        // product is the whole of it. The factor goes on the b taps alone; scaling a1 or a2 would
        // move the poles.
        const BiquadTaps t = butterworthSectionTaps(d);
        const double g = std::sqrt(d.gainCorrection);
        const BiquadCoeffs c{t.b0 * g, t.b1 * g, t.b2 * g, t.a1, t.a2};
        return Pair{StateVariableSection(c), StateVariableSection(c)};
    };
    const ButterworthDesign lowDesign = designButterworth(ButterworthLowPass, 800.0 / rate, 800.0 / rate);
    const ButterworthDesign highDesign = designButterworth(ButterworthHighPass, 4000.0 / rate, 4000.0 / rate);
    Pair low = pairOf(lowDesign), high = pairOf(highDesign);
    // y starts as the input and is filtered in place. The order of the two low calls matters: the
    // second continues from the history left at sample 999, as if the middle stretch had not
    // happened.
    std::vector<float> y = x;
    low.process(y.data(), 1000);
    high.process(y.data() + 1000, 1000);
    low.process(y.data() + 2000, 1000);
    // Bit equality holds only while the element scales its taps and orders its passes just as Pair
    // does.
    EXPECT_EQ(out, y);
}

TEST(CrossOverFilter, ATypeOutsideTheListPassesTheSignal)
{
    FilterUnderTest t("CrossOverFilter", {}, 44100.0f, 2);
    t.element->setIntParameter(CrossOverFilter::typeId(), 7);
    const Channels in = benchNoise(2, 2048, 35);
    // Prepared in the middle band, the gain stays what that design gave; no record runs.
    const float gain = stateOf(*t.element).gain;
    const Channels out = t.rig.render(in, {});
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < in[c].size(); ++i)
            ASSERT_EQ(out[c][i], in[c][i] * gain) << i;
}

TEST(CrossOverFilter, AStateCloneCarriesTheHistories)
{
    FilterUnderTest t("CrossOverFilter", {{"LowFrequency", 300}, {"HighFrequency", 3000}}, 48000.0f, 2);
    t.rig.render(benchNoise(2, 1000, 36), {});
    ScratchArena arena(std::size_t(1) << 20);
    // The clone is taken after noise has filled the histories and before the element renders on.
    // If the two shared a history, the element's next render would disturb the clone's.
    auto* clone = static_cast<ProcessingElementState*>(t.element->getProcessingSharedState()->clone(arena));
    ASSERT_NE(clone, nullptr);
    const Channels next = benchNoise(2, 2000, 37);
    const Channels fromElement = t.rig.render(next, {});
    // This element is built with default edges, so a match means that the clone brings its band
    // settings along with its histories.
    FilterUnderTest other("CrossOverFilter", {}, 48000.0f, 2);
    other.rig.useState(clone);
    EXPECT_EQ(other.rig.render(next, {}), fromElement);
    // The rig lets go of the clone before it is destroyed, so it is not left pointing at a dead
    // object. The arena holding the clone must outlive both steps.
    other.rig.useState(nullptr);
    ElementState::destroyInArena(clone);
}
