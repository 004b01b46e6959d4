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

} // namespace zeq
