#pragma once

#include "engine/dsp/core/LinearRamp.h"

#include <cstdint>
#include <span>
#include <vector>

namespace zeq
{

// A read head at a fixed length of nominal tape behind the record point. Once per control step it
// finds its place on the tape from the history of tape travel per step (the speed ring).
class TapeReadHead
{
public:
    void setDelay(double seconds) noexcept;
    void setSpeed(double tapeSpeed) noexcept;
    void refreshTarget() noexcept;
    void setControlRate(double stepsPerSecond) noexcept;
    void reset() noexcept;

    // The names the other tape processors use for the same operations.
    void setTarget(double seconds) noexcept { setDelay(seconds); }
    void setScale(double tapeSpeed) noexcept { setSpeed(tapeSpeed); }
    void setFlag(bool on) noexcept { setJumpOnChange(on); }
    void prepare(double sampleRate) noexcept
    {
        setControlRate(static_cast<double>(static_cast<float>(sampleRate) * 0.03125f));
    }

    void setJumpOnChange(bool on) noexcept { jumpOnChange = on; }
    bool jumpsOnChange() const noexcept { return jumpOnChange; }
    double getDelay() const noexcept { return delay; }
    double getTargetDistance() const noexcept { return targetDistance; }
    double getSpeedScale() const noexcept { return speedScale; }
    double getControlRate() const noexcept { return controlRate; }
    float getDistance() const noexcept { return distanceRamp.current(); }
    double getStartDistance() const noexcept { return startDistance; }
    double getEndDistance() const noexcept { return endDistance; }
    std::uint64_t getTravelIndex() const noexcept { return travelIndex; }
    double getTravel() const noexcept { return travel; }

    void locate(std::uint64_t step, std::span<const double> ring) noexcept;
    void locate(std::uint64_t step, const double* ring, std::uint64_t ringSize) noexcept;
    // The same with the step's place on a ring of ringSize > 0 entries given: step % ringSize.
    void locateAt(std::uint64_t place, const double* ring, std::uint64_t ringSize) noexcept;

    // Read distance in samples behind the write position for sample counter n, N samples per step.
    double rampPosition(std::uint64_t n, std::uint64_t N) const noexcept
    {
        return (endDistance - startDistance) * static_cast<double>(n % N) +
               (startDistance + 1.0) * static_cast<double>(N) - 1.0;
    }

private:
    void updateDistance() noexcept;

    double delay = 0.25;
    double targetDistance = 0.25;
    LinearRamp distanceRamp{0.0f};
    double travel = 0.0;
    std::uint64_t travelIndex = 1;
    bool jumpOnChange = true;
    double controlRate = 0.0;
    double speedScale = 1.0;
    double startDistance = 0.0;
    double endDistance = 0.0;
};

} // namespace zeq
