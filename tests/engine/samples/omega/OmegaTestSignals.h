#pragma once

#include "engine/samples/omega/OmegaEngine.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace omegatest
{

// A sum of the first harmonics of f0 (1/k amplitudes), amplitude about 0.5.
inline std::vector<float> harmonicTone(double f0, double rate, std::uint32_t frames, int harmonics = 4)
{
    std::vector<float> out(frames);
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        double v = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            v += std::sin(2.0 * M_PI * f0 * k * i / rate) / k;
        out[i] = static_cast<float>(0.3 * v);
    }
    return out;
}

inline std::vector<float> noise(std::uint32_t frames, unsigned seed = 7, float level = 0.3f)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-level, level);
    std::vector<float> out(frames);
    for (float& v : out)
        v = d(gen);
    return out;
}

inline zeq::iZOmega::SourceDescription monoSource(const std::vector<float>& frames, float rate)
{
    zeq::iZOmega::SourceDescription s;
    s.channelCount = 1;
    s.frameCount = static_cast<std::uint32_t>(frames.size());
    s.sampleRate = rate;
    s.floatFrames = frames.data();
    return s;
}

// Frequency of a tone by counting rising zero crossings over [from, to), with linear
// interpolation of the crossing instants.
inline double measuredFrequency(const std::vector<float>& x, std::size_t from, std::size_t to, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to && i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

// Frequency of a periodic signal near expected Hz from the peak of its autocorrelation over
// [from, to), normalised per lag and refined by a parabola through the peak.
inline double autocorrelationFrequency(const std::vector<float>& x, std::size_t from, std::size_t to, double rate,
                                       double expected)
{
    const double period = rate / expected;
    const int lo = static_cast<int>(period * 0.8), hi = static_cast<int>(period * 1.25) + 1;
    std::vector<double> r(hi + 2, 0.0);
    for (int lag = lo - 1; lag <= hi + 1; ++lag)
    {
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t i = from; i + lag < to && i + lag < x.size(); ++i, ++count)
            sum += static_cast<double>(x[i]) * x[i + lag];
        r[lag] = count ? sum / count : 0.0;
    }
    int best = lo;
    for (int lag = lo; lag <= hi; ++lag)
        if (r[lag] > r[best])
            best = lag;
    const double a = r[best - 1], b = r[best], c = r[best + 1];
    const double denominator = a - 2.0 * b + c;
    const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return rate / (best + shift);
}

} // namespace omegatest
