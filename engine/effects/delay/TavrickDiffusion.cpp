/*
 * Turns a spread, an amount and a channel number into the intervals and gains of a tap line. The
 * spread gives a length in samples, random weights divide that length among the taps, and each
 * gain follows from the tap's place in the pattern. historySize gives the room for the longest
 * such pattern.
 */
#include "engine/effects/delay/TavrickDiffusion.h"

#include "utils/platform/Random.h"

#include <algorithm>
#include <cmath>

namespace zeq::tavrickdiffusion
{

namespace
{
constexpr double longestSpreadMs = 100.0;
// Sixteen intervals each rounded up by at most half a sample, and each at least 1.
constexpr std::size_t roundingRoom = 32;
} // namespace

std::uint32_t patternLength(double spreadMs, double sampleRate) noexcept
{
    // NaN becomes 1 ms before the clamp, so the cast below gets a finite length; 20 ms at 48000 Hz
    // gives 960.
    const double spread = std::clamp(std::isnan(spreadMs) ? 1.0 : spreadMs, 0.0, longestSpreadMs);
    return static_cast<std::uint32_t>(spread * sampleRate * 0.001);
}

std::size_t historySize(double sampleRate) noexcept
{
    const auto needed = static_cast<std::size_t>(longestSpreadMs * std::max(sampleRate, 0.0) * 0.001) + roundingRoom;
    std::size_t size = 1;
    // At 48000 Hz, 4800 + 32 = 4832 leads to 8192.
    while (size < needed)
        size <<= 1;
    return size;
}

void computeTaps(NestedTapLine& line, int channel, double spreadMs, double amount, double sampleRate) noexcept
{
    const std::uint32_t L = patternLength(spreadMs, sampleRate);
    Rand15 random(static_cast<std::uint32_t>(channel + 1));
    double weights[NestedTapLine::kTaps];
    double S = 0.0;
    for (double& w : weights)
    {
        // The added 1 keeps S above zero for an empty pattern: with L = 0 all weights are 1, and
        // the intervals become 1 each.
        w = double(random.next()) * double(L) * (1.0 / 262136.0) + 1.0;
        S += w;
    }
    std::int32_t intervals[NestedTapLine::kTaps];
    std::int64_t T = 0;
    for (int j = 0; j < NestedTapLine::kTaps; ++j)
    {
        const double s = std::floor(double(L) * weights[j] / S + 0.5);
        intervals[j] = std::max<std::int32_t>(1, static_cast<std::int32_t>(s));
        T += intervals[j];
    }
    std::int64_t before = 0;
    for (int k = 0; k < NestedTapLine::kTaps; ++k)
    {
        // T is the rounded total, so the fraction stays below 1 and the gain below 0.618 of a
        // positive amount.
        const double gain = amount * 0.618 * (double(before) / double(T) + 1e-10);
        line.taps[static_cast<std::size_t>(k)] = {intervals[k], gain};
        before += intervals[k];
    }
}

void retune(NestedTapLine& line, int channel, double spreadMs, double amount, double sampleRate)
{
    computeTaps(line, channel, spreadMs, amount, sampleRate);
    line.requestChange();
}

} // namespace zeq::tavrickdiffusion
