#pragma once

#include "engine/parameters/ParameterDescription.h"
#include "engine/parameters/ParameterMapper.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace tinyxml2
{
class XMLElement;
}

namespace zeq
{

class Element;

// What the dynamics effects share beyond every effect.

// A float description with its range and unit; the mapper is linear unless one is given.
ParameterDescription<float> dynamicsFloat(const char* name, float defaultValue, float minimum, float maximum,
                                          ParameterUnit unit, std::int32_t displayOption = 0,
                                          boost::shared_ptr<ParameterMapper> mapper = {});

// The logarithmic mapping of a time or frequency over [minimum, maximum].
boost::shared_ptr<ParameterMapper> dynamicsLogMapper(float minimum, float maximum, double offset = 0.0);

// Legacy XML (version -1): the attribute, when present and readable as a float, is set at once,
// as it stands, on the float parameter id; a missing or unreadable one changes nothing. True when
// it was set.
bool applyLegacyFloat(Element& element, const tinyxml2::XMLElement& node, int version, const char* attribute,
                      unsigned id);

// Samples that are not finite (NaN, infinity) become 0 before any detector or delay sees them,
// so one bad sample is heard as silence and never settles into a state.
void silenceNonFinite(float* const* channels, std::uint32_t count, std::uint32_t frames) noexcept;

// The time in frames of ms milliseconds at the rate, in single precision.
inline float framesOf(float ms, float sampleRate) noexcept
{
    return ms * 0.001f * sampleRate;
}

// exp(-ln 3 / frames): a one-pole coefficient that leaves a third of a step after that many
// frames, computed in double; 0 (an instant response) for frames that are not positive.
float thirdAfter(float frames) noexcept;

} // namespace zeq
