/*
 * Shifts pitch by summing overlapping Hann-windowed grains, each reading the input's delay lines
 * with a delay that ramps so that the read speed equals the ratio. process cuts a block into runs
 * that end where the next grain is due; startGrain chooses the delay a grain begins at, and render
 * writes the run's input, adds up the grains and advances the lines. The list of live grains and
 * the countdown carry over from call to call, so grains run on across block borders. prepare must
 * size the lines and scratch buffers first, and the channel pointers must be bound again whenever
 * those buffers move.
 */
#include "engine/effects/pitch/ShifterCore.h"

#include "utils/render/ArenaShared.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

constexpr double twoPi = 6.283185307179586;

} // namespace

// The channel pointer arrays are left out of the initialisers because the source's entries point
// into its own scratch buffers; bindScratch builds new ones. The correlator is taken over by its
// pointer.
ShifterCore::ShifterCore(const ShifterCore& other)
    : channelCount(other.channelCount), maxDelay(other.maxDelay), scratchFrames(other.scratchFrames),
      ratio(other.ratio), grainLength(other.grainLength), countdown(other.countdown),
      outputScratch(other.outputScratch), templateScratch(other.templateScratch),
      searchScratch(other.searchScratch), correlator(other.correlator)
{
    lines.resize(other.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i].copyFrom<ScratchArena>(other.lines[i], nullptr);
    // Copying a vector does not carry its spare capacity, yet startGrain and fits both use the
    // capacity as the grain limit, so it is reserved explicitly.
    grains.reserve(other.grains.capacity());
    grains = other.grains;
    bindScratch();
}

ShifterCore& ShifterCore::operator=(const ShifterCore& other)
{
    if (this == &other)
        return *this;
    channelCount = other.channelCount;
    maxDelay = other.maxDelay;
    scratchFrames = other.scratchFrames;
    ratio = other.ratio;
    grainLength = other.grainLength;
    countdown = other.countdown;
    lines.resize(other.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i].copyFrom<ScratchArena>(other.lines[i], nullptr);
    grains.reserve(other.grains.capacity());
    grains = other.grains;
    outputScratch = other.outputScratch;
    templateScratch = other.templateScratch;
    searchScratch = other.searchScratch;
    correlator = other.correlator;
    bindScratch();
    return *this;
}

// Points each channel at its slice of the flat buffers: with a maxDelay of 12000, channel 1's
// template starts at element 12000. Resizing or replacing a buffer makes these pointers stale
// until this runs again.
void ShifterCore::bindScratch()
{
    outputChannels.resize(channelCount);
    templateChannels.resize(channelCount);
    searchChannels.resize(channelCount);
    for (std::uint32_t c = 0; c < channelCount; ++c)
    {
        outputChannels[c] = outputScratch.data() + static_cast<std::size_t>(c) * scratchFrames;
        templateChannels[c] = templateScratch.data() + static_cast<std::size_t>(c) * maxDelay;
        searchChannels[c] = searchScratch.data() + static_cast<std::size_t>(c) * maxDelay;
    }
}

std::uint32_t ShifterCore::roomForGrains(float shortest, float longest, float lowest, float highest)
{
    // A grain lasts its length divided by the ratio, so the shortest life pairs the shortest grain
    // with the highest ratio.
    const double shortestLife = static_cast<double>(shortest) / highest;
    const double longestLife = static_cast<double>(longest) / lowest;
    // The negated comparisons also catch NaN, and a sample rate of 0 ends up here as well.
    if (!(shortestLife > 0.0) || !(longestLife >= shortestLife) || !std::isfinite(longestLife))
        return 3;
    // The next grain starts after half a life, so equal grains overlap in twos and more pile up
    // only while lives keep shrinking; the logarithm counts those halvings. For 480 to 2880
    // samples at ratios 0.5 to 2, lives run from 240 to 5760, a factor of 24: floor(1 + 4.58) + 3
    // = 8.
    const double bound = std::floor(1.0 + std::log2(longestLife / shortestLife)) + 3.0;
    return static_cast<std::uint32_t>(std::clamp(bound, 3.0, 64.0));
}

