#include "utils/vector/LinearReadKernels.h"
#include "utils/simd/SimdLevel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

using namespace zeq;

namespace
{

std::vector<LinearReadRun> vectorForms()
{
    std::vector<LinearReadRun> forms{&linearReadRunBaseline};
    if (supportedSimdLevel() == SimdLevel::Avx2)
        forms.push_back(&linearReadRunAvx2);
    return forms;
}

} // namespace

// Still and moving runs, from positions with few and with many fraction bits: every form gives
// the scalar form's bits. On the line of alternating zeros and ones every output is the fraction
// it used (or one minus it), so a form that took e's fraction where the scalar's running sum had
// rounded it away shows at once.
TEST(LinearReadRun, EveryFormGivesTheScalarFormsBits)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> noise(5000), alternating(5000);
    for (std::size_t i = 0; i < noise.size(); ++i)
    {
        noise[i] = unit(rng);
        alternating[i] = static_cast<float>(i & 1u);
    }
    std::uniform_real_distribution<double> fractions(0.0, 1.0);
    std::vector<double> starts{0.0, 0.25, 0.99999994, 3.0 + 0x1p-40, 0x1p-50, 0.75 + 0x1p-50, 7.0 + 0x1p-45, 4000.5};
    for (int k = 0; k < 20; ++k)
    {
        starts.push_back(static_cast<float>(fractions(rng)));
        starts.push_back(fractions(rng));
        starts.push_back(static_cast<float>(3000.0 * fractions(rng)));
    }
    int still = 0;
    for (const std::vector<float>* line : {&noise, &alternating})
        for (double e : starts)
            for (std::uint32_t n : {1u, 3u, 4u, 7u, 8u, 9u, 17u, 63u, 64u})
                for (double f : {e + n, e + 1.37 * n, e + n + 1e-9, e + 0.5 * n})
                {
                    std::vector<float> expected(n), got(n);
                    linearReadRunScalar(line->data(), e, f, n, expected.data());
                    still += linearReadStepsWhole(e, (f - e) / n, n) ? 1 : 0;
                    for (LinearReadRun form : vectorForms())
                    {
                        std::fill(got.begin(), got.end(), 0.0f);
                        form(line->data(), e, f, n, got.data());
                        for (std::uint32_t i = 0; i < n; ++i)
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(expected[i]))
                                << "e " << e << " f " << f << " n " << n << " output " << i;
                    }
                }
    // The still runs from float positions take the contiguous form.
    EXPECT_GT(still, 500);
}

// The still form is taken only where the running sum is exact.
TEST(LinearReadRun, StillRunsAreThoseWhoseSumsAreExact)
{
    EXPECT_TRUE(linearReadStepsWhole(0.25, 1.0, 64));
    EXPECT_TRUE(linearReadStepsWhole(static_cast<float>(1234.567), 1.0, 64));
    EXPECT_FALSE(linearReadStepsWhole(0.25, 1.0000000001, 64));
    EXPECT_FALSE(linearReadStepsWhole(0x1p-50, 1.0, 64));
    EXPECT_FALSE(linearReadStepsWhole(-0.5, 1.0, 64));
    EXPECT_FALSE(linearReadStepsWhole(4090.5, 1.0, 64));
}
