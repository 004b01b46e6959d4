/*
 * Element-wise operations on sample arrays: aligned allocation, copying, arithmetic, ramps,
 * decibels, format conversion and channel interleaving, plus a few scalar helpers. The functions
 * keep no state between calls and do not check their pointers. Lengths count elements, except in
 * the byte variants, and a zero length touches no samples. Array conversions from floating point
 * to integers share one path, which scales, rounds and then saturates. Argument order differs
 * between functions, with the length first in some and last in others, so check the signature at
 * each call.
 */
#include "utils/vector/Vector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <xmmintrin.h>

namespace zeq
{

namespace
{

// 64 bytes is the width of a 512-bit register, so a buffer's start also suits aligned loads of
// narrower vectors.
constexpr std::size_t allocAlignment = 64;

// Rounds the size up to whole 64-byte blocks: 100 bytes gives (100 + 63) / 64 * 64 = 128. The
// memory is not zeroed, and a null from a failed allocation is passed on to the caller.
void* alignedAlloc(std::size_t bytes)
{
    // aligned_alloc wants a multiple of the alignment; never ask for 0 bytes.
    std::size_t rounded = (bytes + allocAlignment - 1) / allocAlignment * allocAlignment;
    if (rounded == 0)
        rounded = allocAlignment;
    return std::aligned_alloc(allocAlignment, rounded);
}

// Treats both ranges as half-open, so touching ends do not count: 16 bytes at 100 and 16 at 116
// give 116 < 116, which is false. The addresses are compared as integers because ordering pointers
// into unrelated arrays is unspecified.
bool overlaps(const void* a, const void* b, std::size_t bytes)
{
    auto x = reinterpret_cast<std::uintptr_t>(a);
    auto y = reinterpret_cast<std::uintptr_t>(b);
    return x < y + bytes && y < x + bytes;
}

// 2^-scaleFactor, exact for every factor a float or double exponent can hold.
double scaleOf(int scaleFactor)
{
    // A factor of 15 gives 1/32768; a negative one scales up, so -15 gives 32768.
    return std::ldexp(1.0, -scaleFactor);
}

// 2.5 becomes 2 with Zero, 3 with Financial and 2 with Near; -2.5 becomes -2, -3 and -2. A mode
// outside the enumeration is handled as Near.
double roundBy(double v, RoundMode mode)
{
    switch (mode)
    {
    case RoundMode::Zero:
        return std::trunc(v);
    case RoundMode::Financial:
        return std::round(v); // halves away from zero
    case RoundMode::Near:
    default:
        return std::nearbyint(v); // the default FP environment rounds halves to even
    }
}

template <typename Int> Int saturate(double v)
{
    // NaN must be caught first: both range tests below are false for it, and casting it to an
    // integer is undefined.
    if (std::isnan(v))
        return 0;
    // The types used here have at most 32 bits, so both limits are exact in double. The tests come
    // before the cast because an out-of-range cast is undefined; 40000 to int16 gives 32767.
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (v <= lo)
        return std::numeric_limits<Int>::min();
    if (v >= hi)
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

// With 16-bit output, factor -15 and Near, 0.5 becomes 16384, while 1.0 scales to 32768 and
// saturates to 32767. Saturating after rounding matters, since rounding can itself step past the
// limit.
template <typename Src, typename Int>
void convertToInt(std::uint32_t len, const Src* src, Int* dst, int scaleFactor, RoundMode mode)
{
    const double scale = scaleOf(scaleFactor);
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = saturate<Int>(roundBy(static_cast<double>(src[i]) * scale, mode));
}

} // namespace

// ---- memory --------------------------------------------------------------------------------

std::uint8_t* ippAllocBytes(std::uint32_t n)
{
    return static_cast<std::uint8_t*>(alignedAlloc(n));
}
std::int16_t* ippAllocShort(std::uint32_t n)
{
    // Widened before multiplying: 2^31 elements times 2 would wrap to 0 in 32 bits.
    return static_cast<std::int16_t*>(alignedAlloc(std::size_t(n) * 2));
}
float* ippAllocFloat(std::uint32_t n)
{
    return static_cast<float*>(alignedAlloc(std::size_t(n) * 4));
}
double* ippAllocDouble(std::uint32_t n)
{
    return static_cast<double*>(alignedAlloc(std::size_t(n) * 8));
}
void ippRelease(void* pointer)
{
    // free matches aligned_alloc and ignores null. Memory obtained with new must not be released
    // here.
    std::free(pointer);
}

// ---- copy, move, fill, clear -----------------------------------------------------------------

void vecCopy(std::uint32_t len, const float* src, float* dst)
{
    // memcpy formally wants valid pointers even for zero bytes, so the test lets an empty call
    // pass null. The ranges must not overlap; vecMove handles those that do.
    if (len != 0)
        std::memcpy(dst, src, std::size_t(len) * sizeof(float));
}
void vecCopyDouble(std::uint32_t len, const double* src, double* dst)
{
    if (len != 0)
        std::memcpy(dst, src, std::size_t(len) * sizeof(double));
}
void vecCopyAlt(std::uint32_t len, const std::int16_t* src, std::int16_t* dst)
{
    if (len != 0)
        std::memcpy(dst, src, std::size_t(len) * sizeof(std::int16_t));
}
void vecCopyBytes(std::uint32_t len, const void* src, void* dst)
{
    if (len != 0)
        std::memcpy(dst, src, len);
}
void vecCopyWords(std::uint32_t len, const void* src, void* dst)
{
    // len counts 4-byte units. The bits are copied as they are, whatever type they hold.
    if (len != 0)
        std::memcpy(dst, src, std::size_t(len) * 4);
}

void vecMove(std::uint32_t len, const float* src, float* dst)
{
    // memmove copies as if through a temporary, so a buffer can be shifted within itself in either
    // direction.
    if (len != 0)
        std::memmove(dst, src, std::size_t(len) * sizeof(float));
}
void vecMoveBytes(std::uint32_t len, const void* src, void* dst)
{
    if (len != 0)
        std::memmove(dst, src, len);
}
void vecMoveShort(std::uint32_t len, const std::int16_t* src, std::int16_t* dst)
{
    if (len != 0)
        std::memmove(dst, src, std::size_t(len) * sizeof(std::int16_t));
}
void vecMoveDouble(std::uint32_t len, const double* src, double* dst)
{
    if (len != 0)
        std::memmove(dst, src, std::size_t(len) * sizeof(double));
}

void vecFill(std::uint32_t len, float* dst, float value)
{
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = value;
}
void vecFillDouble(std::uint32_t len, double* dst, double value)
{
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = value;
}
void vecFillBytes(std::uint32_t len, std::uint8_t* dst, std::uint8_t value)
{
    if (len != 0)
        std::memset(dst, value, len);
}
void vecFillShort(std::uint32_t len, std::int16_t* dst, std::int16_t value)
{
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = value;
}
void vecFillInt(std::uint32_t len, std::int32_t* dst, std::int32_t value)
{
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = value;
}

void vecClear(std::uint32_t len, float* dst)
{
    // All-zero bytes are +0.0 in IEEE 754, which is why memset can clear floats and, below,
    // doubles.
    if (len != 0)
        std::memset(dst, 0, std::size_t(len) * sizeof(float));
}
void vecClearDouble(std::uint32_t len, double* dst)
{
    if (len != 0)
        std::memset(dst, 0, std::size_t(len) * sizeof(double));
}
void vecClearShort(std::uint32_t len, std::int16_t* dst)
{
    if (len != 0)
        std::memset(dst, 0, std::size_t(len) * sizeof(std::int16_t));
}
void vecClearBytes(std::uint32_t len, void* dst)
{
    if (len != 0)
        std::memset(dst, 0, len);
}
void vecClearWords(std::uint32_t len, void* dst)
{
    if (len != 0)
        std::memset(dst, 0, std::size_t(len) * 4);
}

// ---- float arithmetic ------------------------------------------------------------------------

void vecRamp(float* dst, float start, float step, std::uint32_t len)
{
    // Each value is worked out from its index rather than from the previous one, so rounding
    // errors do not build up along the ramp.
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = start + static_cast<float>(i) * step;
}

void vecAddConst(std::uint32_t len, float* srcDst, float value)
{
    for (std::uint32_t i = 0; i < len; ++i)
        srcDst[i] += value;
}

void vecAdd(std::uint32_t len, const float* src, float* srcDst)
{
    // src may be srcDst itself, which doubles the values. With a partial overlap, later elements
    // could read sums already written.
    for (std::uint32_t i = 0; i < len; ++i)
        srcDst[i] += src[i];
}

void vecAdd3(std::uint32_t len, const float* a, const float* b, float* dst)
{
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = a[i] + b[i];
}

void vecAddProduct(std::uint32_t len, const float* a, const float* b, float* srcDst)
{
    for (std::uint32_t i = 0; i < len; ++i)
        srcDst[i] += a[i] * b[i];
}

void vecAddScaled(float* dst, const float* src, float gain, std::uint32_t len)
{
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] += src[i] * gain;
}

void vecScaleAndAddScaled(std::uint32_t len, const float* src, float srcGain, float* dst, float dstGain)
{
    // Both gains apply to the old values: dst = 2, dstGain = 0.5, src = 4 and srcGain = 0.25 give
    // 1 + 1 = 2.
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = dst[i] * dstGain + src[i] * srcGain;
}

// mix is the weight of b: a = 1, b = 5 and mix = 0.25 give 0.75 + 1.25 = 2. Both sides are
// multiplied even at weight 0, so an infinity or NaN in the silent side still reaches the output.
void vecCrossfade(std::uint32_t len, const float* a, const float* b, float* out, float mix)
{
    const float keep = 1.0f - mix;
    // The three loops do the same arithmetic. When out is one of the inputs, the loop reads that
    // input through out and so works on two arrays instead of three. If all three are the same
    // array, this branch takes it.
    if (out == b)
    {
        for (std::uint32_t i = 0; i < len; ++i)
            out[i] = a[i] * keep + out[i] * mix;
        return;
    }
    if (out == a)
    {
        for (std::uint32_t i = 0; i < len; ++i)
            out[i] = out[i] * keep + b[i] * mix;
        return;
    }
    for (std::uint32_t i = 0; i < len; ++i)
        out[i] = a[i] * keep + b[i] * mix;
}

void vecCrossfadeInPlace(std::uint32_t len, float mix, const float* src, float* dst)
{
    // mix weighs src, so 0 keeps dst and 1 replaces it.
    const float keep = 1.0f - mix;
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = dst[i] * keep + src[i] * mix;
}

void vecSubInPlace(std::uint32_t len, const float* src, float* srcDst)
{
    for (std::uint32_t i = 0; i < len; ++i)
        srcDst[i] -= src[i];
}

// Subtracts the first array from the second: a = 3 and b = 10 give 7. Swapping the arguments flips
// the sign.
void vecSub(std::uint32_t len, const float* a, const float* b, float* dst)
{
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = b[i] - a[i];
}

void vecScale(std::uint32_t len, float* srcDst, float gain)
{
    for (std::uint32_t i = 0; i < len; ++i)
        srcDst[i] *= gain;
}

void vecScaleCopy(std::uint32_t len, const float* src, float* dst, float gain)
{
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = src[i] * gain;
}

void vecDivideConst(std::uint32_t len, float* srcDst, float divisor)
{
    // Leaves before the reciprocal is formed, so an empty call does no division even with a zero
    // divisor.
    if (len == 0)
        return;
    // One division followed by multiplications; a result can differ in its last bit from dividing
    // each element.
    vecScale(len, srcDst, 1.0f / divisor);
}

void vecMultiply(std::uint32_t len, const float* src, float* srcDst)
{
    for (std::uint32_t i = 0; i < len; ++i)
        srcDst[i] *= src[i];
}

void vecMultiply3(std::uint32_t len, const float* a, const float* b, float* dst)
{
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = a[i] * b[i];
}

void vecAbs(float* srcDst, std::uint32_t len)
{
    for (std::uint32_t i = 0; i < len; ++i)
        srcDst[i] = std::fabs(srcDst[i]);
}

void vecAbsCopy(const float* src, float* dst, std::uint32_t len)
{
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = std::fabs(src[i]);
}

void vecMaxEvery(const float* src, float* srcDst, std::uint32_t len)
{
    // A comparison with NaN is false, so a NaN in src is passed over while one already in srcDst
    // stays.
    for (std::uint32_t i = 0; i < len; ++i)
        srcDst[i] = srcDst[i] < src[i] ? src[i] : srcDst[i];
}

void vecLimitAbove(std::uint32_t len, float* srcDst, float level)
{
    for (std::uint32_t i = 0; i < len; ++i)
        srcDst[i] = srcDst[i] > level ? level : srcDst[i];
}

// NaN fails both comparisons and passes through unchanged. The upper bound is applied last, so if
// low were above high, ordinary values would all end at high.
void vecClamp(std::uint32_t len, float* srcDst, FloatRange range)
{
    for (std::uint32_t i = 0; i < len; ++i)
    {
        float v = srcDst[i];
        v = v < range.low ? range.low : v;
        v = v > range.high ? range.high : v;
        srcDst[i] = v;
    }
}

namespace
{
// All exponent bits set: an infinity or a NaN. Tested on the bits, so the loops vectorise and
// hold under any floating-point mode.
constexpr std::uint32_t exponentBits = 0x7f800000u;

inline bool nonFinite(float v) noexcept
{
    // memcpy reads the bit pattern without breaking the aliasing rules. 1.0f is 0x3f800000, which
    // lacks the top exponent bit and so counts as finite; infinity is 0x7f800000 and matches.
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & exponentBits) == exponentBits;
}
} // namespace

