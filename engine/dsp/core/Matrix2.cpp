/*
 * Builds and combines 2x2 matrices by plain row-major arithmetic, with rotate composed from
 * rotation and multiply.
 */
#include "engine/dsp/core/Matrix2.h"

#include <cmath>

namespace zeq
{

Matrix2 Matrix2::rotation(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return {c, -s, s, c};
}

// The second argument stands on the left: with column vectors m acts first and q after it, so
// rotate turns what m has already produced.
Matrix2 Matrix2::multiply(const Matrix2& m, const Matrix2& q)
{
    return {q.m00 * m.m00 + q.m01 * m.m10, q.m00 * m.m01 + q.m01 * m.m11,
            q.m10 * m.m00 + q.m11 * m.m10, q.m10 * m.m01 + q.m11 * m.m11};
}

Matrix2 Matrix2::rotate(const Matrix2& m, float angle)
{
    return multiply(m, rotation(angle));
}

Matrix2 Matrix2::scale(const Matrix2& m, float a, float b)
{
    return {a * m.m00, a * m.m01, b * m.m10, b * m.m11};
}

Matrix2 Matrix2::swapRows(const Matrix2& m, bool negate)
{
    const float s = negate ? -1.0f : 1.0f;
    return {s * m.m10, s * m.m11, s * m.m00, s * m.m01};
}

} // namespace zeq
