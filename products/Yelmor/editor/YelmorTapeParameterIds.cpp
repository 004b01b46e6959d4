#include "products/Yelmor/editor/YelmorTapeParameterIds.h"

#include "engine/yelmor/YelmorParameters.h"

namespace zeq
{

TapeParameterIds yelmorTapeParameterIds()
{
    using P = YelmorParam;
    auto id = [](P p)
    {
        return yelmorParameterId(p);
    };
    TapeParameterIds ids;
    ids.magneticHardness = id(P::MagneticHardness);
    ids.hysteresis = id(P::Hysteresis);
    ids.applyRecordHead = id(P::ApplyRecordHead);
    ids.speed = id(P::Speed);
    ids.spacing = id(P::Spacing);
    ids.thickness = id(P::Thickness);
    ids.azimuth = id(P::Azimuth);
    ids.trackWidthRatio = id(P::TrackWidthRatio);
    ids.applyPlayheadFilter = id(P::ApplyPlayheadFilter);
    ids.degradeDepth = id(P::DegradeDepth);
    ids.degradeRate = id(P::DegradeRate);
    ids.noiseGain = id(P::NoiseGain);
    ids.applyNoiseGate = id(P::ApplyNoiseGate);
    ids.wowMod = id(P::WowMod);
    ids.wowRate = id(P::WowRate);
    ids.flutterMod = id(P::FlutterMod);
    ids.flutterRate = id(P::FlutterRate);
    ids.noiseMod = id(P::NoiseMod);
    ids.noiseRate = id(P::NoiseRate);
    ids.noiseSync = id(P::NoiseSync);
    ids.noiseReductionEncoder = id(P::NoiseReductionEncoder);
    ids.noiseReductionDecoder = id(P::NoiseReductionDecoder);
    ids.nrLink = id(P::NRLink);
    return ids;
}

std::vector<String> yelmorTapePresetParameterNames()
{
    using P = YelmorParam;
    std::vector<String> names;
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
