#include "products/Omblix/OmblixProduct.h"

#include "host/plugin/HostThreadLock.h"
#include "products/Omblix/editor/OmblixPluginUI.h"

namespace zeq
{

static_assert(omblixRecord.hostParameters == int(omblixParameterCount + 1),
              "every parameter of the table reaches the host");

TapeProductDefinition& omblixDefinition()
{
    static TapeProductDefinition definition(omblixRecord);
    return definition;
}

const TapeProduct omblixProduct{
    omblixRecord,
    &omblixDefinition,
    [](const String& name) -> Element* { return new OmblixProcessor(name); },
    [](std::size_t i) { return omblixParameterId(omblixHostOrder()[i]); },
    [](std::size_t i) { return omblixParameterName(omblixHostOrder()[i]); },
    nullptr,
    [](Plugin& plugin) -> juce::AudioProcessorEditor* { return new OmblixPluginUI(plugin); },
};

PluginDefinition* getPluginDefinition()
{
    return &omblixDefinition();
}

} // namespace zeq

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Built with the module's message thread held still: the host creates it on a thread of its
    // own while that thread runs the timers and updates the new parts start.
    zeq::HostThreadLock hostThread(true, zeq::Plugin::messageThreadWaitMilliseconds);
    return new zeq::OmblixPlugin();
}
