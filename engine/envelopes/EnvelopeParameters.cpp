/*
 * Builds ready-made parameter descriptions for envelope times and for curves or levels; callers
 * receive them by value and can still change fields before registering them.
 */
#include "engine/envelopes/EnvelopeParameters.h"

#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterTypes.h"

#include <boost/make_shared.hpp>

namespace zeq
{

ParameterDescription<float> envelopeTimeDescription(const char* name, const char* displayName,
                                                    float defaultValue, float maximum)
{
    // The same range bounds the value and the curve mapper, so both cover 0 to `maximum`.
    const ParameterRange<float> range{0.0f, maximum};
    ParameterDescription<float> d(String(name), defaultValue, range, Seconds, 6);
    d.displayName = String(displayName);
    d.secondaryMapper = boost::make_shared<CurveMapper>(0.9f, range);
    d.modulation.reset(new MultiplicativeParameterModulation);
    return d;
}

ParameterDescription<float> envelopeShapeDescription(const char* name, const char* displayName,
                                                     float defaultValue, float low, float high, bool modulatable)
{
    ParameterDescription<float> d(String(name), defaultValue, ParameterRange<float>{low, high});
    d.displayName = String(displayName);
    // Clears one bit and leaves the other flags as the constructor set them.
    if (!modulatable)
        d.flags = static_cast<std::uint8_t>(d.flags & ~Modulable);
    return d;
}

} // namespace zeq
