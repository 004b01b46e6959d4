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

// The wow depth text of the products: the depth as a percentage with percentDecimals decimals,
// then that deviation in whole cents and its unit ("50.00% (\xE2\x89\x88 98 cents)").
String tapeWowDepthText(float depth, double cents, int percentDecimals, const char* centsUnit);

} // namespace zeq
