#pragma once

#include "engine/parameters/ParameterDescription.h"

namespace zeq
{

class ParameterMapper;

// The "Gain" of a send or a return: 0 to +6 dB as a linear gain, modulated on its real value
// (identity modulation mapper, multiplicative combination, voices multiply), read frame by frame
// by its element, typed values not held to the range. Hosts and editors move it through
// controlMapper, which the description then owns.
ParameterDescription<float> sendGainDescription(float defaultValue, const char* displayName,
                                                ParameterMapper* controlMapper);

constexpr float sendGainMaximum = 1.9952623f; // +6 dB

} // namespace zeq
