#pragma once
// The block loop of a partitioned convolution, shared by an engine and a voice's copy of one:
// the segments run as the ring fills their blocks, the head filters the input as it comes, and
// what the segments wrote into the output ring for these frames is added and cleared.
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cstdint>

namespace zeq
{

// Rings: per channel, a buffer of ringLength floats (data()); head(i) filters channel i
// (process(n, in, out)); runSegments() runs the segments whose blocks are due.
template <class Rings, class Head, class RunSegments>
void processThroughRings(float* const* outputs, const float* const* inputs, std::uint32_t frameCount,
                         std::uint32_t channels, std::uint32_t headLength, std::uint32_t ringLength,
                         std::uint32_t& position, Rings& inputRing, Rings& outputRing, bool runHead, Head&& head,
                         RunSegments&& runSegments)
{
    std::uint32_t done = 0;
    while (done < frameCount)
    {
        runSegments();
        const std::uint32_t span = std::min(frameCount - done, headLength - position % headLength);
        for (std::uint32_t i = 0; i < channels; ++i)
        {
            float* ringIn = inputRing[i].data() + position;
            float* ringOut = outputRing[i].data() + position;
            float* out = outputs[i] + done;
            vecCopy(span, inputs[i] + done, ringIn);
            if (runHead)
                head(i).process(span, ringIn, out);
            else
                vecClear(span, out);
            vecAdd(span, ringOut, out);
            vecClear(span, ringOut);
        }
        position += span;
        if (position >= ringLength)
            position -= ringLength;
        done += span;
    }
}

} // namespace zeq
