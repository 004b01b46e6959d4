#include "products/Savrin/SavrinPlugin.h"

#include "products/Savrin/SavrinPluginDefinition.h"
#include "products/Savrin/SavrinRules.h"
#include "products/Savrin/editor/SavrinPluginUI.h"

#include "engine/savrin/SavrinProcessor.h"

namespace zeq
{

Element* createSavrinProcessor(const String& name)
{
    auto* processor = new SavrinProcessor(name);
    // The loaders catch what the readers throw: a missing or broken default never reaches the
    // host, it only leaves that stage out.
    processor->setSamplePath(String(savrinDefaultTexture));
    processor->setSpeakerPath(String(savrinDefaultSpeaker));
    return processor;
}

namespace
{
TapeProductSetup savrinSetup()
{
    std::vector<unsigned> exported;
    for (SavrinParam p : savrinExportOrder())
        exported.push_back(savrinParameterId(p));
    return {&SavrinPluginDefinition::instance(),
            "Savrin",
            2,
            &createSavrinProcessor,
            savrinParameterId(SavrinParam::ApplyLowLatency),
            std::move(exported),
            true}; // hosts show the descriptions' display names
}
} // namespace

SavrinPlugin::SavrinPlugin() : TapeEffectPlugin(savrinSetup()) {}

juce::AudioProcessorEditor* SavrinPlugin::createEditor()
{
    return new SavrinPluginUI(*this);
}

SavrinProcessor* SavrinPlugin::findProcessor() const
{
    return dynamic_cast<SavrinProcessor*>(findTapeProcessor());
}

} // namespace zeq

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Built with the module's message thread held still: the host creates it on a thread of its
    // own while that thread runs the timers and updates the new parts start.
    zeq::HostThreadLock hostThread;
    return new zeq::SavrinPlugin();
}
