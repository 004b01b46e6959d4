/*
 * Checks HarmonicDrive, which shapes its input with a sum of Chebyshev polynomials T_k weighted by
 * up to 16 amplitudes and divided by the sum of their absolute values. Expected values come from
 * T_k written out as polynomials or from T_k(cos t) = cos(kt). The tests set amplitudes by name
 * through onlyHarmonics or by id on a live element, then render single frames, blocks or tones
 * through DriveUnderTest. The last ones cover oversampling, the silent path and the parameter
 * descriptions.
 */
#include "engine/effects/drive/HarmonicDrive.h"

#include "DriveTestSupport.h"

#include "engine/parameters/ParameterInfo.h"
#include "tests/support/TestSignals.h"
#include "tests/support/ToneResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The cast is unchecked, so t must have been made with the key "HarmonicDrive".
HarmonicDrive& harmonicDrive(DriveUnderTest& t)
{
    return static_cast<HarmonicDrive&>(*t.element);
}

// Sets all 16 amplitudes to 0 first, since they default to 1/k and would otherwise sound along. A
// chosen harmonic is then in the list twice, and the tests need its later entry to win.
BenchValues onlyHarmonics(std::initializer_list<std::pair<int, double>> amplitudes, int count = 16)
{
    BenchValues v{{"NumHarmonics", count}};
    for (int k = 1; k <= 16; ++k)
        v.push_back({"Harmonic" + std::to_string(k), 0.0});
    for (const auto& [k, a] : amplitudes)
        v.push_back({"Harmonic" + std::to_string(k), a});
    return v;
}

} // namespace

// The default amplitudes 1, 1/2 .. 1/16 add up to about 3.3807, and the normalisation is the
// inverse of that sum, about 0.2958.
TEST(HarmonicDrive, TheDefaultsNormaliseAndAZeroBlockGivesTheEvenHarmonicsConstant)
{
    DriveUnderTest t("HarmonicDrive", {}, 44100.0f, 2, 64);
    EXPECT_NEAR(harmonicDrive(t).normalisation(), 0.29579419f, 1e-7);
    EXPECT_EQ(harmonicDrive(t).harmonicsInUse(), 16);
    // Not flagged silent: T_k(0) is 0 for odd k and -1, +1, -1 .. for even k.
    const std::vector<float> y = t.run(std::vector<float>(64, 0.0f));
    const double expected = 0.29579419 * (-1.0 / 2 + 1.0 / 4 - 1.0 / 6 + 1.0 / 8 - 1.0 / 10 + 1.0 / 12 - 1.0 / 14 + 1.0 / 16);
    EXPECT_NEAR(expected, -0.0938442, 1e-7);
    for (float v : y)
        EXPECT_NEAR(v, expected, 1e-7);
}

