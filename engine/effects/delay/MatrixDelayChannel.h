#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/dsp/core/LinearRamp.h"
#include "engine/dsp/delays/DelayLine.h"
#include "engine/dsp/filters/FirstOrder.h"
#include "engine/dsp/filters/SmoothedBiquad.h"

#include <cstdint>
#include <memory>

namespace zeq
{

class ScratchArena;

// One channel of the width-and-rotation delays: a line whose read position glides to new delay
// times and wobbles with a sine LFO, and the high cut, low cut and peaking filter of its loop.
// A render clone shares the line with the state it was made from and copies the rest.
struct MatrixDelayChannel
{
    // Longest delay time in seconds and the widest wobble (ModDepth 20 cents at ModRate 0.1 Hz).
    static constexpr float longestDelay = 5.0f;
    static constexpr float deepestCents = 20.0f;
    static constexpr float slowestRate = 0.1f;

    // Samples a line holds: the longest delay plus the largest modulation swing.
    static std::uint32_t maximumDelay(float sampleRate) noexcept;
    // Half the shortest delay time (1 ms) in samples, less 2, never below 0.
    static std::int32_t halfShortestDelay(float sampleRate) noexcept;
    // Frames per sub-block: at most 64, and at least 1 at any rate (below about 6 kHz half the
    // shortest delay leaves no frame).
    static std::uint32_t subBlockLength(float sampleRate) noexcept;
    // The shortest read delay, one more than halfShortestDelay.
    static float minimumDelay(float sampleRate) noexcept;
    // max(trunc(0.1 fs), trunc(|from - to| + 1)) frames: a change of n samples takes at least n
    // frames, so the read position never runs backwards.
    static std::int32_t glideLength(float from, float to, float sampleRate) noexcept;
    // The LFO phase offset of a channel offset (1 is half a cycle), held to 0 .. 1.
    static std::uint32_t phaseOffsetOf(float channelOffset) noexcept;

    // A new line sized for blocks of 2 min(blockSize, 64) frames, in the arena when there is one
    // (a render clone's); the LFO reads the sine table at the given phase offset.
    void prepare(float sampleRate, int blockSize, std::int32_t interpolation, std::uint32_t phaseOffset,
                 ScratchArena* arena = nullptr);
    // Silences the line and the filter memories; glide, read delay and LFO phase stay.
    void reset();
    // What a copy of from prepared now holds, on the line this channel was prepared with (its
    // written mark restarted, not cleared).
    void restartFrom(const MatrixDelayChannel& from, float sampleRate, std::int32_t interpolation,
                     std::uint32_t phaseOffset) noexcept;

    // Heads the glide for a new target: the first call jumps there (the read delay to at least
    // the shortest one), a changed target restarts the ramp from where it is. Returns whether the
    // ramp was restarted.
    bool glideTo(float target, float sampleRate, float minimumReadDelay);
    // Sets the LFO's rate and phase offset (offset 1 is half a cycle).
    void setModulation(float rate, float channelOffset);

    // Reads n frames of the line into out (Dmin the shortest read delay): the glide advanced by
    // n, the LFO stepped by n, the read delay moving linearly to its new value by at most n - 1.
    void read(float* out, std::uint32_t n, float sampleRate, float minimumReadDelay, float depthCents);
    // High cut, low cut, then the peaking filter when gain is not 0, scaled back by a boost's gain
    // times compensation (peakCut, applied only for a boost).
    void filterLoop(float* buffer, std::uint32_t n, float peakGainDb, float peakCut);
    // Writes n frames and moves the write position past them.
    void write(const float* in, std::uint32_t n);

    void setInterpolation(std::int32_t mode);
    // The line's mode for an Interpolation value (0 drop, 1 linear, 2 cubic), held to the list.
    static std::int32_t interpolationOf(int value) noexcept;
    // Designs the loop filters: high and low cut in Hz, the peak's gain in dB, centre in Hz and Q.
    void setLoopFilters(float highCut, float lowCut, float peakGainDb, float peakFreq, float peakQ, float sampleRate);

    std::shared_ptr<DelayLine> line;
    OnePoleFilter lowPass;
    OnePoleFilter highPass;
    SmoothedBiquad peak;
    LinearRamp delayRamp{0.0f};
    float currentDelay = 0.0f;
    LFOHelper lfo;
};

// The peaking section of the delay loops: linear gain, centre as a fraction of the sample rate
// (held below Nyquist), bandwidth f0 / Q, band-edge gain squared equal to the gain; the identity
// at a gain of 1.
BiquadCoeffs designParametricPeak(double gain, double f0, double q);

} // namespace zeq
