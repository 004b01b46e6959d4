#pragma once

#include <cstdint>

namespace zeq
{

// A gate with hysteresis and hold that turns a level into 0 or 1: it opens above the open
// threshold (strictly), stays open while the level is at or above the close threshold, and once
// closed keeps putting out 1 for holdLength - 1 samples, the closing one included. The owner
// sets both fields, in this order.
struct HoldGate
{
    std::int32_t open = 0;        // 0 or 1
    std::int32_t holdCounter = 0; // samples

    // In place: each level becomes 1 while the gate is open or holding, else 0. Thresholds are in
    // the units of the samples, the hold length in samples.
    void process(float* samples, float openThreshold, float closeThreshold, std::int32_t holdLength,
                 std::uint32_t n) noexcept;
};

} // namespace zeq