// Returns true when at least one element was replaced, so an empty array gives false. The flag is
// gathered with OR and no early exit, because the remaining elements must still be repaired.
bool vecZeroNonFinite(std::uint32_t len, float* srcDst)
{
    std::uint32_t found = 0;
    for (std::uint32_t i = 0; i < len; ++i)
    {
        const bool bad = nonFinite(srcDst[i]);
        found |= bad ? 1u : 0u;
        srcDst[i] = bad ? 0.0f : srcDst[i];
    }
    return found != 0;
}

// The sense is opposite to vecZeroNonFinite: true means nothing was found, which includes an empty
// array.
bool vecAllFinite(std::uint32_t len, const float* src)
{
    std::uint32_t found = 0;
    for (std::uint32_t i = 0; i < len; ++i)
        found |= nonFinite(src[i]) ? 1u : 0u;
    return found == 0;
}

namespace
{

// Sine in double precision behind the float interface: reduction by pi/2 in two parts (exact
// for the multiples below sinLimit), then short Taylor series on [-pi/4, pi/4]. No branches, so
// the loop vectorises; the result is within about an ulp of the exact sine, zero crossings too.
constexpr float sinLimit = 1.0e6f;
// Also the unit of fallback: one argument out of range sends at most 64 elements to std::sin.
constexpr std::uint32_t sinChunk = 64;

// Writes x as k * pi/2 + r, and the low two bits of k choose between sin r and cos r and set the
// sign. For x = 2, k = 1 and r is about 0.4292, so the result is cos r, about 0.9093.
void sinKernel(const float* src, float* dst, std::uint32_t n)
{
    constexpr double twoOverPi = 0.63661977236758134308;
    constexpr double halfPiHigh = 1.57079632673412561417e+00; // 33 bits: k * halfPiHigh is exact
    constexpr double halfPiLow = 6.07710050650619224932e-11;
    constexpr double roundMagic = 6755399441055744.0; // 1.5 * 2^52
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const double x = src[i];
        // Near 1.5 * 2^52 doubles are whole numbers, so the addition rounds to the nearest integer
        // and the subtraction recovers it. This relies on round-to-nearest and on the compiler not
        // cancelling the two constants, as relaxed floating-point options may.
        const double k = (x * twoOverPi + roundMagic) - roundMagic;
        // The high part goes first: its product is exact, so the small correction is taken from an
        // accurate difference.
        const double r = (x - k * halfPiHigh) - k * halfPiLow;
        // Goes through a signed integer because converting a negative double straight to unsigned
        // is undefined. k = -1 wraps to all ones, whose low bits are 3: cosine, negated, which
        // fits sin(-pi/2) = -1.
        const auto quadrant = static_cast<std::uint32_t>(static_cast<std::int32_t>(k));
        const double r2 = r * r;
        const double s =
            r + r * r2 * (-1.0 / 6.0 + r2 * (1.0 / 120.0 + r2 * (-1.0 / 5040.0 + r2 * (1.0 / 362880.0))));
        const double c =
            1.0 + r2 * (-0.5 + r2 * (1.0 / 24.0 +
                                     r2 * (-1.0 / 720.0 + r2 * (1.0 / 40320.0 + r2 * (-1.0 / 3628800.0)))));
        // Quadrant selection by bit masks rather than branches.
        const std::uint32_t useCos = 0u - (quadrant & 1u);
        // useCos is all ones for an odd quadrant and zero for an even one, so exactly one of the
        // two values survives the masks.
        const std::uint32_t bits = (std::bit_cast<std::uint32_t>(static_cast<float>(c)) & useCos) |
                                   (std::bit_cast<std::uint32_t>(static_cast<float>(s)) & ~useCos);
        // Bit 1 of the quadrant moves to bit 31, the float's sign, which negates the result in
        // quadrants 2 and 3.
        dst[i] = std::bit_cast<float>(bits ^ ((quadrant & 2u) << 30));
    }
}

} // namespace

