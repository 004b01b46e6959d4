/*
 * Checks the readers that fill a block from a sample buffer along a straight ramp of positions,
 * once with linear and once with Lagrange interpolation, and the Bessel and Kaiser window helpers.
 * Output j is read at start + j * (end - start) / n, so end itself is not read but is where the
 * next block would begin. The Lagrange reader has a scalar twin that serves as its bit-exact
 * reference.
 */
#include "engine/dsp/core/Windows.h"
#include "engine/tape/RampRead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

using namespace zeq;

namespace
{

// Two sines of unrelated frequency, so that reading a neighbouring sample by mistake gives a
// visibly different value.
std::vector<float> signal(int n)
{
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<float>(std::sin(0.37 * i) + 0.25 * std::cos(1.3 * i));
    return v;
}

} // namespace

TEST(ReadRampLinear, CopiesInterpolatesAndRampsBothWays)
{
    const std::vector<float> s = signal(64);
    float out[16];
    // (21 - 5) / 16 is a step of exactly 1, so the outputs are s[5] to s[20] without any rounding.
    readRampLinear(out, s.data(), 5.0f, 21.0f, 16);
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(out[j], s[5 + j]);

    readRampLinear(out, s.data(), 7.25f, 7.25f, 16);
    for (float v : out)
        EXPECT_FLOAT_EQ(v, s[7] + 0.25f * (s[8] - s[7]));

    for (auto [start, end] : {std::pair{3.3f, 40.9f}, std::pair{50.5f, 10.125f}})
    {
        // 13 is no multiple of four, so a remainder is left over after groups of four.
        const std::uint32_t n = 13;
        readRampLinear(out, s.data(), start, end, n);
        const double step = static_cast<double>(end - start) / n;
        double p = start;
        for (std::uint32_t j = 0; j < n; ++j)
        {
            // The position is split into whole part and fraction; s[k + 1] stays inside the 64
            // samples because the highest position is 50.5.
            const int k = static_cast<int>(std::floor(p));
            const double t = p - k;
            EXPECT_NEAR(out[j], s[k] + t * (s[k + 1] - s[k]), 1e-6) << j;
            p += step;
        }
    }
    // With a count of zero there is no step to derive and nothing to write; the call only has to
    // return.
    readRampLinear(out, s.data(), 1.0f, 2.0f, 0);
}

TEST(ReadRampLagrange, ExactCopyAndConstantPosition)
{
    const std::vector<float> s = signal(64);
    float out[16];
    readRampLagrange(out, s.data(), 4.0f, 20.0f, 16);
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(out[j], s[4 + j]);

    readRampLagrange(out, s.data(), 9.5f, 9.5f, 7);
    float single;
    // A single scalar read at the same position supplies the value that all seven outputs must
    // repeat exactly.
    readRampLagrangeScalar(&single, s.data(), 9.5f, 9.5f, 1);
    for (int j = 0; j < 7; ++j)
        EXPECT_EQ(out[j], single);
}

TEST(ReadRampLagrange, ReproducesCubics)
{
    std::vector<float> s(40);
    // Lagrange interpolation over four points reproduces polynomials up to degree three, so what
    // remains is float rounding.
    auto cubic = [](double x)
    {
        return 0.01 * x * x * x - 0.2 * x * x + 0.5 * x - 1.0;
    };
    for (int i = 0; i < 40; ++i)
        s[i] = static_cast<float>(cubic(i));
    float out[11];
    readRampLagrange(out, s.data(), 2.3f, 30.7f, 11);
    // The two subtractions of 1 cancel on paper but round in float, so the last bits can differ
    // from (end - start) / 11. The step is about 2.58.
    const float w = ((30.7f - 1.0f) - (2.3f - 1.0f)) / 11.0f;
    for (int j = 0; j < 11; ++j)
        EXPECT_NEAR(out[j], cubic(2.3f + j * w), 2e-4) << j;
}

TEST(ReadRampLagrange, VectorAndScalarAgreeForAllTails)
{
    const std::vector<float> s = signal(200);
    // 4 and 8 are whole groups of four, 5, 6 and 7 leave tails of one to three, and 33 is eight
    // groups and one more.
    for (std::uint32_t n : {1u, 4u, 5u, 6u, 7u, 8u, 33u})
    {
        for (auto [start, end] : {std::pair{3.7f, 90.1f}, std::pair{150.25f, 20.5f}, std::pair{10.0f, 10.0f}})
        {
            // 48 floats leave room for the longest count, 33, shifted by one element; that shift
            // moves the destination 4 bytes off its 16-byte alignment.
            alignas(16) float buffer[48];
            float scalar[48];
            readRampLagrangeScalar(scalar, s.data(), start, end, n);
            readRampLagrange(buffer, s.data(), start, end, n);
            for (std::uint32_t j = 0; j < n; ++j)
                ASSERT_EQ(buffer[j], scalar[j]) << n << " " << j;
            // Misaligned destination: same values.
            readRampLagrange(buffer + 1, s.data(), start, end, n);
            for (std::uint32_t j = 0; j < n; ++j)
                ASSERT_EQ(buffer[1 + j], scalar[j]) << n << " " << j;
            // The tail continues the ramp: every output is the interpolation at start + j w.
            const float w = ((end - 1.0f) - (start - 1.0f)) / static_cast<float>(n);
            for (std::uint32_t j = 0; j < n; ++j)
            {
                float at;
                // Equal start and end make a ramp of step zero, so one output gives the
                // interpolation at just that position.
                readRampLagrangeScalar(&at, s.data(), start + static_cast<float>(j) * w,
                                       start + static_cast<float>(j) * w, 1);
                ASSERT_NEAR(scalar[j], at, 1e-4) << n << " " << j;
            }
        }
    }
}

TEST(BesselAndKaiser, ValuesOfTheSharedHelpers)
{
    EXPECT_EQ(besselI0(0.0), 1.0);
    EXPECT_NEAR(besselI0(1.0), 1.2660658777520, 1e-11 * 1.27);
    EXPECT_NEAR(besselI0(10.0), 2815.7166284663, 1e-11 * 2816.0);

    std::vector<float> ones(9, 1.0f);
    applyKaiserWindowToVector(ones, 0.0, 0);
    for (float v : ones)
        EXPECT_FLOAT_EQ(v, 1.0f);
    applyKaiserWindowToVector(ones, 0.0, 1);
    for (float v : ones)
        EXPECT_FLOAT_EQ(v, 1.0f);

    std::vector<float> two{0.5f, -2.0f};
    // Both elements are end points of the window, where the weight is 1 / I0(3), about 0.205; in
    // mode 2 that factor stays, so 0.5 becomes about 0.102.
    applyKaiserWindowToVector(two, 3.0, 2);
    EXPECT_FLOAT_EQ(two[0], static_cast<float>(0.5 / besselI0(3.0)));
    EXPECT_FLOAT_EQ(two[1], static_cast<float>(-2.0 / besselI0(3.0)));
    std::vector<float> restored{0.5f, -2.0f};
    // In mode 0 the common edge factor is scaled away again and the input values return.
    applyKaiserWindowToVector(restored, 3.0, 0);
    EXPECT_NEAR(restored[0], 0.5f, 1e-6f);
    EXPECT_NEAR(restored[1], -2.0f, 1e-6f);

    std::vector<float> single{0.75f};
    // With one element the window's span, length minus one, is zero; the value must still come
    // back unchanged.
    applyKaiserWindowToVector(single, 5.0, 0);
    EXPECT_EQ(single[0], 0.75f);
}
