#pragma once

// Block-wise arithmetic over plain arrays. Counts are elements, not bytes. The usual order is
// count, sources, destination; the few functions that differ say so. Every function that works
// on a count does nothing for a count of 0. Nothing here allocates except the alloc helpers, and
// nothing keeps state, so any thread may call them on memory it owns.

#include <cstddef>
#include <cstdint>

namespace zeq
{

// ---- memory --------------------------------------------------------------------------------
// Aligned (64-byte) heap blocks; release with ippRelease. Not for the audio thread.
std::uint8_t* ippAllocBytes(std::uint32_t n);
std::int16_t* ippAllocShort(std::uint32_t n);
float* ippAllocFloat(std::uint32_t n);
double* ippAllocDouble(std::uint32_t n);
void ippRelease(void* pointer);

// ---- copy, move, fill, clear -----------------------------------------------------------------
void vecCopy(std::uint32_t len, const float* src, float* dst);
void vecCopyDouble(std::uint32_t len, const double* src, double* dst);
void vecCopyAlt(std::uint32_t len, const std::int16_t* src, std::int16_t* dst);
void vecCopyBytes(std::uint32_t len, const void* src, void* dst);
void vecCopyWords(std::uint32_t len, const void* src, void* dst); // len 32-bit values

// Overlapping-safe copies.
void vecMove(std::uint32_t len, const float* src, float* dst);
void vecMoveBytes(std::uint32_t len, const void* src, void* dst);
void vecMoveShort(std::uint32_t len, const std::int16_t* src, std::int16_t* dst);
void vecMoveDouble(std::uint32_t len, const double* src, double* dst);

void vecFill(std::uint32_t len, float* dst, float value);
void vecFillDouble(std::uint32_t len, double* dst, double value);
void vecFillBytes(std::uint32_t len, std::uint8_t* dst, std::uint8_t value);
void vecFillShort(std::uint32_t len, std::int16_t* dst, std::int16_t value);
void vecFillInt(std::uint32_t len, std::int32_t* dst, std::int32_t value);

void vecClear(std::uint32_t len, float* dst);
void vecClearDouble(std::uint32_t len, double* dst);
void vecClearShort(std::uint32_t len, std::int16_t* dst);
inline void vecClear16(std::uint32_t len, std::int16_t* dst)
{
    vecClearShort(len, dst);
}
void vecClearBytes(std::uint32_t len, void* dst);
void vecClearWords(std::uint32_t len, void* dst); // len 32-bit values

// ---- float arithmetic ------------------------------------------------------------------------
// dst[i] = start + i * step. Destination first, count last.
void vecRamp(float* dst, float start, float step, std::uint32_t len);
void vecAddConst(std::uint32_t len, float* srcDst, float value);
void vecAdd(std::uint32_t len, const float* src, float* srcDst);
void vecAdd3(std::uint32_t len, const float* a, const float* b, float* dst);
void vecAddProduct(std::uint32_t len, const float* a, const float* b, float* srcDst);
// dst[i] += src[i] * gain. Destination first, count last.
void vecAddScaled(float* dst, const float* src, float gain, std::uint32_t len);
// dst[i] = dst[i] * dstGain + src[i] * srcGain.
void vecScaleAndAddScaled(std::uint32_t len, const float* src, float srcGain, float* dst, float dstGain);
// out[i] = a[i] * (1 - mix) + b[i] * mix; out may be a or b.
void vecCrossfade(std::uint32_t len, const float* a, const float* b, float* out, float mix);
// dst[i] = dst[i] * (1 - mix) + src[i] * mix.
void vecCrossfadeInPlace(std::uint32_t len, float mix, const float* src, float* dst);
void vecSubInPlace(std::uint32_t len, const float* src, float* srcDst);
// dst[i] = b[i] - a[i]: the first operand is subtracted from the second. dst may be a or b.
void vecSub(std::uint32_t len, const float* a, const float* b, float* dst);
void vecScale(std::uint32_t len, float* srcDst, float gain);
void vecScaleCopy(std::uint32_t len, const float* src, float* dst, float gain);
// srcDst[i] *= 1 / divisor, the reciprocal taken once in single precision.
void vecDivideConst(std::uint32_t len, float* srcDst, float divisor);
void vecMultiply(std::uint32_t len, const float* src, float* srcDst);
void vecMultiply3(std::uint32_t len, const float* a, const float* b, float* dst);
// Arrays first, count last.
void vecAbs(float* srcDst, std::uint32_t len);
void vecAbsCopy(const float* src, float* dst, std::uint32_t len); // dst may be src
inline void vecAbsTo(const float* src, float* dst, std::uint32_t len)
{
    vecAbsCopy(src, dst, len);
}
void vecMaxEvery(const float* src, float* srcDst, std::uint32_t len);
inline void vecMaxInPlace(const float* src, float* srcDst, std::uint32_t len)
{
    vecMaxEvery(src, srcDst, len);
}
// Values above level become level.
void vecLimitAbove(std::uint32_t len, float* srcDst, float level);

struct FloatRange
{
    float low;
    float high;
};
void vecClamp(std::uint32_t len, float* srcDst, FloatRange range);
// NaN and infinite values become 0; true when there was one.
bool vecZeroNonFinite(std::uint32_t len, float* srcDst);
// True when every value is finite (no NaN, no infinity).
bool vecAllFinite(std::uint32_t len, const float* src);
// Sine in radians; dst may be src. Arrays first, count last.
void vecSin(const float* src, float* dst, std::uint32_t len);
// dst[i] = src[i] minus its integer part (truncation toward zero); dst may be src.
void vecFrac(const float* src, float* dst, std::uint32_t len);

// ---- loop helpers (arrays first, count last) -------------------------------------------------
void vecMultiplyAffine(float* dst, const float* src, float scale, float offset, std::uint32_t count);
void vecMultiplyOffsetAffine(float* dst, const float* src, float scale, float offset, float bias,
                             std::uint32_t count);
// dst[i] += g_i * src[i] with g_0 = gain, g_(i+1) = g_i + step (a running sum in single precision).
void vecAddScaledRamp(float* dst, const float* src, float gain, float step, std::uint32_t count);
// dst[i] = g_i * src[i] with the same running gain; dst may be src.
void vecScaleCopyRamp(float* dst, const float* src, float gain, float step, std::uint32_t count);
// The same two with the gain computed as start + i * step; dst may be src.
void vecAddRamp(float* dst, const float* src, float start, float step, std::uint32_t count);
void vecMulRamp(float* dst, const float* src, float start, float step, std::uint32_t count);
// srcDst[i] = src[i] / srcDst[i]. Count first. Runs of 16 on non-overlapping arrays use a
// reciprocal estimate refined by one Newton step (about 22 bits); the rest divides exactly.
void vecDivideInto(std::uint32_t count, const float* src, float* srcDst);
void vecSqrt(float* data, std::uint32_t count);
// data[i] = base ^ data[i].
void vecPowBase(float base, float* data, std::uint32_t count);
// data[i] = 20 log10(data[i]); no floor, 0 gives minus infinity.
void vecGainToDecibels(float* data, std::uint32_t count);
// data[i] = 10 log10(data[i]).
void vecPowerToDecibels(float* data, std::uint32_t count);

// ---- sample formats --------------------------------------------------------------------------
// Rounding of the float-to-integer conversions: toward zero, to nearest (ties to even), or to
// nearest with ties away from zero.
enum class RoundMode
{
    Zero = 0,
    Near = 1,
    Financial = 2,
};

// Interleaved 16-bit frames to channels, times 2^-15.
void int16ToFloat(const std::int16_t* src, float* const* channels, std::uint32_t channelCount,
                  std::uint32_t frames);
void int16ToFloatScaled(const std::int16_t* src, float* dst, std::uint32_t len); // scale factor 15
void int16ToFloatScaled(std::uint32_t len, const std::int16_t* src, float* dst, int scaleFactor);
void int16ToDoubleScaled(std::uint32_t len, const std::int16_t* src, double* dst, int scaleFactor);
void int32ToFloatScaled(std::uint32_t len, const std::int32_t* src, float* dst, int scaleFactor);
void int32ToDoubleScaled(std::uint32_t len, const std::int32_t* src, double* dst, int scaleFactor);
void byteToFloat(std::uint32_t len, const std::uint8_t* src, float* dst);
// dst[i] = saturate(round(src[i] * 2^-scaleFactor)); NaN gives 0.
void floatToByteScaled(std::uint32_t len, const float* src, std::uint8_t* dst, int scaleFactor,
                       RoundMode mode);
void floatToInt16Scaled(std::uint32_t len, const float* src, std::int16_t* dst, int scaleFactor,
                        RoundMode mode);
void floatToInt32Scaled(std::uint32_t len, const float* src, std::int32_t* dst, int scaleFactor,
                        RoundMode mode);
void doubleToInt32Scaled(std::uint32_t len, const double* src, std::int32_t* dst, int scaleFactor,
                         RoundMode mode);
void vecFloatToDouble(std::uint32_t len, const float* src, double* dst);
void vecDoubleToFloat(std::uint32_t len, const double* src, float* dst);

// dst[i * channelCount + c] = channels[c][i]. Moves 32-bit values bit for bit, so it serves
// 32-bit integer samples too. One channel is a plain copy.
void interleave(std::uint32_t channelCount, std::uint32_t frames, const float* const* channels, float* dst);
void deinterleave(std::uint32_t channelCount, std::uint32_t frames, const float* src, float* const* channels);
void interleaveInt16Stereo(std::uint32_t count, const std::int16_t* left, const std::int16_t* right,
                           std::int16_t* dst);

// ---- scalars ---------------------------------------------------------------------------------
// Smallest 32-bit integer not below value; 0x80000000 outside the 32-bit range or for NaN.
std::int32_t ceilToInt(double value);
float sqrtFloat(float value);
// base ^ exponent through the float bit pattern: cheap but coarse (within a few per cent for
// exponents of a few units). Meant for positive bases; -0 when the result leaves the float range.
float fastPow(float base, float exponent);

} // namespace zeq
