#pragma once

#include "utils/text/String.h"

namespace zeq
{

// "None", "Basic PreEmphasis", "Type A", "Type B" for the noise-reduction codes 0..3; an empty
// String outside them.
String noiseReductionTypeText(int value);

// The peak pitch deviation in cents of a head baseDelay seconds behind the record point while
// the tape speed swings by 0.3 x depth at wowRate Hz (the figure the wow depth texts show).
double tapeWowDepthCents(float depth, float wowRate, float baseDelay) noexcept;

} // namespace zeq