void vecSin(const float* src, float* dst, std::uint32_t len)
{
    for (std::uint32_t start = 0; start < len; start += sinChunk)
    {
        // The last chunk may be short: 150 elements run as 64, 64 and 22.
        const std::uint32_t n = std::min(sinChunk, len - start);
        const float* in = src + start;
        float* out = dst + start;
        // Huge, infinite or NaN arguments take the library path for their chunk.
        int outside = 0;
        // NaN fails the comparison, so the negated test counts it as outside; written as >
        // sinLimit it would slip through to the kernel.
        for (std::uint32_t i = 0; i < n; ++i)
            outside |= !(std::fabs(in[i]) <= sinLimit);
        if (outside == 0)
        {
            sinKernel(in, out, n);
            continue;
        }
        for (std::uint32_t i = 0; i < n; ++i)
            out[i] = std::sin(in[i]);
    }
}

void vecFrac(const float* src, float* dst, std::uint32_t len)
{
    // trunc rounds towards zero, so the result keeps the sign of the input: -1.25 gives -0.25, not
    // 0.75.
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = src[i] - std::trunc(src[i]);
}

// ---- loop helpers ----------------------------------------------------------------------------

void vecMultiplyAffine(float* dst, const float* src, float scale, float offset, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
        dst[i] *= src[i] * scale + offset;
}

