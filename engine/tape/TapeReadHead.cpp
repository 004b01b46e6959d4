#include "engine/tape/TapeReadHead.h"

namespace zeq
{

void TapeReadHead::setDelay(double seconds) noexcept
{
    delay = seconds;
    targetDistance = seconds * speedScale;
    updateDistance();
}

void TapeReadHead::setSpeed(double tapeSpeed) noexcept
{
    speedScale = tapeSpeed;
    targetDistance = delay * tapeSpeed;
    updateDistance();
}

void TapeReadHead::refreshTarget() noexcept
{
    targetDistance = speedScale * delay;
    updateDistance();
}

void TapeReadHead::updateDistance() noexcept
{
    if (controlRate > 0.0 && !jumpOnChange)
        distanceRamp.setTarget(static_cast<float>(targetDistance),
                               static_cast<std::int32_t>(0.5 * controlRate));
    else
        distanceRamp.reset(static_cast<float>(targetDistance));
}

void TapeReadHead::setControlRate(double stepsPerSecond) noexcept
{
    controlRate = stepsPerSecond;
    reset();
}

void TapeReadHead::reset() noexcept
{
    travel = 0.0;
    travelIndex = 1;
    jumpOnChange = true;
    distanceRamp.reset(static_cast<float>(targetDistance));
}

void TapeReadHead::locate(std::uint64_t step, std::span<const double> ring) noexcept
{
    locate(step, ring.data(), ring.size());
}

void TapeReadHead::locate(std::uint64_t step, const double* ring, std::uint64_t d) noexcept
{
    if (d == 0)
        return;
    locateAt(step % d, ring, d);
}

void TapeReadHead::locateAt(std::uint64_t a, const double* ring, std::uint64_t d) noexcept
{
    // Indices below d step on and back on the ring by a comparison, not a division.
    const auto forward = [d](std::uint64_t i)
    {
        return i + 1 == d ? 0 : i + 1;
    };
    const std::uint64_t next = forward(a);
    if (travelIndex >= d)
        travelIndex %= d;

    // Head distance in nominal control steps.
    const double c = static_cast<double>(distanceRamp.current()) * controlRate;
    travel += ring[a];

    // Grow the window towards older steps until it holds the distance or spans the whole ring.
    while (travel < c && travelIndex != next)
    {
        travelIndex = travelIndex == 0 ? d - 1 : travelIndex - 1;
        travel += ring[travelIndex];
    }
    // Shrink it from the old end; f is the fraction of the last dropped step still inside.
    double f = 0.0;
    while (travel > c && travelIndex != a)
    {
        travel -= ring[travelIndex];
        f = (c - travel) / (ring[travelIndex] + 1e-16);
        travelIndex = forward(travelIndex);
    }
    startDistance = endDistance;
    // d - travelIndex + a lies in 1 .. 2d - 1.
    const std::uint64_t steps = d - travelIndex + a;
    endDistance = static_cast<double>(steps >= d ? steps - d : steps) + f;

    // Tape shorter than the distance: the head reads the oldest step, which is dropped now.
    if (travelIndex == next)
    {
        travel -= ring[travelIndex];
        travelIndex = forward(travelIndex);
    }
    distanceRamp.advance(1);
}

} // namespace zeq
