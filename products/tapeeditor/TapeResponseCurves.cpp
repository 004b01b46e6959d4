/*
 * Turns parameter values into the three curves of the tape displays. For each quarter-pixel x, a
 * curve function computes a sample or a level in dB, maps it to a y and lets curveThrough() join
 * the points. The two frequency curves are pure formulas, while the magnetic one runs a
 * TapeRecordStage that carries state from point to point.
 */
#include "products/tapeeditor/TapeResponseCurves.h"

#include "engine/tape/TapeRecordStage.h"
#include "utils/vector/DspMath.h"

#include <cmath>

namespace zeq::tape_response
{

namespace
{

// The display's vertical travel: the height less 2.5 pixels at either edge.
float usable(int height) noexcept
{
    return static_cast<float>(height - 5);
}

// Calls pointY exactly once per point, from left to right. magneticWaveformCurve() relies on this,
// because its pointY advances the stage by one sample per call.
template <typename PointY> juce::Path curveThrough(int width, PointY pointY)
{
    juce::Path path;
    if (width <= 0) // no axis to draw along
        return path;
    const int n = pointCount(width);
    for (int i = 0; i < n; ++i)
    {
        const double x = pointX(i);
        const float y = pointY(x);
        if (i == 0)
            path.startNewSubPath(static_cast<float>(x), y);
        else
            path.lineTo(static_cast<float>(x), y);
    }
    return path;
}

} // namespace

int pointCount(int width) noexcept
{
    return width >= 0 ? 4 * width + 1 : 0;
}

double sineInput(double x, int width) noexcept
{
    // The factor is 4 pi, two full turns over the width, so the first peak is at width / 8.
    return std::sin(x * 12.566370964050293 / static_cast<double>(width));
}

float waveformY(double sample, int height) noexcept
{
    // At height 105 a sample of 1 lands on 2.5, 0 on 52.5 and -1 on 102.5. Nothing is clamped, so
    // a larger sample runs into the margin.
    return static_cast<float>(static_cast<double>(usable(height)) * (0.5 - 0.5 * sample) + 2.5);
}

float frequencyAt(double x, int width) noexcept
{
    // Three decades: the middle of the width is 20 x 10^1.5, about 632 Hz.
    return static_cast<float>(20.0 * std::pow(10.0, 3.0 * x / static_cast<double>(width)));
}

float recordResponseDb(double x, int width, const RecordSettings& s) noexcept
{
    if (!s.applyRecordHead)
        return 0.0f;
    // The 0.001 keeps the divisor above zero at hardness 1, where tau reaches 1000; at hardness 0
    // it is about 0.25.
    const float tau =
        static_cast<float>(1.0 / (static_cast<double>(4.0f - 4.0f * s.magneticHardness) + 0.001));
    const auto fc = static_cast<float>(TapeRecordStage::resistanceFor(s.hysteresis));
    const float f = frequencyAt(x, width);
    // 39.47842 is 4 pi squared, so l is (2 pi f tau) squared. Where l equals fc squared the ratio
    // is one half, about -3 dB.
    const float l = tau * tau * 39.47842f * f * f;
    return 10.0f * std::log10(l / (fc * fc + l));
}

float recordResponseY(float db, int height) noexcept
{
    if (!(db > -70.0f)) // also a level that is not a number
        db = -70.0f;
    if (db > 20.0f)
        db = 20.0f;
    // 0.0111 is 1/90, the span from -70 to 20 dB, which puts 0 dB about 22% down the travel.
    return (1.0f - (db + 70.0f) * 0.011111111f) * usable(height) + 2.5f;
}

float playHeadResponseDb(double x, int width, const PlayHeadSettings& s) noexcept
{
    if (!s.applyPlayheadFilter)
        return 0.0f;
    // Speed, spacing and thickness are exponents of ten: a speed setting of 0 gives 0.1 and 1
    // gives 1. Azimuth and track width below are linear.
    const auto speed = static_cast<float>(std::pow(10.0, static_cast<double>(s.speed)) * 0.1);
    const auto d = static_cast<float>(std::pow(10.0, static_cast<double>(s.spacing)) * 1e-5);
    const auto t = static_cast<float>(std::pow(10.0, static_cast<double>(s.thickness)) * 5e-6);
    const float a = s.azimuth * 0.0009f + 0.0001f;
    const float w = s.trackWidthRatio;

    const float f = frequencyAt(x, width);
    // The wave number, 2 pi f / speed. It is above zero for any x on the axis, which the divisions
    // by k, k * t and b need.
    const auto k =
        static_cast<float>(static_cast<double>(f) * 6.283185307179586 / static_cast<double>(speed));
    const float spacingLoss = std::exp(-k * d);
    const float thicknessLoss = (1.0f - std::exp(-k * t)) / (k * t);
    const double b = static_cast<double>(k * a) * 0.15915494309189535;
    const auto azimuthLoss = static_cast<float>(std::sin(b) / b);
    // The spacing loss taken deeper by 0.00005 at ratio 0 and 0.0005 at ratio 1. Its difference
    // from spacingLoss, times 2000 / k, lifts long wavelengths: at ratio 1 by up to a factor of
    // two, about 6 dB.
    const float e2 = std::exp(-k * d - (w * 0.00045f + 5.0000013e-5f) * k);
    const float g = ((spacingLoss - e2) * (1999.9999f / k) + spacingLoss) * thicknessLoss * azimuthLoss;
    // sin(b) / b turns negative once b passes pi, and a level needs the magnitude.
    return gainToDb(std::fabs(g));
}

float playHeadResponseY(float db, int height) noexcept
{
    // Written as a negation so that NaN also lands on the bottom line.
    if (!(db > -60.0f))
        db = -60.0f;
    if (db > 20.0f)
        db = 20.0f;
    return (1.0f - (db + 60.0f) * 0.0125f) * usable(height) + 2.5f;
}

juce::Path magneticWaveformCurve(const RecordSettings& s, int width, int height, TapeRecordStage& stage)
{
    if (!s.applyRecordHead || width <= 0)
        return curveThrough(width, [&](double x) { return waveformY(sineInput(x, width), height); });

    // A period spans 2 x width samples at this rate, so the stage sees 500 Hz at every width. At
    // width 200 that is 400 samples at 200 kHz.
    stage.prepare(static_cast<double>(width) * 1000.0);
    stage.setNoiseGain(0.0);
    stage.setHardness(TapeRecordStage::hardnessFor(s.magneticHardness));
    stage.setResistance(TapeRecordStage::resistanceFor(s.hysteresis));
    const int n = pointCount(width);
    // The output of this first pass is dropped; it only brings the stage's state to where the
    // drawn pass begins.
    for (int i = 0; i < n; ++i)
        stage.process(sineInput(pointX(i), width));
    return curveThrough(width,
                        [&](double x) { return waveformY(stage.process(sineInput(x, width)), height); });
}

juce::Path recordResponseCurve(const RecordSettings& s, int width, int height)
{
    return curveThrough(width,
                        [&](double x) { return recordResponseY(recordResponseDb(x, width, s), height); });
}

juce::Path playHeadResponseCurve(const PlayHeadSettings& s, int width, int height)
{
    return curveThrough(width,
                        [&](double x) { return playHeadResponseY(playHeadResponseDb(x, width, s), height); });
}

} // namespace zeq::tape_response
