#pragma once

#include "engine/dsp/delays/DelayLine.h"
#include "engine/processing/modulation/SourceGenerators.h"
#include "utils/render/ArenaAllocator.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zeq
{

class ScratchArena;

// Schroeder all-pass over an eight-sample delay: (c + z^-8) / (1 + c z^-8).
struct PrismAllpass
{
    void process(float* buffer, std::uint32_t count) noexcept;
    // sum[i] += process() of samples[i] x window[i] (samples is scratch): the same bits.
    void processWindowedInto(float* samples, const float* window, float* sum, std::uint32_t count) noexcept;
    void clear() noexcept;

    std::uint32_t index = 0;
    float c = 0.0f;
    std::array<float, 8> buffer{};
};

// One pitch-shifting unit of one branch in one stage: four Hann grains a quarter period apart,
// each through an all-pass of its own, reading a delay that sweeps at the rate of the ratio.
struct PrismGrainUnit
{
    static constexpr int grainVoices = 4;

    PrismGrainUnit() = default;
    // A copy holds samples of its own (a plain DelayLine copy would point at the original's).
    PrismGrainUnit(const PrismGrainUnit& other);
    PrismGrainUnit& operator=(const PrismGrainUnit& other);

    void process(float* buffer, std::uint32_t frames, ScratchArena& arena);
    // process() with the grains' windows given (grainVoices runs of frames, as
    // PrismGrainWindows makes them for this unit) and a chunk of longestChunk floats: the same bits.
    void processWindowed(float* buffer, std::uint32_t frames, const float* windows, float* chunk);

    static constexpr std::uint32_t longestChunk = 64;

    DelayLine delay;
    float baseDelay = 0.0f;
    std::array<float, grainVoices> offset{};
    std::array<PrismAllpass, grainVoices> allpass{};
    float grainSamples = 0.0f;
    float positionRange = 0.0f;
    float ratio = 1.0f;
    float phase = 0.0f;
    MersenneTwister random{0u};
};

// The Hann windows of a unit's four grains over one run of frames. They follow from the unit's
// phase, ratio and grain length alone, which the units of a branch share across channels and
// stages: one set of cosines serves them all.
struct PrismGrainWindows
{
    bool matches(const PrismGrainUnit& unit, std::uint32_t frames) const noexcept;
    // window must hold grainVoices x frames floats.
    void compute(const PrismGrainUnit& unit, std::uint32_t frames, float* storage) noexcept;

    float* window = nullptr;
    std::uint32_t frames = 0;
    std::uint32_t phaseBits = 0, ratioBits = 0, grainBits = 0;
};

// 2^density branches per channel through one or two stages of grain units, mixed by a
// normalised Hadamard transform after each stage, each branch fed back through a delay.
struct PrismNetwork
{
    static constexpr std::uint32_t maxBranches = 16;
    static constexpr std::uint32_t maxStages = 2;

    struct Channel
    {
        Channel() = default;
        Channel(const Channel& other);
        Channel& operator=(const Channel& other);

        using Units = std::vector<PrismGrainUnit, ArenaAllocator<PrismGrainUnit>>;
        std::vector<Units, ArenaAllocator<Units>> stages;
        std::vector<DelayLine, ArenaAllocator<DelayLine>> feedbackDelays;
    };

    void prepare(float rate, std::uint32_t block, std::uint32_t channels);
    void rebuild();
    void reset();
    // A prepared network as prepare leaves it, from values' settings, for the same rate, block and
    // channels: nothing allocated or cleared, the lines read silence by their marks and the
    // all-passes draw their gains as rebuild does.
    void restartFrom(const PrismNetwork& values) noexcept;
    // Whether rebuild made every line this network holds for rate, block and channels.
    bool fits(float rate, std::uint32_t block, std::uint32_t channels) const noexcept;
    // Renders the first channelsPresent channels (those of the bus that were prepared).
    void process(ScratchArena& arena, float* const* buffers, std::uint32_t frames, std::uint32_t channelsPresent);
    // process() with every unit working out its own windows: the plain form the shared windows
    // are checked against, and what blocks too long for the arena run.
    void processPlain(ScratchArena& arena, float* const* buffers, std::uint32_t frames,
                      std::uint32_t channelsPresent);
    void updateUnitTimes();
    void updateUnitRatios();

    // The branch count and stage count the structures can hold, whatever value reached them.
    std::uint32_t branchOrder() const noexcept;
    std::uint32_t branchCount() const noexcept { return 1u << branchOrder(); }
    std::uint32_t stageCount() const noexcept;

    bool prepared = false;
    float sampleRate = 0.0f;
    std::uint32_t channelCount = 0;
    std::uint32_t blockSize = 0;
    std::int32_t density = 3;
    std::int32_t numStages = 2;
    float detune = 4.0f;
    float positionVariation = 0.02f;
    float grainSize = 500.0f;
    float feedback = 0.0f;
    float feedbackDelay = 20.0f;
    std::vector<Channel, ArenaAllocator<Channel>> channels;
    ScratchArena* arena = nullptr; // a render clone's: where its lines are made
};

} // namespace zeq
