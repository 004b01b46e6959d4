#pragma once

// What the slice tests share: loop samples built in memory (clicks, steps, constant levels) with
// an optional meter, file transients and slicing blob.

#include "engine/oscillators/slices/Loop.h"
#include "engine/samples/MemorySample.h"
#include "engine/samples/SampleInfo.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace slicetest
{

// frames of channels channels; value(channel, frame) gives every sample.
inline std::unique_ptr<zeq::MemorySample> makeSample(std::uint32_t channels, std::uint32_t frames, float rate,
                                                     const std::function<float(std::uint32_t, std::uint32_t)>& value)
{
    zeq::SampleInfo info(zeq::sampleFormatWav, channels, frames, 32, rate);
    float* buffer = zeq::allocateFrameBuffer<float>(channels, frames);
    float* data = buffer + channels;
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint32_t c = 0; c < channels; ++c)
            data[static_cast<std::size_t>(f) * channels + c] = value ? value(c, f) : 0.0f;
    return std::make_unique<zeq::MemorySampleImpl<float>>(info, buffer);
}

// A decaying 1 kHz burst starting at frame 0 (0 before).
inline float click(std::int64_t sinceStart, float rate, float amplitude = 0.8f)
{
    if (sinceStart < 0)
        return 0.0f;
    const double t = static_cast<double>(sinceStart) / rate;
    return static_cast<float>(amplitude * std::exp(-t / 0.015) * std::sin(2.0 * M_PI * 1000.0 * t + 0.5));
}

// Clicks at the given frames.
inline std::function<float(std::uint32_t, std::uint32_t)> clickTrain(std::vector<std::uint32_t> at, float rate)
{
    return [at, rate](std::uint32_t, std::uint32_t f)
    {
        float v = 0.0f;
        for (std::uint32_t p : at)
            v += click(static_cast<std::int64_t>(f) - p, rate);
        return v;
    };
}

inline std::function<float(std::uint32_t, std::uint32_t)> constant(float level)
{
    return [level](std::uint32_t, std::uint32_t) { return level; };
}

// A loop with file transients at the given frames (a meter of one 4/4 bar when bars is not 0).
inline std::unique_ptr<zeq::MemorySample> markedSample(std::uint32_t frames, float rate,
                                                       std::vector<std::uint32_t> transients,
                                                       const std::function<float(std::uint32_t, std::uint32_t)>& value,
                                                       std::uint32_t channels = 1)
{
    auto sample = makeSample(channels, frames, rate, value);
    sample->info.slicePositions = std::move(transients);
    return sample;
}

} // namespace slicetest
