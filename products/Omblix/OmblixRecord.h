#pragma once

#include "host/tapeproduct/TapeProductRecord.h"

namespace zeq
{

// Omblix: one four-head tape echo; hosts see 54 parameters and no latency.
inline constexpr TapeProductRecord omblixRecord{
    .name = "Omblix",
    .bundleId = "audio.zeq.Omblix",
    .code = "ZqOb",
    .version = "1.0.0",
    .vst3Categories = "Fx Delay",
    .registryGroup = 0,
    .latency = TapeLatencyRule::none,
    .syncToHostFirst = true,
    .hostSeesDisplayNames = true,
    .hostParameters = 54,
    .inputGainIndex = 46,
    .inputGainHostName = "Input Gain",
    .accent = 0xff5560a6,
};

} // namespace zeq