TEST(HarmonicDrive, StaticCurvesOfTheChebyshevSum)
{
    struct Row
    {
        const char* label;
        BenchValues values;
        float x;
        double y;
    };
    // The division by the absolute sum keeps the sign but not the size of a lone amplitude: -0.5
    // on the first harmonic is scaled by 2, so 0.5 becomes -0.5. For the sixteenth,
    // T_16(cos(pi/16)) = cos(pi) = -1.
    const Row rows[] = {
        {"one harmonic is the input", {{"NumHarmonics", 1}}, 0.37f, 0.37},
        {"one harmonic, negative amplitude", onlyHarmonics({{1, -0.5}}, 1), 0.5f, -0.5},
        {"second alone", onlyHarmonics({{2, 1.0}}, 2), 0.5f, 2 * 0.25 - 1},
        {"third alone", onlyHarmonics({{3, 1.0}}, 3), 0.3f, 4 * 0.027 - 3 * 0.3},
        {"first and third", onlyHarmonics({{1, 0.5}, {3, -0.5}}, 3), 0.8f, (0.5 * 0.8 - 0.5 * (4 * 0.512 - 2.4)) / 1.0},
        {"sixteenth at cos(pi/16)", onlyHarmonics({{16, 1.0}}), static_cast<float>(std::cos(M_PI / 16)), -1.0},
        {"gains", {{"NumHarmonics", 1}, {"InputGain", 6}, {"OutputGain", -20}}, 0.25f,
         0.25 * std::pow(10.0, 0.3) * 0.1},
        {"count beyond the list uses sixteen", {{"NumHarmonics", 99}}, 0.0f, -0.0938442},
        {"count below the list uses one", {{"NumHarmonics", 0}}, 0.6f, 0.6},
    };
    for (const Row& r : rows)
    {
        DriveUnderTest t("HarmonicDrive", r.values);
        EXPECT_NEAR(t.at(r.x), r.y, 2e-6) << r.label;
    }
    // All amplitudes 0: silence, whatever comes in.
    DriveUnderTest none("HarmonicDrive", onlyHarmonics({}));
    // The absolute sum is 0 here, so the normalisation must not turn into a division by zero; a
    // NaN would fail this exact comparison.
    EXPECT_EQ(none.at(0.7f), 0.0f);
}

TEST(HarmonicDrive, ACosineComesOutAsItsHarmonics)
{
    // Full-scale cosine into chosen amplitudes: harmonic k has a_k x norm x gOut.
    const double a[6] = {0.0, 0.5, -0.25, 0.0, 0.125, 0.0625};
    DriveUnderTest t("HarmonicDrive", onlyHarmonics({{1, a[1]}, {2, a[2]}, {4, a[4]}, {5, a[5]}}, 5), 48000.0f, 1,
                     4096);
    const double norm = 1.0 / (0.5 + 0.25 + 0.125 + 0.0625);
    const double f = 1000.0 / 48000.0;
    const std::vector<float> y = t.run(sine(4096, f, 1.0, M_PI / 2));
    // Harmonic 3 has amplitude 0 and harmonic 6 lies beyond the count of 5, so both must be
    // absent. The fundamental is expected at 0.5 / 0.9375, about 0.533.
    for (int k = 1; k <= 6; ++k)
    {
        const double expected = k <= 5 ? std::fabs(a[k]) * norm : 0.0;
        EXPECT_NEAR(amplitudeAt(y, k * f), expected, 1e-4) << k;
    }
    // -cos(2t) from sin(t) with the second harmonic alone.
    DriveUnderTest second("HarmonicDrive", onlyHarmonics({{2, 1.0}}, 2), 48000.0f, 1, 4096);
    const std::vector<float> s = second.run(sine(4096, f));
    for (std::size_t i = 0; i < s.size(); i += 97)
        EXPECT_NEAR(s[i], -std::cos(4.0 * M_PI * f * static_cast<double>(i)), 1e-5) << i;
}

TEST(HarmonicDrive, ChangingOneAmplitudeChangesTheLevelOfAll)
{
    DriveUnderTest t("HarmonicDrive", onlyHarmonics({{1, 1.0}, {2, 1.0}}, 2));
    EXPECT_NEAR(t.at(0.5f), (0.5 + (2 * 0.25 - 1)) / 2.0, 1e-6);
    t.element->setFloatParameter(HarmonicDrive::harmonicId(2), 0.0f);
    EXPECT_NEAR(t.at(0.5f), 0.5, 1e-6);
    t.element->setFloatParameter(HarmonicDrive::harmonicId(2), -3.0f); // beyond the range, set directly
    EXPECT_NEAR(t.at(0.5f), (0.5 - 3.0 * (2 * 0.25 - 1)) / 4.0, 1e-6);
}

