#pragma once

#include "engine/dsp/filters/BipolarFilter.h"

#include <cstdint>
#include <vector>

namespace zeq
{

// Delay-line records of the delay and modulation effects: buffers and positions only; the owning
// effect runs the sample loop. Owners hold them through shared pointers.

// Plain ring of `capacity` samples; `length` (at most capacity) is the delay in use.
class SimpleDelayLine
{
public:
    SimpleDelayLine(std::int32_t capacity, std::int32_t length);
    virtual ~SimpleDelayLine() = default;

    std::vector<float> buffer;
    std::int32_t capacity;
    std::int32_t position = 0;
    std::int32_t length;
};

// The same with a one-channel bipolar filter the owner runs on what it writes back.
class FilteredDelayLine : public SimpleDelayLine
{
public:
    FilteredDelayLine(std::int32_t capacity, std::int32_t length);

    ZeqFilterHelper filter;
};

// One ring per channel with one filter over all channels.
class PingPongDelayLine
{
public:
    PingPongDelayLine(std::int32_t capacity, std::int32_t length, std::int32_t channels);
    virtual ~PingPongDelayLine() = default;

    std::vector<std::vector<float>> buffers;
    std::int32_t capacity;
    std::int32_t position = 0;
    std::int32_t length;
    std::int32_t channels;
    ZeqFilterHelper filter;
};

// A filtered line whose written signal is also driven through a soft clipper.
class DrivenFilteredDelayLine : public FilteredDelayLine
{
public:
    DrivenFilteredDelayLine(std::int32_t capacity, std::int32_t length);

    // From the drive parameter x: drive = sin(|x| pi / 2), scaled = 0.95 drive,
    // shape k = 2 scaled / (1 - scaled).
    void setDrive(float x);
    // s (k + 1) / (|s| k + 1), or s itself while bypassed.
    float shape(float s) const;

    float drive = 0.0f;
    float driveShape = 0.0f;
    float scaledDrive = 0.0f;
    bool driveBypass = false;
};

} // namespace zeq
