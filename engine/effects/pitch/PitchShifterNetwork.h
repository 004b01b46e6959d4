#pragma once

#include "engine/dsp/delays/DelayLine.h"
#include "engine/processing/modulation/SourceGenerators.h"
#include "utils/render/ArenaAllocator.h"

#include <cstdint>
#include <vector>

namespace zeq
{

class ScratchArena;

// The grain shifter of one channel: grainCount Hann grains, evenly spaced in phase, read the
// recent input through a delay sweeping at the rate the pitch ratio needs; each grain starts at a
// random offset drawn from the voice's own generator.
struct PitchShifterVoice
{
    PitchShifterVoice() = default;
    // A copy holds samples of its own (a plain DelayLine copy would point at the original's).
    PitchShifterVoice(const PitchShifterVoice& other);
    PitchShifterVoice& operator=(const PitchShifterVoice& other);

    // Shifts one channel in place; the scratch buffer comes from the arena.
    void process(float* buffer, std::uint32_t frames, ScratchArena& arena);

    // The triangular offset over [-f, f] of a uniform r in [0, 1).
    static float triangularOffset(float f, float r) noexcept;

    DelayLine delay;
    std::uint32_t grainCount = 2;
    float baseDelay = 0.0f;
    float grainSamples = 0.0f;
    float positionRange = 0.0f;
    float ratio = 1.0f;
    double phase = 0.0;
    float mix = 1.0f;
    std::vector<float, ArenaAllocator<float>> offsets;
    MersenneTwister random{0u};
};

// One shifter voice per channel and the parameters they share.
struct PitchShifterNetwork
{
    void prepare(float rate, std::uint32_t block, std::int32_t capacity, float maxGrain, std::uint32_t channels);
    void rebuild();
    void reset();
    // Whether prepare with these values made every line this network holds.
    bool fits(float rate, std::uint32_t block, std::int32_t capacity, float maxGrain,
              std::uint32_t channels) const noexcept;
    // A prepared network as prepare leaves it, from values' settings: nothing allocated or
    // cleared, the lines read silence by their marks.
    void restartFrom(const PitchShifterNetwork& values) noexcept;
    void process(ScratchArena& arena, float* const* channels, std::uint32_t frames);
    void updateVoiceTimes();
    void updateVoiceRatios();
    void updateMix();
    void updatePositionRanges();

    // The grain count the voices use: NumVoices held within the reserved room.
    std::uint32_t usableGrainCount() const noexcept;

    bool prepared = false;
    float sampleRate = 0.0f;
    std::uint32_t channelCount = 0;
    std::uint32_t blockSize = 0;
    std::int32_t numVoices = 2;
    std::int32_t voiceCapacity = 8;
    float detune = 0.0f;
    float positionVariation = 0.0f;
    float grainSize = 100.0f;
    float maxGrainSize = 500.0f;
    float mix = 1.0f;
    std::vector<PitchShifterVoice, ArenaAllocator<PitchShifterVoice>> voices;
    ScratchArena* arena = nullptr; // a render clone's: where its lines are made
};

} // namespace zeq
