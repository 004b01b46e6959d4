/*
 * Ties a note to one borrowed engine voice and one place in the player's active count. trigger
 * takes both; onVoiceEnd closes the count but keeps the voice, and release hands back whatever is
 * still held. The counted and ended flags are read together, so the count is closed once whichever
 * of these runs first.
 */
#include "engine/oscillators/sample/OmegaOscillatorState.h"

#include "engine/oscillators/sample/OmegaOscillator.h"

#include <typeinfo>

namespace zeq
{

OmegaOscillatorState::OmegaOscillatorState(const OmegaOscillatorState& other) noexcept
    : OscillatorState(other), sampleStart(other.sampleStart), sampleStartMillisecond(other.sampleStartMillisecond),
      tempoMultiplicator(other.tempoMultiplicator), fineTempoMultiplicator(other.fineTempoMultiplicator)
{
}

OmegaOscillatorState::~OmegaOscillatorState()
{
    release();
}

void OmegaOscillatorState::release() noexcept
{
    giveBackVoice();
    if (counted && !ended)
        if (auto* player = dynamic_cast<OmegaOscillator*>(element))
            player->voiceEnded();
    counted = false;
}

bool OmegaOscillatorState::restartable() const
{
    return typeid(*this) == typeid(OmegaOscillatorState);
}

bool OmegaOscillatorState::restartFrom(const ElementState& prototype)
{
    // The exact type is required on both sides: a derived state would pass a dynamic_cast, but its
    // own fields would not be carried over here.
    if (typeid(*this) != typeid(OmegaOscillatorState) || typeid(prototype) != typeid(OmegaOscillatorState))
        return false;
    // Without a voice end since the last note (none should be), its voice goes first.
    release();
    const auto& from = static_cast<const OmegaOscillatorState&>(prototype);
    restartValuesFrom(from);
    sampleStart = from.sampleStart;
    sampleStartMillisecond = from.sampleStartMillisecond;
    tempoMultiplicator = from.tempoMultiplicator;
    fineTempoMultiplicator = from.fineTempoMultiplicator;
    // As a copy: no voice, nothing counted.
    lastStretch = 1.0f;
    // release has cleared counted, so the next trigger counts this state as a new voice.
    ended = false;
    editVersion = 0;
    poolGeneration = 0;
    return true;
}

void OmegaOscillatorState::voiceEnded() noexcept
{
    release();
}

ElementState* OmegaOscillatorState::clone(ScratchArena& arena) const
{
    return new (arena) OmegaOscillatorState(*this);
}

void OmegaOscillatorState::giveBackVoice() noexcept
{
    if (voice == nullptr)
        return;
    if (auto* player = dynamic_cast<OmegaOscillator*>(element))
        player->giveBackVoice(voice, poolGeneration);
    voice = nullptr;
    record = nullptr;
}

void OmegaOscillatorState::trigger(RenderContext&)
{
    auto* player = dynamic_cast<OmegaOscillator*>(element);
    // Handed back before borrowing, so the voice this state holds can be lent again even when no
    // other is free.
    giveBackVoice();
    if (player == nullptr)
        return;
    voice = player->borrowVoice(poolGeneration, record);
    lastStretch = 1.0f;
    // A retrigger before onVoiceEnd finds counted set and ended clear, and skips voiceStarted;
    // after onVoiceEnd it counts again.
    const bool alreadyCounted = counted && !ended;
    ended = false;
    counted = true;
    if (!alreadyCounted)
        player->voiceStarted();
}

void OmegaOscillatorState::onVoiceEnd(RenderContext&)
{
    if (counted && !ended)
        if (auto* player = dynamic_cast<OmegaOscillator*>(element))
            player->voiceEnded();
    ended = true;
}

} // namespace zeq
