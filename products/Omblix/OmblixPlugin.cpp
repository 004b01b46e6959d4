#include "products/Omblix/OmblixPlugin.h"

#include "products/Omblix/OmblixPluginDefinition.h"
#include "products/Omblix/OmblixRules.h"
#include "products/Omblix/editor/OmblixPluginUI.h"

#include "engine/omblix/OmblixProcessor.h"
#include "engine/processing/ProcessingElement.h"

namespace zeq
{

namespace
{
TapeProductSetup omblixSetup()
{
    std::vector<unsigned> exported{ProcessingElement::syncToHostId()};
    for (OmblixParam p : omblixExportOrder())
        exported.push_back(omblixParameterId(p));
    // Registry group 0: "Delay"; no low-latency switch, so no latency is ever reported.
    return {&OmblixPluginDefinition::instance(),
            "Omblix",
            0,
            [](const String& name) -> Element* { return new OmblixProcessor(name); },
            0,
            std::move(exported),
            true};
}
} // namespace

OmblixPlugin::OmblixPlugin() : TapeEffectPlugin(omblixSetup()) {}

juce::AudioProcessorEditor* OmblixPlugin::createEditor()
{
    return new OmblixPluginUI(*this);
}

OmblixProcessor* OmblixPlugin::findProcessor() const
{
    return dynamic_cast<OmblixProcessor*>(findTapeProcessor());
}

} // namespace zeq

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Built with the module's message thread held still: the host creates it on a thread of its
    // own while that thread runs the timers and updates the new parts start.
    zeq::HostThreadLock hostThread;
    return new zeq::OmblixPlugin();
}
