#include "engine/oscillators/CentsText.h"

#include <cmath>

namespace zeq
{

String centsToText(const ParameterOwner*, float cents)
{
    // Rounded as the text rounds, so that a value just below zero does not read "-0 c".
    float shown = std::nearbyint(cents);
    if (shown == 0.0f)
        shown = 0.0f;
    return String("%1 c").argFloat(shown, 0);
}

} // namespace zeq
