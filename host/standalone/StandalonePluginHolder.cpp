/*
 * Runs the plug-in between the audio device, the MIDI inputs and the settings. The constructor
 * picks a configuration, creates the processor and fits its buses, and init() then attaches the
 * callbacks, opens the device and loads the default state. For each device block the audio
 * callback collects the waiting MIDI and cuts the block into chunks that processChunk routes
 * through the connection tables, the processor and back. setChannelConfiguration detaches the
 * callbacks, stores the state and goes through init() again. shouldMuteInput belongs to the user
 * interface; the audio code reads its copy, muteInput.
 */
#include "host/standalone/StandalonePluginHolder.h"

#include "host/standalone/OfflineAudioDevice.h"
#include "host/standalone/StandaloneFilterWindow.h"
#include "host/standalone/StandaloneSettingsPages.h"

#include "host/plugin/Plugin.h"
#include "host/plugin/PluginDefinition.h"

#include <algorithm>
#include <cmath>

// Declared outside the namespace because JUCE plug-ins define this factory as a global function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace zeq
{
namespace
{

constexpr int maxDialogChannels = 1000;

int channelsOfFirstBus(const juce::AudioProcessor& p, bool input)
{
    return p.getBusCount(input) > 0 ? p.getChannelCountOfBus(input, 0) : 0;
}

juce::AudioChannelSet canonicalSet(int channels)
{
    return juce::AudioChannelSet::canonicalChannelSet(channels);
}

} // namespace

void StandalonePluginHolder::DeviceManager::createAudioDeviceTypes(
    juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::AudioDeviceManager::createAudioDeviceTypes(types);
    types.add(new OfflineAudioIODeviceType());
}

StandalonePluginHolder::StandalonePluginHolder(
    juce::PropertySet* settingsToUse, bool takeOwnershipOfSettings,
    const juce::String& preferredDefaultDeviceName,
    const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions,
    const std::vector<ChannelConfiguration>& channels, bool shouldAutoOpenMidiDevices)
    : settings(settingsToUse, takeOwnershipOfSettings), channelConfiguration(channels),
      autoOpenMidiDevices(shouldAutoOpenMidiDevices)
{
    selectedConfiguration = 0;
    // Set directly as well as through the value below, because a juce::Value tells its listeners
    // later, from the message loop.
    muteInput = true;
    processorHasPotentialFeedbackLoop = true;
    if (settings != nullptr)
        selectedConfiguration = settings->getIntValue("defaultChannelConfiguration", 0);
    // A stored index that this product does not have (an edited or foreign file) means the default.
    if (selectedConfiguration < 0 || selectedConfiguration >= int(channelConfiguration.size()))
        selectedConfiguration = 0;

    shouldMuteInput.addListener(this);
    shouldMuteInput = true;

    // The index has to be in range by now, since createPlugin looks up the configuration with it.
    createPlugin();

    const int inputs = channelConfiguration.empty()
                           ? channelsOfFirstBus(*processor, true)
                           : channelConfiguration[size_t(selectedConfiguration)].numIns;
    if (preferredSetupOptions != nullptr)
        options = std::make_unique<juce::AudioDeviceManager::AudioDeviceSetup>(*preferredSetupOptions);
    // Configuration 0 leaves the layout that the plug-in was created with. The others are applied
    // before init(), which sizes the routing tables by the processor's channels.
    if (selectedConfiguration > 0)
        applyConfigurationLayout(selectedConfiguration);

    init(inputs > 0, preferredDefaultDeviceName, true);
}

StandalonePluginHolder::~StandalonePluginHolder()
{
    stopTimer();
    // Saved while the device is still open, because the device setup and the MIDI switches are
    // read from the device manager.
    saveAudioDeviceState();
    // From here no callback may reach the processor, so all are detached before it is destroyed.
    deviceManager.removeMidiInputDeviceCallback({}, this);
    deviceManager.removeAudioCallback(this);
    deviceManager.closeAudioDevice();
    shouldMuteInput.removeListener(this);
    stateFileChooser.reset();
    processor.reset();
}

Plugin* StandalonePluginHolder::getPlugin() const noexcept
{
    return dynamic_cast<Plugin*>(processor.get());
}

void StandalonePluginHolder::createPlugin()
{
    // The processor's constructor picks up this type, which is how it learns that it runs
    // standalone; it is put back so that later processors are not marked the same.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    std::unique_ptr<juce::AudioProcessor> created(::createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    processor = std::move(created);
    if (processor == nullptr)
        return;
    processor->setRateAndBufferSizeDetails(44100.0, 512);
    int inputs = 0, outputs = 0;
    if (!channelConfiguration.empty())
    {
        inputs = channelConfiguration[size_t(selectedConfiguration)].numIns;
        outputs = channelConfiguration[size_t(selectedConfiguration)].numOuts;
    }
    else
    {
        inputs = channelsOfFirstBus(*processor, true);
        outputs = channelsOfFirstBus(*processor, false);
    }
    // Sound can go round only with both sides present: 2 in and 2 out count as a possible loop, 0
    // in and 2 out do not.
    processorHasPotentialFeedbackLoop = inputs > 0 && outputs > 0;
}

// Changes the first input and the first output bus and leaves further buses as they are. A side
// without buses is skipped, and an index out of range changes nothing.
void StandalonePluginHolder::applyConfigurationLayout(int index)
{
    if (processor == nullptr || index < 0 || index >= int(channelConfiguration.size()))
        return;
    auto layout = processor->getBusesLayout();
    if (!layout.inputBuses.isEmpty())
        layout.inputBuses.getReference(0) = canonicalSet(channelConfiguration[size_t(index)].numIns);
    if (!layout.outputBuses.isEmpty())
        layout.outputBuses.getReference(0) = canonicalSet(channelConfiguration[size_t(index)].numOuts);
    processor->setBusesLayout(layout);
}

void StandalonePluginHolder::init(bool enableAudioInput, const juce::String& preferredDefaultDeviceName,
                                  bool loadDefault)
{
    if (processor != nullptr)
    {
        // The tables get their size here, before the audio callback is attached, and stay like
        // this where the settings hold no routing.
        outputConnections.setIdentity(processor->getTotalNumOutputChannels());
        inputConnections.setIdentity(processor->getTotalNumInputChannels());
    }
    // Attached before the device is set up, so that its start reaches audioDeviceAboutToStart and
    // prepares the processor.
    deviceManager.addAudioCallback(this);
    deviceManager.addMidiInputDeviceCallback({}, this);
    reloadAudioDeviceState(enableAudioInput, preferredDefaultDeviceName, options.get());
    // A change of configuration passes false, so the default file does not overwrite the state in
    // use.
    if (loadDefault && settings != nullptr)
        loadDefaultState();
    startPlaying();
    if (autoOpenMidiDevices)
        startTimer(500);
}

void StandalonePluginHolder::startPlaying()
{
    if (processor != nullptr)
        processor->setPlayHead(this);
}

// ----- settings --------------------------------------------------------------------------------

void StandalonePluginHolder::reloadAudioDeviceState(
    bool enableAudioInput, const juce::String& preferredDefaultDeviceName,
    const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions)
{
    std::unique_ptr<juce::XmlElement> savedState;
    if (settings != nullptr && processor != nullptr)
    {
        savedState = settings->getXmlValue("audioSetup");
        // Stored tables longer than this plug-in's channels give only the entries it has.
        auto reloadRouting =
            [this](ChannelRouting& routing, const char* countKey, const char* entryKey, int channels)
        {
            // A missing count means that nothing was stored, and the table set by init() stays.
            const int stored = settings->getIntValue(countKey, -1);
            if (stored < 0)
                return;
            // Channels start unconnected at -1, and those beyond the stored count stay so. With 1
            // stored entry and 4 channels the table has one stored value and three of -1; with 6
            // stored and 2 channels the last 4 are not read.
            std::vector<int32_t> table(size_t(channels), -1);
            for (int i = 0; i < std::min(stored, channels); ++i)
                table[size_t(i)] = settings->getIntValue(juce::String(entryKey) + juce::String(i), i);
            routing.assign(table);
        };
        reloadRouting(outputConnections, "numOutputConnections", "outputConnections",
                      processor->getTotalNumOutputChannels());
        reloadRouting(inputConnections, "numInputConnections", "inputConnections",
                      processor->getTotalNumInputChannels());
        shouldMuteInput.setValue(settings->getBoolValue("shouldMuteInput", true));
    }

    int inputs = 0, outputs = 0;
    if (processor != nullptr)
    {
        inputs = channelsOfFirstBus(*processor, true);
        outputs = channelsOfFirstBus(*processor, false);
    }
    if (!channelConfiguration.empty())
    {
        inputs = channelConfiguration[size_t(selectedConfiguration)].numIns;
        outputs = channelConfiguration[size_t(selectedConfiguration)].numOuts;
    }
    // The device manager's error text is not shown: the program runs on without audio.
    deviceManager.initialise(enableAudioInput ? inputs : 0, outputs, savedState.get(), true,
                             preferredDefaultDeviceName, preferredSetupOptions);

    if (settings != nullptr)
    {
        // An input without a stored switch is turned on. The list is kept so that the timer's
        // first run sees only later changes.
        const auto available = juce::MidiInput::getAvailableDevices();
        for (const auto& input : available)
            deviceManager.setMidiInputDeviceEnabled(input.identifier,
                                                    settings->getBoolValue("MIDI " + input.name, true));
        lastMidiDevices = available;
    }
}

void StandalonePluginHolder::saveAudioDeviceState()
{
    if (settings == nullptr)
        return;
    // createStateXml gives null while no setup has been chosen explicitly; the stored value is
    // then empty and loads as no saved setup.
    const auto xml = deviceManager.createStateXml();
    settings->setValue("audioSetup", xml.get());
    settings->setValue("defaultChannelConfiguration", selectedConfiguration);
    // Two outputs are written as numOutputConnections 2 with outputConnections0 and
    // outputConnections1, the names that reloadAudioDeviceState reads.
    const auto outputs = outputConnections.toVector();
    const auto inputs = inputConnections.toVector();
    settings->setValue("numOutputConnections", int(outputs.size()));
    settings->setValue("numInputConnections", int(inputs.size()));
    for (const auto& input : juce::MidiInput::getAvailableDevices())
        settings->setValue("MIDI " + input.name, deviceManager.isMidiInputDeviceEnabled(input.identifier));
    for (size_t i = 0; i < outputs.size(); ++i)
        settings->setValue("outputConnections" + juce::String(int(i)), outputs[i]);
    for (size_t i = 0; i < inputs.size(); ++i)
        settings->setValue("inputConnections" + juce::String(int(i)), inputs[i]);
    settings->setValue("shouldMuteInput", bool(shouldMuteInput.getValue()));
}

// The file lies beside the executable, and its suffix is the product's preset kind. If it is a
// link, the path of its target is returned.
juce::File StandalonePluginHolder::getDefaultStateFile()
{
    const auto program = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    auto file = program.getSiblingFile(juce::String("Default.") + getPluginDefinition()->getPresetKind());
    if (file.isSymbolicLink())
        file = file.getLinkedTarget();
    return file;
}

void StandalonePluginHolder::loadDefaultState()
{
    const auto file = getDefaultStateFile();
    if (file.existsAsFile() && file.getSize() > 0)
        restoreStateFile(file);
}

// True means that the file was read and handed over, not that the plug-in accepted its contents.
bool StandalonePluginHolder::restoreStateFile(const juce::File& file)
{
    juce::MemoryBlock data;
    if (processor == nullptr || !file.existsAsFile() || !file.loadFileAsData(data))
        return false;
    // The path goes in first, so that it is there while setStateInformation runs.
    if (auto* plugin = dynamic_cast<Plugin*>(processor.get()))
        plugin->setNextStateFile(String::fromJuce(file.getFullPathName()));
    processor->setStateInformation(data.getData(), int(data.getSize()));
    return true;
}

juce::File StandalonePluginHolder::getLastFile() const
{
    juce::String path;
    if (settings != nullptr)
        path = settings->getValue("lastStateFile");
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    return juce::File(path);
}

void StandalonePluginHolder::setLastFile(const juce::FileChooser& chooser)
{
    setLastFile(chooser.getResult());
}

void StandalonePluginHolder::setLastFile(const juce::File& file)
{
    if (settings != nullptr)
        settings->setValue("lastStateFile", file.getFullPathName());
}

// A suffix without a dot gets one: "abc" and ".abc" both give "*.abc". An empty suffix gives no
// pattern, so the dialog filters nothing.
juce::String StandalonePluginHolder::getFilePatterns(const juce::String& fileSuffix)
{
    if (fileSuffix.isEmpty())
        return {};
    return (fileSuffix.containsChar('.') ? "*" : "*.") + fileSuffix;
}

// ----- state files -----------------------------------------------------------------------------

void StandalonePluginHolder::askUserToSaveState(const juce::String& fileSuffix)
{
    stateFileChooser = std::make_shared<juce::FileChooser>("Save current state", getLastFile(),
                                                           getFilePatterns(fileSuffix), true);
    // launchAsync returns at once. The copy in the lambda keeps this chooser alive until the user
    // has finished, even when a new dialog replaces stateFileChooser.
    auto chooser = stateFileChooser;
    chooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                         [this, chooser](const juce::FileChooser& done) { completeStateSave(*this, done); });
}

