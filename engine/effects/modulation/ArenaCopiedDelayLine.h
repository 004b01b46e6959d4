#pragma once

#include "engine/dsp/delays/DelayLine.h"

namespace zeq
{

// A delay line whose copy is empty: a render clone copies the samples into its arena itself
// (DelayLine::copyFrom), so cloning a state takes no heap memory.
struct ArenaCopiedDelayLine
{
    ArenaCopiedDelayLine() = default;
    ArenaCopiedDelayLine(const ArenaCopiedDelayLine&) noexcept {}
    ArenaCopiedDelayLine& operator=(const ArenaCopiedDelayLine&) = delete;

    DelayLine line;
};

} // namespace zeq
