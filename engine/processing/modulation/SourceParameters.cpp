/*
 * Builds the parameter descriptions the modulation sources have in common and hands them to the
 * one ParameterRegistry, whose returned ids go back to the caller. Floats are split into
 * description and registration, while lists and switches do both in one call. The trigger-mode
 * list is an ordinary list with its own formatter.
 */
#include "engine/processing/modulation/SourceParameters.h"

#include "engine/processing/modulation/TriggerModes.h"
#include "engine/parameters/ParameterRegistry.h"

#include <utility>

namespace zeq
{

ParameterDescription<float> sourceFloat(const char* name, const char* displayName, float defaultValue,
                                        ParameterRange<float> range, ParameterUnit unit,
                                        boost::shared_ptr<ParameterMapper> mapper)
{
    ParameterDescription<float> d(String(name), defaultValue, range, unit, 0, std::move(mapper));
    if (displayName != nullptr)
        d.displayName = String(displayName);
    return d;
}

unsigned registerSourceFloat(const char* name, const char* displayName, float defaultValue,
                             ParameterRange<float> range, ParameterUnit unit,
                             boost::shared_ptr<ParameterMapper> mapper)
{
    return ParameterRegistry::instance().registerFloat(
        sourceFloat(name, displayName, defaultValue, range, unit, std::move(mapper)));
}

unsigned registerSourceList(const char* name, const char* displayName, int defaultValue, int maximum,
                            ParameterDescription<int>::Formatter text)
{
    // The range includes maximum, so a list of n names passes n - 1.
    ParameterDescription<int> d(String(name), defaultValue, ParameterRange<int>{0, maximum}, NoUnit, 0, false,
                                true);
    if (displayName != nullptr)
        d.displayName = String(displayName);
    d.formatter = std::move(text);
    d.tag = 4;
    return ParameterRegistry::instance().registerInt(d);
}

unsigned registerTriggerModeList(const char* name, int count)
{
    // With a count of 3 the range is 0 to 2, which leaves out Song. The default, Retrigger, is 1,
    // so count must be at least 2. The formatter captures count by value because it outlives this
    // call.
    return registerSourceList(name, "Trigger Mode", Retrigger, count - 1,
                              [count](const ParameterOwner*, int value)
                              { return triggerModeText(value, count); });
}

unsigned registerSourceSwitch(const char* name, bool defaultValue)
{
    return ParameterRegistry::instance().registerBool(
        ParameterDescription<bool>(String(name), defaultValue, false, true));
}

} // namespace zeq
