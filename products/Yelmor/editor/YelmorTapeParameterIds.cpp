/*
 * Maps the chorus's parameters to what the shared tape editor works with: ids for its widgets, and
 * a list of parameter names that marks which settings a tape preset may touch.
 */
#include "products/Yelmor/editor/YelmorTapeParameterIds.h"

#include "engine/yelmor/YelmorParameters.h"

namespace zeq
{

TapeParameterIds yelmorTapeParameterIds()
{
    return tapeParameterIdsOf<YelmorParam>([](YelmorParam p) { return yelmorParameterId(p); });
}

std::vector<String> yelmorTapePresetParameterNames()
{
    using P = YelmorParam;
    std::vector<String> names;
    // Besides WowMod and WowRate, the input and output gain, the drive, the mix and the chorus
    // controls are left out. A parameter added here becomes one that tape presets set.
    for (P p : {P::ApplyRecordHead,
                P::MagneticHardness,
                P::Hysteresis,
                P::DegradeDepth,
                P::DegradeRate,
                P::NoiseGain,
                P::ApplyPlayheadFilter,
                P::Spacing,
                P::Thickness,
                P::Azimuth,
                P::TrackWidthRatio,
                P::Speed,
                P::ApplyTransport,
                P::FlutterMod,
                P::FlutterRate,
                P::NoiseSync,
                P::NoiseMod,
                P::NoiseRate,
                P::ApplyCompander,
                P::NoiseReductionEncoder,
                P::NoiseReductionDecoder,
                P::NRLink,
                P::OutputPad,
                P::LowLatencyMode})
        names.emplace_back(yelmorParameterName(p));
    return names;
}

} // namespace zeq
