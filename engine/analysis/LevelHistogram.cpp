/*
 * Counts samples into decibel bins and, window by window, blends the counts into a smoothed
 * distribution. One thread at a time may change the histogram; others can read the last published
 * distribution without a lock, because a sequence number tells them when a copy was disturbed.
 * Changes of size and resets publish too, so readers see the new bin count at once.
 */
#include "engine/analysis/LevelHistogram.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace zeq
{

LevelHistogram::LevelHistogram() noexcept
{
    resize(initialBins);
}

void LevelHistogram::resize(std::uint32_t n) noexcept
{
    bins = std::clamp<std::uint32_t>(n, 1, maxBins);
    std::fill(counts.begin(), counts.begin() + bins, 0u);
    reset();
}

// Every count starts at 1 and total at the number of bins, so total equals the sum of the counts
// and is never zero when fold divides by it. Growing from 100 to 120 bins gives entries 100 to 119
// a share of 1/120 each.
void LevelHistogram::reset() noexcept
{
    std::fill(counts.begin(), counts.begin() + bins, 1u);
    // Entries the distribution already had keep their share; new ones start even.
    const float even = 1.0f / static_cast<float>(bins);
    for (std::uint32_t i = distributionSize; i < bins; ++i)
        distribution[i] = even;
    distributionSize = bins;
    total = bins;
    position = 0;
    publish();
}

void LevelHistogram::restart() noexcept
{
    minDecibels = -100.0f;
    maxDecibels = 0.0f;
    counts.fill(0u);
    distribution.fill(0.0f);
    // With both sizes at zero, the resize below treats every entry as new and fills in even
    // shares. The sequence number is left running, so a reader can still notice the change.
    bins = 0;
    distributionSize = 0;
    total = 0;
    windowLength = 4096;
    position = 0;
    decaySamples = 0.0f;
    resize(initialBins);
}

void LevelHistogram::prepare(float sampleRate) noexcept
{
    minDecibels = -100.0f;
    maxDecibels = 0.0f;
    if (bins != initialBins)
        resize(initialBins);
    // A window of at least one sample, so counting always moves on.
    const float window = sampleRate * 0.1f;
    // The limits also catch NaN and keep the cast within 32 bits. A rate of 48000 gives a window
    // of 4800 samples, and a rate of 0 gives 1.
    windowLength = window >= 1.0f && window < 4294967040.0f ? static_cast<std::uint32_t>(window) : 1u;
    decaySamples = sampleRate * 10.0f;
}

std::uint32_t LevelHistogram::binOf(float sample) const noexcept
{
    // The floor of 1e-10, or -200 dB, keeps the logarithm finite for silence. With 96 bins from
    // -96 to 0 dB, a sample of 0.5 is about -6.02 dB and lands in bin 89; full scale computes to
    // 96 and is held to bin 95.
    const float level = 20.0f * std::log10(std::max(std::fabs(sample), 1e-10f));
    const float h = (level - minDecibels) * static_cast<float>(bins) / (maxDecibels - minDecibels);
    // NaN lands in bin 0, anything beyond the top in the last bin.
    if (!(h >= 0.0f))
        return 0;
    if (h > static_cast<float>(bins - 1))
        return bins - 1;
    return static_cast<std::uint32_t>(h);
}

void LevelHistogram::fold() noexcept
{
    double d = 0.0;
    // Old shares shrink to a tenth over decaySamples samples. A window of 4800 and a decay of
    // 480000 keep about 0.977 per fold. Without a positive decay nothing is kept, and the new
    // counts replace the distribution.
    if (decaySamples > 0.0f)
        d = std::pow(10.0, -static_cast<double>(windowLength) / static_cast<double>(decaySamples));
    const float keep = static_cast<float>(d);
    const float fresh = 1.0f - keep;
    const float sum = static_cast<float>(total);
    for (std::uint32_t i = 0; i < bins; ++i)
        distribution[i] = static_cast<float>(counts[i]) / sum * fresh + keep * distribution[i];
    std::fill(counts.begin(), counts.begin() + bins, 1u);
    total = bins;
    position = 0;
    publish();
}

void LevelHistogram::accumulate(const float* samples, std::uint32_t count) noexcept
{
    while (count > 0)
    {
        // A window shortened by a new rate folds at once instead of never.
        if (position >= windowLength)
            fold();
        // A block may span windows. With a window of 4800 and blocks of 512, the tenth block adds
        // 192 samples, folds, then adds the other 320. A window that fills exactly at the end of a
        // block folds on the next call.
        const std::uint32_t m = std::min(windowLength - position, count);
        for (std::uint32_t i = 0; i < m; ++i)
            ++counts[binOf(samples[i])];
        total += m;
        position += m;
        samples += m;
        count -= m;
    }
}

void LevelHistogram::publish() noexcept
{
    const std::uint32_t s = sequence.load(std::memory_order_relaxed);
    // An odd number marks a write in progress, and the fence keeps the values below from becoming
    // visible ahead of it. The plain load and store, rather than an atomic increment, rely on
    // there being one writer.
    sequence.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (std::uint32_t i = 0; i < distributionSize; ++i)
        published[i].store(distribution[i], std::memory_order_relaxed);
    publishedSize.store(distributionSize, std::memory_order_relaxed);
    sequence.store(s + 2, std::memory_order_release);
}

bool LevelHistogram::read(std::vector<float>& out) const
{
    std::array<float, maxBins> copy;
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const std::uint32_t before = sequence.load(std::memory_order_acquire);
        if ((before & 1u) == 0)
        {
            const std::uint32_t n = std::min(publishedSize.load(std::memory_order_relaxed), maxBins);
            for (std::uint32_t i = 0; i < n; ++i)
                copy[i] = published[i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            // An unchanged even number proves that no write overlapped the copy; otherwise the
            // copy is dropped and tried again. After 1000 failed attempts the result is false and
            // out is untouched.
            if (sequence.load(std::memory_order_relaxed) == before)
            {
                out.assign(copy.begin(), copy.begin() + n);
                return true;
            }
        }
        std::this_thread::yield();
    }
    return false;
}

} // namespace zeq
