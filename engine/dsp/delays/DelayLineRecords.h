#pragma once

#include "engine/dsp/filters/BipolarFilter.h"
#include "utils/render/ArenaAllocator.h"
#include "utils/render/ArenaShared.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

// Delay-line records of the delay and modulation effects: buffers and positions only; the owning
// effect runs the sample loop. Owners hold them through shared pointers. Given an arena (a render
// clone's), a record keeps its buffers there, so a voice that prepares its lines takes no heap
// memory; without one they are on the heap.

using DelayBuffer = std::vector<float, ArenaAllocator<float>>;

// Plain ring of `capacity` samples; `length` (at most capacity) is the delay in use.
class SimpleDelayLine
{
public:
    SimpleDelayLine(std::int32_t capacity, std::int32_t length, ScratchArena* arena = nullptr);
    virtual ~SimpleDelayLine() = default;

    // Starts the line over at length, reading silence, without clearing it: only the samples
    // written since then are read (the written mark).
    void restart(std::int32_t newLength) noexcept
    {
        length = newLength;
        position = 0;
        written = 0;
    }
    // Whether every sample of the ring in use was written since the last restart.
    bool isWhole() const noexcept { return written >= length; }

    DelayBuffer buffer;
    std::int32_t capacity;
    std::int32_t position = 0;
    std::int32_t length;
    // Samples written since the last restart, from index 0 on; at length or more every sample
    // of the ring is the line's (a line made, cleared or fitted is whole).
    std::int32_t written = INT32_MAX;
};

// The same with a one-channel bipolar filter the owner runs on what it writes back.
class FilteredDelayLine : public SimpleDelayLine
{
public:
    FilteredDelayLine(std::int32_t capacity, std::int32_t length, ScratchArena* arena = nullptr);

    ZeqFilterHelper filter;
};

// One ring per channel with one filter over all channels.
class PingPongDelayLine
{
public:
    PingPongDelayLine(std::int32_t capacity, std::int32_t length, std::int32_t channels,
                      ScratchArena* arena = nullptr);
    virtual ~PingPongDelayLine() = default;

    // As SimpleDelayLine::restart, for every channel's ring.
    void restart(std::int32_t newLength) noexcept
    {
        length = newLength;
        position = 0;
        written = 0;
    }
    bool isWhole() const noexcept { return written >= length; }

    std::vector<DelayBuffer, ArenaAllocator<DelayBuffer>> buffers;
    std::int32_t capacity;
    std::int32_t position = 0;
    std::int32_t length;
    std::int32_t channels;
    ZeqFilterHelper filter;
    // Samples of each ring written since the last restart, from index 0 on (whole at length).
    std::int32_t written = INT32_MAX;
};

// A filtered line whose written signal is also driven through a soft clipper.
class DrivenFilteredDelayLine : public FilteredDelayLine
{
public:
    DrivenFilteredDelayLine(std::int32_t capacity, std::int32_t length, ScratchArena* arena = nullptr);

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

// A record with its control block and buffers in the arena when there is one, else on the heap.
template <typename Line, typename... Args>
std::shared_ptr<Line> makeDelayLine(ScratchArena* arena, const Args&... args)
{
    return makeSharedIn<Line>(arena, args..., arena);
}

} // namespace zeq
