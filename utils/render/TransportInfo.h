#pragma once

#include <cstdint>

namespace zeq
{

// The host's transport for one block. The plug-in layer fills a record of its own and copies it
// into the render context whole.
struct TransportInfo
{
    float tempo = 120.0f;             // quarter notes per minute
    std::int32_t playState = -1;      // 1 playing, 0 stopped, -1 nothing received yet
    std::uint8_t positionChanged = 0; // the play position is discontinuous at this block's start
    std::uint32_t timeSigNumerator = 4;
    std::uint32_t timeSigDenominator = 4;
    double songPosition = 0.0;      // the host's position in quarter notes at the block start
    double playPosition = 0.0;      // the position the engine plays from, in quarter notes
    double positionInBar = 0.0;     // quarter notes since the current bar began
    double samplesToNextBeat = 0.0; // from the block start to the next quarter-note boundary
    double samplesToNextBar = 0.0;
    std::uint8_t looping = 0;
    double loopStart = 0.0; // quarter notes
    double loopEnd = 0.0;
    std::uint8_t offline = 0; // the host renders faster than real time

    // Quarter notes per bar.
    double barLength() const
    {
        return timeSigDenominator == 0 ? 0.0 : double(timeSigNumerator) / double(timeSigDenominator) * 4.0;
    }
};

} // namespace zeq