void vecMultiplyOffsetAffine(float* dst, const float* src, float scale, float offset, float bias,
                             std::uint32_t count)
{
    // The bias is added before scaling: src = 0.5, bias = 0.5, scale = 2 and offset = 1 multiply
    // dst by 3.
    for (std::uint32_t i = 0; i < count; ++i)
        dst[i] *= (src[i] + bias) * scale + offset;
}

// The first sample uses gain unstepped. The gain is a running sum held in a by-value parameter, so
// a caller continuing the ramp in another block has to work out the next start itself.
void vecAddScaledRamp(float* dst, const float* src, float gain, float step, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
    {
        dst[i] += gain * src[i];
        gain += step;
    }
}

void vecScaleCopyRamp(float* dst, const float* src, float gain, float step, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
    {
        dst[i] = gain * src[i];
        gain += step;
    }
}

// Unlike vecAddScaledRamp, the gain comes from the index, so long ramps gather no error but the
// two can differ in the last bits.
void vecAddRamp(float* dst, const float* src, float start, float step, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
        dst[i] += src[i] * (start + static_cast<float>(i) * step);
}

void vecMulRamp(float* dst, const float* src, float start, float step, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
        dst[i] = src[i] * (start + static_cast<float>(i) * step);
}

// srcDst holds the divisors on entry and the quotients on return: src = 6 and srcDst = 3 leave 2.
void vecDivideInto(std::uint32_t count, const float* src, float* srcDst)
{
    std::uint32_t i = 0;
    // The vector path multiplies by an approximate reciprocal, while short or overlapping arrays
    // are divided exactly, so last bits can depend on count and placement. Passing the same array
    // twice counts as overlapping.
    if (count >= 16 && !overlaps(src, srcDst, std::size_t(count) * sizeof(float)))
    {
        const __m128 two = _mm_set1_ps(2.0f);
        for (; i + 16 <= count; i += 16)
        {
            for (std::uint32_t k = 0; k < 16; k += 4)
            {
                __m128 d = _mm_loadu_ps(srcDst + i + k);
                // The estimate is good to about 12 bits, and the step below roughly doubles that.
                // For d = 4 and r = 0.2499 it gives 0.4998 - 0.24980004 = 0.24999996.
                __m128 r = _mm_rcp_ps(d);
                // One Newton step: 2r - r*r*d.
                r = _mm_mul_ps(r, _mm_sub_ps(two, _mm_mul_ps(r, d)));
                _mm_storeu_ps(srcDst + i + k, _mm_mul_ps(_mm_loadu_ps(src + i + k), r));
            }
        }
    }
    // Finishes the last elements after whole blocks of sixteen, or does the entire array when the
    // vector path was skipped.
    for (; i < count; ++i)
        srcDst[i] = src[i] / srcDst[i];
}

