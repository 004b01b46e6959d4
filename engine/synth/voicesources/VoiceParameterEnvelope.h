#pragma once

#include "engine/synth/voicesources/VoiceValueSource.h"

#include <cstdint>

namespace zeq
{

class VoiceParameterEnvelopeState : public ControlSignalSourceState
{
public:
    using ControlSignalSourceState::ControlSignalSourceState;
    VoiceParameterEnvelopeState(const VoiceParameterEnvelopeState&) noexcept = default;
    ElementState* clone(ScratchArena& arena) const override;

    std::int32_t releaseVelocity = 0;
};

// A value of the voice's note: its velocity, the velocity of the note it plays now, its release
// velocity, its key (with the note's key offset, so it follows a glide) and two key-follow
// curves centred on key 60.
class VoiceParameterEnvelope : public VoiceValueSource
{
public:
    enum Kind : std::int32_t
    {
        Velocity = 0,
        MonoVelocity = 1,
        ReleaseVelocity = 2,
        Key = 3,
        KeyFollow = 4,
        LinearKeyFollow = 5
    };
    static constexpr std::int32_t kindCount = 6;

    explicit VoiceParameterEnvelope(std::int32_t kind);

    // The source of one of the six "@VoiceParam ..." names, or null.
    static VoiceParameterEnvelope* fromSourceName(const String& name);
    // A null String for a kind outside 0..5.
    static String sourceName(std::int32_t kind);
    static String displayName(std::int32_t kind);

    std::int32_t getKind() const noexcept { return kind; }

    using ControlSignalSource::startVoice;
    void startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset) override;
    void endVoice(RenderContext& context, const EngineEvent& event) override;

protected:
    float voiceValue(const VoiceContext& voice, const ControlSignalSourceState& state) const override;

private:
    std::int32_t kind;
};

} // namespace zeq
