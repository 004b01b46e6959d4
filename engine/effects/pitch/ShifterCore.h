#pragma once

#include "engine/dsp/delays/DelayLine.h"
#include "engine/effects/pitch/FastCorrelator.h"
#include "utils/render/ArenaAllocator.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

class ScratchArena;

// A time-domain pitch shifter over any number of channels: the input runs through one delay line
// per channel and half-overlapping Hann grains read it back at the pitch ratio. Each new grain is
// placed where its waveform best continues the grain already sounding, found by FFT
// cross-correlation, so that overlaps join like waveforms. Runs on the audio thread in place on
// its owner's buffers and allocates nothing there.
class ShifterCore
{
public:
    struct Grain
    {
        double elapsed = 0.0;    // output frames rendered so far
        double length = 0.0;     // lifetime in output frames
        double startDelay = 0.0; // delay of its first frame behind the frame being produced
        double endDelay = 0.0;   // delay at the end of its life
    };

    // Frames handled per chunk of a block.
    static constexpr std::uint32_t chunkFrames = 2048;
    // What the core keeps ratios and grain lengths within, whatever it is given: a ratio outside
    // these bounds (or not a number) would make grains too short or too long to render, a grain
    // longer than half the maximum delay would read past its lines.
    static constexpr float lowestRatio = 1.0f / 16.0f;
    static constexpr float highestRatio = 16.0f;
    static constexpr float shortestGrain = 4.0f;

    ShifterCore() = default;
    // A copy has its own delay lines, grains, countdown and scratch, and shares the correlator.
    ShifterCore(const ShifterCore& other);
    ShifterCore& operator=(const ShifterCore& other);

    // Sizes lines and scratch for the channel count, the largest block and the owner's bound on
    // delays (frames), clears the history and makes a new correlator. grainRoom is how many grains
    // may sound at once at the owner's extremes (see roomForGrains); ratio and grain length stay.
    // Lines, grains, scratch and correlator in the arena when one is given (a render clone's),
    // else on the heap.
    void prepare(std::uint32_t channels, std::uint32_t blockSize, std::uint32_t maximumDelay,
                 std::uint32_t grainRoom = 3, ScratchArena* arena = nullptr);
    void reset();
    // Whether prepare with these values made what this core holds.
    bool fits(std::uint32_t channels, std::uint32_t blockSize, std::uint32_t maximumDelay,
              std::uint32_t grainRoom) const noexcept;
    // A prepared core as prepare leaves it, with values' ratio and grain length: nothing allocated
    // or cleared, the lines read silence by their marks. The scratch is written before it is read.
    void restartFrom(const ShifterCore& values) noexcept;

    void setRatio(float r) noexcept { ratio = r; }
    void setGrainLength(float frames) noexcept { grainLength = frames; }
    float getRatio() const noexcept { return ratio; }
    float getGrainLength() const noexcept { return grainLength; }

    // Replaces frames of every prepared channel, in place, by the pitch-shifted signal.
    void process(float* const* channels, std::uint32_t frames);

    std::uint32_t getChannelCount() const noexcept { return channelCount; }
    double getCountdown() const noexcept { return countdown; }
    const auto& getGrains() const noexcept { return grains; }
    std::size_t getGrainRoom() const noexcept { return grains.capacity(); }
    const FastCorrelator* getCorrelator() const noexcept { return correlator.get(); }

    // The most grains that can sound at once when grain lengths lie in [shortest, longest]
    // frames and ratios in [lowest, highest]: the time since each sounding grain started at
    // least halves from one to the next, so their count is below 2 + log2(longest lifetime /
    // shortest lifetime); two more cover the whole-frame steps.
    static std::uint32_t roomForGrains(float shortest, float longest, float lowest, float highest);

    // Frame j of a grain's step times (1 - cos 2 pi x) / 2, x = (j + elapsed) / length (0 from
    // the end of its life on).
    static void applyHannWindow(float* buffer, std::uint32_t n, double elapsed, double length);

private:
    void startGrain();
    void render(float* const* channels, std::uint32_t position, std::uint32_t n);
    void removeFinished();
    void bindScratch();
    float effectiveRatio() const noexcept;
    float effectiveGrainLength() const noexcept;

    std::uint32_t channelCount = 0;
    std::uint32_t maxDelay = 0;
    std::uint32_t scratchFrames = 0;
    float ratio = 1.0f;
    float grainLength = 0.0f;
    template <typename T> using Vector = std::vector<T, ArenaAllocator<T>>;
    Vector<DelayLine> lines;
    double countdown = 0.0;
    Vector<Grain> grains;
    // Channel after channel in one allocation per kind, with per-channel pointers into it.
    Vector<float> outputScratch;
    Vector<float> templateScratch;
    Vector<float> searchScratch;
    Vector<float*> outputChannels;
    Vector<float*> templateChannels;
    Vector<float*> searchChannels;
    std::shared_ptr<FastCorrelator> correlator;
};

// One buffer of frames per channel of the core, from the arena: the first busChannels copied
// from the bus, any further ones silent. Null when the arena cannot give them or the core has no
// channels.
float** copyForCore(ScratchArena& arena, const ShifterCore& core, const float* const* channels,
                    std::uint32_t busChannels, std::uint32_t frames);

} // namespace zeq