void vecSqrt(float* data, std::uint32_t count)
{
    std::uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(data + i, _mm_sqrt_ps(_mm_loadu_ps(data + i)));
    // The single-lane instruction rounds like the four-lane one, so a value's root does not depend
    // on its place in the array.
    for (; i < count; ++i)
        _mm_store_ss(data + i, _mm_sqrt_ss(_mm_load_ss(data + i)));
}

void vecPowBase(float base, float* data, std::uint32_t count)
{
    // data holds the exponents and is overwritten with the powers: base 2 and 3 give 8.
    for (std::uint32_t i = 0; i < count; ++i)
        data[i] = std::pow(base, data[i]);
}

void vecGainToDecibels(float* data, std::uint32_t count)
{
    // For amplitudes: 0.5 gives about -6.02. There is no floor, so 0 becomes minus infinity and a
    // negative value NaN.
    for (std::uint32_t i = 0; i < count; ++i)
        data[i] = 20.0f * std::log10(data[i]);
}

void vecPowerToDecibels(float* data, std::uint32_t count)
{
    // For squared amplitudes, hence 10 instead of 20: 0.5 gives about -3.01.
    for (std::uint32_t i = 0; i < count; ++i)
        data[i] = 10.0f * std::log10(data[i]);
}

// ---- sample formats --------------------------------------------------------------------------