void StandalonePluginHolder::askUserToLoadState(const juce::String& fileSuffix)
{
    stateFileChooser = std::make_shared<juce::FileChooser>("Load a saved state", getLastFile(),
                                                           getFilePatterns(fileSuffix), true);
    auto chooser = stateFileChooser;
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [this, chooser](const juce::FileChooser& done) { completeStateLoad(*this, done); });
}

// ----- dialog ----------------------------------------------------------------------------------

void StandalonePluginHolder::showAudioSettingsDialog()
{
    int inputs = maxDialogChannels, outputs = maxDialogChannels;
    if (!channelConfiguration.empty())
    {
        inputs = std::min<int>(channelConfiguration[size_t(selectedConfiguration)].numIns, maxDialogChannels);
        outputs =
            std::min<int>(channelConfiguration[size_t(selectedConfiguration)].numOuts, maxDialogChannels);
    }
    if (processor != nullptr)
    {
        if (processor->getBusCount(true) > 0)
            inputs = std::min(processor->getChannelCountOfBus(true, 0), maxDialogChannels);
        if (processor->getBusCount(false) > 0)
            outputs = std::min(processor->getChannelCountOfBus(false, 0), maxDialogChannels);
    }

    juce::DialogWindow::LaunchOptions o;
    o.content.setOwned(createSettingsDialogContent(*this, inputs, outputs).release());
    o.dialogTitle = "Audio/MIDI Settings";
    o.dialogBackgroundColour =
        o.content->getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    o.escapeKeyTriggersCloseButton = true;
    o.useNativeTitleBar = true;
    o.resizable = false;
    o.launchAsync();
}

