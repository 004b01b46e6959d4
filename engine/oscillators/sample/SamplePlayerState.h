#pragma once

#include "engine/oscillators/sample/PlaybackSchedule.h"
#include "engine/synth/OscillatorState.h"

#include <cstdint>

namespace zeq
{

class SampleStream;

// A voice of the sample player that plays the sample held whole in memory.
class SamplePlayerState : public OscillatorState
{
public:
    using OscillatorState::OscillatorState;
    SamplePlayerState(const SamplePlayerState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;
    // A voice restarts from memory, or streamed (then its player makes it a streamed state): a
    // streamed one makes its stream in its voice's arena at each note and drops it at the voice end.
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;
    // Position and increment 0 and the sample's edit counter taken; the player's trigger sets
    // where play starts.
    void trigger(RenderContext& context) override;
    void onVoiceEnd(RenderContext& context) override;

    std::uint32_t editVersion = 0;
    float sampleStart = 0.0f;   // "SampleStart": a fraction of the start..stop range
    float sampleStartMs = 0.0f; // "SampleStartMillisecond"
    PlaybackCursor cursor;
    const float* floatData = nullptr;
    const std::int16_t* int16Data = nullptr;

protected:
    // The values a clone of from takes.
    void takeValuesFrom(const SamplePlayerState& from) noexcept;
};

// A voice that plays the sample from disk through a stream of its own, made in the voice's
// arena at every trigger.
class StreamingSamplePlayerState : public SamplePlayerState
{
public:
    explicit StreamingSamplePlayerState(Element* owner) noexcept : SamplePlayerState(owner) {}
    // The values of a memory voice's state (a prototype), without a stream.
    explicit StreamingSamplePlayerState(const SamplePlayerState& from) noexcept : SamplePlayerState(from) {}
    // A copy starts without a stream: each voice makes its own.
    StreamingSamplePlayerState(const StreamingSamplePlayerState& other) noexcept;
    ~StreamingSamplePlayerState() override;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartFrom(const ElementState& prototype) override;
    void voiceEnded() noexcept override;
    void trigger(RenderContext& context) override;

    SampleStream* stream = nullptr;
    // Where the voice starts, set before each trigger: the stream follows the frames from there.
    double startPosition = -1.0;

private:
    void destroyStream() noexcept;
    bool streamInArena = false;
};

} // namespace zeq
