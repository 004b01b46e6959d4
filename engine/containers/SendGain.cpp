/*
 * Builds the description of a linear gain parameter, using an identity mapper over the value's own
 * range for modulation and the caller's mapper for control moves.
 */
#include "engine/containers/SendGain.h"

#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterModulation.h"

namespace zeq
{

ParameterDescription<float> sendGainDescription(float defaultValue, const char* displayName,
                                                ParameterMapper* controlMapper)
{
    const ParameterRange<float> range{0.0f, sendGainMaximum};
    ParameterDescription<float> gain(String("Gain"), defaultValue, range, Gain, 0,
                                     boost::shared_ptr<ParameterMapper>(new DummyMapper(range)), false, false, 1);
    gain.displayName = String(displayName);
    // The pointer must come from new and belong to no other owner.
    gain.controlMapper.reset(controlMapper);
    gain.modulation.reset(new MultiplicativeParameterModulation);
    gain.envelopeOption = 1;
    // Clears this one bit and leaves the other flags as the constructor set them.
    gain.flags = static_cast<uint8_t>(gain.flags & ~RangeChecked);
    return gain;
}

} // namespace zeq
