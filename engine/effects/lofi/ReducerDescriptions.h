#pragma once

// The parameter descriptions both reducers register: the same shapes with their display names.
#include "engine/parameters/ParameterDescription.h"

#include <initializer_list>

namespace zeq::lofi
{

ParameterDescription<float> linearDescription(const char* name, const char* displayName, float defaultValue,
                                              float minimum, float maximum, ParameterUnit unit);
ParameterDescription<float> logarithmicDescription(const char* name, const char* displayName, float defaultValue,
                                                   float minimum, float maximum, ParameterUnit unit);
ParameterDescription<int> namedDescription(const char* name, const char* displayName, int defaultValue,
                                           std::initializer_list<const char*> texts);

} // namespace zeq::lofi
