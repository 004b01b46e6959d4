#pragma once

// What the Omblix tests share: an engine holding one echo on a bus of caller-owned channels.
#include "engine/omblix/OmblixProcessor.h"
#include "support/TapeEngineRig.h"

#include <cstdint>

namespace zeq::omblixtest
{

using taperig::noise;

inline unsigned id(OmblixParam p)
{
    return omblixParameterId(p);
}

// An engine with one echo, rendering planar blocks.
struct EngineRig : taperig::TapeEngineRig<OmblixProcessor, OmblixParam, false>
{
    using TapeEngineRig::TapeEngineRig;

    // No hiss, dropouts, transport modulation, head filter or feedback.
    void makeClean()
    {
        TapeEngineRig::makeClean();
        set(OmblixParam::Feedback, 0.0f);
    }

    OmblixProcessor* const omblix = processor;
};

} // namespace zeq::omblixtest
