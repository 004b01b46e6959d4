/*
 * Turns a block of linear peak levels into swell gains in place, working in dB throughout. The
 * level runs through a peak hold, two followers and two averages; a slew-limited copy then chases
 * the result, and the distance by which it lags is the attenuation. All stages keep their state
 * between blocks, so prepare or a successful restart has to come before process.
 */
#include "engine/effects/misc/SwellGainComputer.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zeq
{

void SwellGainComputer::prepare(float x, ScratchArena* arena)
{
    const float rounded = std::floor(x + 0.5f);
    // An x that is not a number, rounds to nothing or is too large gives 0, before the cast could
    // overflow.
    const auto whole = rounded > 0.0f && rounded < 1.0e9f ? static_cast<std::uint32_t>(rounded) : 0u;
    const std::uint32_t half = whole / 2;
    // Twice the half, so always even: 481 gives half 240 and window 480.
    const std::uint32_t window = 2 * half;

    // Stages built anew in the arena: their storage cannot move there.
    std::destroy_at(&peakHold);
    std::construct_at(&peakHold, window, arena);
    peakHold.window = window;

    bindToArena(averages, arena);
    averages.clear();
    // Room for both first, so that the second emplace_back does not move the first average.
    averages.reserve(2);
    for (int i = 0; i < 2; ++i)
    {
        averages.emplace_back(half, arena);
        averages.back().setLength(half);
    }

    // Uses x unrounded. The coefficient raised to the power x is one third.
    const auto release = x > 0.0f ? static_cast<float>(std::exp(-1.0986122886681098 / static_cast<double>(x))) : 0.0f;
    for (EnvelopeFollower& f : followers)
    {
        f.attackCoefficient = 0.0f;
        f.releaseCoefficient = release;
    }
    slew.fall = 100.0f;
    reset();
}

bool SwellGainComputer::restart(float x) noexcept
{
    const float rounded = std::floor(x + 0.5f);
    const auto whole = rounded > 0.0f && rounded < 1.0e9f ? static_cast<std::uint32_t>(rounded) : 0u;
    const std::uint32_t half = whole / 2;
    const std::uint32_t window = 2 * half;
    // Checked before anything changes. 480 and 481 samples share a window of 480, so either can
    // restart the other; only the release differs.
    if (peakHold.getCapacity() != window || averages.size() != 2)
        return false;
    for (const MovingAverage& a : averages)
        if (a.getLength() != half)
            return false;
    peakHold.restart();
    peakHold.window = window;
    for (MovingAverage& a : averages)
    {
        a.restart();
        a.setLength(half);
    }
    const auto release =
        x > 0.0f ? static_cast<float>(std::exp(-1.0986122886681098 / static_cast<double>(x))) : 0.0f;
    for (EnvelopeFollower& f : followers)
    {
        f = EnvelopeFollower{};
        f.attackCoefficient = 0.0f;
        f.releaseCoefficient = release;
    }
    // Puts both limits back to their defaults: a rise limit set earlier must be set again after a
    // restart.
    slew = SlewLimiter{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), 0.0f};
    slew.fall = 100.0f;
    reset();
    return true;
}

void SwellGainComputer::reset() noexcept
{
    peakHold.clear();
    for (MovingAverage& a : averages)
        a.clear();
    for (EnvelopeFollower& f : followers)
        f.state = 0.0f;
    slew.state = 0.0f;
}

void SwellGainComputer::process(float* v, float* t, std::uint32_t n) noexcept
{
    // A level of 0 would become minus infinity here, hence the floor asked of the caller.
    for (std::uint32_t i = 0; i < n; ++i)
        v[i] = 20.0f * std::log10(v[i]);
    peakHold.process(v, n);
    for (EnvelopeFollower& f : followers)
        f.processInPlace(v, n);
    for (MovingAverage& a : averages)
        a.process(v, n);
    std::copy(v, v + n, t);
    slew.process(t, n);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        // A copy at -60 dB under a level of 0 dB gives a gain of 0.001. A copy above the level is
        // cut to 0 dB, gain 1.
        const float d = t[i] - v[i];
        v[i] = std::pow(10.0f, std::min(d, 0.0f) * 0.05f);
    }
}

} // namespace zeq
