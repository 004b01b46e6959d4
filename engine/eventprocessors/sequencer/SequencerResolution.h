#pragma once

#include "utils/text/String.h"

namespace zeq
{

// The step resolutions of the pattern sequencers: 0 "8", 1 "8T", 2 "16", 3 "16T", 4 "32", that is
// 8, 12, 16, 24 and 32 steps per whole note. Any other value counts as 16 ("16").
double stepsPerWholeNote(int resolution) noexcept;
String resolutionName(int resolution);
// Exact comparison with the five names; anything else gives 2.
int parseResolution(const String& name);
int parseResolution(const char* name);
// 0 to 2, 1 to 3, 2 to 4; other values stay as they are.
int doubledResolution(int resolution) noexcept;
bool canDoubleResolution(int resolution) noexcept;

} // namespace zeq
