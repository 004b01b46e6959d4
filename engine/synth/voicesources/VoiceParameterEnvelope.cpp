/*
 * Reads one property of a voice's note, chosen by a kind fixed at construction, and scales it to a
 * modulation value. Most kinds are computed at render time from the voice's events; release
 * velocity is instead captured in the voice's state by endVoice(). Key kinds include the note's
 * key offset, so a glide that rewrites that offset moves them too.
 */
#include "engine/synth/voicesources/VoiceParameterEnvelope.h"

#include "engine/events/EventTypes.h"
#include "engine/synth/VoiceContext.h"
#include "engine/synth/voicesources/NoteKeyOffset.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

// Indexed by Kind, as is displayNames: the order of both tables has to match the enum.
constexpr const char* sourceNames[] = {"@VoiceParam Velocity", "@VoiceParam MonoVelocity",
                                       "@VoiceParam ReleaseVelocity", "@VoiceParam Key",
                                       "@VoiceParam KeyFollow", "@VoiceParam LinearKeyFollow"};
constexpr const char* displayNames[] = {"Velocity", "Mono Velocity", "Release Velocity",
                                        "Key",      "Key Follow",    "Linear Key Follow"};

constexpr float inverse127 = 0.007874016f;
constexpr float inverse126 = 0.007936508f;
constexpr float inverse60 = 0.016666668f;
constexpr float inverse3600 = 0.0002777778f;

// Guards the table lookups; a kind outside the range gets a null String instead of a read past the
// end.
bool validKind(std::int32_t kind) noexcept
{
    return kind >= 0 && kind < VoiceParameterEnvelope::kindCount;
}

// The two key-follow kinds go below 0 for keys under 60, so they are bipolar.
int32_t polarityOf(std::int32_t kind) noexcept
{
    return kind == VoiceParameterEnvelope::KeyFollow || kind == VoiceParameterEnvelope::LinearKeyFollow
               ? ControlSignalSource::Bipolar
               : ControlSignalSource::Unipolar;
}

} // namespace

ElementState* VoiceParameterEnvelopeState::clone(ScratchArena& arena) const
{
    return new (arena) VoiceParameterEnvelopeState(*this);
}

String VoiceParameterEnvelope::sourceName(std::int32_t kind)
{
    return validKind(kind) ? String(sourceNames[kind]) : String();
}

String VoiceParameterEnvelope::displayName(std::int32_t kind)
{
    return validKind(kind) ? String(displayNames[kind]) : String();
}

// Compares against each table entry and returns a newly allocated source that the caller receives.
VoiceParameterEnvelope* VoiceParameterEnvelope::fromSourceName(const String& name)
{
    for (std::int32_t kind = 0; kind < kindCount; ++kind)
        if (name == sourceNames[kind])
            return new VoiceParameterEnvelope(kind);
    return nullptr;
}

VoiceParameterEnvelope::VoiceParameterEnvelope(std::int32_t sourceKind)
    : VoiceValueSource(String("VoiceParameterEnvelope"), sourceName(sourceKind), polarityOf(sourceKind)),
      kind(sourceKind)
{
    // The voice methods cast their state to this type unchecked, so both states must be of it.
    setSourceStates(new VoiceParameterEnvelopeState(this), new VoiceParameterEnvelopeState(this));
    setDisplayName(displayName(sourceKind));
}

void VoiceParameterEnvelope::startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset)
{
    ControlSignalSource::startVoice(context, trigger, offset);
    // Clears the value of an earlier note, so the source reads 0 until the voice ends.
    static_cast<VoiceParameterEnvelopeState&>(stateIn(context)).releaseVelocity = 0;
}

void VoiceParameterEnvelope::endVoice(RenderContext& context, const EngineEvent& event)
{
    ControlSignalSource::endVoice(context, event);
    // Only a note-off carries a release velocity; ending by another event type gives 0.
    static_cast<VoiceParameterEnvelopeState&>(stateIn(context)).releaseVelocity =
        event.type == NoteOffEvent ? event.data2 : 0;
}

float VoiceParameterEnvelope::voiceValue(const VoiceContext& voice, const ControlSignalSourceState& base) const
{
    const EngineEvent& trigger = voice.getTriggerEvent();
    // Fractional during a glide: key 60 with offset 0.5 is 60.5. The clamp keeps large offsets
    // within the key range.
    const float k =
        std::clamp(static_cast<float>(trigger.data1) + noteKeyOffset(trigger), 0.0f, 127.0f);
    switch (kind)
    {
    case Velocity:
        // Velocity 1 gives 0, 64 gives 0.5 and 127 gives 1.
        return static_cast<float>(trigger.data2 - 1) * inverse126;
    case MonoVelocity:
        // Uses the current event instead of the trigger, so it changes when the voice moves to
        // another note.
        return static_cast<float>(voice.getCurrentEvent().data2 - 1) * inverse126;
    case ReleaseVelocity:
        // Divided by 127, not 126, since 0 is a regular value here.
        return static_cast<float>(static_cast<const VoiceParameterEnvelopeState&>(base).releaseVelocity) *
               inverse127;
    case Key:
        return k * inverse127;
    case KeyFollow:
        // Square root above the centre: key 60 gives 0, 75 gives 0.5, and 120 or higher gives 1.
        if (k >= 60.0f)
            return static_cast<float>(std::sqrt(static_cast<double>((std::min(k, 120.0f) - 60.0f) * inverse60)));
        // Parabola below the centre: key 0 gives -1, key 30 gives -0.75, and it meets the upper
        // half at 0 on key 60.
        return k * k * inverse3600 - 1.0f;
    case LinearKeyFollow:
        // Key 90 gives 0.5; keys above 120 stay at 1.
        return std::clamp((k - 60.0f) * inverse60, -1.0f, 1.0f);
    default:
        // A kind of no name still writes a value: the buffer holds nothing else.
        return 0.0f;
    }
}

} // namespace zeq
