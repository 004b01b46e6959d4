#pragma once

#include "utils/text/String.h"

namespace zeq
{

// Value texts of the width-and-rotation delays.

// L/R ratios: 0 "Same", v > 0 "R x 1-v", v < 0 "L x 1+v" (two decimals).
String ratioText(float v);
// "R x a" gives 1 - a, "L x a" gives a - 1, "Same" 0, a plain x gives 1 - x (x >= 0) or -x - 1.
bool parseRatio(const String& text, float& out);

// An angle with one decimal and a degree sign; parsed as the number before the sign.
String degreesText(float v);
bool parseDegrees(const String& text, float& out);

// Input and output rotations, 1 being 45 degrees: 0 "None", else "22.5° R" (positive) or
// "-22.5° L" (negative). The side letter does not change the sign of typed text.
String rotationSideText(float v);
bool parseRotationSide(const String& text, float& out);

// The value times 100 with one decimal and " %".
String percentText(float v);

} // namespace zeq
