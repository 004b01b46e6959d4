#pragma once

#include "utils/text/String.h"

#include <initializer_list>

namespace zeq
{

class ParameterOwner;

// Value text `value` of a list of named values; an empty String outside the list.
String tapeChoiceText(int value, std::initializer_list<const char*> texts);

// "None", "Basic PreEmphasis", "Type A", "Type B" for the noise-reduction codes 0..3; an empty
// String outside them.
String noiseReductionTypeText(int value);

// The peak pitch deviation in cents of a head baseDelay seconds behind the record point while
// the tape speed swings by 0.3 x depth at wowRate Hz (the figure the wow depth texts show).
double tapeWowDepthCents(float depth, float wowRate, float baseDelay) noexcept;

// The wow depth text of the products: the depth as a percentage with percentDecimals decimals,
// then that deviation in whole cents and its unit ("50.00% (\xE2\x89\x88 98 cents)").
String tapeWowDepthText(float depth, double cents, int percentDecimals, const char* centsUnit);

// The same for an element: its current value of wowRateId (0.1 Hz without an element) and the
// base delay of its render state (fallbackDelay without one).
String tapeElementWowDepthText(const ParameterOwner* owner, float depth, unsigned wowRateId,
                               float fallbackDelay, int percentDecimals, const char* centsUnit);

} // namespace zeq
