#include "products/Yelmor/YelmorProduct.h"

#include "host/plugin/HostThreadLock.h"
#include "products/Yelmor/editor/YelmorPluginUI.h"

namespace zeq
{

static_assert(yelmorRecord.hostParameters == int(yelmorParameterCount),
              "every parameter of the table reaches the host");

TapeProductDefinition& yelmorDefinition()
{
    static TapeProductDefinition definition(yelmorRecord);
    return definition;
}

const TapeProduct yelmorProduct{
    yelmorRecord,
    &yelmorDefinition,
    [](const String& name) -> Element* { return new YelmorProcessor(name); },
    [](std::size_t i) { return yelmorParameterId(yelmorHostOrder()[i]); },
    [](std::size_t i) { return yelmorParameterName(yelmorHostOrder()[i]); },
    [] { return yelmorParameterId(YelmorParam::LowLatencyMode); },
    [](Plugin& plugin) -> juce::AudioProcessorEditor* { return new YelmorPluginUI(plugin); },
};

PluginDefinition* getPluginDefinition()
{
    return &yelmorDefinition();
}

} // namespace zeq

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Built with the module's message thread held still: the host creates it on a thread of its
    // own while that thread runs the timers and updates the new parts start.
    zeq::HostThreadLock hostThread(true, zeq::Plugin::messageThreadWaitMilliseconds);
    return new zeq::YelmorPlugin();
}
