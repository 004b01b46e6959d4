/*
 * Checks SineShaper's output against a double-precision sum of weighted sines, and checks the
 * bound that the normalisation by the weights puts on that output. The static rows go through
 * DriveUnderTest one input at a time, while the peak test runs noise through whole blocks with and
 * without oversampling. The remaining tests call process directly with the silent flag set, and
 * read the parameter descriptions.
 */
#include "engine/effects/drive/SineShaper.h"

#include "DriveTestSupport.h"

#include "engine/parameters/ParameterInfo.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The series in double precision.
double series(double s, double shape, int terms)
{
    // Shape is an exponent of ten: 0 weights the terms 1/k, -1 gives k^-0.1 with nearly equal
    // terms, and 1 gives k^-10.
    const double p = std::pow(10.0, shape);
    // The tiny start value keeps the divisor from being zero. Once the first weight of 1 is added
    // it vanishes in double precision.
    double y = 0.0, w = 1e-20;
    for (int k = 1; k <= terms; ++k)
    {
        y += std::pow(k, -p) * std::sin(k * M_PI * s);
        w += std::pow(k, -p);
    }
    // Each sine is at most 1 in size, so dividing by the sum of the weights holds the result
    // within -1 .. 1.
    return y / w;
}

} // namespace

TEST(SineShaper, StaticCurvesOfTheSineSeries)
{
    struct Row
    {
        const char* label;
        BenchValues values;
        float x;
        double y;
    };
    // The defaults at 0.5 give (1 + 0 - 1/3) / (1 + 1/2 + 1/3) = 0.3636. In the "gains" row 20 dB
    // lifts 0.05 to 0.5, where one term gives 1, and -6 dB leaves 10^-0.3.
    const Row rows[] = {
        {"one term at 0.5", {{"NumHarmonics", 1}}, 0.5f, 1.0},
        {"one term at 1", {{"NumHarmonics", 1}}, 1.0f, 0.0},
        {"one term at 1.5", {{"NumHarmonics", 1}}, 1.5f, -1.0},
        {"defaults at 0.5", {}, 0.5f, 0.36363637},
        {"defaults at -0.2", {}, -0.2f, series(-0.2, 0.0, 3)},
        {"shape 1 is nearly a sine fold", {{"Shape", 1}}, 0.3f, series(0.3, 1.0, 3)},
        {"shape -1 with ten terms", {{"Shape", -1}, {"NumHarmonics", 10}}, 0.77f, series(0.77, -1.0, 10)},
        {"gains", {{"InputGain", 20}, {"OutputGain", -6}, {"NumHarmonics", 1}}, 0.05f, std::pow(10.0, -0.3)},
        {"a count beyond the list uses ten", {{"NumHarmonics", 50}, {"Shape", 0.5}}, 0.41f, series(0.41, 0.5, 10)},
        {"a count below the list uses one", {{"NumHarmonics", -2}}, 0.25f, std::sin(M_PI * 0.25)},
    };
    for (const Row& r : rows)
    {
        DriveUnderTest t("SineShaper", r.values);
        EXPECT_NEAR(t.at(r.x), r.y, 2e-6) << r.label;
    }
    // The first argument is the power p itself, not the shape: p = 1 with three terms sums to
    // 1.8333.
    EXPECT_NEAR(SineShaper::normalisation(1.0f, 3), 1.0 / 1.8333334, 1e-7);
    EXPECT_NEAR(SineShaper::normalisation(10.0f, 3), 1.0 / (1.0 + std::pow(2.0, -10) + std::pow(3.0, -10)), 1e-7);
    EXPECT_LT(std::pow(2.0, -10), 0.001);
}

TEST(SineShaper, TheOutputNeverPassesTheOutputGain)
{
    for (int terms : {1, 3, 10})
        for (float shape : {-1.0f, 0.0f, 1.0f})
            for (int n : {0, 2})
            {
                DriveUnderTest t("SineShaper",
                                 {{"NumHarmonics", terms}, {"Shape", shape}, {"InputGain", 20}, {"Oversampling", n}},
                                 48000.0f, 1, 512);
                // OutputGain stays at its default of 0 dB, so the bound is 1 even with the noise
                // driven ten times up.
                float peak = 0.0f;
                const std::vector<float> y = t.run(zeqtest::noise(4096, 9));
                ASSERT_TRUE(allFinite({y}, peak));
                // The half-band filters may overshoot a little on the way down.
                EXPECT_LE(peak, n == 0 ? 1.0f + 1e-6f : 1.3f) << terms << " " << shape << " x" << (1 << n);
            }
}

TEST(SineShaper, ASilentBlockIsLeftAsItIs)
{
    // The 0.5 samples contradict the silent flag on purpose: zeros would come out as zeros either
    // way and prove nothing.
    DriveUnderTest t("SineShaper", {{"Oversampling", 1}}, 48000.0f, 1, 64);
    std::vector<float> x(64, 0.5f);
    float* channels[1] = {x.data()};
    bool silent = true;
    t.element->process(t.rig.context, t.state<SineShaper::State>(), 64, channels, silent);
    EXPECT_EQ(x, std::vector<float>(64, 0.5f));
}

TEST(SineShaper, ItsParametersBelongWhereTheyShould)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("SineShaper");
    // Float parameters can be modulated and are not element-level; the two integer ones below are
    // the reverse or serve only for their texts here.
    for (unsigned id : {SineShaper::inputGainId(), SineShaper::outputGainId(), SineShaper::shapeId()})
    {
        const auto& d = e->getFloatParameterInfo(id)->getDescription();
        EXPECT_TRUE(d.isModulable());
        EXPECT_FALSE(d.isElementLevel());
        EXPECT_EQ(d.defaultValue, 0.0f);
    }
    const auto& count = e->getIntParameterInfo(SineShaper::numHarmonicsId())->getDescription();
    EXPECT_TRUE(count.isElementLevel());
    EXPECT_FALSE(count.isModulable());
    EXPECT_EQ(count.defaultValue, 3);
    EXPECT_EQ(count.maximum, 10);
    EXPECT_EQ(e->getIntParameter(SineShaper::numHarmonicsId()), 3);
    const auto& oversampling = e->getIntParameterInfo(SineShaper::oversamplingId())->getDescription();
    EXPECT_EQ(oversampling.valueToText(e.get(), 0), "None");
    EXPECT_EQ(oversampling.valueToText(e.get(), 1), "2x");
}
