#pragma once

#include "utils/render/ArenaVector.h"

#include <cstdint>

namespace zeq
{

// Feed-forward RMS compressor followed by a downward expander (the gate), with one level
// detector shared by all channels, a look-ahead of about one millisecond, makeup gain (fixed or
// automatic) and a mix of the computed gain with unity. Times in milliseconds, thresholds in dB.
// Setters run between blocks on the thread that processes.
class CompressorCore
{
public:
    CompressorCore() = default;
    // Every setting, coefficient and detector value, the look-ahead buffers' contents, write
    // position and prepared flag; the buffers are taken from the arena (the heap when null), so a
    // render state cloned into an arena copies its core without touching the heap.
    CompressorCore(const CompressorCore& other, ScratchArena* arena = nullptr);
    CompressorCore(CompressorCore&&) noexcept = default;
    CompressorCore& operator=(const CompressorCore&) = delete;

    // Sizes the look-ahead (one buffer of L = round(rate / 1000) floats per channel), computes
    // every coefficient and clears the dynamics; the write position starts again at 0, so it is
    // inside a shorter look-ahead too. Allocates (from the buffers' arena when they have one):
    // not for the audio thread.
    void prepare(double sampleRate, int blockSize, std::uint32_t channels);
    void reset();
    // What a copy of other prepared for the rate and channels holds, within the buffers this core
    // already has (for a voice's restart, on the audio thread). False, with nothing changed, when
    // they are too few or too short.
    bool restartFrom(const CompressorCore& other, double sampleRate, std::uint32_t channels) noexcept;

    void setThreshold(float dB);
    // Ratios that are not positive and finite are ignored.
    void setRatio(float ratio);
    void setAttack(float ms);
    void setRelease(float ms);
    void setGateThreshold(float dB);
    void setGateRatio(float ratio) { gateRatio = ratio; }
    void setGateAttack(float ms);
    void setGateRelease(float ms);
    void setMakeup(float dB);
    void setAutoMakeup(bool on) { autoMakeup = on; }
    void setMix(float m) { mix = m; }

    // n frames of the prepared number of channels, in place. Nothing before prepare.
    void process(std::uint32_t n, float* const* channels);
    // The same over at most `available` channels, for a bus narrower than the core was prepared
    // for; the level still divides by the prepared count.
    void process(std::uint32_t n, float* const* channels, std::uint32_t available);

    float getMix() const { return mix; }
    float getThreshold() const { return thresholdDb; }
    float getRatio() const { return ratio; }
    float getAttack() const { return attackMs; }
    float getRelease() const { return releaseMs; }
    float getGateThreshold() const { return gateThresholdDb; }
    float getGateRatio() const { return gateRatio; }
    float getGateAttack() const { return gateAttackMs; }
    float getGateRelease() const { return gateReleaseMs; }
    float getMakeup() const { return makeupDb; }
    bool getAutoMakeup() const { return autoMakeup; }

    bool isPrepared() const { return prepared; }
    std::uint32_t getChannelCount() const { return channelCount; }
    std::uint32_t getLookAheadLength() const { return lookAheadLength; }
    std::uint32_t getWritePosition() const { return writeIndex; }
    float getAutoMakeupGain() const { return autoMakeupGain; }
    float getCompressorGain() const { return compGain; }
    float getGateGain() const { return gateGain; }
    float getSmoothedCompressorGain() const { return smoothedCompGain; }
    float getSmoothedGateGain() const { return smoothedGateGain; }

private:
    float timeCoefficient(float ms) const;
    void updateAutoMakeup();
    void updateCompressorTimes();
    void updateGateTimes();

    // Settings.
    float mix = 1.0f;
    float thresholdDb = 0.0f;
    float threshold = 1.0f;
    float ratio = 10.0f;
    float inverseRatio = 0.1f;
    float attackMs = 10.0f;
    float releaseMs = 100.0f;
    float gateThresholdDb = -130.0f;
    float gateThreshold = 3.1622776e-7f;
    float gateRatio = 1.0f;
    float gateAttackMs = 10.0f;
    float gateReleaseMs = 100.0f;
    float makeupDb = 0.0f;
    float makeup = 1.0f;
    bool autoMakeup = false;

    // Derived coefficients.
    float attack = 0.0f, attackStep = 1.0f;
    float release = 0.0f, releaseStep = 1.0f;
    float gateAttack = 0.0f, gateAttackStep = 1.0f;
    float gateRelease = 0.0f, gateReleaseStep = 1.0f;
    float gainSmoothing = 1.0f;
    float levelSmoothing = 1.0f;
    float gateSmoothing = 1.0f;
    float autoMakeupGain = 1.0f;
    float inverseChannels = 0.0f;

    // Dynamics.
    float meanSquare = 0.0f;
    float compGain = 1.0f;
    float smoothedCompGain = 1.0f;
    float gateGain = 1.0f;
    float smoothedGateGain = 1.0f;

    ArenaVector<ArenaVector<float>> lookAhead; // one buffer per channel
    std::uint32_t lookAheadLength = 0;
    std::uint32_t writeIndex = 0;
    bool prepared = false;
    double sampleRate = 0.0;
    std::uint32_t channelCount = 0;
};

} // namespace zeq
