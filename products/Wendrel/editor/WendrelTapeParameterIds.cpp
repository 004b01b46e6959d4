#include "products/Wendrel/editor/WendrelTapeParameterIds.h"

#include "engine/wendrel/WendrelProcessor.h"

namespace zeq
{

TapeParameterIds wendrelTapeParameterIds()
{
    using P = WendrelParam;
    auto id = [](P p)
    {
        return WendrelProcessor::parameterId(p);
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
    return ids;
}

} // namespace zeq
