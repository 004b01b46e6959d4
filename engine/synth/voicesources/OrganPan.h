#pragma once

#include "engine/synth/voicesources/VoiceValueSource.h"

namespace zeq
{

// A pan position from the voice's key: even keys to one side, odd keys to the other, narrowing
// to the centre toward the top of the keyboard.
class OrganPan : public VoiceValueSource
{
public:
    OrganPan();

    // The value for a key 0..127.
    static float panOfKey(int key) noexcept;

protected:
    float voiceValue(const VoiceContext& voice, const ControlSignalSourceState& state) const override;
};

} // namespace zeq
