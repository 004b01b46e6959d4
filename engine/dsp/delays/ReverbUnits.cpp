/*
 * Points a reverb unit at its owner's buffers, silences them, and splits the damping into two
 * weights that sum to 1.
 */
#include "engine/dsp/delays/ReverbUnits.h"

#include <algorithm>

namespace zeq
{

void ReverbBuffers::set(float* l, float* r, std::int32_t leftLength, std::int32_t rightLength)
{
    left = l;
    right = r;
    lengthLeft = leftLength;
    lengthRight = rightLength;
}

void ReverbBuffers::mute()
{
    // A side without a buffer is skipped.
    if (left != nullptr && lengthLeft > 0)
        std::fill(left, left + lengthLeft, 0.0f);
    if (right != nullptr && lengthRight > 0)
        std::fill(right, right + lengthRight, 0.0f);
}

void ReverbComb::setDamp(float d)
{
    damp1 = d;
    damp2 = 1.0f - d;
}

} // namespace zeq
