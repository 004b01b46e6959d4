/*
 * Attaches the owner's buffers to the comb and all-pass units, clears them on mute and derives the
 * comb's damping pair.
 */
#include "engine/dsp/ReverbUnits.h"

#include <algorithm>

namespace zeq
{

namespace
{

void zero(float* buffer, std::int32_t length)
{
    // A unit muted before setBuffers has null buffers and is left alone.
    if (buffer != nullptr && length > 0)
        std::fill(buffer, buffer + length, 0.0f);
}

} // namespace

void ReverbComb::setBuffers(float* left, float* right, std::int32_t leftLength, std::int32_t rightLength)
{
    bufferLeft = left;
    bufferRight = right;
    lengthLeft = leftLength;
    lengthRight = rightLength;
}

void ReverbComb::mute()
{
    // The filter stores keep their values; only the buffers are cleared.
    zero(bufferLeft, lengthLeft);
    zero(bufferRight, lengthRight);
}

void ReverbComb::setDamp(float d)
{
    damp1 = d;
    damp2 = 1.0f - d;
}

void ReverbAllpass::setBuffers(float* left, float* right, std::int32_t leftLength, std::int32_t rightLength)
{
    bufferLeft = left;
    bufferRight = right;
    lengthLeft = leftLength;
    lengthRight = rightLength;
}

void ReverbAllpass::mute()
{
    zero(bufferLeft, lengthLeft);
    zero(bufferRight, lengthRight);
}

} // namespace zeq
