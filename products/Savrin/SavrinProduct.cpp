#include "products/Savrin/SavrinProduct.h"

#include "host/plugin/HostThreadLock.h"
#include "products/Savrin/editor/SavrinPluginUI.h"

namespace zeq
{

static_assert(savrinRecord.hostParameters == int(savrinParameterCount),
              "every parameter of the table reaches the host");

Element* createSavrinProcessor(const String& name)
{
    auto* processor = new SavrinProcessor(name);
    // The loaders catch what the readers throw: a missing or broken default never reaches the
    // host, it only leaves that stage out.
    processor->setSamplePath(String(savrinDefaultTexture));
    processor->setSpeakerPath(String(savrinDefaultSpeaker));
    return processor;
}

TapeProductDefinition& savrinDefinition()
{
    static TapeProductDefinition definition(savrinRecord);
    return definition;
}

const TapeProduct savrinProduct{
    savrinRecord,
    &savrinDefinition,
    &createSavrinProcessor,
    [](std::size_t i) { return savrinParameterId(savrinHostOrder()[i]); },
    [](std::size_t i) { return savrinParameterName(savrinHostOrder()[i]); },
    [] { return savrinParameterId(SavrinParam::ApplyLowLatency); },
    [](Plugin& plugin) -> juce::AudioProcessorEditor* { return new SavrinPluginUI(plugin); },
};

PluginDefinition* getPluginDefinition()
{
    return &savrinDefinition();
}

} // namespace zeq

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Built with the module's message thread held still: the host creates it on a thread of its
    // own while that thread runs the timers and updates the new parts start.
    zeq::HostThreadLock hostThread(true, zeq::Plugin::messageThreadWaitMilliseconds);
    return new zeq::SavrinPlugin();
}
