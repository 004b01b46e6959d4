#pragma once

#include "host/tapeproduct/TapeProductRecord.h"

namespace zeq
{

// Wendrel: one tape flanger; hosts see 45 parameters and the latency of its dry path.
inline constexpr TapeProductRecord wendrelRecord{
    .name = "Wendrel",
    .bundleId = "audio.zeq.Wendrel",
    .code = "ZqWd",
    .version = "1.0.0",
    .vst3Categories = "Fx Modulation",
    .registryGroup = 2,
    .latency = TapeLatencyRule::dryPath,
    .syncToHostFirst = true,
    .hostSeesDisplayNames = false,
    .hostParameters = 45,
    .inputGainIndex = 27,
    .inputGainHostName = "InputGain",
    .accent = 0xff785991,
};

} // namespace zeq
