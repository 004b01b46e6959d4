#include "products/Wendrel/WendrelPlugin.h"

#include "products/Wendrel/WendrelPluginDefinition.h"
#include "products/Wendrel/WendrelRules.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/processing/Engine.h"
#include "engine/proxy/ElementParameterValue.h"
#include "engine/proxy/EngineProxy.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "utils/files/VFSHolder.h"
#include "utils/text/StringPool.h"

#include <atomic>
#include <limits>
#include <thread>

namespace zeq
{

namespace
{
const char* const typeKey = "Wendrel";

// The element type goes into the registry once per process, whichever
// instance comes first.
void registerWendrelType()
{
    static std::atomic<int> spin{0};
    static bool pending = true;
    while (spin.exchange(1, std::memory_order_acquire) != 0)
        std::this_thread::yield();
    if (pending)
    {
        WendrelProcessor::registerParameters();
        ElementRegistry::instance().addType(ElementTypeInfo(
            String(typeKey), String(typeKey),
            [](const String&) -> Element* { return new WendrelProcessor(); }, CategoryFX, 2, false, true));
        pending = false;
    }
    spin.store(0, std::memory_order_release);
}
} // namespace

WendrelPlugin::WendrelPlugin()
    : Plugin(BusesProperties()
                 .withInput("Input", juce::AudioChannelSet::stereo(), true)
                 .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
    const auto& definition = WendrelPluginDefinition::instance();
    VFSHolder* volumes = VFSHolder::instance();
    if (volumes != nullptr && volumes->isEmpty())
    {
        const juce::File module = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
        volumes->mountResourceArchive(String(definition.getBundleId()), true,
                                      Path(String(module.getFullPathName().toStdString())));
        volumes->mountDrives();
    }
    registerWendrelType();

    auto* newEngine = new Engine(String("Engine"));
    latencyForwarder.connect(this, &WendrelPlugin::updateLatency);
    auto* processor = new WendrelProcessor(String(typeKey));
    newEngine->addElement(processor);
    setEngine(newEngine);

    latencyWatcher = std::make_unique<ElementParameterValue<bool>>(
        *engineProxy, Path(String("/Wendrel")), wendrelParameterId(WendrelParam::ApplyLowLatency),
        [this](bool) { latencyForwarder.triggerAsyncUpdate(); });

    exportParameter(String("/Wendrel"), ProcessingElement::syncToHostId(), String(""), 1);
    for (WendrelParam p : wendrelExportOrder())
        exportParameter(String("/Wendrel"), wendrelParameterId(p), String(""), 1);

    // A fresh instance counts as unmodified.
    newEngine->clearModified();
    processor->clearModified();
}

WendrelPlugin::~WendrelPlugin()
{
    latencyWatcher.reset();
    latencyForwarder.cancelPendingUpdate();
    latencyForwarder.disconnect(this, &WendrelPlugin::updateLatency);
}

WendrelProcessor* WendrelPlugin::findProcessor() const
{
    if (engine == nullptr)
        return nullptr;
    return dynamic_cast<WendrelProcessor*>(engine->findElement(String(typeKey)));
}

void WendrelPlugin::prepareToPlay(double sampleRate, int blockSize)
{
    Plugin::prepareToPlay(sampleRate, blockSize);
    updateLatency();
}

double WendrelPlugin::getTailLengthSeconds() const
{
    return std::numeric_limits<double>::infinity();
}

void WendrelPlugin::updateLatency()
{
    WendrelProcessor* processor = findProcessor();
    if (processor == nullptr)
        return;
    const bool low = processor->getBoolParameter(wendrelParameterId(WendrelParam::ApplyLowLatency));
    if (const auto samples = wendrelLatencySamples(getSampleRate(), low))
        setLatencySamples(*samples);
}

void WendrelPlugin::clearModifiedFlags()
{
    if (engine == nullptr)
        return;
    engine->clearModified();
    if (WendrelProcessor* processor = findProcessor())
        processor->clearModified();
}

void WendrelPlugin::setStateInformation(const void* data, int sizeInBytes)
{
    Plugin::setStateInformation(data, sizeInBytes);
    if (actsAsMessageThread())
    {
        clearModifiedFlags();
        updateLatency();
        return;
    }
    // Queued after the base's own application of the state.
    auto token = lifeToken();
    juce::MessageManager::callAsync(
        [token, this]
        {
            if (token->load())
            {
                clearModifiedFlags();
                updateLatency();
            }
        });
}

bool WendrelPlugin::isBusesLayoutSupported(const BusesLayout& layout) const
{
    return isWendrelLayoutSupported(layout, wrapperType == wrapperType_Standalone);
}

void WendrelPlugin::renderBlock(RenderBuffers& buffers)
{
    const int inputs = getBusCount(true) > 0 ? getChannelCountOfBus(true, 0) : 0;
    if (getBusCount(false) > 0)
    {
        const int outputs = int(buffers.main.getChannelCount());
        fillUncoveredChannels(buffers.main.getChannelPointers(), inputs, outputs,
                              int(buffers.main.getFrames()));
    }
    Plugin::renderBlock(buffers);
}

} // namespace zeq

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new zeq::WendrelPlugin();
}
