#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

// How the level of a signal is distributed: one bin per decibel of a range below 0 dBFS. The
// audio thread counts samples into the bins of the current window; each full window is folded
// into a smoothed, normalised distribution whose memory is the decay time.
//
// Storage is fixed at the largest bin count, so nothing is ever allocated or moved while the
// audio thread writes. Readers on other threads copy the distribution through a sequence lock:
// every fold and every reset publishes a copy that a reader takes whole or retries.
class LevelHistogram
{
public:
    static constexpr std::uint32_t maxBins = 144;
    static constexpr std::uint32_t initialBins = 100;

    // 100 bins of -100 to 0 dB, a 4096-sample window and no decay.
    LevelHistogram() noexcept;
    LevelHistogram(const LevelHistogram&) = delete;
    LevelHistogram& operator=(const LevelHistogram&) = delete;

    // Bin count changed: new counts start at 0 (and the histogram is reset); at most maxBins.
    void resize(std::uint32_t bins) noexcept;
    // Every count back to 1, new distribution entries 1/n, the window restarted.
    void reset() noexcept;
    // 100 ms windows and a 10 s decay at this rate; back to 100 bins when the count differs.
    void prepare(float sampleRate) noexcept;
    // As a new histogram (a voice's restart); the copy readers take is published again.
    void restart() noexcept;
    // Counts the samples into the bins, folding every full window.
    void accumulate(const float* samples, std::uint32_t count) noexcept;

    void setRange(float minDb, float maxDb) noexcept
    {
        minDecibels = minDb;
        maxDecibels = maxDb;
    }
    void setDecaySamples(float samples) noexcept { decaySamples = samples; }

    // Any thread: replaces out with the last published distribution. False, out unchanged,
    // only if no consistent copy could be taken after many tries.
    bool read(std::vector<float>& out) const;

    // Audio side (and tests).
    std::uint32_t binCount() const noexcept { return bins; }
    std::uint32_t count(std::uint32_t bin) const noexcept { return counts[bin]; }
    float share(std::uint32_t bin) const noexcept { return distribution[bin]; }
    std::uint32_t getTotal() const noexcept { return total; }
    std::uint32_t getWindowLength() const noexcept { return windowLength; }
    std::uint32_t getPosition() const noexcept { return position; }
    float getDecaySamples() const noexcept { return decaySamples; }
    float getMinDecibels() const noexcept { return minDecibels; }
    float getMaxDecibels() const noexcept { return maxDecibels; }
    // The bin a sample falls into with the current range.
    std::uint32_t binOf(float sample) const noexcept;

private:
    void fold() noexcept;
    void publish() noexcept;

    float minDecibels = -100.0f;
    float maxDecibels = 0.0f;
    std::array<std::uint32_t, maxBins> counts{};
    std::array<float, maxBins> distribution{};
    std::uint32_t bins = 0;             // entries of counts in use
    std::uint32_t distributionSize = 0; // entries of distribution in use
    std::uint32_t total = 0;
    std::uint32_t windowLength = 4096;
    std::uint32_t position = 0;
    float decaySamples = 0.0f;

    // The copy readers take: odd sequence while it is being written.
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<std::uint32_t> publishedSize{0};
    std::array<std::atomic<float>, maxBins> published{};
};

} // namespace zeq