// ----- channel configuration -------------------------------------------------------------------

void StandalonePluginHolder::setChannelConfiguration(int index)
{
    if (processor == nullptr)
        return;
    if (!channelConfiguration.empty() && (index < 0 || index >= int(channelConfiguration.size())))
        return;
    // Set before the save below, so that the new choice is the one stored.
    selectedConfiguration = index;
    int inputs = 0, outputs = 0;
    if (!channelConfiguration.empty())
    {
        inputs = channelConfiguration[size_t(index)].numIns;
        outputs = channelConfiguration[size_t(index)].numOuts;
    }
    else
    {
        inputs = channelsOfFirstBus(*processor, true);
        outputs = channelsOfFirstBus(*processor, false);
    }

    // The save comes before init(), which reads the device setup, routing and mute state back from
    // the settings. The callbacks come off before the buses change, so that no block is processed
    // halfway through.
    stopTimer();
    saveAudioDeviceState();
    deviceManager.removeMidiInputDeviceCallback({}, this);
    deviceManager.removeAudioCallback(this);

    applyConfigurationLayout(index);
    processorHasPotentialFeedbackLoop = inputs > 0 && outputs > 0;

    const auto* device = deviceManager.getCurrentAudioDevice();
    init(inputs > 0, device != nullptr ? device->getName() : juce::String(), false);
}

