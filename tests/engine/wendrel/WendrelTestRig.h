#pragma once

// What the Wendrel tests share: planar test noise and an engine holding one flanger.
#include "engine/wendrel/WendrelProcessor.h"
#include "support/TapeEngineRig.h"

#include <cstdint>

namespace zeq::wendreltest
{

using taperig::noise;

// An engine with one flanger on a bus of caller-owned channels, rendering planar blocks.
struct EngineRig : taperig::TapeEngineRig<WendrelProcessor, WendrelParam>
{
    using TapeEngineRig::TapeEngineRig;
    WendrelProcessor* const wendrel = processor;
};

} // namespace zeq::wendreltest
