#pragma once

#include "host/tapeproduct/TapeProductRecord.h"

namespace zeq
{

// Savrin: one tape colour processor; hosts see 40 parameters and the latency of its dry path.
inline constexpr TapeProductRecord savrinRecord{
    .name = "Savrin",
    .bundleId = "audio.zeq.Savrin",
    .code = "ZqSv",
    .version = "1.0.0",
    .vst3Categories = "Fx Distortion",
    .registryGroup = 2,
    .latency = TapeLatencyRule::dryPath,
    .syncToHostFirst = false,
    .hostSeesDisplayNames = true,
    .hostParameters = 40,
    .inputGainIndex = 23,
    .inputGainHostName = "Input Gain",
    .accent = 0xff2d8246,
};

} // namespace zeq
