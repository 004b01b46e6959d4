/*
 * Supplies the standalone tests with a plug-in that logs its blocks, settings in a throwaway
 * folder, offline devices and a product description. The last two functions are the global hooks
 * through which host code gets the product description and a new plug-in, so a holder ends up with
 * a ProbePlugin that probeOf can cast back. The layout table in TestDefinition and the list in
 * testConfigurations describe the same five configurations in the same order and have to change
 * together.
 */
#include "StandaloneTestSupport.h"

#include "host/plugin/PluginDefinition.h"

namespace zeq::standalonetest
{

ProbePlugin::ProbePlugin()
{
    // At 512 frames and 48000 Hz this is 200000 * 512 / 48000, about 2133 seconds of blocks.
    blocks.reserve(200000);
}

// Inputs and outputs share one buffer, so the input sums have to be taken before the fill at the
// end overwrites the samples.
void ProbePlugin::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    BlockRecord r;
    r.frames = buffer.getNumSamples();
    // The record has room for four inputs; further channels are not summed.
    for (int c = 0; c < std::min(getTotalNumInputChannels(), 4); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            r.inputSums[size_t(c)] += buffer.getSample(c, i);
    // Without a play head or a position the record keeps its defaults. With a position that lacks
    // a field, the tempo reads 0 while the beat position and sample time read -1.
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
        {
            r.hasBpm = position->getBpm().hasValue();
            r.bpm = position->getBpm().orFallback(0.0);
            r.ppq = position->getPpqPosition().orFallback(-1.0);
            r.playing = position->getIsPlaying();
            r.timeInSamples = position->getTimeInSamples().orFallback(-1);
        }
    // Once the reserved space is full, records are dropped rather than letting the vector grow,
    // while processedBlocks keeps counting.
    if (blocks.size() < blocks.capacity())
        blocks.push_back(r);
    // The buffer can have more channels than the plug-in has outputs: with two inputs and one
    // output, channel 0 gets 0.25 and channel 1 is silenced.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c),
                                          c < getTotalNumOutputChannels() ? outputLevel(c) : 0.0f,
                                          buffer.getNumSamples());
    // Counted last, when the record is stored and the output is written.
    ++processedBlocks;
}

juce::AudioProcessorEditor* ProbePlugin::createEditor()
{
    auto* editor = new ProbeEditor(*this);
    if (editorWithLimits)
        editor->setResizeLimits(400, 300, 2000, 1500);
    return editor;
}

// Gives null if the holder has no processor or one of another type.
ProbePlugin* probeOf(StandalonePluginHolder& holder)
{
    return dynamic_cast<ProbePlugin*>(holder.processor.get());
}

TestSettings::TestSettings()
{
    folder = zeq::test::makeUniqueTempFolder("zeq-standalone");
    file = folder.getChildFile("Test.settings");
    properties = std::make_unique<juce::PropertiesFile>(file, juce::PropertiesFile::Options());
}

TestSettings::~TestSettings()
{
    // Destroying a PropertiesFile writes pending changes, so it has to go before its folder is
    // deleted.
    properties.reset();
    folder.deleteRecursively();
}

std::unique_ptr<juce::PropertiesFile> TestSettings::reopen()
{
    // Flushes pending changes first; otherwise the new object would read an outdated file.
    properties->saveIfNeeded();
    return std::make_unique<juce::PropertiesFile>(file, juce::PropertiesFile::Options());
}

void selectOfflineDevice(juce::PropertySet& settings, int bufferSize, double rate)
{
    // The element and attribute names are the ones JUCE's AudioDeviceManager reads from a saved
    // set-up. The offline type's name also serves as the name of its device.
    juce::XmlElement setup("DEVICESETUP");
    setup.setAttribute("deviceType", OfflineAudioIODeviceType::defaultTypeName);
    setup.setAttribute("audioOutputDeviceName", OfflineAudioIODeviceType::defaultTypeName);
    setup.setAttribute("audioInputDeviceName", OfflineAudioIODeviceType::defaultTypeName);
    setup.setAttribute("audioDeviceRate", rate);
    setup.setAttribute("audioDeviceBufferSize", bufferSize);
    settings.setValue("audioSetup", &setup);
}

std::vector<ChannelConfiguration> testConfigurations()
{
    // The order matters, because tests select configurations by index, for example 4 for (0, 2).
    return {{2, 2}, {1, 1}, {1, 2}, {2, 1}, {0, 2}};
}

std::unique_ptr<juce::AudioIODevice> openOfflineDevice(int inputs, int outputs, double rate, int bufferSize)
{
    OfflineAudioIODeviceType type("Probe", {{"Probe", inputs, outputs}}, true);
    // An empty input name asks for a device without inputs. The two bit sets below then enable
    // every channel of the requested shape.
    std::unique_ptr<juce::AudioIODevice> device(type.createDevice("Probe", inputs > 0 ? "Probe" : ""));
    juce::BigInteger ins, outs;
    ins.setRange(0, inputs, true);
    outs.setRange(0, outputs, true);
    device->open(ins, outs, rate, bufferSize);
    return device;
}

// The product description of the tests: three main layouts as every product has, one with more
// inputs than outputs and one without inputs.
class TestDefinition : public PluginDefinition
{
public:
    const char* getVendor() const override { return "ZEQ"; }
    const char* getBundleIdPrefix() const override { return "audio.zeq.test"; }
    const char* getBundleId() const override { return "audio.zeq.test.StandaloneTest"; }
    const char* getProductName() const override { return "StandaloneTest"; }
    const char* getApplicationName() const override { return "StandaloneTest"; }
    const char* getPresetKind() const override { return "preset"; }
    const char* getVersion() const override { return "1.0.0"; }
    int32_t getPluginCode() const override { return 0x5A715354; }
    int32_t getAuxOutputCount() const override { return 0; }
    const int32_t* getAuxBusLayouts() const override { return nullptr; }
    int32_t getMainLayoutCount() const override { return 5; }
    const int32_t* getMainLayouts() const override
    {
        // Pairs of input and output counts, so the ten numbers make up the five layouts reported
        // by getMainLayoutCount.
        static const int32_t table[] = {2, 2, 1, 1, 1, 2, 2, 1, 0, 2};
        return table;
    }
    int32_t getEditorWidth() const override { return 1130; }
    int32_t getEditorHeight() const override { return 656; }
    bool hasLoadSaveMenu() const override { return loadSaveMenu; }
    bool isStandaloneWindowResizable() const override { return resizableWindow; }

    static inline bool loadSaveMenu = false;
    static inline bool resizableWindow = false;
};

void setLoadSaveMenu(bool on)
{
    // The flag is static and outlives a test, so a test that turns it on has to turn it off again.
    TestDefinition::loadSaveMenu = on;
}

void setResizableWindow(bool on)
{
    TestDefinition::resizableWindow = on;
}

} // namespace zeq::standalonetest

zeq::PluginDefinition* zeq::getPluginDefinition()
{
    // Built on first use and kept until the program ends; callers get a pointer they do not own.
    static standalonetest::TestDefinition definition;
    return &definition;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new zeq::standalonetest::ProbePlugin();
}
