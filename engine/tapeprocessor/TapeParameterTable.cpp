/*
 * Turns one TapeParameterShape into a typed ParameterDescription, registers it with the
 * ParameterRegistry singleton and returns the id the registry gives. The shape's kind picks the
 * float, int or bool branch. Floats and ints get the shape's plain function pointers wrapped in
 * lambdas, while only floats carry a unit and a mapper.
 */
#include "engine/tapeprocessor/TapeParameterTable.h"

#include "engine/parameters/ParameterDescription.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"

#include <boost/make_shared.hpp>

#include <cstring>

namespace zeq
{

namespace
{

// Linear takes the default branch and yields an empty pointer, so a linear float is registered
// with no mapper at all.
boost::shared_ptr<ParameterMapper> mapperFor(const TapeParameterShape& shape)
{
    const ParameterRange<float> range{shape.minimum, shape.maximum};
    switch (shape.mapping)
    {
    case TapeMapping::Log:
        return boost::make_shared<LogMapper>(range, 0.0);
    case TapeMapping::SyncLog:
        return boost::make_shared<SyncLogMapper>(range, 0.0);
    default:
        return {};
    }
}

// A null or empty text leaves displayName as the description's constructor set it.
template <typename Description> void nameFor(Description& d, const char* displayName)
{
    if (displayName != nullptr && std::strlen(displayName) != 0)
        d.displayName = String(displayName);
}

} // namespace

unsigned registerTapeParameter(const char* name, const char* displayName, const TapeParameterShape& shape)
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    const String parameterName(name);
    switch (shape.kind)
    {
    case TapeParameterKind::Float:
    {
        // Has to agree with mapperFor: 0 goes with the empty mapper, 7 with either logarithmic
        // one.
        const int option = shape.mapping == TapeMapping::Linear ? 0 : 7;
        ParameterDescription<float> d(parameterName, shape.defaultValue, {shape.minimum, shape.maximum},
                                      shape.unit, option, mapperFor(shape), false, false);
        nameFor(d, displayName);
        d.tag = shape.tag;
        // The lambda copies the function pointer, not the shape, which is only a reference and may
        // be gone when the formatter runs.
        if (const TapeFloatText text = shape.floatText)
            d.formatter = [text](const ParameterOwner* element, float v)
            {
                return text(element, v);
            };
        if (const TapeFloatParse parse = shape.floatParse)
            d.parser = [parse](const ParameterOwner*, const String& text, float& v)
            {
                return parse(text, v);
            };
        return registry.registerFloat(d);
    }
    case TapeParameterKind::Int:
    {
        // The shape holds its numbers as floats, which are exact for integers up to 16777216 in
        // magnitude; the casts drop any fraction.
        ParameterDescription<int> d(
            parameterName, static_cast<int>(shape.defaultValue),
            ParameterRange<int>{static_cast<int>(shape.minimum), static_cast<int>(shape.maximum)}, NoUnit, 0,
            false, false);
        nameFor(d, displayName);
        d.tag = shape.tag;
        if (const TapeIntText text = shape.intText)
            d.formatter = [text](const ParameterOwner*, int v)
            {
                return text(v);
            };
        if (const TapeIntParse parse = shape.intParse)
            d.parser = [parse](const ParameterOwner*, const String& text, int& v)
            {
                return parse(text, v);
            };
        return registry.registerInt(d);
    }
    case TapeParameterKind::Bool:
    default:
    {
        // tapeBool stores true as 1.0f, but any nonzero default counts as true here. Range, tag
        // and texts are not read for a bool.
        ParameterDescription<bool> d(parameterName, shape.defaultValue != 0.0f, false, false);
        nameFor(d, displayName);
        return registry.registerBool(d);
    }
    }
}

} // namespace zeq
