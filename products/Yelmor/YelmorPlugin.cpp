#include "products/Yelmor/YelmorPlugin.h"

#include "products/Yelmor/YelmorPluginDefinition.h"
#include "products/Yelmor/YelmorRules.h"
#include "products/Yelmor/editor/YelmorPluginUI.h"

#include "engine/yelmor/YelmorProcessor.h"

namespace zeq
{

namespace
{
TapeProductSetup yelmorSetup()
{
    std::vector<unsigned> exported;
    for (YelmorParam p : yelmorExportOrder())
        exported.push_back(yelmorParameterId(p));
    return {&YelmorPluginDefinition::instance(),
            "Yelmor",
            2,
            [](const String& name) -> Element* { return new YelmorProcessor(name); },
            yelmorParameterId(YelmorParam::LowLatencyMode),
            std::move(exported),
            true}; // hosts show the descriptions' display names
}
} // namespace

YelmorPlugin::YelmorPlugin() : TapeEffectPlugin(yelmorSetup()) {}

juce::AudioProcessorEditor* YelmorPlugin::createEditor()
{
    return new YelmorPluginUI(*this);
}

YelmorProcessor* YelmorPlugin::findProcessor() const
{
    return dynamic_cast<YelmorProcessor*>(findTapeProcessor());
}

} // namespace zeq

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Built with the module's message thread held still: the host creates it on a thread of its
    // own while that thread runs the timers and updates the new parts start.
    zeq::HostThreadLock hostThread;
    return new zeq::YelmorPlugin();
}
