/*
 * Builds parameter descriptions in three shapes (linear float, logarithmic float, named integer
 * list). The display name is a field of its own, so each helper makes the description, assigns
 * displayName and returns the result by value.
 */
#include "engine/effects/lofi/ReducerDescriptions.h"

#include "engine/effects/EffectConventions.h"
#include "engine/parameters/ParameterMapper.h"

#include <boost/make_shared.hpp>

namespace zeq::lofi
{

ParameterDescription<float> linearDescription(const char* name, const char* displayName, float defaultValue,
                                              float minimum, float maximum, ParameterUnit unit)
{
    ParameterDescription<float> d(String(name), defaultValue, ParameterRange<float>{minimum, maximum}, unit);
    d.displayName = String(displayName);
    return d;
}

ParameterDescription<float> logarithmicDescription(const char* name, const char* displayName, float defaultValue,
                                                   float minimum, float maximum, ParameterUnit unit)
{
    const ParameterRange<float> range{minimum, maximum};
    // The mapper is given the same range object as the description, so the ends it maps and the
    // ends the parameter allows cannot drift apart.
    ParameterDescription<float> d(String(name), defaultValue, range, unit, 7, boost::make_shared<LogMapper>(range, 0.0));
    d.displayName = String(displayName);
    return d;
}

ParameterDescription<int> namedDescription(const char* name, const char* displayName, int defaultValue,
                                           std::initializer_list<const char*> texts)
{
    ParameterDescription<int> d = makeNamedListDescription(name, defaultValue, texts);
    d.displayName = String(displayName);
    return d;
}

} // namespace zeq::lofi
