/*
 * Translates a resolution index into a step rate, a name or its doubled form through two parallel
 * tables; anything outside the tables falls back to sixteenths.
 */
#include "engine/eventprocessors/sequencer/SequencerResolution.h"

#include <cstring>

namespace zeq
{

namespace
{

// Both tables share one index, so their order must match; the limits 4 and 5 below are written out
// and must follow their length.
constexpr const char* names[] = {"8", "8T", "16", "16T", "32"};
constexpr double steps[] = {8.0, 12.0, 16.0, 24.0, 32.0};

} // namespace

double stepsPerWholeNote(int resolution) noexcept
{
    return resolution >= 0 && resolution <= 4 ? steps[resolution] : 16.0;
}

String resolutionName(int resolution)
{
    return String(resolution >= 0 && resolution <= 4 ? names[resolution] : "16");
}

int parseResolution(const char* name)
{
    if (name == nullptr)
        return 2;
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(name, names[i]) == 0)
            return i;
    return 2;
}

int parseResolution(const String& name)
{
    return parseResolution(name.c_str());
}

bool canDoubleResolution(int resolution) noexcept
{
    // Adding 2 doubles the steps: index 1 (12) becomes 3 (24). From 3 on no such entry exists.
    return resolution >= 0 && resolution <= 2;
}

int doubledResolution(int resolution) noexcept
{
    return canDoubleResolution(resolution) ? resolution + 2 : resolution;
}

} // namespace zeq
