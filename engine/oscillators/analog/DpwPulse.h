#pragma once

#include "engine/oscillators/analog/DpwSaw.h"

namespace zeq
{

// An alias-reduced pulse: two DPW saws a fixed width apart, the trailing one subtracted. It sits
// at 2 - 2 width for the width's share of each period and at -2 width for the rest (a width of
// 0.5 gives a square of about +1 and -1). The width is fixed for the generator's life.
class DpwPulse
{
public:
    // The trailing saw starts at phase + width, unwrapped; its first tick brings it into the cycle.
    DpwPulse(float frequency, float phase, float sampleRate, float width) noexcept;
    virtual ~DpwPulse() = default;
    DpwPulse(const DpwPulse&) = default;
    DpwPulse& operator=(const DpwPulse&) = default;

    // Both saws follow; their phases and history stay.
    void setSampleRate(float sampleRate) noexcept;
    void setFrequency(float frequency) noexcept;

    float tick() noexcept;
    void process(float* out, int count) noexcept;
    void resetHistory() noexcept;

    float getWidth() const noexcept { return width; }
    const DpwSaw& getLeading() const noexcept { return leading; }
    const DpwSaw& getTrailing() const noexcept { return trailing; }

private:
    float width;
    DpwSaw leading;
    DpwSaw trailing;
};

} // namespace zeq
