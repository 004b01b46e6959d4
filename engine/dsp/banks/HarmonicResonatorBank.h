#pragma once

#include "engine/dsp/core/LinearRamp.h"
#include "engine/dsp/delays/DelayLine.h"
#include "engine/dsp/filters/FirstOrder.h"

#include <cstdint>

namespace zeq
{

// One channel's six feedback comb resonators ("bands"): each a delay line one period of its
// pitch long, with a feedback gain, a slow random jitter of the period, a tone low-pass and a
// 1 Hz DC blocker inside the loop. The bands may be coupled (Parallel: not at all; Reflect: a
// Householder reflection across the enabled bands; RotCirc: rotations around their ring). The
// bank holds no parameters: its owner writes every field, prepares the lines and calls process
// once per block, on the audio thread only.
class HarmonicResonatorBank
{
public:
    static constexpr int bandCount = 6;
    // Chunks are never longer: the block primitives run over at most this many frames.
    static constexpr std::uint32_t maxChunk = 128;
    // Frames over which a changed period glides.
    static constexpr std::int32_t periodGlideFrames = 10000;

    enum CouplingMode : std::int32_t
    {
        Parallel = 0,
        Reflect = 1,
        RotCirc = 2
    };

    struct BandModulation
    {
        float period = 0.0f;      // samples; 0 until the owner sets one
        float jitterDepth = 0.0f; // relative depth of the period jitter
        LinearRamp periodRamp{0.0f};
        float jitter = 0.0f; // random walk, -1 .. 1
    };

    HarmonicResonatorBank() = default;
    // Copies every field, the filter histories and the delay lines with their contents (the
    // copy owns its samples).
    HarmonicResonatorBank(const HarmonicResonatorBank& other) { copyFrom(other, static_cast<NoArena*>(nullptr)); }
    HarmonicResonatorBank& operator=(const HarmonicResonatorBank& other)
    {
        if (this != &other)
            copyFrom(other, static_cast<NoArena*>(nullptr));
        return *this;
    }

    // The same copy with the delay samples in the arena (owned when null).
    template <class Arena> void copyFrom(const HarmonicResonatorBank& other, Arena* arena)
    {
        copySettings(other);
        for (int j = 0; j < bandCount; ++j)
            lines[j].copyFrom(other.lines[j], arena);
    }

    // Sizes every line for blocks of blockSize frames and delays up to maxDelay samples (from
    // the arena when given), resets the periods, sets the DC blockers to 1 Hz and clears the
    // lines and the filter histories.
    template <class Arena>
    void prepare(float sampleRate, std::uint32_t blockSize, std::uint32_t maxDelay, Arena* arena)
    {
        for (DelayLine& line : lines)
        {
            line.resize(blockSize, maxDelay, arena);
            line.setInterpolation(DelayLine::Linear);
        }
        resetAfterResize(sampleRate);
    }

    // Starts a prepared bank over as prepare leaves one copied from other, without clearing its
    // lines: other's settings, the lines reading silence until written again (their written
    // marks), the periods reset and the filter histories cleared.
    void restartFrom(const HarmonicResonatorBank& other, float sampleRate);

    // As prepare for lines already sized at this rate: each starts over reading silence where it
    // was not written since, instead of being cleared.
    void restart(float sampleRate) noexcept;

    // The period target of a band: the first one after prepare is taken at once, later ones
    // glide over glideFrames.
    void setPeriod(int band, float period, std::int32_t glideFrames = periodGlideFrames);

    // io: the excitation in, the bank's output out (n frames). bands: six buffers of at least n
    // frames (overwritten; the bands' output afterwards). scratch: n frames, overwritten.
    void process(float* io, float* const* bandBuffers, float* scratch, std::uint32_t n);

    // The RotCirc coupling over frames start .. start + len - 1 of the band buffers.
    void rotateCircular(float* const* bandBuffers, std::uint32_t start, std::uint32_t len) const;

    // The Reflect coupling over the same frames: the vector v of enabled band samples becomes
    // v - 2c(c.v)/(c.c), c the couplings; nothing when every coupling is 0. scratch is overwritten.
    void reflect(float* const* bandBuffers, float* scratch, std::uint32_t start, std::uint32_t len) const;

    // The chunk length the next block of the given periods allows (before and after the block).
    static std::uint32_t chunkLength(const float* oldPeriods, const float* newPeriods, const std::uint8_t* enabled);

    std::uint8_t enable[bandCount] = {};
    float coupling[bandCount] = {};
    float feedback[bandCount] = {};
    float inputScale[bandCount] = {};
    float wetGain[bandCount] = {};
    float dryGain = 1.0f;
    BandModulation modulation[bandCount];
    std::int32_t couplingMode = Parallel;
    OnePoleSection tone[bandCount];
    OnePoleSection dcBlocker[bandCount];
    DelayLine lines[bandCount];

private:
    struct NoArena
    {
        void* allocate(std::size_t) { return nullptr; }
    };

    void copySettings(const HarmonicResonatorBank& other);
    void resetAfterResize(float sampleRate);
    void resetFilters(float sampleRate) noexcept;
};

} // namespace zeq
