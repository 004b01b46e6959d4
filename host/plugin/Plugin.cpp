#include "host/plugin/Plugin.h"

#include "host/plugin/BusLayouts.h"
#include "host/plugin/ExportedPluginParameter.h"
#include "host/plugin/MidiConversion.h"
#include "host/plugin/PluginDefinition.h"
#include "host/plugin/PreferencesKey.h"
#include "host/plugin/StateChunk.h"

#include "engine/analysis/AnalysisElementTypes.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/eventprocessors/EventProcessorTypes.h"
#include "engine/oscillators/OscillatorTypes.h"
#include "engine/processing/Engine.h"
#include "engine/proxy/EngineProxy.h"
#include "ui/widgets/ReferencedFileAlerts.h"
#include "utils/errors/Error.h"
#include "utils/prefs/Preferences.h"
#include "utils/vector/DenormalGuard.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>

namespace zeq
{

std::atomic<int32_t> Plugin::instanceCount{0};

namespace
{
constexpr int maxPreparedBlockSize = 65535;
constexpr size_t reservedEvents = 1024;

} // namespace

Plugin::Plugin()
    : Plugin(BusesProperties()
                 .withInput("Input", juce::AudioChannelSet::stereo(), true)
                 .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
}

Plugin::Plugin(const BusesProperties& buses) : juce::AudioProcessor(buses)
{
    // States that hold analysis elements or a sampling unit load in every product, and so do
    // the synthesis oscillators: every deliverable carries them.
    registerAnalysisElementTypes();
    registerOscillatorTypes();
    registerEventProcessorTypes();
    // The engine's warnings reach the user as message boxes.
    installReferencedFileAlerts();
    renderContext = std::make_unique<RenderContext>();
    const PluginDefinition& definition = *getPluginDefinition();
    const String key = preferencesKeyFor(wrapperType, definition);
    if (!key.isNull())
        preferences = std::make_unique<Preferences>(key);
    events.reserve(reservedEvents);
    // Room for the engine's MIDI output (a few bytes per message) without growing per block.
    outputMidi.ensureSize(RenderContext::outputEventCapacity * 16);
    Preferences::create(String(definition.getBundleIdPrefix()), String(definition.getApplicationName()));
    ++instanceCount;
}

Plugin::~Plugin()
{
    holdMessageThreadForTeardown();
    alive->store(false);
    releaseExportedBindings();
    engineProxy.reset();
    engine.reset();
    setIComponentHandler(nullptr);
    --instanceCount;
}

bool Plugin::locksOutMessageThread() const noexcept
{
    return wrapperType != wrapperType_Standalone && wrapperType != wrapperType_Undefined;
}

void Plugin::holdMessageThreadForTeardown()
{
    if (held == nullptr)
        held = std::make_unique<HostThreadLock>(locksOutMessageThread(), messageThreadWaitMilliseconds);
}

int32_t Plugin::getInstanceCount() noexcept
{
    return instanceCount.load();
}

void Plugin::setEngine(Engine* newEngine)
{
    if (newEngine == nullptr)
    {
        releaseExportedBindings();
        engineProxy.reset();
        ScopedCriticalSection lock(renderLock);
        engine.reset();
        return;
    }
    if (newEngine == engine.get())
        return;
    boost::shared_ptr<Engine> fresh(newEngine);
    if (engine != nullptr)
        if (const ElementExtension* ext = engine->findExtension())
            for (const auto& error : ext->storedErrors)
                if (error != nullptr)
                    fresh->reportError(error->copy().release());
    EngineSetup old = installEngine(fresh);
    if (engineProxy == nullptr)
    {
        engineProxy = std::make_unique<EngineProxy>(this, newEngine, true);
        engineProxy->setAutomationSlots(this);
    }
    else
        engineProxy->setEngine(newEngine);
    retireEngine(old.engine);
    // The old engine's elements keep pointing at its buses until it is gone.
    old.engine.reset();
}

Plugin::EngineSetup Plugin::installEngine(boost::shared_ptr<Engine> fresh)
{
    EngineSetup setup;
    setup.engine = std::move(fresh);
    // A replacement is rendered only once prepared like its predecessor; the preparation, the
    // buses and the files the engine loads for it are made before the lock is taken.
    const double rate = preparedSampleRate.load();
    const int block = preparedBlockSize.load();
    const bool prepare = rate > 0.0 && block > 0;
    if (prepare)
        buildSetup(setup, rate, block);
    ScopedCriticalSection lock(renderLock);
    swapSetup(setup);
    settleBeforeFirstBlock = prepare;
    // setup now holds what the plug-in was prepared for: when the host prepared for something
    // else meanwhile, the new engine follows it here.
    if (setup.sampleRate > 0.0 && setup.blockSize > 0 &&
        (setup.sampleRate != rate || setup.blockSize != block))
        prepareEngine(setup.sampleRate, setup.blockSize);
    else if (!prepare)
        reprepareRequested = true;
    return setup;
}

// ----- preparation -----------------------------------------------------------------------------

void Plugin::prepareToPlay(double sampleRate, int blockSize)
{
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || blockSize <= 0)
        return;
    // The message thread rebuilds views and buses of the engine too.
    HostThreadLock hostThread(locksOutMessageThread(), messageThreadWaitMilliseconds);
    prepareHeld(sampleRate, blockSize);
}

