#pragma once

#include "engine/synth/voicesources/VoiceValueSource.h"

#include <cstdint>

namespace zeq
{

// The voice's place in its unison stack: spread symmetrically around 0 (bipolar: 0, +, -, ...
// outward) or from 0 to 1 (unipolar). A stack of one voice, or none, gives 0.
class UnisonModulation : public VoiceValueSource
{
public:
    // "@Unison" when bipolar, else "@UnipolarUnison".
    explicit UnisonModulation(bool bipolar);

    static float spread(unsigned index, unsigned size, bool bipolar) noexcept;

protected:
    float voiceValue(const VoiceContext& voice, const ControlSignalSourceState& state) const override;
};

} // namespace zeq
