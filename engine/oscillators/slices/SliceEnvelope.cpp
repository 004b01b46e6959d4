/*
 * Shapes audio with a gain that runs through attack, hold, decay and an optional sustain. apply
 * cuts each call into runs that stay within one stage, lets the segment write the gains of a run
 * into a work buffer and multiplies them into the channels. enter sets up the segment and zeroes
 * position together, so both count the same frames. configure must come first: until then trigger
 * leaves the envelope off and apply leaves the audio as it is.
 */
#include "engine/oscillators/slices/SliceEnvelope.h"

#include <algorithm>
#include <cmath>

namespace zeq::VarizoZedavor
{

// ----- segment ------------------------------------------------------------------------------------

void EnvelopeSegment::set(double a, double b, double c, std::uint32_t d)
{
    // A segment without length takes its end as its start, which makes it constant below and keeps
    // the coefficients from dividing by zero.
    if (d == 0)
        a = b;
    length = remaining = d;
    start = a;
    end = b;
    current = a;
    if (b == a)
    {
        skew = 0.5;
        constant = true;
        linear = false;
        step = 0.0;
        multiplier = 1.0;
        return;
    }
    // Share of the way covered at half the length: c = 0.5 gives 0.25, c = -0.97 gives 0.985. The
    // clamp keeps skew off 0 and 1, where the curve formula breaks down. The straight-line test
    // uses the unclamped value, exactly 0.5 for c = 0.
    const double unclamped = (1.0 - c) / 2.0;
    skew = std::clamp(unclamped, 0.0001, 0.9999);
    constant = false;
    linear = unclamped == 0.5;
    coefficients();
}

void EnvelopeSegment::coefficients()
{
    if (constant)
        return;
    if (linear)
    {
        step = length != 0 ? (end - start) / length : 0.0;
        multiplier = 1.0;
        return;
    }
    if (length == 0)
    {
        step = 0.0;
        multiplier = 1.0;
        return;
    }
    // The curve through the value at half the length: y <- y h + step reaches end after length
    // steps.
    const double g = start + (end - start) * skew;
    // For 0 to 1 over 100 steps with skew 0.25, g is 0.25, h is 3^(2/100) or about 1.0222, and q
    // is 9. step is then about 0.0222 / 8 = 0.00278, which gives 0.25 after 50 steps and 1 after
    // 100. Should q come out as exactly 1, the straight-line step avoids dividing by q - 1.
    const double h = std::pow((g - end) / (start - g), 2.0 / length);
    const double q = std::pow(h, static_cast<double>(length));
    multiplier = h;
    step = q != 1.0 ? (end - start * q) * (h - 1.0) / (q - 1.0) : (end - start) / length;
}

void EnvelopeSegment::recompute()
{
    if (end == start)
    {
        constant = true;
        return;
    }
    coefficients();
}

void EnvelopeSegment::render(std::uint32_t count, float* out)
{
    const std::uint32_t before = remaining;
    const std::uint32_t m = std::min(remaining, count);
    if (constant)
    {
        for (std::uint32_t i = 0; i < m; ++i)
            out[i] = static_cast<float>(end);
        current = end;
    }
    else if (linear)
    {
        // Each value is taken from start and the elapsed count, not from the value before, so
        // rounding does not build up. 0 to 1 over 4 frames writes 0, 0.25, 0.5 and 0.75; the end
        // value is left to what follows.
        std::uint32_t elapsed = length - remaining;
        for (std::uint32_t i = 0; i < m; ++i)
        {
            out[i] = static_cast<float>(current);
            ++elapsed;
            current = start + elapsed * step;
        }
    }
    else
        for (std::uint32_t i = 0; i < m; ++i)
        {
            out[i] = static_cast<float>(current);
            current = current * multiplier + step;
        }
    remaining -= m;
    if (m == before && m < count)
    {
        for (std::uint32_t i = m; i < count; ++i)
            out[i] = static_cast<float>(end);
        current = end;
    }
}

// ----- envelope -----------------------------------------------------------------------------------

void SliceEnvelope::setValueBuffer(float* buffer, std::uint32_t size) noexcept
{
    values = buffer;
    capacity = buffer != nullptr ? size : 0;
}

void SliceEnvelope::restart() noexcept
{
    // Saved first because the assignment resets these members too; without them the envelope would
    // fall back to its own 32 values.
    float* const buffer = values;
    const std::uint32_t size = capacity;
    *this = SliceEnvelope{};
    setValueBuffer(buffer, size);
}

void SliceEnvelope::configure(std::uint32_t attack, std::uint32_t hold, std::uint32_t decay, bool sustainOn,
                              float level, bool on, bool linearStages)
{
    attackLength = attack;
    holdLength = hold;
    decayLength = decay;
    hasSustain = sustainOn;
    sustainLevel = level;
    enabled = on;
    linear = linearStages;
    position = 0;
    // Starts at the first stage that has a length. With all lengths 0 it takes both a nonzero
    // level and hasSustain to start, straight in sustain.
    if (enabled && (attack != 0 || hold != 0 || decay != 0 || level != 0.0f))
    {
        if (attack > 0)
            enter(attackStage);
        else if (hold > 0)
            enter(holdStage);
        else if (decay > 0)
            enter(decayStage);
        else if (hasSustain)
            enter(sustainStage);
        else
            stage = offStage;
    }
    else
        stage = offStage;
}

void SliceEnvelope::trigger()
{
    position = 0;
    // Attack is entered even if only hold or decay has a length: apply steps over an empty stage
    // without using up a frame.
    if (!enabled)
        stage = offStage;
    else if (attackLength != 0 || holdLength != 0 || decayLength != 0)
        enter(attackStage);
    else if (hasSustain)
        enter(sustainStage);
    else
        stage = offStage;
}

void SliceEnvelope::enter(Stage next)
{
    stage = next;
    position = 0;
    switch (next)
    {
    case attackStage:
        segment.set(0.0, 1.0, linear ? 0.0 : 0.5, attackLength);
        break;
    case holdStage:
        segment.set(1.0, 1.0, 0.0, holdLength);
        break;
    case decayStage:
        segment.set(1.0, sustainLevel, linear ? 0.0 : -0.97, decayLength);
        break;
    case sustainStage:
        segment.set(sustainLevel, sustainLevel, 0.0, sustainLength);
        break;
    case offStage:
        break;
    }
}

std::uint32_t SliceEnvelope::stageLength() const noexcept
{
    switch (stage)
    {
    case attackStage:
        return attackLength;
    case holdStage:
        return holdLength;
    case decayStage:
        return decayLength;
    default:
        return 0;
    }
}

void SliceEnvelope::apply(float* const* buffers, std::uint32_t channels, std::uint32_t frames, std::uint32_t offset)
{
    if (stage == offStage)
        return;
    float* work = values != nullptr ? values : ownValues.data();
    const std::uint32_t room = values != nullptr ? capacity : static_cast<std::uint32_t>(ownValues.size());
    std::uint32_t done = 0;
    while (done < frames)
    {
        if (stage == offStage)
        {
            for (std::uint32_t c = 0; c < channels; ++c)
                std::fill(buffers[c] + offset + done, buffers[c] + offset + frames, 0.0f);
            return;
        }
        if (stage == sustainStage)
        {
            for (std::uint32_t c = 0; c < channels; ++c)
                for (std::uint32_t i = done; i < frames; ++i)
                    buffers[c][offset + i] *= sustainLevel;
            return;
        }
        // With the envelope's own 32 values, attack 10, hold 0, decay 100 and 64 frames run as 10
        // of attack, none of hold, then 32 and 22 of decay. room must be at least 1 for the loop
        // to advance.
        const std::uint32_t m = std::min({frames - done, stageLength() - position, room});
        if (m > 0)
        {
            segment.render(m, work);
            for (std::uint32_t c = 0; c < channels; ++c)
            {
                float* b = buffers[c] + offset + done;
                for (std::uint32_t i = 0; i < m; ++i)
                    b[i] *= work[i];
            }
            position += m;
            done += m;
        }
        if (position >= stageLength())
        {
            if (stage == attackStage)
                enter(holdStage);
            else if (stage == holdStage)
                enter(decayStage);
            else
            {
                if (hasSustain)
                    enter(sustainStage);
                else
                    stage = offStage;
            }
        }
    }
}

} // namespace zeq::VarizoZedavor