void Plugin::prepareHeld(double sampleRate, int blockSize)
{
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || blockSize <= 0)
        return;
    const int block = std::min(blockSize, maxPreparedBlockSize);
    // The engine is looked at under the lock: a restore may put another one in place meanwhile.
    ScopedCriticalSection lock(renderLock);
    if (engine == nullptr)
        return;
    const bool needed = !engine->isPrepared() ||
                        double(engine->getSampleRate()) != double(float(sampleRate)) ||
                        engine->getBlockSize() != block || reprepareRequested.load();
    if (!needed)
        return;
    prepareEngine(sampleRate, block);
    reprepareRequested = false;
}

void Plugin::prepareEngine(double sampleRate, int blockSize)
{
    if (engine == nullptr || blockSize <= 0)
        return;
    blockSize = std::min(blockSize, maxPreparedBlockSize);
    renderContext->setSampleRate(float(sampleRate));
    // The engine the audio thread renders is prepared in place: its setup comes out, is rebuilt
    // and goes back. The engine pointer itself stays where it is: the message thread reads it
    // while a host prepares on another thread.
    EngineSetup setup;
    swapSetup(setup, false);
    setup.engine = engine;
    buildSetup(setup, sampleRate, blockSize);
    swapSetup(setup, false);
    settleBeforeFirstBlock = true;
    const int outputs = getTotalNumOutputChannels();
    bypassPointers.assign(size_t(std::max(outputs, 0)), nullptr);
    bypass.prepare(outputs, std::max(getMaximumLatencySamples(sampleRate), bypassDelay.load()), blockSize,
                   sampleRate);
}

void Plugin::swapSetup(EngineSetup& setup, bool withEngine) noexcept
{
    if (withEngine)
        engine.swap(setup.engine);
    mainBus.swap(setup.mainBus);
    auxBuses.swap(setup.auxBuses);
    std::swap(scratchBuffer, setup.scratchBuffer);
    std::swap(scratchChannels, setup.scratchChannels);
    std::swap(scratchFrames, setup.scratchFrames);
    channelPointers.swap(setup.channelPointers);
    std::swap(renderBuffers.main, setup.renderBuffers.main);
    std::swap(renderBuffers.silent, setup.renderBuffers.silent);
    renderBuffers.auxInputs.swap(setup.renderBuffers.auxInputs);
    renderBuffers.auxOutputs.swap(setup.renderBuffers.auxOutputs);
    const int block = setup.blockSize;
    const double rate = setup.sampleRate;
    setup.blockSize = preparedBlockSize.load();
    setup.sampleRate = preparedSampleRate.load();
    preparedBlockSize = block;
    preparedSampleRate = rate;
}

