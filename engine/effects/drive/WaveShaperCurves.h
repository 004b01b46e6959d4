#pragma once

#include <cstdint>

namespace zeq
{

// The twelve transfer curves of the wave shaper, in the order of its "Mode" list. x is the
// sample after the pre filter, d the drive (1 .. 256) and k the knee factor (0.1 .. 10); each
// curve reads only what its row of the list says.
enum WaveShaperCurve : std::int32_t
{
    CurveSine = 0,       // sin(pi/2 d x)
    CurveFoldBack,       // asin(sin(pi/2 d x)) / (pi/2): d x folded back into -1 .. 1
    CurveTanh,           // sgn(x) tanh(|d x|^k)^(1/k) / tanh((2d)^k)^(1/k)
    CurveAtan,           // the same with atan
    CurveAsymExp,        // (e^y - e^(-y (1 + e^(-0.75 sqrt|y|)))) / (e^y + e^-y), y = x held at +-50
    CurveHyperSine,      // sin(pi/2 sinh(d^0.25 y)), y = x held at +-50
    CurveRectifier,      // |x|
    CurveHalfWave,       // max(x, 0)
    CurveDampedSat,      // sgn(x) t e^(1 - t), t = |x|^(k/2)
    CurveAsym,           // tanh(d x) / d above 0, x below
    CurveExp,            // 4 tanh((e^(e k min(x, T)) - 1) / (4 e sinh k)), e = d / 10
    CurveDiodeRectifier, // 2 (cosh(tanh x) - 1)
    WaveShaperCurveCount
};

// The largest magnitude the hyperbolic sine of "HyperSine" is given: beyond it sinh, and pi/2
// times it, would leave the float range and the curve would give NaN. Held there, the curve stays
// finite and continuous.
inline constexpr float hyperSineArgumentLimit = 88.0f;

// One curve with its drive and knee, the constants that depend on them worked out once.
struct WaveShaperCurveSetup
{
    WaveShaperCurveSetup(std::int32_t mode, float drive, float knee) noexcept;

    // The curve at one sample; a mode outside the list leaves the sample as it is.
    float operator()(float x) const noexcept;

    std::int32_t mode;
    float d;
    float k;
    bool unitKnee; // k is exactly 1: the closed forms
    float a = 0.0f; // per curve: pi/2 d, the tanh or atan normaliser, d^0.25, e = d / 10, ...
    float b = 0.0f; // per curve: 1 / k, T of "Exp"
    float c = 0.0f; // per curve: 4 e sinh k of "Exp"
};

// Every sample of a buffer through one curve at a constant drive.
void shapeWave(std::int32_t mode, float* x, std::uint32_t n, float drive, float knee) noexcept;

// The same with the drive gliding from `from` towards `to` over the buffer: sample i uses
// from + (i / n) (to - from), so `to` itself is never reached inside it.
void shapeWaveGliding(std::int32_t mode, float* x, std::uint32_t n, float from, float to, float knee) noexcept;

// Whether the curve of a mode depends on the drive, and on the knee.
bool curveUsesDrive(std::int32_t mode) noexcept;
bool curveUsesKnee(std::int32_t mode) noexcept;

} // namespace zeq
