#pragma once

// What the drive family's tests share: an effect made by key on a bus of its own, constant and
// per-sample renders, and the level of one frequency in a signal.

#include "support/effectbench/EffectBench.h"

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace zeqtest
{

struct DriveUnderTest
{
    DriveUnderTest(const char* key, const BenchValues& values, float rate = 44100.0f, unsigned width = 1,
                   unsigned block = 512)
        : element(make(key, values)), rig(*element, rate, width, block)
    {
    }

    static std::unique_ptr<zeq::BasicProcessingElement> make(const char* key, const BenchValues& values)
    {
        std::unique_ptr<zeq::BasicProcessingElement> e = createEffect(key);
        if (e)
            applyValues(*e, values);
        return e;
    }

    // The same signal on every channel; the output of one channel.
    std::vector<float> run(const std::vector<float>& input, unsigned channel = 0)
    {
        const Channels out = rig.render(Channels(rig.channelCount, input), {});
        return out[channel];
    }

    // Each value as a block of its own: the output of a memoryless curve at that input.
    float at(float x, unsigned channel = 0)
    {
        const Channels out = rig.render(Channels(rig.channelCount, std::vector<float>(1, x)), {});
        return out[channel][0];
    }

    template <typename T> T& state()
    {
        return static_cast<T&>(*element->getProcessingSharedState());
    }

    std::unique_ptr<zeq::BasicProcessingElement> element;
    BenchRig rig;
};

inline std::vector<float> sine(std::size_t n, double cyclesPerSample, double amplitude = 1.0, double phase = 0.0)
{
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude *
                                  std::sin(2.0 * M_PI * cyclesPerSample * static_cast<double>(i) + phase));
    return x;
}

// The amplitude of the component at f (cycles per sample) of x from sample `from` on, through a
// Hann window so a strong tone's leakage does not hide a weak one.
inline double amplitudeAt(const std::vector<float>& x, double f, std::size_t from = 0)
{
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    const double length = static_cast<double>(x.size() - from);
    for (std::size_t i = from; i < x.size(); ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i - from) / length);
        sum += w * static_cast<double>(x[i]) * std::polar(1.0, -2.0 * M_PI * f * static_cast<double>(i));
        weights += w;
    }
    return 2.0 * std::abs(sum) / weights;
}

} // namespace zeqtest