// ----- MIDI inputs -----------------------------------------------------------------------------

void StandalonePluginHolder::timerCallback()
{
    const auto available = juce::MidiInput::getAvailableDevices();
    if (available == lastMidiDevices)
        return;
    // Only differences are acted on: going from A and B to B and C turns A off and C on, and B
    // keeps its switch.
    for (const auto& old : lastMidiDevices)
        if (!available.contains(old))
            deviceManager.setMidiInputDeviceEnabled(old.identifier, false);
    for (const auto& now : available)
        if (!lastMidiDevices.contains(now))
            deviceManager.setMidiInputDeviceEnabled(now.identifier, true);
    lastMidiDevices = available;
}

void StandalonePluginHolder::valueChanged(juce::Value& value)
{
    // Copied into muteInput so that the audio callback does not have to touch the juce::Value,
    // which is meant for the message thread.
    if (value.refersToSameSourceAs(shouldMuteInput))
        muteInput.exchange(bool(shouldMuteInput.getValue()));
}

void StandalonePluginHolder::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    midiCollector.add(message);
}

// ----- audio -----------------------------------------------------------------------------------

void StandalonePluginHolder::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    midiOutput = deviceManager.getDefaultMidiOutput();
    if (processor == nullptr || device == nullptr)
        return;
    const double rate = device->getCurrentSampleRate();
    const int blockSize = device->getCurrentBufferSizeSamples();
    processor->setRateAndBufferSizeDetails(rate, blockSize);
    processor->prepareToPlay(rate, blockSize);
    midiCollector.reset(rate);
    // The plug-in gets as many channels as it has inputs or outputs, whichever is more.
    const int channels =
        std::max(processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    // processBlock reads input and writes output in the same channels, so 1 input and 2 outputs
    // need 2. A buffer that already fits is kept.
    if (processorBuffer.getNumChannels() != channels || processorBuffer.getNumSamples() != blockSize)
        processorBuffer.setSize(channels, std::max(0, blockSize));
    // Room is reserved now, so that filling the buffers in the audio callback need not allocate
    // until this is used up.
    blockMidi.ensureSize(MidiInputQueue::reserveBytes());
    chunkMidi.ensureSize(MidiInputQueue::reserveBytes());
}

