#include "products/Wendrel/WendrelProduct.h"

#include "host/plugin/HostThreadLock.h"
#include "products/Wendrel/editor/WendrelPluginUI.h"

namespace zeq
{

static_assert(wendrelRecord.hostParameters == int(wendrelParameterCount + 1),
              "every parameter of the table reaches the host");

TapeProductDefinition& wendrelDefinition()
{
    static TapeProductDefinition definition(wendrelRecord);
    return definition;
}

const TapeProduct wendrelProduct{
    wendrelRecord,
    &wendrelDefinition,
    [](const String& name) -> Element* { return new WendrelProcessor(name); },
    [](std::size_t i) { return wendrelParameterId(wendrelHostOrder()[i]); },
    [](std::size_t i) { return wendrelParameterName(wendrelHostOrder()[i]); },
    [] { return wendrelParameterId(WendrelParam::ApplyLowLatency); },
    [](Plugin& plugin) -> juce::AudioProcessorEditor* { return new WendrelPluginUI(plugin); },
};

PluginDefinition* getPluginDefinition()
{
    return &wendrelDefinition();
}

} // namespace zeq

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Built with the module's message thread held still: the host creates it on a thread of its
    // own while that thread runs the timers and updates the new parts start.
    zeq::HostThreadLock hostThread(true, zeq::Plugin::messageThreadWaitMilliseconds);
    return new zeq::WendrelPlugin();
}
