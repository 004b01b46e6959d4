#include "products/Wendrel/WendrelPlugin.h"

#include "products/Wendrel/WendrelPluginDefinition.h"
#include "products/Wendrel/WendrelRules.h"
#include "products/Wendrel/editor/WendrelPluginUI.h"

#include "engine/processing/ProcessingElement.h"
#include "engine/wendrel/WendrelProcessor.h"

namespace zeq
{

namespace
{
TapeProductSetup wendrelSetup()
{
    std::vector<unsigned> exported{ProcessingElement::syncToHostId()};
    for (WendrelParam p : wendrelExportOrder())
        exported.push_back(wendrelParameterId(p));
    return {&WendrelPluginDefinition::instance(),
            "Wendrel",
            2,
            [](const String& name) -> Element* { return new WendrelProcessor(name); },
            wendrelParameterId(WendrelParam::ApplyLowLatency),
            std::move(exported)};
}
} // namespace

WendrelPlugin::WendrelPlugin() : TapeEffectPlugin(wendrelSetup()) {}

juce::AudioProcessorEditor* WendrelPlugin::createEditor()
{
    return new WendrelPluginUI(*this);
}

WendrelProcessor* WendrelPlugin::findProcessor() const
{
    return dynamic_cast<WendrelProcessor*>(findTapeProcessor());
}

} // namespace zeq

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Built with the module's message thread held still: the host creates it on a thread of its
    // own while that thread runs the timers and updates the new parts start.
    zeq::HostThreadLock hostThread;
    return new zeq::WendrelPlugin();
}
