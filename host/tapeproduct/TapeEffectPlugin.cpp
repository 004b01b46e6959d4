#include "host/tapeproduct/TapeEffectPlugin.h"

#include "host/plugin/ExportedPluginParameter.h"
#include "host/plugin/ParameterValueMapping.h"
#include "host/plugin/PluginDefinition.h"
#include "host/tapeproduct/TapeProductRules.h"
#include "host/tapeproduct/TestInstrument.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/Engine.h"
#include "engine/proxy/ElementParameterValue.h"
#include "engine/proxy/EngineProxy.h"
#include "utils/files/VFSHolder.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace zeq
{

namespace
{

// The element type goes into the registry once per process, whichever instance comes first.
void registerTypeOnce(const TapeProductSetup& setup)
{
    static std::atomic<int> spin{0};
    while (spin.exchange(1, std::memory_order_acquire) != 0)
        std::this_thread::yield();
    ElementRegistry& registry = ElementRegistry::instance();
    const String key(setup.typeKey);
    if (!registry.contains(key))
        registry.addType(
            ElementTypeInfo(key, key, setup.createProcessor, CategoryFX, setup.registryGroup, false, true));
    spin.store(0, std::memory_order_release);
}

// The first instance in the process mounts the deliverable's resources and the drives.
void mountVolumesOnce(const PluginDefinition& definition)
{
    VFSHolder* volumes = VFSHolder::instance();
    if (volumes == nullptr || !volumes->isEmpty())
        return;
    const juce::File module = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    volumes->mountResourceArchive(String(definition.getBundleId()), true,
                                  Path(String(module.getFullPathName().toStdString())));
    volumes->mountDrives();
}

// The name a host shows for a parameter: its display name; a description whose display name is
// only its registry name shows its description text when it has one (the inherited
// "SyncToHost": "Synchronize to host tempo").
String hostName(unsigned id)
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    const String display = registry.getDisplayName(id);
    if (display != registry.getName(id))
        return display;
    const ParameterDescriptionBase* description = nullptr;
    switch (registry.getKind(id))
    {
    case FloatKind:
        description = &registry.findFloat(id);
        break;
    case IntKind:
        description = &registry.findInt(id);
        break;
    case BoolKind:
        description = &registry.findBool(id);
        break;
    default:
        break;
    }
    if (description != nullptr && !description->descriptionText.isEmpty())
        return description->descriptionText;
    return display;
}

} // namespace

