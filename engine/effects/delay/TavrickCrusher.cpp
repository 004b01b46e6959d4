/*
 * Reduces one channel to a lower sample rate and word length, in place. A block passes through a
 * low-pass, a moving average, the stepped hold and the same low-pass again, and every stage keeps
 * its memory between blocks. prepare reserves the ring's room beforehand, and process then sets
 * the ring's length from the converter rate.
 */
#include "engine/effects/delay/TavrickCrusher.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

std::int32_t TavrickCrusher::rateAt(int index) noexcept
{
    return rates[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(rates.size()) - 1))];
}

void TavrickCrusher::prepare(float sampleRate, ScratchArena* arena)
{
    preFilter.setOrder(4);
    postFilter.setOrder(4);
    const double lowest = static_cast<double>(rates.front());
    // At 48000 Hz the lowest rate, 4000, gives 12 + 1 = 13 places, enough for the longest average
    // of 12.
    const auto room = static_cast<std::size_t>(std::ceil(std::max(double(sampleRate), 0.0) / lowest)) + 1;
    if (ring.get_allocator().getArena() != arena)
    {
        StateVector<float> moved{ArenaAllocator<float>(arena)};
        moved.reserve(std::max(room, ring.size()));
        moved.assign(ring.begin(), ring.end());
        ring = std::move(moved);
    }
    ring.reserve(room);
}

bool TavrickCrusher::restartFrom(const TavrickCrusher& other) noexcept
{
    // Tested before any field changes, so a refusal leaves this crusher as it was and the assign
    // below needs no allocation.
    if (other.ring.size() > ring.capacity())
        return false;
    mode = other.mode;
    step = other.step;
    bits = other.bits;
    counter = other.counter;
    held = other.held;
    ring.assign(other.ring.begin(), other.ring.end());
    position = other.position;
    sum = other.sum;
    preFilter = other.preFilter;
    postFilter = other.postFilter;
    preFilter.setOrder(4);
    postFilter.setOrder(4);
    return true;
}

void TavrickCrusher::reset()
{
    std::fill(ring.begin(), ring.end(), 0.0f);
    position = 0;
    // Cleared together with the ring: process only adds differences to the sum, so a remainder
    // would stay as a constant offset.
    sum = 0.0;
    preFilter.reset();
    postFilter.reset();
    counter = 0.0f;
    held = 0.0f;
}

void TavrickCrusher::resizeAverage(std::uint32_t length)
{
    const auto size = static_cast<std::uint32_t>(ring.size());
    if (size > 0)
        sum = sum * double(length) / double(size);
    if (length > size)
    {
        // The filler is the mean, which suits the scaled sum: 4 samples summing to 2, grown to 6,
        // give a sum of 3 and two fillers of 0.5. position stays, so the fillers are replaced
        // first.
        const std::uint32_t at = std::min(position, size);
        ring.insert(ring.begin() + at, length - size, static_cast<float>(sum / double(length)));
    }
    else if (length < size)
    {
        ring.resize(length);
        position %= length;
    }
    else if (size > 0)
        position %= size;
}

float TavrickCrusher::hold(float x) noexcept
{
    // The counter keeps its fraction between updates: a step of 2.5 holds for 3, 2, 3, 2 samples.
    if (counter <= 0.0f)
    {
        const std::int64_t g = std::int64_t(1) << std::clamp(bits, 1, 31);
        const double delta = double(x) - double(held);
        const double scaled = std::fabs(double(g) * delta);
        // Outside the 64-bit range (or not a number) the register holds nothing sensible: no step.
        const auto whole = scaled < 9.0e18 ? static_cast<std::int64_t>(scaled) : std::int64_t(0);
        // Drops the whole part of the change: with 2 bits g is 4, so 0.6 gives 2 and a move of
        // 0.5, while 1.25 gives 5, masked to 1, and a move of 0.25.
        const std::uint32_t masked = static_cast<std::uint32_t>(g - 1) & static_cast<std::uint32_t>(whole);
        const double q = double(masked) / double(g);
        held = static_cast<float>(double(held) + (delta < 0.0 ? -q : q));
        counter += step;
    }
    counter -= 1.0f;
    return held;
}

void TavrickCrusher::process(float* buffer, std::uint32_t n, float sampleRate, std::int32_t rate,
                             std::int32_t resolution)
{
    // Both designs are the two sections of a fourth order.
    std::array<BiquadCoeffs, 2> sections;
    if (!(sampleRate > 0.0f))
        return;
    const double ratio = std::min(double(rate) / double(sampleRate), 1.0);
    const double cutoff = std::min(0.5 * ratio, 0.45);
    preFilter.setCoefficients(
        std::span<const BiquadCoeffs>(sections.data(), BiquadCascade::design(cutoff, 4, 0, sections)));
    preFilter.process(buffer, n);

    const double s = std::max(1.0 / ratio, 1.0);
    // For a rate of 10000 at 48000 Hz, s is 4.8: the average spans 5 samples while the hold keeps
    // the exact 4.8.
    const auto length = static_cast<std::uint32_t>(std::floor(s + 0.5));
    resizeAverage(length);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float x = buffer[i];
        const float old = ring[position];
        ring[position] = x;
        position = (position + 1) % length;
        sum += double(x) - double(old);
        buffer[i] = static_cast<float>(sum / double(length));
    }

    mode = 1;
    bits = resolution;
    step = static_cast<float>(s);
    for (std::uint32_t i = 0; i < n; ++i)
        buffer[i] = hold(buffer[i]);

    postFilter.setCoefficients(
        std::span<const BiquadCoeffs>(sections.data(), BiquadCascade::design(cutoff, 4, 0, sections)));
    postFilter.process(buffer, n);
}

} // namespace zeq
