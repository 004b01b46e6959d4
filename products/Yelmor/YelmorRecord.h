#pragma once

#include "host/tapeproduct/TapeProductRecord.h"

namespace zeq
{

// Yelmor: one tape chorus; hosts see 36 parameters and the latency of its dry path.
inline constexpr TapeProductRecord yelmorRecord{
    .name = "Yelmor",
    .bundleId = "audio.zeq.Yelmor",
    .code = "ZqYl",
    .version = "1.0.0",
    .vst3Categories = "Fx Modulation",
    .registryGroup = 2,
    .latency = TapeLatencyRule::dryPath,
    .syncToHostFirst = false,
    .hostSeesDisplayNames = true,
    .hostParameters = 36,
    .inputGainIndex = 23,
    .inputGainHostName = "Input Gain",
    .accent = 0xffb86546,
};

} // namespace zeq
