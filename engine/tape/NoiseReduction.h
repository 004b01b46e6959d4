#pragma once

#include <cstdint>

namespace zeq
{

// A tape machine's encoder or decoder setting.
enum class NoiseReductionType : std::int32_t
{
    None = 0,
    BasicPreEmphasis = 1,
    TypeA = 2,
    TypeB = 3,
};

// "None", "Basic PreEmphasis", "Type A", "Type B"; empty text for a code outside 0..3.
const char* noiseReductionTypeName(int code) noexcept;

// Full-wave rectifier charging a capacitor through a resistor, trapezoidal integration.
// measure() stores the step; commit() adds it to the state.
struct RcLevelDetector
{
    RcLevelDetector(double r, double c) noexcept : resistance(r), capacitance(c) {}

    void setSampleRate(double fs) noexcept;
    void clear() noexcept
    {
        s = 0.0;
        v = 0.0;
    }
    double measure(double x) noexcept
    {
        v = (x < 0.0 ? -x : x) * a + s * b;
        return (0.5 * v + s) * k;
    }
    void commit() noexcept { s = s + v; }

    double sampleRate = 0.0;
    double s = 0.0;
    double v = 0.0;
    double a = 0.0;
    double b = 0.0;
    double k = 0.0;
    double resistance;
    double capacitance;
};

// Static compander curve (identity, cubic knee, almost flat top) with its level detector.
struct CompanderGainCurve
{
    CompanderGainCurve(double thresholdDb, double knee) noexcept { design(thresholdDb, knee); }

    void design(double thresholdDb, double knee) noexcept;
    // Output level for a level L, without touching the detector.
    double curve(double L) const noexcept;
    // Measures the level (the detector keeps its step until commit) and returns x scaled by f(L)/L.
    double apply(double x) noexcept;

    double c0 = 0.0;
    double c1 = 0.0;
    double c2 = 0.0;
    double c3 = 0.0;
    double lowerKnee = 0.0;
    double upperKnee = 0.0;
    double ceiling = 0.0;
    double topSlope = 0.0;
    RcLevelDetector detector{5000000.0, 1e-9};
};

// A first-order section evaluated on a trial input and committed once the input is final; a0 is
// not normalised.
struct FirstOrderTrialSection
{
    void clear() noexcept { x1 = x = y1 = y = 0.0; }
    double evaluate(double u) noexcept
    {
        x = u;
        y = (b0 * x + b1 * x1 - a1 * y1) / a0;
        return y;
    }
    void commit() noexcept
    {
        x1 = x;
        y1 = y;
    }

    double x1 = 0.0;
    double x = 0.0;
    double y1 = 0.0;
    double y = 0.0;
    double fs = 0.0;
    double b0 = 0.0;
    double b1 = 0.0;
    double a0 = 0.0;
    double a1 = 0.0;
};

// First-order high shelf p1 (s + p0) / (s + p0 p1), bilinear without prewarping.
struct PreEmphasisFilter : FirstOrderTrialSection
{
    PreEmphasisFilter(double corner, double gain) noexcept : p0(corner), p1(gain) {}

    void setSampleRate(double newFs) noexcept;
    void computeCoefficients() noexcept;

    double p0;
    double p1;
};

// The exact inverse shelf (s + q0 q1) / (q1 (s + q0)).
struct DeEmphasisFilter : FirstOrderTrialSection
{
    DeEmphasisFilter(double corner, double gain) noexcept : q0(corner), q1(gain) {}

    void setSampleRate(double newFs) noexcept;

    double q0;
    double q1;
};

// One second-order section of the three-band compander.
struct BandSection
{
    enum class Design : std::int32_t
    {
        LowPass,
        Band,
        HighPass,
    };

    BandSection(Design kind, double damping, double omega) noexcept : zeta(damping), w(omega), design(kind) {}

    void setSampleRate(double newFs) noexcept;
    void clear() noexcept { x0 = x1 = x2 = y0 = y1 = y2 = 0.0; }
    double evaluate(double input) noexcept
    {
        x0 = input;
        y0 = b1 * x1 + b0 * x0 + b2 * x2 - a1 * y1 - a2 * y2;
        return y0;
    }
    void commit() noexcept
    {
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
    }

    double zeta;
    double w;
    double fs = 0.0;
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double x0 = 0.0;
    double x1 = 0.0;
    double x2 = 0.0;
    double y0 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;
    Design design;
};

// "Type A": three bands, each added to the signal through its own compander curve.
// encode() is a trial evaluation that may run several times per sample; commit() advances once.
class NoiseReductionTypeA
{
public:
    NoiseReductionTypeA() noexcept;

    void setSampleRate(double fs) noexcept;
    void reset() noexcept;
    double encode(double x) noexcept;
    void commit() noexcept;
    // Inverts encode by at most three Newton steps from lastDecoded, which receives the result;
    // commits with the values of the last trial evaluation.
    double decode(double y, double& lastDecoded) noexcept;

    BandSection bands[3];
    CompanderGainCurve curves[3];
};

// "Type B": a sliding high shelf in the side chain, its corner following the side chain's own level;
// solved without a sample of delay by at most two Newton steps.
class NoiseReductionTypeB
{
public:
    NoiseReductionTypeB() noexcept;

    void setSampleRate(double fs) noexcept;
    void reset() noexcept;
    double solveEncode(double guess, double x) noexcept;
    double solveDecode(double guess, double y) noexcept;
    // The decoder-direction solve under the name the other tape processors use.
    double solve(double guess, double y) noexcept { return solveDecode(guess, y); }
    void commit() noexcept;
    double encode(double x) noexcept;
    double decode(double y) noexcept;

    double lastSolution = 0.0;
    CompanderGainCurve curve{-10.0, 0.3};
    PreEmphasisFilter slidingFilter{0.0, 5.92380188};
    PreEmphasisFilter controlFilter{7511.78831, 21.989016};
    RcLevelDetector controlDetector{2061296.98, 1e-9};

private:
    template <bool Decoding> double residual(double a, double input) noexcept;
    template <bool Decoding> double solveImpl(double guess, double input) noexcept;
};

} // namespace zeq