void StandalonePluginHolder::audioDeviceStopped()
{
    midiOutput = nullptr;
    if (processor != nullptr)
        processor->releaseResources();
}

void StandalonePluginHolder::audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs,
                                                              float* const* outputs, int numOutputs,
                                                              int numSamples,
                                                              const juce::AudioIODeviceCallbackContext&)
{
    if (processor == nullptr)
        return;
    // Cleared first because processChunk adds to the outputs; a channel with no connection stays
    // silent.
    for (int d = 0; d < numOutputs; ++d)
        if (outputs[d] != nullptr)
            juce::FloatVectorOperations::clear(outputs[d], numSamples);
    if (numSamples <= 0)
        return;
    midiCollector.removeNextBlockOfMessages(blockMidi, numSamples);
    // With 512 prepared, a device block of 1200 becomes chunks of 512, 512 and 176.
    const int chunk = processorBuffer.getNumSamples();
    if (chunk <= 0)
        return; // not prepared
    // A device block longer than the prepared size goes to the plug-in in prepared-size parts.
    for (int offset = 0; offset < numSamples; offset += chunk)
        processChunk(inputs, numInputs, outputs, numOutputs, offset, std::min(chunk, numSamples - offset));
}

void StandalonePluginHolder::processChunk(const float* const* inputs, int numInputs, float* const* outputs,
                                          int numOutputs, int offset, int numSamples)
{
    // Removes the last chunk's output, since the inputs are added and an unconnected or muted
    // input has to be silent.
    processorBuffer.clear();
    const int bufferChannels = processorBuffer.getNumChannels();
    if (!muteInput.load())
    {
        const int channels =
            std::min({processor->getTotalNumInputChannels(), inputConnections.size(), bufferChannels});
        for (int i = 0; i < channels; ++i)
        {
            const int d = inputConnections.get(i);
            if (d >= 0 && d < numInputs && inputs[d] != nullptr)
                juce::FloatVectorOperations::add(processorBuffer.getWritePointer(i), inputs[d] + offset,
                                                 numSamples);
        }
    }

    chunkMidi.clear();
    // Takes the events from offset up to the chunk's end: in a chunk of 512 that starts at 512,
    // position 600 becomes 88 and position 1024 waits for the next one.
    for (auto it = blockMidi.findNextSamplePosition(offset); it != blockMidi.cend(); ++it)
    {
        const auto meta = *it;
        if (meta.samplePosition >= offset + numSamples)
            break;
        chunkMidi.addEvent(meta.data, meta.numBytes, meta.samplePosition - offset);
    }
    // Read before processBlock, which may replace the events with the plug-in's own output, and so
    // that the transport is up to date with these messages when the plug-in runs.
    followMidiTransport(chunkMidi);

    juce::AudioBuffer<float> view(processorBuffer.getArrayOfWritePointers(), bufferChannels, numSamples);
    processor->processBlock(view, chunkMidi);
    // Moved on afterwards, so that during processBlock the position is that of the chunk's start.
    advancePosition(numSamples);

    const int channels =
        std::min({processor->getTotalNumOutputChannels(), outputConnections.size(), bufferChannels});
    for (int i = 0; i < channels; ++i)
    {
        const int d = outputConnections.get(i);
        if (d >= 0 && d < numOutputs && outputs[d] != nullptr)
            juce::FloatVectorOperations::add(outputs[d] + offset, processorBuffer.getReadPointer(i),
                                             numSamples);
    }

    // chunkMidi now holds what the plug-in left in it. Timed sending needs the output's background
    // thread; without it the events go out at once.
    if (midiOutput != nullptr && !chunkMidi.isEmpty())
    {
        if (midiOutput->isBackgroundThreadRunning())
            midiOutput->sendBlockOfMessages(chunkMidi, juce::Time::getMillisecondCounterHiRes(),
                                            processor->getSampleRate());
        else
            midiOutput->sendBlockOfMessagesNow(chunkMidi);
    }
}

