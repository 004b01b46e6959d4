#pragma once

// What the Yelmor tests share: planar test signals and an engine holding one chorus.
#include "engine/yelmor/YelmorProcessor.h"
#include "support/TapeEngineRig.h"

#include <cstdint>

namespace zeq::yelmortest
{

using taperig::Audio;
using taperig::noise;

inline unsigned id(YelmorParam p)
{
    return yelmorParameterId(p);
}

// An engine with one chorus on a bus of caller-owned channels, rendering planar blocks; made
// clean (makeClean()), what remains is the chorus itself.
struct EngineRig : taperig::TapeEngineRig<YelmorProcessor, YelmorParam, true, 44100>
{
    using TapeEngineRig::TapeEngineRig;
    YelmorProcessor* const yelmor = processor;
};

} // namespace zeq::yelmortest
