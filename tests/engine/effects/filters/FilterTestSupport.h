#pragma once

#include "support/ToneResponse.h"
#include "support/effectbench/EffectBench.h"

#include <algorithm>
#include <complex>
#include <memory>
#include <vector>

namespace zeqtest
{

// A filter effect made by key with some values, on a bus of its own.
struct FilterUnderTest
{
    FilterUnderTest(const char* key, const BenchValues& values, float rate, unsigned width)
        : element(make(key, values)), rig(*element, rate, width, 512)
    {
    }

    static std::unique_ptr<zeq::BasicProcessingElement> make(const char* key, const BenchValues& values)
    {
        std::unique_ptr<zeq::BasicProcessingElement> e = createEffect(key);
        if (e)
            applyValues(*e, values);
        return e;
    }

    // The complex gain at f Hz on one channel, the same sine fed to every channel, from a
    // cleared filter.
    std::complex<double> response(double hz, unsigned channel = 0)
    {
        element->reset();
        const double f = hz / static_cast<double>(rig.context.getSampleRate());
        return toneResponse(
            [&](float* buffer, std::size_t n)
            {
                const Channels out = rig.render(Channels(rig.channelCount, std::vector<float>(buffer, buffer + n)), {});
                std::copy(out[channel].begin(), out[channel].end(), buffer);
            },
            f, 32768, 8192);
    }

    // The same with the sine at the given amplitude, for filters that are linear only for
    // small signals; the gain is relative to the amplitude.
    std::complex<double> quietResponse(double hz, float amplitude, unsigned channel = 0)
    {
        element->reset();
        const double f = hz / static_cast<double>(rig.context.getSampleRate());
        return toneResponse(
            [&](float* buffer, std::size_t n)
            {
                std::vector<float> in(buffer, buffer + n);
                for (float& x : in)
                    x *= amplitude;
                const Channels out = rig.render(Channels(rig.channelCount, in), {});
                for (std::size_t i = 0; i < n; ++i)
                    buffer[i] = out[channel][i] / amplitude;
            },
            f, 32768, 8192);
    }

    // The last output of a long constant input.
    float settle(float value, unsigned frames = 44100, unsigned channel = 0)
    {
        const Channels out = rig.render(Channels(rig.channelCount, std::vector<float>(frames, value)), {});
        return out[channel].back();
    }

    std::unique_ptr<zeq::BasicProcessingElement> element;
    BenchRig rig;
};

// Mono signal helpers.
inline std::vector<float> impulseSignal(std::size_t n)
{
    std::vector<float> v(n, 0.0f);
    if (n > 0)
        v[0] = 1.0f;
    return v;
}

} // namespace zeqtest
