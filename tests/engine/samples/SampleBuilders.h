#pragma once

// Memory samples built by the tests, and their frames read back.
#include "engine/samples/MemorySample.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace samplefiles
{

// A sample of type T with the info given (its frames and channels) whose frame f, channel c
// holds value(f, c) (converted from float as memory samples store it).
template <typename T>
std::unique_ptr<zeq::MemorySampleImpl<T>> buildSample(const zeq::SampleInfo& info,
                                                      const std::function<float(uint32_t, uint32_t)>& value)
{
    T* buffer = zeq::allocateFrameBuffer<T>(info.channels, info.frames);
    for (uint32_t f = 0; f < info.frames; ++f)
        for (uint32_t c = 0; c < info.channels; ++c)
            buffer[((size_t)f + 1) * info.channels + c] = zeq::MemorySampleImpl<T>::fromFloat(value(f, c));
    return std::make_unique<zeq::MemorySampleImpl<T>>(info, buffer);
}

// Every frame of the sample as floats, interleaved.
inline std::vector<float> framesOf(const zeq::MemorySample& sample)
{
    std::vector<float> values((size_t)sample.info.frames * sample.info.channels);
    if (!values.empty())
        sample.getFrames(0, values.data(), sample.info.frames);
    return values;
}

} // namespace samplefiles
