#pragma once

#include "engine/parameters/ParameterDescription.h"

#include <boost/shared_ptr.hpp>

namespace zeq
{

// The shapes of the modulation sources' parameter descriptions, registered by the sources'
// parameter tables. displayName may be null (the name is shown).

// A modulatable float living in the source's states.
unsigned registerSourceFloat(const char* name, const char* displayName, float defaultValue,
                             ParameterRange<float> range, ParameterUnit unit = NoUnit,
                             boost::shared_ptr<ParameterMapper> mapper = {});
// The same description, for changes before registering it.
ParameterDescription<float> sourceFloat(const char* name, const char* displayName, float defaultValue,
                                        ParameterRange<float> range, ParameterUnit unit = NoUnit,
                                        boost::shared_ptr<ParameterMapper> mapper = {});
// An element-wide value from a list of names, not modulatable, shown through text.
unsigned registerSourceList(const char* name, const char* displayName, int defaultValue, int maximum,
                            ParameterDescription<int>::Formatter text);
// A trigger-mode list of the first `count` mode names.
unsigned registerTriggerModeList(const char* name, int count);
// An element-wide switch, not modulatable.
unsigned registerSourceSwitch(const char* name, bool defaultValue);

} // namespace zeq
