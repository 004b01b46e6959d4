#pragma once

namespace zeq
{

// 2x2 float matrix, row-major, for composing stereo matrices (rotations, scalings, channel swaps).
// Every operation returns a new matrix and leaves its operands alone.
struct Matrix2
{
    float m00 = 1.0f;
    float m01 = 0.0f;
    float m10 = 0.0f;
    float m11 = 1.0f;

    static Matrix2 identity() { return {}; }

    // (cos a, -sin a; sin a, cos a), a in radians.
    static Matrix2 rotation(float angle);
    // rotation(angle) x m
    static Matrix2 rotate(const Matrix2& m, float angle);
    // diag(a, b) x m
    static Matrix2 scale(const Matrix2& m, float a, float b);
    // (0, s; s, 0) x m with s = -1 when negate, else 1.
    static Matrix2 swapRows(const Matrix2& m, bool negate);
    // q x m
    static Matrix2 multiply(const Matrix2& m, const Matrix2& q);

    bool operator==(const Matrix2&) const = default;
};

} // namespace zeq
