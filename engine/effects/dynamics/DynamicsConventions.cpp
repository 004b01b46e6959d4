/*
 * Holds the small helpers the dynamics effects share, for describing parameters, reading legacy
 * attributes, cleaning buffers and turning times into smoothing coefficients.
 */
#include "engine/effects/dynamics/DynamicsConventions.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementXml.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>
#include <tinyxml2.h>

#include <cmath>

namespace zeq
{

ParameterDescription<float> dynamicsFloat(const char* name, float defaultValue, float minimum, float maximum,
                                          ParameterUnit unit, std::int32_t displayOption,
                                          boost::shared_ptr<ParameterMapper> mapper)
{
    return ParameterDescription<float>(String(name), defaultValue, ParameterRange<float>{minimum, maximum},
                                       unit, displayOption, std::move(mapper));
}

boost::shared_ptr<ParameterMapper> dynamicsLogMapper(float minimum, float maximum, double offset)
{
    return boost::make_shared<LogMapper>(ParameterRange<float>{minimum, maximum}, offset);
}

bool applyLegacyFloat(Element& element, const tinyxml2::XMLElement& node, int version, const char* attribute,
                      unsigned id)
{
    if (version != -1)
        return false;
    // Attribute returns null when the name is absent; that case and unreadable text both end as an
    // empty optional, and the parameter keeps its value.
    const std::optional<float> value = parseXmlFloat(node.Attribute(attribute));
    if (!value)
        return false;
    element.setFloatParameter(id, *value);
    return true;
}

void silenceNonFinite(float* const* channels, std::uint32_t count, std::uint32_t frames) noexcept
{
    if (channels == nullptr)
        return;
    for (std::uint32_t c = 0; c < count; ++c)
        if (channels[c] != nullptr)
            vecZeroNonFinite(frames, channels[c]);
}

float thirdAfter(float frames) noexcept
{
    constexpr double ln3 = 1.0986122886681098;
    // Catches NaN as well as zero and negative times, and keeps the division below away from 0.
    if (!(frames > 0.0f))
        return 0.0f;
    // One frame gives 1/3 and 2400 frames about 0.99954; long times crowd towards 1, so only the
    // result is rounded to float.
    return static_cast<float>(std::exp(-ln3 / static_cast<double>(frames)));
}

} // namespace zeq
