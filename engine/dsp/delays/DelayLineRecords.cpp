/*
 * Makes the rings full of zeros, in the arena or on the heap, and turns a drive setting into a
 * soft clipping curve. Ring size and stored capacity are clamped alike, so they agree even for a
 * negative request.
 */
#include "engine/dsp/delays/DelayLineRecords.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

// Without the clamp a negative capacity would wrap to an enormous size_t.
std::size_t slots(std::int32_t capacity)
{
    return static_cast<std::size_t>(std::max(capacity, 0));
}

} // namespace

SimpleDelayLine::SimpleDelayLine(std::int32_t capacityValue, std::int32_t lengthValue, ScratchArena* arena)
    : buffer(slots(capacityValue), 0.0f, ArenaAllocator<float>(arena)), capacity(std::max(capacityValue, 0)), length(lengthValue)
{
}

FilteredDelayLine::FilteredDelayLine(std::int32_t capacityValue, std::int32_t lengthValue, ScratchArena* arena)
    : SimpleDelayLine(capacityValue, lengthValue, arena), filter(1)
{
}

PingPongDelayLine::PingPongDelayLine(std::int32_t capacityValue, std::int32_t lengthValue,
                                     std::int32_t channelCount, ScratchArena* arena)
    : buffers(ArenaAllocator<DelayBuffer>(arena)), capacity(std::max(capacityValue, 0)), length(lengthValue),
      channels(std::max(channelCount, 0)), filter(channelCount)
{
    buffers.reserve(slots(channelCount));
    for (std::size_t c = 0; c < slots(channelCount); ++c)
        buffers.emplace_back(slots(capacityValue), 0.0f, ArenaAllocator<float>(arena));
}

DrivenFilteredDelayLine::DrivenFilteredDelayLine(std::int32_t capacityValue, std::int32_t lengthValue,
                                                 ScratchArena* arena)
    : FilteredDelayLine(capacityValue, lengthValue, arena)
{
}

void DrivenFilteredDelayLine::setDrive(float x)
{
    drive = std::sin(std::fabs(x) * 1.5707964f);
    // The sine is at most 1, so the factor 0.95 keeps the divisor below at 0.05 or more: x = 1
    // gives 2 * 0.95 / 0.05 = 38.
    scaledDrive = 0.95f * drive;
    driveShape = 2.0f * scaledDrive / (1.0f - scaledDrive);
}

float DrivenFilteredDelayLine::shape(float s) const
{
    if (driveBypass)
        return s;
    // Full scale stays at 1 while quieter samples are lifted: with driveShape 38, 0.5 becomes 0.5
    // * 39 / 20 = 0.975.
    return s * (driveShape + 1.0f) / (std::fabs(s) * driveShape + 1.0f);
}

} // namespace zeq