void int16ToFloat(const std::int16_t* src, float* const* channels, std::uint32_t channelCount,
                  std::uint32_t frames)
{
    if (channelCount == 1)
    {
        int16ToFloatScaled(frames, src, channels[0], 15);
        return;
    }
    // A power of two, so the scaling is exact: -32768 gives -1 and 32767 just under 1.
    constexpr float scale = 1.0f / 32768.0f;
    for (std::uint32_t c = 0; c < channelCount; ++c)
    {
        // Fills one channel at a time by striding through the frames; with 2 channels, channel 1
        // takes src[1], src[3], src[5] and so on.
        float* out = channels[c];
        for (std::uint32_t i = 0; i < frames; ++i)
            out[i] = static_cast<float>(src[std::size_t(i) * channelCount + c]) * scale;
    }
}

void int16ToFloatScaled(const std::int16_t* src, float* dst, std::uint32_t len)
{
    // Without a factor, samples are taken as having 15 fractional bits, which maps full scale to
    // -1 up to just below 1.
    int16ToFloatScaled(len, src, dst, 15);
}

void int16ToFloatScaled(std::uint32_t len, const std::int16_t* src, float* dst, int scaleFactor)
{
    const float scale = static_cast<float>(scaleOf(scaleFactor));
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = static_cast<float>(src[i]) * scale;
}

