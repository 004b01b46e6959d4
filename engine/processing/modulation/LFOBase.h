#pragma once

#include "engine/processing/modulation/RestartableSource.h"

#include <atomic>
#include <cstdint>

namespace zeq
{

template <typename T> class ParameterInfo;

// What the states of the three LFO classes share besides the restart bookkeeping: the rate,
// phase and depth and the manual trigger.
class LFOStateBase : public RestartableState
{
public:
    explicit LFOStateBase(Element* owner) noexcept : RestartableState(owner) {}
    LFOStateBase(const LFOStateBase& other) noexcept = default;

    void restartValuesFrom(const LFOStateBase& other) noexcept
    {
        RestartableState::restartValuesFrom(other);
        freq = other.freq;
        phase = other.phase;
        depth = other.depth;
        manualTrigger = other.manualTrigger;
    }

    float freq = 0.5f; // Hz, or beats per cycle while synced
    float phase = 0.0f;
    float depth = 1.0f;
    float manualTrigger = 0.0f;
};

// What the three LFO classes share: the four trigger modes, "Song" restarting the shared state
// whenever the mode, "Freq" or "Phase" change, the manual trigger, the tempo sync of "Freq" and
// the tempo of the last render.
class LFOBase : public RestartableSource
{
public:
    ~LFOBase() override;

    bool isSynced() const noexcept { return synced.load(std::memory_order_relaxed); }
    // Converts the prototype's "Freq" between Hz and beats when the flag changes.
    void setSynced(bool on);
    // The transport tempo of the last render (120 before any).
    float getTempo() const noexcept { return tempo.load(std::memory_order_relaxed); }

    // The rate a render uses, in Hz: "Freq", or while synced tempo / 60 / "Freq" (held to the
    // parameter's range for a class that clamps it). Never infinite or NaN: an infinite rate
    // becomes the fastest the parameter allows, a NaN or negative one 0.
    float cycleRate(float freq) const noexcept;
    // Song position in cycles (position / beats per cycle); 0 when the cycle has no finite,
    // positive length in beats (a tempo of 0, "Freq" 0 while synced).
    double songCycles(double position, float freq) const noexcept;

protected:
    // maximumRate: the top of "Freq"'s range; clampSyncedRate: a synced render rate is held to
    // 0..maximumRate; clampConvertedFreq: so is the "Freq" that switching sync off converts.
    LFOBase(const String& typeName, const String& elementName, float maximumRate, bool clampSyncedRate,
            bool clampConvertedFreq);

    // Bindings of the shared parameters, for the subclass's registration. "Freq" and "Phase"
    // restart the shared state in "Song"; "ManualTrigger" restarts the state it is written into
    // on a rising edge across 0.5 once the element is prepared.
    ParameterInfo<float>* bindFreq(unsigned id);
    ParameterInfo<float>* bindPhase(unsigned id);
    ParameterInfo<float>* bindDepth(unsigned id);
    ParameterInfo<float>* bindManualTrigger(unsigned id);
    ParameterInfo<bool>* bindSync();

    void triggerModeChanged(std::int32_t mode) override;

    void takeTempo(const RenderContext& context) noexcept;
    // A render re-locks the phase to the song in "Song" when this holds: a restart, a transport
    // jump, or a keygroup as parent.
    bool songLockDue(const RenderContext& context, const LFOStateBase& state) const noexcept;
    bool parentIsKeygroup() const noexcept;

private:
    void requestSharedRestart() noexcept;

    std::atomic<bool> synced{false};
    std::atomic<float> tempo{120.0f};
    const float maximumRate;
    const bool clampSyncedRate;
    const bool clampConvertedFreq;
    ParameterInfo<float>* freqInfo = nullptr;
};

// A number of frames as a whole, non-negative 32-bit count (what a time in frames truncates to;
// huge and not-a-number times saturate).
std::int32_t wholeFrames(float frames) noexcept;
// The fractional part of a phase in cycles, as a 32-bit fixed-point phase (2^32 = one cycle).
std::uint32_t phaseToFixed(double cycles) noexcept;
// The phase increment of a rate at a sample rate: (2^24 / sampleRate) x (rate x 256), modulo 2^32.
std::uint32_t phaseIncrement(float rate, float sampleRate) noexcept;

// Rows that the wave LFO's and the multi LFO's tables register alike: "Freq" (0 to 20 Hz, tempo
// synced), "Depth" (its modulation multiplies), "ManualTrigger" (never saved) and "Smooth".
unsigned registerLfoFreq();
unsigned registerLfoDepth();
unsigned registerLfoManualTrigger();
unsigned registerLfoSmooth();

} // namespace zeq
