#include "utils/simd/SimdBatch.h"
#include "utils/simd/SimdLevel.h"
#include "utils/simd/SimdMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

using namespace zeq;

TEST(SimdLevel, NamesReadBackAndUnknownNamesAreRefused)
{
    for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Baseline, SimdLevel::Avx2})
        EXPECT_EQ(parseSimdLevel(simdLevelName(level)), level);
    EXPECT_EQ(parseSimdLevel("SSE2"), SimdLevel::Baseline);
    EXPECT_EQ(parseSimdLevel("Scalar"), SimdLevel::Scalar);
    for (const char* bad : {"", "avx", "avx512", "scalar ", "4"})
        EXPECT_FALSE(parseSimdLevel(bad).has_value()) << bad;
    EXPECT_EQ(simdLaneCount(SimdLevel::Scalar), 1u);
    EXPECT_EQ(simdLaneCount(SimdLevel::Baseline), 2u);
    EXPECT_EQ(simdLaneCount(SimdLevel::Avx2), 4u);
}

TEST(SimdLevel, TheEnvironmentCanOnlyLowerTheLevel)
{
    struct Case
    {
        const char* value;
        SimdLevel supported;
        SimdLevel expected;
    };
    const Case cases[] = {
        {nullptr, SimdLevel::Avx2, SimdLevel::Avx2},       {"scalar", SimdLevel::Avx2, SimdLevel::Scalar},
        {"baseline", SimdLevel::Avx2, SimdLevel::Baseline}, {"avx2", SimdLevel::Baseline, SimdLevel::Baseline},
        {"nonsense", SimdLevel::Avx2, SimdLevel::Avx2},     {"sse2", SimdLevel::Scalar, SimdLevel::Scalar},
    };
    for (const Case& c : cases)
        EXPECT_EQ(startupSimdLevel(c.value, c.supported), c.expected) << (c.value ? c.value : "(unset)");
}

TEST(SimdLevel, ForcingIsHeldToTheProcessorAndScopesRestore)
{
    const SimdLevel before = activeSimdLevel();
    const SimdLevel supported = supportedSimdLevel();
    EXPECT_GE(static_cast<int>(supported), static_cast<int>(SimdLevel::Baseline)); // every x86-64
    {
        ScopedSimdLevel scalar(SimdLevel::Scalar);
        EXPECT_EQ(scalar.level(), SimdLevel::Scalar);
        EXPECT_EQ(activeSimdLevel(), SimdLevel::Scalar);
        {
            ScopedSimdLevel widest(SimdLevel::Avx2);
            EXPECT_EQ(widest.level(), supported);
            EXPECT_EQ(activeSimdLevel(), supported);
        }
        EXPECT_EQ(activeSimdLevel(), SimdLevel::Scalar);
    }
    EXPECT_EQ(activeSimdLevel(), before);
}

namespace
{
int scalarForm()
{
    return 0;
}
int baselineForm()
{
    return 1;
}
int avx2Form()
{
    return 2;
}
} // namespace

TEST(SimdLevel, KernelSetsFallBackToTheNextLowerForm)
{
    using Fn = int (*)();
    const SimdKernelSet<Fn> full{&scalarForm, &baselineForm, &avx2Form};
    EXPECT_EQ(full.forLevel(SimdLevel::Scalar)(), 0);
    EXPECT_EQ(full.forLevel(SimdLevel::Baseline)(), 1);
    EXPECT_EQ(full.forLevel(SimdLevel::Avx2)(), 2);
    const SimdKernelSet<Fn> noAvx2{&scalarForm, &baselineForm, nullptr};
    EXPECT_EQ(noAvx2.forLevel(SimdLevel::Avx2)(), 1);
    const SimdKernelSet<Fn> scalarOnly{&scalarForm, nullptr, nullptr};
    EXPECT_EQ(scalarOnly.forLevel(SimdLevel::Avx2)(), 0);
    ScopedSimdLevel scope(SimdLevel::Scalar);
    EXPECT_EQ(full.active()(), 0);
}