void StandalonePluginHolder::followMidiTransport(const juce::MidiBuffer& midi)
{
    for (const auto meta : midi)
    {
        if (meta.numBytes <= 0)
            continue;
        const uint8_t status = meta.data[0];
        switch (status)
        {
        case 0xF8:
            // MIDI clock has 24 ticks to a quarter note, so tempo is measured once per 24 ticks.
            if (midiClockCount == 24)
            {
                const int64_t t = meta.samplePosition + position.getTimeInSamples().orFallback(0);
                // Zero means no earlier quarter to measure from, and equal times would divide by
                // zero.
                if (lastQuarterNoteTime != 0 && lastQuarterNoteTime != t)
                {
                    // At 48000 Hz, 24000 samples between quarters give 120 bpm.
                    const double m = processor->getSampleRate() * 60.0 / double(t - lastQuarterNoteTime);
                    if (m >= 10.0 && m <= 300.0)
                    {
                        const double v = position.getBpm().orFallback(120.0);
                        // The weight of the old tempo falls off quickly with the difference. From
                        // 120, a reading of 120.5 leaves the old tempo a weight of about 0.78 and
                        // rounds back to 120, while 130 leaves it almost none and is taken at
                        // once.
                        const double a = std::exp(-(m - v) * (m - v));
                        position.setBpm(std::floor((1.0 - a) * m + a * v + 0.5));
                    }
                }
                lastQuarterNoteTime = t;
                midiClockCount = 1;
            }
            else
            {
                ++midiClockCount;
            }
            break;
        case 0xF2:
            // Song position comes as two 7-bit halves, low one first, counted in sixteenth notes:
            // data bytes 16 and 0 mean 16 sixteenths, or 4 quarters.
            if (meta.numBytes >= 3)
                position.setPpqPosition(double((meta.data[1] & 0x7f) | ((meta.data[2] & 0x7f) << 7)) / 4.0);
            break;
        case 0xFA:
            // Start goes back to the beginning, while Continue (0xFB) plays on from the present
            // position.
            position.setPpqPosition(0.0);
            position.setIsPlaying(true);
            break;
        case 0xFB:
            position.setIsPlaying(true);
            break;
        case 0xFC:
            position.setIsPlaying(false);
            break;
        default:
            break;
        }
    }
}

void StandalonePluginHolder::advancePosition(int numSamples)
{
    const double tempo = position.getBpm().orFallback(120.0);
    const double rate = processor->getSampleRate();
    // At 120 bpm and 48000 Hz a quarter is 24000 samples, so 480 samples add 0.02. Without a valid
    // rate or tempo the quarter position stands still while the sample count goes on.
    const double quarters = rate > 0.0 && tempo > 0.0 ? numSamples / (60.0 / tempo * rate) : 0.0;
    position.setPpqPosition(position.getPpqPosition().orFallback(0.0) + quarters);
    position.setTimeInSamples(position.getTimeInSamples().orFallback(0) + numSamples);
}

// ----- the running program's holder ------------------------------------------------------------

StandalonePluginHolder* StandalonePluginHolder::getInstance()
{
    // A plug-in loaded by another host has no such window, so the search is left out.
    if (juce::PluginHostType::getPluginLoadedAs() != juce::AudioProcessor::wrapperType_Standalone)
        return nullptr;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<StandaloneFilterWindow*>(desktop.getComponent(i)))
            return window->getPluginHolder();
    return nullptr;
}

} // namespace zeq
