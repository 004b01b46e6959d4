// A restore from a host thread never waits for the plug-in module's message thread: a host whose
// message thread itself waits for that host thread (a UI thread joining its loader) gets the call
// back, the state meanwhile reads back as it was given, and it is applied once the message thread
// runs again.

#include "host/plugin/StateChunk.h"
#include "host/tapeproduct/TapeEffectPlugin.h"

#include "engine/processing/BasicProcessingElement.h"
#include "engine/processing/Engine.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace
{

// The product's processor stands in as an element that leaves its bus as it is.
class PassingProcessor : public zeq::BasicProcessingElement
{
public:
    explicit PassingProcessor(const zeq::String& name) : BasicProcessingElement(zeq::String("RestoreTape"), name) {}
    void process(zeq::RenderContext&, zeq::ProcessingElementState&, unsigned, float**, bool&) override {}
};

zeq::TapeProductSetup restoreSetup()
{
    zeq::TapeProductSetup setup{};
    setup.definition = zeq::getPluginDefinition();
    setup.typeKey = "RestoreTape";
    setup.registryGroup = 0;
    setup.createProcessor = [](const zeq::String& name) -> zeq::Element* { return new PassingProcessor(name); };
    setup.lowLatencyParameterId = 0;
    return setup;
}

// The product's plug-in object, without an editor of its own.
class RestoreTapePlugin : public zeq::TapeEffectPlugin
{
public:
    RestoreTapePlugin() : TapeEffectPlugin(restoreSetup()) {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
};

// A plug-in as a VST3 host holds it: its host threads lock the module's message thread out.
std::unique_ptr<zeq::TapeEffectPlugin> hostedPlugin()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<zeq::TapeEffectPlugin> plugin = std::make_unique<RestoreTapePlugin>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return plugin;
}

std::string textOf(const juce::MemoryBlock& block)
{
    return zeq::StateChunk::read(block.getData(), block.getSize()).text;
}

float tuningOf(const zeq::Plugin& plugin)
{
    return plugin.engine != nullptr ? plugin.engine->getFloatParameter(zeq::Engine::globalTuneId()) : 0.0f;
}

} // namespace

TEST(TapeEffectPluginRestore, AHostThreadRestoresWhileTheMessageThreadWaitsForItThreaded)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto source = hostedPlugin();
    auto target = hostedPlugin();
    ASSERT_TRUE(target->locksOutMessageThread());
    ASSERT_NE(source->findTapeProcessor(), nullptr);
    source->engine->setFloatParameter(zeq::Engine::globalTuneId(), 442.0f);
    juce::MemoryBlock state;
    source->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);
    ASSERT_NE(tuningOf(*target), 442.0f);

    // The loader thread restores and reads the state back; the message thread, meanwhile, only
    // waits for it to end, as a UI thread joining its loader does.
    std::promise<std::string> readBack;
    std::future<std::string> loaded = readBack.get_future();
    std::thread loader(
        [&]
        {
            target->setStateInformation(state.getData(), int(state.getSize()));
            juce::MemoryBlock back;
            target->getStateInformation(back);
            readBack.set_value(textOf(back));
        });
    // A bound only against a hang: a restore that waits for this thread never returns.
    const bool returned = loaded.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the restore waited for the message thread";
    if (!returned)
        zeqtest::pumpUntil([&] { return loaded.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                           600000);
    loader.join();
    if (returned)
    {
        EXPECT_EQ(loaded.get(), textOf(state)) << "the pending state is what the host reads back";
    }

    // Once the message thread runs, the state is in place.
    EXPECT_TRUE(zeqtest::pumpUntil([&] { return tuningOf(*target) == 442.0f; }, 60000)) << tuningOf(*target);
    EXPECT_NE(target->findTapeProcessor(), nullptr);
    juce::MemoryBlock after;
    target->getStateInformation(after);
    EXPECT_EQ(textOf(after), textOf(state));
}

// The host's preparation and teardown from a thread of its own, while the message thread waits
// for that thread (a host's UI thread joining a worker that holds a lock of the host's, say):
// each ends without the message thread and does its work all the same. The message thread does
// not pump until the call has ended, or a bound against a hang has passed.
TEST(TapeEffectPluginRestore, AHostThreadPreparesAndTearsDownWhileTheMessageThreadWaitsForItThreaded)
{
    juce::ScopedJuceInitialiser_GUI gui;
    struct Row
    {
        const char* name;
        double rate; // 0: the plug-in is destroyed
    };
    const Row rows[] = {
        {"first preparation", 48000.0}, {"preparation at another rate", 44100.0}, {"teardown", 0.0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto plugin = hostedPlugin();
        ASSERT_TRUE(plugin->locksOutMessageThread());
        if (row.rate == 44100.0)
            plugin->prepareToPlay(48000.0, 512);
        std::promise<void> finished;
        std::future<void> ended = finished.get_future();
        std::thread host(
            [&]
            {
                if (row.rate > 0.0)
                    plugin->prepareToPlay(row.rate, 512);
                else
                    plugin.reset();
                finished.set_value();
            });
        const bool returned = ended.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        EXPECT_TRUE(returned) << "the call waited for the message thread";
        if (!returned)
            zeqtest::pumpUntil(
                [&] { return ended.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 600000);
        host.join();
        if (row.rate > 0.0)
        {
            ASSERT_NE(plugin->engine, nullptr);
            EXPECT_TRUE(plugin->engine->isPrepared());
            EXPECT_EQ(double(plugin->engine->getSampleRate()), row.rate);
            juce::AudioBuffer<float> buffer(2, 512);
            buffer.clear();
            juce::MidiBuffer midi;
            plugin->processBlock(buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
        }
        else
            EXPECT_EQ(plugin, nullptr);
        plugin.reset();
        zeqtest::pumpFor(20);
    }
}
