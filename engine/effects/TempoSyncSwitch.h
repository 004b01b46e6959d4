#pragma once

#include "engine/parameters/ParameterInfo.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace zeq
{

// The "SyncToHost" switch of a tempo-synced effect: a flag of the element and the last host tempo
// its render saw (120 until then). Switching converts every value it governs, as held in the
// element's prototype state, between its free unit and a note value in beats snapped down to the
// tempo-sync table, holds a value converted back to its range and announces each change.
//
// A rate switch governs LFO rates (Hz, or beats per LFO cycle while on); a delay switch governs
// delay times (seconds or milliseconds, or beats while on).
class TempoSyncSwitch
{
public:
    enum class Kind
    {
        Rate,
        DelaySeconds,
        DelayMilliseconds
    };
    static constexpr std::size_t maxValues = 4;

    explicit TempoSyncSwitch(Kind kind) noexcept : kind(kind) {}
    TempoSyncSwitch(const TempoSyncSwitch&) = delete;
    TempoSyncSwitch& operator=(const TempoSyncSwitch&) = delete;

    // A value the switch converts, and the range a value converted back is held to.
    void govern(ParameterInfo<float>* info, float minimum, float maximum) noexcept;
    // The binding of the element's "SyncToHost" to this switch (the element owns it).
    ParameterInfo<bool>* bind(ParameterOwner& element);

    Kind getKind() const noexcept { return kind; }
    bool isOn() const noexcept { return on.load(std::memory_order_relaxed); }
    float getTempo() const noexcept { return tempo.load(std::memory_order_relaxed); }
    // Render side: the block's tempo, for the next switch.
    void noteTempo(float bpm) noexcept { tempo.store(bpm, std::memory_order_relaxed); }
    // Switches and converts; nothing happens when the switch already stands so.
    void set(bool value);

    // ----- rates ---------------------------------------------------------------------------------
    // One cycle of a rate at the tempo, snapped down to a table value in beats.
    static float hertzToBeats(float hz, float tempo) noexcept;
    // A cycle of beats at the tempo as a rate, held to [minimum, maximum] (not a number: minimum).
    static float beatsToHertz(float beats, float tempo, float minimum, float maximum) noexcept;
    // tempo x 1/60 / beats, unbounded: what a synced LFO runs at.
    static float syncedFrequency(float beats, float tempo) noexcept;
    // The frequency an LFO runs at for a rate value: the value while off, synced while on.
    float lfoFrequency(float rate) const noexcept;

    // ----- delay times ---------------------------------------------------------------------------
    static float secondsToBeats(float seconds, float tempo) noexcept;
    // 59.999996 / tempo x beats (59999.996 for milliseconds), unbounded.
    static float beatsToSeconds(float beats, float tempo) noexcept;
    static float beatsToMilliseconds(float beats, float tempo) noexcept;
    // The time in the governed unit for a delay value: the value while off, while on the beats at
    // the last tempo, at most cap.
    float delayTime(float value, float cap) const noexcept;

private:
    struct Governed
    {
        ParameterInfo<float>* info = nullptr;
        float minimum = 0.0f;
        float maximum = 0.0f;
    };

    float convert(float value, const Governed& g, bool toBeats, float bpm) const noexcept;

    Kind kind;
    std::atomic<bool> on{false};
    std::atomic<float> tempo{120.0f};
    ParameterOwner* owner = nullptr;
    std::array<Governed, maxValues> governed{};
    std::size_t governedCount = 0;
};

} // namespace zeq
