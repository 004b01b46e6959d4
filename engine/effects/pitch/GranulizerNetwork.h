#pragma once

#include "engine/dsp/core/LinearRamp.h"
#include "engine/dsp/delays/DelayLine.h"
#include "engine/processing/modulation/SourceGenerators.h"
#include "utils/render/ArenaAllocator.h"

#include <cstdint>
#include <vector>

namespace zeq
{

class ScratchArena;

struct GranulizerGrain
{
    float startDelay = 0.0f; // samples
    float endDelay = 0.0f;   // samples
    std::uint32_t length = 0;
    std::uint32_t position = 0;
    float gain = 0.0f;
};

// One channel of the granular delay: the history with its inverted, DC-blocked feedback, the
// gliding delay and the grains the scheduler has started.
struct GranulizerChannel
{
    enum Direction : std::int32_t
    {
        Forward = 0,
        Backward = 1,
        Alternate = 2,
        Random = 3
    };

    GranulizerChannel() = default;
    // A copy holds samples of its own (a plain DelayLine copy would point at the original's).
    GranulizerChannel(const GranulizerChannel& other);
    GranulizerChannel& operator=(const GranulizerChannel& other);

    void process(float* buffer, std::uint32_t frames, ScratchArena& arena);
    // Starts a grain at the glide's delay and sets the countdown to the next one. Past the
    // reserved room the grain is skipped (its draws are still taken), so the list never grows
    // on the audio thread.
    void spawnGrain();
    // The frames until the earliest active grain ends; 0 when one has ended; the largest value
    // when there is none.
    std::uint32_t minRemaining() const noexcept;
    // Back to what prepare leaves (before its seed and parameters), keeping the line and the
    // grain room: the line reads silence by its mark, no grain plays.
    void restart() noexcept;

    DelayLine delayLine;
    float dcCoefficient = 0.0f;
    float dcState = 0.0f;
    LinearRamp delayGlide{0.0f};
    float delaySpreadSamples = 0.0f;
    float periodSamples = 0.0f;
    float density = 1.0f;
    float jitter = 0.0f;
    float ratio = 1.0f;
    float detuneSpread = 0.0f;
    float mix = 1.0f;
    float feedback = 0.0f;
    std::int32_t direction = Forward;
    float densityCompensation = 1.0f;
    std::vector<GranulizerGrain, ArenaAllocator<GranulizerGrain>> grains;
    MersenneTwister random{5489u};
    double countdown = 0.0;
    bool alternateFlag = false;
    std::uint32_t grainRoom = 0; // the reserved room, fixed at prepare
};

struct GranulizerNetwork
{
    struct Limits
    {
        float maxDelay = 2.0f;         // s
        float maxDelaySpread = 0.005f; // s
        float maxPeriod = 2.0f;        // s
        float maxDensity = 10.0f;
        float minRatio = 1.0f;
        float maxRatio = 1.0f;
    };

    // The room for grains reserved per channel: at the longest grains (twice the largest
    // density in periods) about 2 x density + 1 overlap at an even spacing; jitter can bunch
    // them closer, so four times that.
    static std::uint32_t grainRoomFor(float maxDensity) noexcept;
    // The history a channel holds, in samples, beyond the block.
    static double historySamples(float sampleRate, const Limits& limits) noexcept;

    // Lines and grain lists in the arena when one is given (a render clone's), else on the heap.
    void prepare(float rate, std::uint32_t block, const Limits& limits, std::uint32_t channelCount,
                 ScratchArena* arena = nullptr);
    void reset();
    // A prepared network as prepare leaves it, from values' settings, for the same rate, block and
    // channels: nothing allocated or cleared; the channels draw their seeds as prepare does.
    void restartFrom(const GranulizerNetwork& values) noexcept;
    void process(ScratchArena& arena, float* const* buffers, std::uint32_t frames, std::uint32_t channelsPresent);
    void applyParameters();

    bool prepared = false;
    float sampleRate = 0.0f;
    std::uint32_t blockSize = 0;
    float tuneCents = 0.0f;
    float detuneSpread = 0.0f;
    float delay = 0.001f;
    float delaySpread = 0.001f;
    float period = 0.05f;
    float mix = 1.0f;
    float jitter = 0.0f;
    float density = 1.0f;
    float densityCompensation = 0.5f;
    float feedback = 0.0f;
    std::int32_t direction = 0;
    std::vector<GranulizerChannel, ArenaAllocator<GranulizerChannel>> channels;
};

} // namespace zeq