void Plugin::buildSetup(EngineSetup& setup, double sampleRate, int blockSize)
{
    Engine* target = setup.engine.get();
    if (target == nullptr || blockSize <= 0)
        return;
    blockSize = std::min(blockSize, maxPreparedBlockSize);
    target->prepareTree(float(sampleRate), blockSize);
    for (const auto& bus : setup.auxBuses)
        target->removeBus(bus.get());

    const PluginDefinition& definition = *getPluginDefinition();
    const int32_t* auxLayouts = definition.getAuxBusLayouts();
    const int outputBuses = getBusCount(false);
    std::vector<std::shared_ptr<zeq::Bus>> newAux;
    int scratchTotal = 0;
    int maxChannels = 0;
    for (int i = 1; i < outputBuses; ++i)
    {
        const auto* bus = getBus(false, i);
        const int32_t code =
            auxLayouts != nullptr && i - 1 < definition.getAuxOutputCount() ? auxLayouts[i - 1] : 0;
        const bool enabled = bus != nullptr && bus->isEnabled();
        const uint32_t layout = enabled ? uint32_t(bus->getNumberOfChannels()) : uint32_t(std::max(code, 0));
        auto b = std::make_shared<zeq::Bus>(layout, uint32_t(blockSize), nullptr);
        if (bus != nullptr)
            b->name = String(bus->getName().toStdString());
        target->setBus(unsigned(i + 1), b.get());
        newAux.push_back(b);
        scratchTotal += channelCountForLayout(code);
        maxChannels = std::max(maxChannels, int(b->getChannelCount()));
    }
    const int outCount = outputBuses > 0 ? getChannelCountOfBus(false, 0) : 0;
    auto newMain =
        std::make_unique<zeq::Bus>(zeq::Bus::mainOut, uint32_t(outCount), uint32_t(blockSize), nullptr);
    scratchTotal += outCount;
    maxChannels = std::max(maxChannels, outCount);
    target->setBus(0, newMain.get());
    if (scratchTotal != setup.scratchChannels || blockSize != setup.scratchFrames)
    {
        setup.scratchBuffer.setSize(scratchTotal, blockSize);
        setup.scratchChannels = scratchTotal;
        setup.scratchFrames = blockSize;
    }
    target->initialize();
    setup.mainBus = std::move(newMain);
    setup.auxBuses = std::move(newAux);
    setup.blockSize = blockSize;
    setup.sampleRate = sampleRate;

    // The audio thread then finds every view and vector at its size.
    RenderBuffers& views = setup.renderBuffers;
    setup.channelPointers.assign(size_t(std::max(maxChannels, getTotalNumOutputChannels()) + 1), nullptr);
    views.main.setChannels(uint32_t(outCount), uint32_t(blockSize), setup.channelPointers.data());
    views.auxOutputs.resize(size_t(std::max(outputBuses - 1, 0)));
    for (int i = 1; i < outputBuses; ++i)
        views.auxOutputs[size_t(i - 1)].setChannels(setup.auxBuses[size_t(i - 1)]->getChannelCount(),
                                                    uint32_t(blockSize), setup.channelPointers.data());
    const int inputBuses = getBusCount(true);
    views.auxInputs.resize(size_t(std::max(inputBuses - 1, 0)));
}

void Plugin::reset()
{
    ScopedTryLock lock(renderLock);
    if (!lock)
    {
        // Rendering or a state change holds the lock: the next rendered block resets.
        resetRequested = true;
        return;
    }
    const boost::shared_ptr<Engine> keep = engine;
    if (keep != nullptr)
        keep->reset();
}

bool Plugin::isBusesLayoutSupported(const BusesLayout& layout) const
{
    return isLayoutSupportedByDefinition(*getPluginDefinition(), layout,
                                         wrapperType == wrapperType_Standalone);
}

juce::int32 Plugin::getAAXPluginIDForMainBusConfig(const juce::AudioChannelSet& mainIn,
                                                   const juce::AudioChannelSet& mainOut,
                                                   bool forAudioSuite) const
{
    return aaxPluginIdForMainBusConfig(*getPluginDefinition(), mainIn, mainOut, forAudioSuite);
}

// ----- block processing ------------------------------------------------------------------------

void Plugin::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processHostBlock(buffer, midi, false);
}

void Plugin::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processHostBlock(buffer, midi, true);
}

void Plugin::reportLatencySamples(int samples)
{
    bypassDelay.store(std::max(samples, 0));
    setLatencySamples(samples);
}

