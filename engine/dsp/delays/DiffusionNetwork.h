#pragma once

#include "engine/dsp/delays/AllpassDelay.h"
#include "utils/render/StateVector.h"

#include <cstdint>
#include <vector>

namespace zeq
{

// Transient smearing: each of up to four channels runs through four all-pass delays in series,
// their lengths growing by powers of pi/2 from the start delay, offset per channel so that the
// channels decorrelate.
class DiffusionNetwork
{
public:
    static constexpr int kUnitsPerStage = 4;
    static constexpr int kMaxStages = 4;
    static constexpr float kDefaultGain = 0.618f;

    DiffusionNetwork() = default;
    DiffusionNetwork(const DiffusionNetwork& other) = default;
    // The settings of other and no units: a network that builds its units in the arena when it is
    // prepared (a render clone's).
    DiffusionNetwork(const DiffusionNetwork& settings, ScratchArena* arena);

    void prepare(float sampleRate, std::uint32_t blockSize, std::uint32_t channels);
    // After a change of the start delay: rebuilds every unit, cleared, with the gain.
    void rebuild();
    // After a change of the gain: every unit takes it.
    void setGain();
    void reset();
    // As a network of these settings prepared at the rate, block and channels leaves it, in the
    // room its units took and without clearing them (their written marks); false when this one
    // was prepared otherwise or its room no longer fits.
    bool restart(float rate, std::uint32_t block, std::uint32_t channels, float gainValue, float startMs,
                 float longestStartMs);

    // channels[0 .. prepared channel count), in place.
    void process(float* const* channels, std::uint32_t n);
    // The same on a bus that may have fewer channels than prepared: chains whose channel is not
    // below available are skipped.
    void process(float* const* channels, std::uint32_t n, std::uint32_t available);

    // Samples for the chain to decay by levelDb (negative); -1 for endless or unprepared.
    double tailLength(double levelDb) const;

    // The settings the owner writes before rebuild() or setGain().
    float gain = kDefaultGain;
    float startDelayMs = 5.0f;
    // Every unit keeps room for the lengths of this start delay, so that a rebuild for any start
    // up to it (on the audio thread, while modulated) takes no memory.
    float longestStartDelayMs = 0.0f;
    // Where the units are built: a render clone's arena, the heap when null.
    ScratchArena* arena = nullptr;

    bool isPrepared() const { return prepared; }
    std::size_t stageCount() const { return stages.size(); }
    const AllpassDelay& unit(std::size_t stage, std::size_t k) const { return stages[stage][k]; }

    // Channel the stage runs on for a channel count (surround layouts use their side channels).
    static std::uint32_t stageChannel(std::uint32_t stage, std::uint32_t channelCount);

private:
    void build();
    // The length of unit k of a stage for a start delay, before the channel's offset.
    double unitLength(float ms, int k) const;

    bool prepared = false;
    float sampleRate = 0.0f;
    std::uint32_t channelCount = 0;
    std::uint32_t blockSize = 0;
    StateVector<StateVector<AllpassDelay>> stages;
};

} // namespace zeq
