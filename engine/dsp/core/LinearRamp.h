/*
 * Moves a value along a straight line from start to target while position counts up to length.
 * setTarget begins a ramp, advance and render consume its frames, and peek looks ahead without
 * moving. A length below 1 means that no ramp runs and the value is target.
 */
#pragma once

#include <cmath>
#include <cstdint>

namespace zeq
{

// Smooths a control value from where it is to a target over a number of frames.
class LinearRamp
{
public:
    explicit LinearRamp(float value = 0.0f) { reset(value); }

    void reset(float value)
    {
        start = value;
        target = value;
        length = 0;
        position = 0;
    }

    float current() const { return valueAt(position); }

    void setTarget(float value, std::int32_t frames)
    {
        const float c = current();
        // Jumps when there is no time or distance to cover. A NaN on either side also jumps, so a
        // finite value replaces a NaN at once instead of ramping from it.
        if (frames == 0 || value == c || std::isnan(value) || std::isnan(c))
        {
            start = value;
            length = 0;
        }
        else
        {
            // A new target while a ramp runs starts from the value reached.
            start = c;
            length = frames;
        }
        target = value;
        position = 0;
    }

    float advance(std::int32_t n)
    {
        const std::int32_t left = length - position;
        // Limited to the frames left, so a large n ends exactly on the target.
        const std::int32_t step = n < left ? n : left;
        if (step > 0)
            position += step;
        return current();
    }

    float peek(std::int32_t n) const
    {
        const std::int32_t left = length - position;
        const std::int32_t step = n < left ? n : left;
        if (step <= 0)
            return current();
        return valueAt(position + step);
    }

    // Each frame gets the value before its own step: 0 to 1 over 4 frames writes 0, 0.25, 0.5 and
    // 0.75, and the target 1 first appears in the fifth frame. Blocks of any size join up, as
    // position carries over.
    void render(float* buffer, std::int32_t frames)
    {
        std::int32_t done = 0;
        while (done < frames && position < length)
        {
            const std::int32_t left = length - position;
            const std::int32_t run = frames - done < left ? frames - done : left;
            const float first = current();
            const float step = (target - start) / static_cast<float>(length);
            for (std::int32_t i = 0; i < run; ++i)
                buffer[done + i] = first + static_cast<float>(i) * step;
            position += run;
            done += run;
        }
        for (; done < frames; ++done)
            buffer[done] = target;
    }

    float getStart() const { return start; }
    float getTarget() const { return target; }
    std::int32_t getLength() const { return length; }
    std::int32_t getPosition() const { return position; }
    bool isRamping() const { return position < length; }

private:
    float valueAt(std::int32_t pos) const
    {
        // Also keeps the division below from a length of 0.
        if (length < 1)
            return target;
        return static_cast<float>(pos) / static_cast<float>(length) * (target - start) + start;
    }

    float start;
    float target;
    std::int32_t length;
    std::int32_t position;
};

static_assert(sizeof(LinearRamp) == 16);

} // namespace zeq