void ShifterCore::prepare(std::uint32_t channels, std::uint32_t blockSize, std::uint32_t maximumDelay,
                          std::uint32_t grainRoom, ScratchArena* arena)
{
    channelCount = channels;
    maxDelay = std::max<std::uint32_t>(maximumDelay, 1);
    // The output scratch must hold a whole run, and runs are limited by this value in process.
    scratchFrames = std::max(blockSize, maxDelay);
    for (auto* v : {&outputScratch, &templateScratch, &searchScratch})
        bindToArena(*v, arena);
    for (auto* v : {&outputChannels, &templateChannels, &searchChannels})
        bindToArena(*v, arena);
    bindToArena(lines, arena);
    bindToArena(grains, arena);
    lines.resize(channels);
    for (DelayLine& line : lines)
    {
        // Delays can exceed maxDelay: with 12000, a 6000-sample grain starting at a delay of 9000
        // and running at ratio 0.5 ends at 15000.
        line.resize(scratchFrames, 2 * maxDelay, arena);
        line.setInterpolation(DelayLine::Linear);
    }
    grains.clear();
    grains.reserve(std::max<std::uint32_t>(grainRoom, 3));
    outputScratch.assign(static_cast<std::size_t>(channels) * scratchFrames, 0.0f);
    templateScratch.assign(static_cast<std::size_t>(channels) * maxDelay, 0.0f);
    searchScratch.assign(static_cast<std::size_t>(channels) * maxDelay, 0.0f);
    bindScratch();
    correlator = makeSharedIn<FastCorrelator>(arena, maxDelay, arena);
    for (DelayLine& line : lines)
        line.clear();
    countdown = 0.0;
    grains.clear();
}

// True only if prepare with these arguments would lead to the same sizes, so the raising of delay
// and grain room to their minimums is repeated here.
bool ShifterCore::fits(std::uint32_t channels, std::uint32_t blockSize, std::uint32_t maximumDelay,
                       std::uint32_t grainRoom) const noexcept
{
    const std::uint32_t delay = std::max<std::uint32_t>(maximumDelay, 1);
    if (channelCount != channels || lines.size() != channels || maxDelay != delay ||
        scratchFrames != std::max(blockSize, delay) ||
        grains.capacity() != std::max<std::uint32_t>(grainRoom, 3) || correlator == nullptr)
        return false;
    for (const DelayLine& line : lines)
        if (line.getData() == nullptr)
            return false;
    return true;
}

// Takes the settings but not the sizes, which fits must have confirmed beforehand. Clearing the
// grains keeps their reserved capacity.
void ShifterCore::restartFrom(const ShifterCore& values) noexcept
{
    ratio = values.ratio;
    grainLength = values.grainLength;
    for (DelayLine& line : lines)
    {
        line.restart();
        line.setInterpolation(DelayLine::Linear);
    }
    grains.clear();
    countdown = 0.0;
}

void ShifterCore::reset()
{
    for (DelayLine& line : lines)
        line.clear();
    grains.clear();
    countdown = 0.0;
}

float ShifterCore::effectiveRatio() const noexcept
{
    // The stored ratio is unchecked, so it is made usable on each read; NaN, infinity, zero and
    // negative values mean no transposition.
    if (!std::isfinite(ratio) || !(ratio > 0.0f))
        return 1.0f;
    return std::clamp(ratio, lowestRatio, highestRatio);
}

float ShifterCore::effectiveGrainLength() const noexcept
{
    // Half of maxDelay is the ceiling, leaving room for the search further back. It is never below
    // shortestGrain, as clamp needs its bounds in order.
    const float longest = std::max(static_cast<float>(maxDelay) * 0.5f, shortestGrain);
    if (!std::isfinite(grainLength))
        return longest;
    return std::clamp(grainLength, shortestGrain, longest);
}

