#pragma once

#include "engine/dsp/dynamics/EnvelopeFollower.h"
#include "engine/dsp/dynamics/MovingAverage.h"
#include "engine/dsp/dynamics/SlewLimiter.h"
#include "engine/dsp/dynamics/SlidingMax.h"
#include "utils/render/StateVector.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace zeq
{

// The swell's gain: the peak level in dB, held over a window, followed down and averaged twice,
// then a copy of it that rises no faster than the rise limit; the gain is the copy less the
// smoothed level, never above 0 dB. Levels are in dB, limits in dB per sample.
struct SwellGainComputer
{
    // Sizes every stage for a look-ahead of x samples (not rounded) and resets. Allocates, from
    // the arena when there is one (a render clone's).
    void prepare(float x, ScratchArena* arena = nullptr);
    // Empties the peak hold, fills the averages with 0 dB and sets the followers and the copy to
    // 0 dB. Takes no memory.
    void reset() noexcept;
    // What prepare(x) leaves, in the stages there are: false, with nothing changed, when they
    // were sized for another x.
    bool restart(float x) noexcept;
    // Levels (linear, at least the -60 dB floor) in v become gains; t is scratch of n floats.
    void process(float* v, float* t, std::uint32_t n) noexcept;

    // Empty until prepared, so that a state's copy takes no memory.
    SlidingMax peakHold{0};
    StateVector<MovingAverage> averages;
    std::array<EnvelopeFollower, 2> followers{};
    SlewLimiter slew{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), 0.0f};

    SwellGainComputer() { peakHold.window = 3; }
};

} // namespace zeq
