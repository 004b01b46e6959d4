#include "engine/oscillators/sample/OmegaOscillatorState.h"

#include "engine/oscillators/sample/OmegaOscillator.h"

namespace zeq
{

OmegaOscillatorState::OmegaOscillatorState(const OmegaOscillatorState& other) noexcept
    : OscillatorState(other), sampleStart(other.sampleStart), sampleStartMillisecond(other.sampleStartMillisecond),
      tempoMultiplicator(other.tempoMultiplicator), fineTempoMultiplicator(other.fineTempoMultiplicator)
{
}

OmegaOscillatorState::~OmegaOscillatorState()
{
    giveBackVoice();
    if (counted && !ended)
        if (auto* player = dynamic_cast<OmegaOscillator*>(element))
            player->voiceEnded();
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
    giveBackVoice();
    if (player == nullptr)
        return;
    voice = player->borrowVoice(poolGeneration, record);
    lastStretch = 1.0f;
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