void int16ToDoubleScaled(std::uint32_t len, const std::int16_t* src, double* dst, int scaleFactor)
{
    const double scale = scaleOf(scaleFactor);
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = static_cast<double>(src[i]) * scale;
}

void int32ToFloatScaled(std::uint32_t len, const std::int32_t* src, float* dst, int scaleFactor)
{
    // Scale in double so that the 32-bit value is rounded to float only once.
    const double scale = scaleOf(scaleFactor);
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = static_cast<float>(static_cast<double>(src[i]) * scale);
}

void int32ToDoubleScaled(std::uint32_t len, const std::int32_t* src, double* dst, int scaleFactor)
{
    // A 32-bit integer fits a double's 53-bit mantissa, so the conversion itself loses nothing.
    const double scale = scaleOf(scaleFactor);
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = static_cast<double>(src[i]) * scale;
}

void byteToFloat(std::uint32_t len, const std::uint8_t* src, float* dst)
{
    // No scaling or centring: the results run from 0 to 255.
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = static_cast<float>(src[i]);
}

void floatToByteScaled(std::uint32_t len, const float* src, std::uint8_t* dst, int scaleFactor,
                       RoundMode mode)
{
    // Int is deduced from dst, which sets the limits: below 0 gives 0 and above 255 gives 255.
    convertToInt(len, src, dst, scaleFactor, mode);
}
void floatToInt16Scaled(std::uint32_t len, const float* src, std::int16_t* dst, int scaleFactor,
                        RoundMode mode)
{
    convertToInt(len, src, dst, scaleFactor, mode);
}
void floatToInt32Scaled(std::uint32_t len, const float* src, std::int32_t* dst, int scaleFactor,
                        RoundMode mode)
{
    convertToInt(len, src, dst, scaleFactor, mode);
}
void doubleToInt32Scaled(std::uint32_t len, const double* src, std::int32_t* dst, int scaleFactor,
                         RoundMode mode)
{
    convertToInt(len, src, dst, scaleFactor, mode);
}

void vecFloatToDouble(std::uint32_t len, const float* src, double* dst)
{
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = src[i];
}

void vecDoubleToFloat(std::uint32_t len, const double* src, float* dst)
{
    for (std::uint32_t i = 0; i < len; ++i)
        dst[i] = static_cast<float>(src[i]);
}

