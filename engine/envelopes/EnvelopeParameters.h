#pragma once

#include "engine/parameters/ParameterDescription.h"

namespace zeq
{

// The description of a named envelope time: seconds up to `maximum`, shown with display option 6,
// a curve mapper (0.9) in the first further slot, modulated multiplicatively, saved.
ParameterDescription<float> envelopeTimeDescription(const char* name, const char* displayName,
                                                    float defaultValue, float maximum);
// A named curve or level: plain, linear, saved; modulatable only when asked.
ParameterDescription<float> envelopeShapeDescription(const char* name, const char* displayName,
                                                     float defaultValue, float low, float high, bool modulatable);

} // namespace zeq