void ShifterCore::applyHannWindow(float* buffer, std::uint32_t n, double elapsed, double length)
{
    for (std::uint32_t j = 0; j < n; ++j)
    {
        const double at = static_cast<double>(j) + elapsed;
        // Beyond the grain's end the position stays at 1, where the window is zero, so a last run
        // that overshoots by part of a frame adds nothing. Two grains of equal life started half a
        // life apart have weights that add up to 1, such as 0.5 at a quarter and 0.5 at three
        // quarters.
        const double x = at < length ? at / length : 1.0;
        buffer[j] = static_cast<float>(buffer[j] * ((1.0 - std::cos(twoPi * x)) * 0.5));
    }
}

void ShifterCore::removeFinished()
{
    // remove_if keeps the order, so the front stays the grain that started earliest.
    grains.erase(std::remove_if(grains.begin(), grains.end(),
                                [](const Grain& g) { return !(g.elapsed < g.length); }),
                 grains.end());
}

void ShifterCore::startGrain()
{
    removeFinished();
    const float length = effectiveGrainLength();
    const float r = effectiveRatio();
    const float d = length / r;
    double start = length;
    // At a ratio of 1 each new grain keeps a constant delay of its length, so equal grains already
    // line up and need no search. The first grain has nothing to line up with.
    if (!grains.empty() && r != 1.0f && correlator != nullptr)
    {
        const float half = length * 0.5f;
        const auto h = static_cast<std::uint32_t>(half);
        // The search reads 2h samples per channel into a buffer that holds maxDelay.
        if (2 * static_cast<std::uint64_t>(h) <= maxDelay)
        {
            const Grain& oldest = grains.front();
            const double g = oldest.startDelay + (oldest.endDelay - oldest.startDelay) * oldest.elapsed / oldest.length;
            // The oldest grain's present delay, but at least half a length, so that the h samples
            // read from there on have already been written.
            const double at = std::max(g, static_cast<double>(half));
            readDelayLines(lines, templateChannels.data(), 0, at, at, h);
            for (std::uint32_t c = 0; c < channelCount; ++c)
                applyHannWindow(templateChannels[c], h, 0.0, static_cast<double>(h));
            // The search region starts one and a half lengths back, and its sample t lies at delay
            // e - t. With a length of 960, e is 1440 and a best match at t = 100 starts the grain
            // at a delay of 1340.
            const double e = static_cast<double>(half) + static_cast<double>(length);
            readDelayLines(lines, searchChannels.data(), 0, e, e, 2 * h);
            const float t = correlator->correlate(templateChannels.data(), h, searchChannels.data(), 2 * h,
                                                  channelCount);
            start = e - static_cast<double>(t);
        }
    }
    // Past the room reserved for the extremes only out-of-range values can lead: the oldest
    // grain gives way rather than the audio thread allocating.
    if (grains.size() == grains.capacity() && !grains.empty())
        grains.erase(grains.begin());
    const double life = static_cast<double>(d);
    // The delay changes by length minus life, so the grain covers length input samples within its
    // life. At length 960 and ratio 2, life is 480 and the delay falls from 960 to 480.
    grains.push_back({0.0, life, start, start - (static_cast<double>(length) - life)});
    // Added rather than assigned, to keep the fraction left by rounding up: with half a life of
    // 100.5, starts fall 101 and 100 frames apart in turn.
    countdown += static_cast<double>(d * 0.5f);
}