TEST(SimdMath, TanhKeepsToTheLibrary)
{
    // Across both branches of the algorithm (below and above 0.625) and into saturation.
    for (double x = -25.0; x <= 25.0; x += 0.001953125)
    {
        const double expected = std::tanh(x);
        ASSERT_NEAR(simd::tanh(x), expected, 4.0 * std::numeric_limits<double>::epsilon() * std::fabs(expected))
            << x;
    }
    for (double x : {0.0, 1e-300, -1e-20, 1e-8, 0.625, -0.625, 710.0, -1e308})
        EXPECT_NEAR(simd::tanh(x), std::tanh(x), 4e-16 * std::fabs(std::tanh(x))) << x;
    EXPECT_TRUE(std::signbit(simd::tanh(-0.0)));
    EXPECT_TRUE(std::isnan(simd::tanh(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(simd::tanh(std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_EQ(simd::tanh(-std::numeric_limits<double>::infinity()), -1.0);
}

// The lanes' tanh gives the library's own tanh to the bit wherever that one is defined, and +-1
// beyond: across both branches, into saturation, at the signed zeros and in every lane.
TEST(SimdMath, TanhLanesGiveTheLibrarysBits)
{
    using V = simd::Doubles<simd::BaselineArch>;
    static_assert(V::size == 2);
    const auto pair = [](double a, double b)
    {
        const double lanes[2] = {a, b};
        return V::load_unaligned(lanes);
    };
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> values{0.0,     -0.0,  1e-300, -4.9e-324, 0.625, -0.625,
                               19.0625, -20.0, 20.0,   354.0,     -1e15};
    for (double x = -24.0; x <= 24.0; x += 0.0078125)
        values.push_back(x);
    for (int i = 0; i < 20000; ++i)
        values.push_back(unit(random) * (i % 2 == 0 ? 1.0 : 30.0));
    for (double x : values)
    {
        const V lanes = pair(x, -x);
        const V ours = simd::tanhLanes<simd::BaselineArch>(lanes);
        const V library = xsimd::tanh(lanes);
        for (std::size_t l = 0; l < V::size; ++l)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(ours.get(l)), std::bit_cast<std::uint64_t>(library.get(l)))
                << x << " lane " << l;
        // Beside a lane on the other branch (both branches computed) and on the same one (one
        // branch alone), a lane keeps its bits.
        for (double neighbour : {0.25, 3.0})
        {
            const V mixed = simd::tanhLanes<simd::BaselineArch>(pair(x, neighbour));
            ASSERT_EQ(std::bit_cast<std::uint64_t>(mixed.get(0)), std::bit_cast<std::uint64_t>(library.get(0)))
                << x << " beside " << neighbour;
        }
    }
    // Where the library's exp converts out of range: +-1, as tanh is there.
    const double inf = std::numeric_limits<double>::infinity();
    const V ends = simd::tanhLanes<simd::BaselineArch>(pair(inf, -1e300));
    EXPECT_EQ(ends.get(0), 1.0);
    EXPECT_EQ(ends.get(1), -1.0);
    const V nan = simd::tanhLanes<simd::BaselineArch>(pair(std::numeric_limits<double>::quiet_NaN(), 0.5));
    EXPECT_TRUE(std::isnan(nan.get(0)));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(nan.get(1)),
              std::bit_cast<std::uint64_t>(xsimd::tanh(V(0.5)).get(0)));
}

// The cosine of the oscillator restarts: the two-lane form and the scalar form agree to the bit, and
// both stay within a few units of the last place of the library's cosine, far into the phases of
// long notes and around every quarter turn.
TEST(SimdLevel, CosineLanesMatchTheScalarFormAndTheLibrary)
{
    using V = simd::Doubles<simd::BaselineArch>;
    const auto pair = [](double a, double b)
    {
        const double lanes[2] = {a, b};
        return V::load_unaligned(lanes);
    };
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> values{0.0, -0.0, 1e-300, 0.5, -3.0, 1e5, -1e5, 4e6};
    for (int q = -40; q <= 40; ++q)
        for (double d : {-1e-9, 0.0, 1e-9})
            values.push_back(q * 1.5707963267948966 + d);
    for (int i = 0; i < 20000; ++i)
        values.push_back(unit(random) * (i % 3 == 0 ? 4.0 : i % 3 == 1 ? 3000.0 : 1e5));
    double worst = 0.0;
    for (double x : values)
    {
        const V lanes = pair(x, -x);
        const V ours = simd::cosineLanes<simd::BaselineArch>(lanes);
        for (std::size_t l = 0; l < V::size; ++l)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(ours.get(l)), std::bit_cast<std::uint64_t>(simd::cosine(lanes.get(l))))
                << x << " lane " << l;
        // The argument itself carries an error of half its ulp: the bound grows with it.
        const double error = std::fabs(ours.get(0) - std::cos(x));
        worst = std::max(worst, error);
        ASSERT_LE(error, 4e-16 + 2e-16 * std::fabs(x) * 1e-3) << x;
    }
    std::printf("largest difference from the library cosine: %.3g\n", worst);
}

TEST(SimdLevel, FusedMultiplyAddIsReportedOnlyWithAvx)
{
    // Every processor with FMA3 has AVX; the query must never claim one without the other.
    if (cpuHasFma())
        EXPECT_TRUE(cpuHasAvx());
    __builtin_cpu_init();
    EXPECT_EQ(cpuHasFma(), __builtin_cpu_supports("fma") != 0 && __builtin_cpu_supports("avx") != 0);
}
