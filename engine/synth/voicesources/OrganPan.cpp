/*
 * Turns the key of a voice's trigger event into one pan value, with the key's parity choosing the
 * sign.
 */
#include "engine/synth/voicesources/OrganPan.h"

#include "engine/synth/VoiceContext.h"

#include <algorithm>

namespace zeq
{

OrganPan::OrganPan() : VoiceValueSource(String("OrganPan"), String("@OrganPan"), Bipolar) {}

float OrganPan::panOfKey(int key) noexcept
{
    constexpr float inverse254 = 0.003937008f;
    key = std::clamp(key, 0, 127);
    const auto width = static_cast<float>(127 - key);
    // Key 0 gives 0.5, key 1 about -0.496, key 126 about 0.004.
    return (key & 1) == 0 ? width * inverse254 : width * -inverse254;
}

float OrganPan::voiceValue(const VoiceContext& voice, const ControlSignalSourceState&) const
{
    return panOfKey(voice.getTriggerEvent().data1);
}

} // namespace zeq