TapeEffectPlugin::TapeEffectPlugin(const TapeProductSetup& setup)
    : Plugin(BusesProperties()
                 .withInput("Input", juce::AudioChannelSet::stereo(), true)
                 .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      definition(*setup.definition), typeKey(setup.typeKey), lowLatencyId(setup.lowLatencyParameterId)
{
    mountVolumesOnce(definition);
    registerTypeOnce(setup);

    auto* newEngine = new Engine(String("Engine"));
    // Only the standalone program plays an instrument of its own; a plug-in's notes are the host's.
    if (wrapperType == wrapperType_Standalone)
        addTestInstrument(*newEngine);
    latencyForwarder.connect(this, &TapeEffectPlugin::updateLatency);
    Element* processor = setup.createProcessor(typeKey);
    newEngine->addElement(dynamic_cast<ProcessingElement*>(processor));
    setEngine(newEngine);

    const String path = String("/") + typeKey;
    if (lowLatencyId != 0)
        latencyWatcher = std::make_unique<ElementParameterValue<bool>>(
            *engineProxy, Path(path), lowLatencyId, [this](bool) { latencyForwarder.triggerAsyncUpdate(); });
    for (unsigned id : setup.exportedParameterIds)
    {
        ExportedPluginParameter* exported =
            exportParameter(path, id, setup.hostSeesDisplayNames ? hostName(id) : String(""), 1);
        // A host resetting a parameter to its default gets what a fresh instance holds.
        if (exported != nullptr && exported->isBound())
            exported->setDefaultRealValue(exported->getRealValue());
        if (lowLatencyId != 0 && id == lowLatencyId && exported != nullptr)
        {
            lowLatencyParameter = exported;
            lowLatencyParameter->addListener(this);
        }
    }

    // A fresh instance counts as unmodified.
    newEngine->clearModified();
    processor->clearModified();
}

TapeEffectPlugin::~TapeEffectPlugin()
{
    holdMessageThreadForTeardown();
    if (lowLatencyParameter != nullptr)
        lowLatencyParameter->removeListener(this);
    latencyWatcher.reset();
    latencyForwarder.cancelPendingUpdate();
    latencyForwarder.disconnect(this, &TapeEffectPlugin::updateLatency);
}

const juce::String TapeEffectPlugin::getName() const
{
    return definition.getProductName();
}

Element* TapeEffectPlugin::findTapeProcessor() const
{
    return engine != nullptr ? engine->findElement(typeKey) : nullptr;
}

void TapeEffectPlugin::prepareToPlay(double sampleRate, int blockSize)
{
    HostThreadLock hostThread(locksOutMessageThread(), messageThreadWaitMilliseconds);
    if (sampleRate > 0.0 && std::isfinite(sampleRate) && blockSize > 0)
        hostRate.store(sampleRate);
    prepareHeld(sampleRate, blockSize);
    updateLatency();
}

void TapeEffectPlugin::followHostRate()
{
    const double rate = getSampleRate();
    if (lowLatencyId == 0 || !(rate > 0.0 && std::isfinite(rate)) || rate == hostRate.load())
        return;
    HostThreadLock hostThread(locksOutMessageThread(), messageThreadWaitMilliseconds);
    hostRate.store(rate);
    updateLatency();
}

void TapeEffectPlugin::parameterValueChanged(int, float newValue)
{
    if (std::this_thread::get_id() != hostThread)
        return;
    {
        std::lock_guard<std::mutex> guard(latencyMutex);
        const auto samples = tapeLatencySamples(hostRate.load(), normalisedToBool(newValue));
        if (!samples || *samples == getLatencySamples())
            return;
        reportLatencySamples(*samples);
    }
    tellHostLatencyChanged();
}

int TapeEffectPlugin::getMaximumLatencySamples(double sampleRate) const
{
    if (lowLatencyId == 0)
        return 0;
    return tapeLatencySamples(sampleRate, false).value_or(0);
}

double TapeEffectPlugin::getTailLengthSeconds() const
{
    return std::numeric_limits<double>::infinity();
}

void TapeEffectPlugin::updateLatency()
{
    if (lowLatencyId == 0)
        return;
    Element* processor = findTapeProcessor();
    if (processor == nullptr)
        return;
    // Read before the latency's lock: a parameter set under the element's lock reports its
    // change, which takes the latency's lock.
    const bool low = processor->getBoolParameter(lowLatencyId);
    std::lock_guard<std::mutex> guard(latencyMutex);
    if (const auto samples = tapeLatencySamples(hostRate.load(), low))
        reportLatencySamples(*samples);
}

void TapeEffectPlugin::clearModifiedFlags()
{
    if (engine == nullptr)
        return;
    engine->clearModified();
    if (Element* processor = findTapeProcessor())
        processor->clearModified();
}

void TapeEffectPlugin::setStateInformation(const void* data, int sizeInBytes)
{
    // Not had at once, the state stays pending and the rest follows on the message thread.
    HostThreadLock hostThread(locksOutMessageThread(), hostLockWaitMilliseconds);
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

bool TapeEffectPlugin::isBusesLayoutSupported(const BusesLayout& layout) const
{
    // A VST3 host gives the rate in a call that reaches no code of ours, then asks about the
    // layouts and may read the latency before it prepares: the latency follows the rate here.
    const_cast<TapeEffectPlugin*>(this)->followHostRate();
    return isTapeLayoutSupported(layout, wrapperType == wrapperType_Standalone);
}

void TapeEffectPlugin::renderBlock(RenderBuffers& buffers)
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