void Plugin::processHostBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed)
{
    const int total = buffer.getNumSamples();
    auto* head = getPlayHead();
    transport.update(
        head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>{},
        getSampleRate(), isNonRealtime(), uint32_t(std::max(total, 0)), renderContext->transport);

    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear(ch, 0, total);

    if (total <= 0)
    {
        renderRangeOfMidi(midi, 0, -1);
        midi.clear();
        return;
    }
    // A host block beyond the prepared size goes to the engine in sub-blocks of the size it was prepared for.
    const int prepared = preparedBlockSize.load(std::memory_order_relaxed);
    const int step = prepared > 0 ? prepared : total;
    outputMidi.clear();
    for (int start = 0; start < total; start += step)
    {
        const int frames = std::min(step, total - start);
        renderRangeOfMidi(midi, start, start + frames < total ? start + frames : -1);
        renderOrBypass(buffer, start, frames, bypassed);
        // The engine's MIDI output of this sub-block, at its place in the host block.
        const auto& out = renderContext->getOutputEvents();
        appendEngineMidiOutput(out.data(), out.size(), outputMidi, start);
        renderContext->clearOutputEvents();
    }
    // Copied rather than swapped, so the room reserved for the output stays ours.
    midi.clear();
    if (!outputMidi.isEmpty())
        midi.addEvents(outputMidi, 0, -1, 0);
}

bool Plugin::renderRangeOfMidi(const juce::MidiBuffer& midi, int start, int end)
{
    // end < 0: everything from start on, so the last sub-block also takes events placed past the
    // block; the first sub-block takes any placed before it.
    bool any = false;
    for (const auto m : midi)
    {
        const int pos = m.samplePosition;
        if (pos < start && start > 0)
            continue;
        if (end >= 0 && pos >= end)
            continue;
        const auto bytes = splitMidiMessage(m.data, m.numBytes);
        const int64_t at = std::max<int64_t>(int64_t(pos) - start, 0);
        handleMidiInput(0, uint8_t(bytes.channel), uint8_t(bytes.status), uint8_t(bytes.data1),
                        uint8_t(bytes.data2), uint64_t(at));
        any = true;
    }
    return any;
}

void Plugin::renderOrBypass(juce::AudioBuffer<float>& buffer, int start, int frames, bool bypassed)
{
    // The delay and the views are sized with the engine: while a preparation or a state change
    // holds the lock on another thread, the block goes back as it came.
    ScopedTryLock lock(renderLock);
    if (!lock)
        return;
    const int outputBuses = getBusCount(false);
    const int channels = outputBuses > 0 ? std::min(getChannelCountOfBus(false, 0), int(bypassPointers.size())) : 0;
    const int first = outputBuses > 0 ? getChannelIndexInProcessBlockBuffer(false, 0, 0) : 0;
    const int inputs = getBusCount(true) > 0 ? getChannelCountOfBus(true, 0) : 0;
    for (int c = 0; c < channels; ++c)
        bypassPointers[size_t(c)] = buffer.getWritePointer(first + c) + start;
    if (bypass.begin(bypassPointers.data(), channels, inputs, frames, bypassed))
        renderSubBlock(buffer, start, frames);
    else
        events.clear(); // not rendered: what came in for the engine is dropped, not piled up
    bypass.end(bypassPointers.data(), channels, frames, bypassDelay.load(std::memory_order_relaxed));
}