void ShifterCore::render(float* const* channels, std::uint32_t position, std::uint32_t n)
{
    // Input and output share the same buffers, so the input has to be in the lines before it is
    // zeroed for summing.
    writeDelayLines(lines, channels, position, n);
    for (std::uint32_t c = 0; c < channelCount; ++c)
        std::fill(channels[c] + position, channels[c] + position + n, 0.0f);
    std::uint32_t done = 0;
    while (done < n)
    {
        removeFinished();
        // A run stops where the first grain ends. With 64 frames to go and grains having 10.2 and
        // 200 left, 11 frames are rendered, the first grain is dropped and the other goes on for
        // 53.
        std::uint32_t m = n - done;
        for (const Grain& g : grains)
        {
            const double left = std::ceil(g.length - g.elapsed);
            if (left < static_cast<double>(m))
                m = static_cast<std::uint32_t>(std::max(left, 1.0));
        }
        for (Grain& g : grains)
        {
            const double inverse = 1.0 / g.length;
            const double span = g.endDelay - g.startDelay;
            const auto f0 = static_cast<float>(g.elapsed * inverse);
            const auto f1 = static_cast<float>((g.elapsed + m) * inverse);
            const auto d0 = static_cast<float>(g.startDelay + span * f0);
            const auto d1 = static_cast<float>(g.startDelay + span * f1);
            // The scratch is reused by each grain in turn, which is why it is windowed and added
            // to the output before the next read.
            readDelayLines(lines, outputChannels.data(), 0, d0, d1, m);
            for (std::uint32_t c = 0; c < channelCount; ++c)
            {
                float* grain = outputChannels[c];
                applyHannWindow(grain, m, g.elapsed, g.length);
                float* out = channels[c] + position + done;
                for (std::uint32_t j = 0; j < m; ++j)
                    out[j] += grain[j];
            }
            g.elapsed += m;
        }
        // Only after all grains have read, as their delays count from the same position.
        advanceDelayLines(lines, m);
        done += m;
    }
}

void ShifterCore::process(float* const* channels, std::uint32_t frames)
{
    if (channels == nullptr || channelCount == 0 || lines.size() != channelCount || scratchFrames == 0)
        return;
    // Keeps each run within the scratchFrames that outputScratch holds per channel.
    const std::uint32_t chunkLimit = std::min(chunkFrames, scratchFrames);
    std::uint32_t position = 0;
    while (position < frames)
    {
        const std::uint32_t chunk = std::min(chunkLimit, frames - position);
        std::uint32_t rendered = 0;
        while (rendered < chunk)
        {
            // Very short grains at a high ratio may start more than one on the same frame.
            while (!(countdown > 0.0))
                startGrain();
            // Grains start on whole frames. The countdown is above 0 here, so the step is at least
            // 1 and the loop moves on.
            const double due = std::ceil(countdown);
            const auto step = static_cast<std::uint32_t>(std::min(static_cast<double>(chunk - rendered), due));
            render(channels, position + rendered, step);
            countdown -= step;
            rendered += step;
        }
        position += chunk;
    }
}

float** copyForCore(ScratchArena& arena, const ShifterCore& core, const float* const* channels,
                    std::uint32_t busChannels, std::uint32_t frames)
{
    const std::uint32_t width = core.getChannelCount();
    // A null result tells the caller that there is nothing to shift, or that the arena had no
    // room.
    if (width == 0 || channels == nullptr || frames == 0)
        return nullptr;
    auto* block = static_cast<float*>(arena.allocate(static_cast<std::size_t>(width) * frames * sizeof(float)));
    auto* pointers = static_cast<float**>(arena.allocate(width * sizeof(float*)));
    if (block == nullptr || pointers == nullptr)
        return nullptr;
    for (std::uint32_t c = 0; c < width; ++c)
    {
        pointers[c] = block + static_cast<std::size_t>(c) * frames;
        // A core wider than the bus gets silence in its extra channels, since process reads and
        // writes its full width.
        if (c < busChannels)
            std::copy(channels[c], channels[c] + frames, pointers[c]);
        else
            std::fill(pointers[c], pointers[c] + frames, 0.0f);
    }
    return pointers;
}

} // namespace zeq
