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
};

} // namespace zeq