void interleave(std::uint32_t channelCount, std::uint32_t frames, const float* const* channels, float* dst)
{
    // Returns before channels is read, so it need not point at anything for an empty block.
    if (frames == 0)
        return;
    if (channelCount == 1)
    {
        vecCopy(frames, channels[0], dst);
        return;
    }
    if (channelCount == 2)
    {
        const float* l = channels[0];
        const float* r = channels[1];
        // Frame i lands at 2i and 2i + 1, so frame 3 fills dst[6] and dst[7]. The index is widened
        // first because 2i can pass 32 bits.
        for (std::uint32_t i = 0; i < frames; ++i)
        {
            dst[2 * std::size_t(i)] = l[i];
            dst[2 * std::size_t(i) + 1] = r[i];
        }
        return;
    }
    // dst must hold frames * channelCount floats. With 3 channels, frame 2 of channel 1 goes to
    // index 7.
    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < channelCount; ++c)
            dst[std::size_t(i) * channelCount + c] = channels[c][i];
}

// The inverse of interleave, with the same layout and the same shortcuts for one and two channels.
// The outputs must not overlap src, which is still being read while they are written.
void deinterleave(std::uint32_t channelCount, std::uint32_t frames, const float* src, float* const* channels)
{
    if (frames == 0)
        return;
    if (channelCount == 1)
    {
        vecCopy(frames, src, channels[0]);
        return;
    }
    if (channelCount == 2)
    {
        float* l = channels[0];
        float* r = channels[1];
        for (std::uint32_t i = 0; i < frames; ++i)
        {
            l[i] = src[2 * std::size_t(i)];
            r[i] = src[2 * std::size_t(i) + 1];
        }
        return;
    }
    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < channelCount; ++c)
            channels[c][i] = src[std::size_t(i) * channelCount + c];
}

void interleaveInt16Stereo(std::uint32_t count, const std::int16_t* left, const std::int16_t* right,
                           std::int16_t* dst)
{
    for (std::uint32_t i = 0; i < count; ++i)
    {
        dst[2 * std::size_t(i)] = left[i];
        dst[2 * std::size_t(i) + 1] = right[i];
    }
}

// ---- scalars ---------------------------------------------------------------------------------

std::int32_t ceilToInt(double value)
{
    const double c = std::ceil(value);
    // The range is checked after rounding up, so -2147483648.5 still fits. The negated form also
    // catches NaN; anything outside returns the smallest int32.
    if (!(c >= -2147483648.0 && c <= 2147483647.0))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(c);
}

float sqrtFloat(float value)
{
    return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(value)));
}

// Approximates base^exponent for positive, normal bases. For 8 squared, the bits over 2^23 give
// 130, less 127 is 3; times 2 is 6, and (6 + 127) * 2^23 is the bit pattern of 64. Whole powers of
// two come out exact like this because both corrections vanish.
float fastPow(float base, float exponent)
{
    // log2 from the exponent and mantissa bits, with a parabolic correction of the mantissa
    // part; then the inverse trick for 2^x.
    const float bits = static_cast<float>(std::bit_cast<std::int32_t>(base));
    float l = bits * (1.0f / 8388608.0f) - 127.0f;
    // f - f * f is zero at whole logarithms and largest halfway. For base 1.5 the straight line
    // gives 0.5, and the correction lifts it to about 0.5867 against a true log2 near 0.5850.
    const float f = l - std::floor(l);
    l = (l + 0.346607f * (f - f * f)) * exponent;
    const float g = l - std::floor(l);
    const float r = (l + 127.0f - 0.33971f * (g - g * g)) * 8388608.0f;
    // Casting a value outside int32, or NaN, is undefined, so it is caught here. The upper bound
    // is exclusive because 2^31 - 1 has no float of its own. -0.0f has the same bits as the
    // smallest int32.
    if (!(r >= -2147483648.0f && r < 2147483648.0f))
        return -0.0f;
    return std::bit_cast<float>(static_cast<std::int32_t>(r));
}

} // namespace zeq
