/*
 * Delays a signal by whole samples in a ring whose length is fixed at construction. setDelayMs
 * moves only the read index; process then steps both indices together, so the distance between
 * them, and with it the delay, holds from block to block. After a restart, process returns silence
 * for positions not yet written, until the ring has been filled once.
 */
#include "engine/dsp/cabinets/MicDelayLine.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

// A size that cannot be allocated comes from a nonsensical maximum: such a line holds no delay.
constexpr double kLargest = 1 << 26;

// The extra slot lets the longest delay fit: 10 ms at 48000 Hz reaches 480 samples back and needs
// 481 slots.
std::size_t slotsFor(float sampleRate, float maxDelayMs)
{
    const double n = std::ceil(static_cast<double>(maxDelayMs) * 0.001 * static_cast<double>(sampleRate));
    // Negated so that a NaN product also takes the one-slot path.
    if (!(n > 0.0) || n > kLargest)
        return 1;
    return static_cast<std::size_t>(n) + 1;
}

} // namespace

MicDelayLine::MicDelayLine(float rate, float maxMs, ScratchArena* arena)
    : sampleRate(rate), maxDelayMs(std::isfinite(maxMs) && maxMs > 0.0f ? maxMs : 0.0f),
      buffer(slotsFor(rate, maxDelayMs), 0.0f, ArenaAllocator<float>(arena))
{
}

void MicDelayLine::setDelayMs(float ms)
{
    if (ms == delayMs || std::isnan(ms))
        return;
    delayMs = std::clamp(ms, 0.0f, maxDelayMs);
    const std::uint32_t length = getLength();
    const double wanted = std::round(static_cast<double>(delayMs) * 0.001 * static_cast<double>(sampleRate));
    const std::uint32_t delay =
        wanted > 0.0 ? static_cast<std::uint32_t>(std::min(wanted, static_cast<double>(length - 1))) : 0;
    // Adding length first keeps the unsigned difference from wrapping: length 481, write index 10
    // and delay 100 give read index 391.
    readIndex = (writeIndex + length - delay) % length;
}

std::uint32_t MicDelayLine::getDelaySamples() const
{
    const std::uint32_t length = getLength();
    return (writeIndex + length - readIndex) % length;
}

void MicDelayLine::clear()
{
    const std::uint32_t length = getLength();
    // With no delay the two indices are equal and nothing is zeroed.
    for (std::uint32_t i = readIndex; i != writeIndex; i = (i + 1) % length)
        buffer[i] = 0.0f;
}

void MicDelayLine::process(std::uint32_t count, float* samples)
{
    const std::uint32_t length = getLength();
    float* ring = buffer.data();
    std::uint32_t w = writeIndex;
    std::uint32_t r = readIndex;
    if (written < length)
    {
        // Restarted: the writes run from index 0, and what lies past them reads silence.
        std::uint32_t k = 0;
        for (; k < count && written < length; ++k)
        {
            ring[w] = samples[k];
            if (++w == length)
                w = 0;
            ++written;
            samples[k] = r < written ? ring[r] : 0.0f;
            if (++r == length)
                r = 0;
        }
        samples += k;
        count -= k;
    }
    for (std::uint32_t k = 0; k < count; ++k)
    {
        // Stored before the read, so that a delay of 0 returns the sample just written.
        ring[w] = samples[k];
        if (++w == length)
            w = 0;
        samples[k] = ring[r];
        if (++r == length)
            r = 0;
    }
    writeIndex = w;
    readIndex = r;
}

} // namespace zeq