TEST(HarmonicDrive, OversamplingKeepsTheLinearCase)
{
    // a1 alone is a plain gain: through the half-band stages the level of a tone stays, at every
    // factor, and the element sees 2^n times the frames (its oversamplers are sized per channel).
    for (int n = 0; n <= 4; ++n)
    {
        DriveUnderTest t("HarmonicDrive", {{"NumHarmonics", 1}, {"Oversampling", n}}, 48000.0f, 1, 512);
        const std::complex<double> h = toneResponse(
            [&](float* buffer, std::size_t count)
            {
                const std::vector<float> out = t.run(std::vector<float>(buffer, buffer + count));
                std::copy(out.begin(), out.end(), buffer);
            },
            5000.0 / 48000.0);
        EXPECT_NEAR(decibels(h), 0.0, 0.001) << "x" << (1 << n);
        EXPECT_EQ(t.state<HarmonicDrive::State>().oversamplers.size(), 1u);
    }
}

TEST(HarmonicDrive, ASilentBlockIsLeftAsItIs)
{
    DriveUnderTest t("HarmonicDrive", {{"Oversampling", 2}}, 48000.0f, 2, 64);
    std::vector<float> left(64, 0.0f), right(64, 0.5f);
    float* channels[2] = {left.data(), right.data()};
    bool silent = true;
    // If this block were processed, the even harmonics would lift the zeros of the left channel to
    // a constant, so unchanged buffers show that the silent flag ends the call early.
    t.element->process(t.rig.context, t.state<HarmonicDrive::State>(), 64, channels, silent);
    EXPECT_EQ(left, std::vector<float>(64, 0.0f));
    EXPECT_EQ(right, std::vector<float>(64, 0.5f));
}

TEST(HarmonicDrive, ItsParametersBelongWhereTheyShould)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("HarmonicDrive");
    for (int k = 1; k <= 16; ++k)
    {
        ParameterInfo<float>* info = e->getFloatParameterInfo(HarmonicDrive::harmonicId(k));
        ASSERT_NE(info, nullptr) << k;
        const auto& d = info->getDescription();
        EXPECT_EQ(d.name, String("Harmonic%1").arg(k));
        EXPECT_EQ(d.displayName, String("Harmonic %1").arg(k));
        EXPECT_FLOAT_EQ(d.defaultValue, 1.0f / static_cast<float>(k));
        EXPECT_FLOAT_EQ(e->getFloatParameter(HarmonicDrive::harmonicId(k)), 1.0f / static_cast<float>(k));
        EXPECT_TRUE(d.isElementLevel());
        EXPECT_FALSE(d.isModulable());
        EXPECT_EQ(info->getEnvelope(), nullptr);
    }
    // Numbers outside 1 to 16 give the id 0 instead of the id of a neighbouring harmonic.
    EXPECT_EQ(HarmonicDrive::harmonicId(0), 0u);
    EXPECT_EQ(HarmonicDrive::harmonicId(17), 0u);
    const auto& count = e->getIntParameterInfo(HarmonicDrive::numHarmonicsId())->getDescription();
    EXPECT_TRUE(count.isElementLevel());
    EXPECT_FALSE(count.isModulable());
    EXPECT_EQ(count.minimum, 1);
    EXPECT_EQ(count.maximum, 16);
    // Unlike the amplitudes and their count, the two gains can be modulated and are not
    // element-level parameters.
    for (unsigned id : {HarmonicDrive::inputGainId(), HarmonicDrive::outputGainId()})
    {
        ParameterInfo<float>* info = e->getFloatParameterInfo(id);
        EXPECT_TRUE(info->getDescription().isModulable());
        EXPECT_FALSE(info->getDescription().isElementLevel());
        EXPECT_EQ(info->getDescription().minimum, -20.0f);
        EXPECT_EQ(info->getDescription().maximum, 20.0f);
    }
    const auto& oversampling = e->getIntParameterInfo(HarmonicDrive::oversamplingId())->getDescription();
    EXPECT_EQ(oversampling.valueToText(e.get(), 0), "None");
    EXPECT_EQ(oversampling.valueToText(e.get(), 3), "8x");
}