void Plugin::renderSubBlock(juce::AudioBuffer<float>& buffer, int start, int frames)
{
    // The views of the host's buffers are sized with the engine: while a preparation or a state
    // change holds the lock on another thread, the block goes back as it came.
    ScopedTryLock lock(renderLock);
    if (!lock)
        return;
    const int outputBuses = getBusCount(false);
    const int mainChannels = outputBuses > 0 ? getChannelCountOfBus(false, 0) : 0;
    const int mainFirst = outputBuses > 0 ? getChannelIndexInProcessBlockBuffer(false, 0, 0) : 0;
    if (channelPointers.size() < size_t(mainChannels))
    {
        // Not prepared for this many channels: leave the block as it came.
        renderBuffers.silent = true;
        return;
    }
    for (int c = 0; c < mainChannels; ++c)
        channelPointers[size_t(c)] = buffer.getWritePointer(mainFirst + c) + start;
    renderBuffers.silent = false;
    renderBuffers.main.setChannels(uint32_t(mainChannels), uint32_t(frames), channelPointers.data());

    const int32_t* auxLayouts = getPluginDefinition()->getAuxBusLayouts();
    if (outputBuses > 0 && renderBuffers.auxOutputs.size() == size_t(outputBuses - 1))
    {
        int running = mainChannels;
        for (int i = 1; i < outputBuses; ++i)
        {
            const int32_t code = auxLayouts != nullptr ? auxLayouts[i - 1] : 0;
            const int tableCount = channelCountForLayout(code);
            const auto* bus = getBus(false, i);
            std::vector<float*>& ptrs = channelPointers;
            int n = 0;
            if (bus != nullptr && bus->isEnabled())
            {
                n = bus->getNumberOfChannels();
                const int first = getChannelIndexInProcessBlockBuffer(false, i, 0);
                for (int c = 0; c < n && size_t(c) < ptrs.size(); ++c)
                    ptrs[size_t(c)] = buffer.getWritePointer(first + c) + start;
            }
            else
            {
                n = std::min(tableCount, scratchBuffer.getNumChannels() - running);
                for (int c = 0; c < n && size_t(c) < ptrs.size(); ++c)
                {
                    scratchBuffer.clear(running + c, 0, scratchBuffer.getNumSamples());
                    ptrs[size_t(c)] = scratchBuffer.getWritePointer(running + c);
                }
            }
            renderBuffers.auxOutputs[size_t(i - 1)].setChannels(uint32_t(std::max(n, 0)), uint32_t(frames),
                                                                ptrs.data());
            running += tableCount;
        }
    }
    const int inputBuses = getBusCount(true);
    if (inputBuses > 1 && renderBuffers.auxInputs.size() == size_t(inputBuses - 1))
        for (int i = 1; i < inputBuses; ++i)
        {
            const auto* bus = getBus(true, i);
            if (bus == nullptr || !bus->isEnabled())
                continue;
            const int n = std::min(bus->getNumberOfChannels(), int(channelPointers.size()));
            const int first = getChannelIndexInProcessBlockBuffer(true, i, 0);
            for (int c = 0; c < n; ++c)
                channelPointers[size_t(c)] = buffer.getWritePointer(first + c) + start;
            renderBuffers.auxInputs[size_t(i - 1)].setChannels(uint32_t(n), uint32_t(frames),
                                                               channelPointers.data(), false);
        }
    renderBlock(renderBuffers);
}

void Plugin::handleMidiInput(uint8_t port, uint8_t channel, uint8_t status, uint8_t data1, uint8_t data2,
                             uint64_t sampleTime)
{
    appendMidiInput(events, port, channel, status, data1, data2, sampleTime);
}

void Plugin::renderBlock(RenderBuffers& buffers)
{
    DenormalGuard guard;
    renderEngine(buffers);
}

void Plugin::renderEngine(RenderBuffers& buffers)
{
    ScopedTryLock lock(renderLock);
    if (!lock)
    {
        buffers.silent = true;
        return;
    }
    if (engine == nullptr || mainBus == nullptr || !engine->isPrepared() ||
        buffers.main.getChannelCount() != mainBus->getChannelCount() ||
        int(buffers.main.getFrames()) > preparedBlockSize)
    {
        buffers.silent = true;
        return;
    }
    if (resetRequested.exchange(false))
        engine->reset();
    if (settleBeforeFirstBlock)
    {
        // Nothing has sounded since the preparation: nothing to glide from. Tried only, like
        // the render; a busy tree settles at the next block.
        ScopedTryLock tree(engine->getLock());
        if (tree.isEntered())
        {
            engine->settleQueuedChanges();
            settleBeforeFirstBlock = false;
        }
    }
    const uint32_t frames = buffers.main.getFrames();
    mainBus->setChannelPointers(const_cast<float**>(buffers.main.getChannelPointers()));
    if (getBusCount(true) == 0 || getChannelCountOfBus(true, 0) == 0)
        mainBus->prepare(nullptr, frames);
    else
        mainBus->setNumFrames(frames);
    for (size_t k = 0; k < auxBuses.size() && k < buffers.auxOutputs.size(); ++k)
    {
        auxBuses[k]->setChannelPointers(const_cast<float**>(buffers.auxOutputs[k].getChannelPointers()));
        auxBuses[k]->prepare(nullptr, frames);
    }
    events.sortByTime();
    engine->handleEventBlock(*renderContext, events, frames);
    engine->render(*renderContext, frames);
    if (mainBus->isSilent())
        buffers.silent = true;
    events.clear();
    renderContext->endBlock(frames);
}

} // namespace zeq
