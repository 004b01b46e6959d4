/*
 * Checks the 2 x 2 matrix helpers, which return a new matrix and apply their operator from the
 * left, so that it mixes the rows of the operand. Exact results are compared with equality,
 * rotations within a tolerance.
 */
#include "engine/dsp/core/Matrix2.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zeq
{
namespace
{

void expectNear(const Matrix2& a, const Matrix2& b, float tolerance = 1e-6f)
{
    EXPECT_NEAR(a.m00, b.m00, tolerance);
    EXPECT_NEAR(a.m01, b.m01, tolerance);
    EXPECT_NEAR(a.m10, b.m10, tolerance);
    EXPECT_NEAR(a.m11, b.m11, tolerance);
}

TEST(Matrix2, RotationsAndIdentity)
{
    EXPECT_EQ(Matrix2::rotation(0.0f), Matrix2::identity());
    // The float nearest a quarter turn has a cosine of about -4e-8 rather than 0, hence the
    // tolerance.
    expectNear(Matrix2::rotate(Matrix2::identity(), 1.5707964f), {0.0f, -1.0f, 1.0f, 0.0f});
    const Matrix2 r = Matrix2::rotation(0.3f);
    EXPECT_FLOAT_EQ(r.m00, std::cos(0.3f));
    EXPECT_FLOAT_EQ(r.m01, -std::sin(0.3f));
    // Rotations add up.
    expectNear(Matrix2::rotate(Matrix2::rotation(0.2f), 0.5f), Matrix2::rotation(0.7f));
}

TEST(Matrix2, ProductsTakeTheOperatorOnTheLeft)
{
    const Matrix2 m{1.0f, 2.0f, 3.0f, 4.0f};
    // The first row of q picks the second row of m, and its second row gives -(1, 2) + 2 x (3, 4)
    // = (5, 6). The opposite order, m x q, would give -2, 5, -4, 11.
    const Matrix2 q{0.0f, 1.0f, -1.0f, 2.0f};
    // q x m
    EXPECT_EQ(Matrix2::multiply(m, q), (Matrix2{3.0f, 4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(Matrix2::scale(m, 2.0f, -1.0f), (Matrix2{2.0f, 4.0f, -3.0f, -4.0f}));
    EXPECT_EQ(Matrix2::swapRows(m, false), (Matrix2{3.0f, 4.0f, 1.0f, 2.0f}));
    // The flag also negates both rows, and the two negations cancel when the swap is applied
    // twice.
    EXPECT_EQ(Matrix2::swapRows(m, true), (Matrix2{-3.0f, -4.0f, -1.0f, -2.0f}));
    EXPECT_EQ(Matrix2::swapRows(Matrix2::swapRows(m, true), true), m);
    expectNear(Matrix2::rotate(m, 0.9f), Matrix2::multiply(m, Matrix2::rotation(0.9f)));
    // Operands stay as they were.
    EXPECT_EQ(m, (Matrix2{1.0f, 2.0f, 3.0f, 4.0f}));
}

} // namespace
} // namespace zeq
