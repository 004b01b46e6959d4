#pragma once

namespace zeq
{

// The registry ids of the tape-machine parameters that the shared tape-editor components show.
// Every tape product registers its own parameters (the same names, other ids), so each product
// hands its ids to the components it builds.
struct TapeParameterIds
{
    unsigned magneticHardness = 0;    // "MagneticHardness"
    unsigned hysteresis = 0;          // "Hysteresis"
    unsigned applyRecordHead = 0;     // "ApplyRecordHead"
    unsigned speed = 0;               // "Speed"
    unsigned spacing = 0;             // "Spacing"
    unsigned thickness = 0;           // "Thickness"
    unsigned azimuth = 0;             // "Azimuth"
    unsigned trackWidthRatio = 0;     // "TrackWidthRatio"
    unsigned applyPlayheadFilter = 0; // "ApplyPlayheadFilter"

    unsigned degradeDepth = 0;          // "DegradeDepth"
    unsigned degradeRate = 0;           // "DegradeRate"
    unsigned noiseGain = 0;             // "NoiseGain"
    unsigned applyNoiseGate = 0;        // "ApplyNoiseGate"
    unsigned wowMod = 0;                // "WowMod"
    unsigned wowRate = 0;               // "WowRate"
    unsigned flutterMod = 0;            // "FlutterMod"
    unsigned flutterRate = 0;           // "FlutterRate"
    unsigned noiseMod = 0;              // "NoiseMod"
    unsigned noiseRate = 0;             // "NoiseRate"
    unsigned noiseSync = 0;             // "NoiseSync"
    unsigned noiseReductionEncoder = 0; // "NoiseReductionEncoder"
    unsigned noiseReductionDecoder = 0; // "NoiseReductionDecoder"
    unsigned nrLink = 0;                // "NRLink"
};

// The ids of a product whose parameter enum P names its tape parameters as above, with id(P)
// giving a parameter's registry id.
template <typename P, typename IdOf> TapeParameterIds tapeParameterIdsOf(IdOf id)
{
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

} // namespace zeq
