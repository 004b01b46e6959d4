// A tape product's built bundle under the load of a busy host: one thread renders noise, one
// automates the parameters at a high rate, one saves and restores the state every 50 ms, and
// the message thread is pumped, for a bounded time (ZEQ_STRESS_SECONDS, 60 s by default). What
// is asserted holds at any speed; the counts, which follow the machine's speed, are printed. The
// audio thread's heap allocations are counted (by the sanitizers' hooks or the counting malloc):
// none in any block.
// Each product's host test builds the same source with ZEQ_STRESS_VST3 (its bundle) and
// ZEQ_STRESS_PARAMETERS (the parameter count of its record).

#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>


namespace
{

constexpr int productParameters = ZEQ_STRESS_PARAMETERS;

double stressSeconds()
{
    if (const char* text = std::getenv("ZEQ_STRESS_SECONDS"))
    {
        const double s = std::atof(text);
        if (s > 0.0)
            return s;
    }
    return 60.0;
}

std::unique_ptr<juce::AudioPluginInstance> loadProduct()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, ZEQ_STRESS_VST3);
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
}

struct Figures
{
    std::atomic<long> blocks{0};
    // Output differs from the input: the engine rendered. A restore holds the render lock only
    // to put the new engine in place: the blocks that meet it go back as they came. The audio
    // thread here is not paced, so how many blocks one swap spans depends on the machine's load;
    // what does not is that each swap is one unbroken stretch.
    std::atomic<long> changedBlocks{0};
    std::atomic<long> unrenderedStretches{0};
    std::atomic<long> parameterSets{0};
    std::atomic<long> saves{0};
    std::atomic<long> restores{0};
    std::atomic<long> applied{0};
    std::atomic<bool> lost{false};
    std::atomic<long> faults{0};
    std::atomic<long> audioAllocations{0};
    std::atomic<long> firstBlockAllocations{0}; // in the block before the counted ones
    std::atomic<long> allocatingBlocks{0};
};

} // namespace

TEST(Vst3HostStress, RenderAutomateAndRestoreAtOnceStress)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto plugin = loadProduct();
    ASSERT_NE(plugin, nullptr);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    ASSERT_TRUE(plugin->setBusesLayout(layout));
    plugin->prepareToPlay(48000.0, 512);
    auto& parameters = plugin->getParameters();
    ASSERT_GE(parameters.size(), productParameters);

    // One parameter the automation leaves alone tells the states apart: a restore is applied
    // once the host reads that state's value of it.
    int marker = -1;
    for (int i = 0; i < productParameters && marker < 0; ++i)
        if (parameters[i]->getName(100) == "OutputGain" || parameters[i]->getName(100) == "Output Gain")
            marker = i;
    ASSERT_GE(marker, 0);

    // Three states to restore in turn: the defaults and two others.
    std::vector<juce::MemoryBlock> states(3);
    std::vector<float> markers(3);
    plugin->getStateInformation(states[0]);
    markers[0] = parameters[marker]->getValue();
    std::mt19937 setup(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (std::size_t s = 1; s < states.size(); ++s)
    {
        for (int i = 0; i < productParameters; ++i)
            parameters[i]->setValueNotifyingHost(unit(setup));
        markers[s] = markers[0] > 0.5f ? 0.1f * float(s) : 1.0f - 0.1f * float(s);
        parameters[marker]->setValueNotifyingHost(markers[s]);
        juce::AudioBuffer<float> buffer(2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        plugin->processBlock(buffer, midi);
        zeqtest::pumpFor(20);
        plugin->getStateInformation(states[s]);
    }

    Figures figures;
    std::atomic<bool> stop{false};
    const bool countAllocations = zeqtest::AllocationCounter::available();

    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 512);
            juce::MidiBuffer midi;
            const auto noise = zeqtest::noise(2 * 512, 11);
            bool previousChanged = true;
            // One block first, not counted, with a parameter change from the host: the dynamic
            // linker gives this thread the module's thread-local storage (the wrapper's flag of a
            // change in progress) on its first touch, once.
            {
                juce::AudioProcessorParameter& first = *parameters[marker == 0 ? 1 : 0];
                first.setValue(first.getValue() > 0.5f ? 0.0f : 1.0f);
                buffer.clear();
                zeqtest::AllocationCounter::clear();
                {
                    zeqtest::AllocationCounter::Scope counting;
                    plugin->processBlock(buffer, midi);
                }
                figures.firstBlockAllocations.store(zeqtest::AllocationCounter::count());
            }
            while (!stop.load())
            {
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom(c, 0, noise.data() + c * 512, 512, 0.5f);
                midi.clear();
                zeqtest::AllocationCounter::clear();
                {
                    zeqtest::AllocationCounter::Scope counting;
                    plugin->processBlock(buffer, midi);
                }
                const long allocated = zeqtest::AllocationCounter::count();
                figures.audioAllocations.fetch_add(allocated);
                if (allocated > 0)
                    figures.allocatingBlocks.fetch_add(1);
                bool finite = true;
                bool changed = false;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                    {
                        finite = finite && std::isfinite(buffer.getSample(c, i));
                        changed = changed || buffer.getSample(c, i) != 0.5f * noise[std::size_t(c * 512 + i)];
                    }
                if (changed)
                    figures.changedBlocks.fetch_add(1);
                else if (previousChanged)
                    figures.unrenderedStretches.fetch_add(1);
                previousChanged = changed;
                if (!finite)
                    figures.faults.fetch_add(1);
                figures.blocks.fetch_add(1);
            }
        });

    std::thread automation(
        [&]
        {
            std::mt19937 gen(3);
            std::uniform_real_distribution<float> value(0.0f, 1.0f);
            while (!stop.load())
            {
                for (int i = 0; i < productParameters; ++i)
                {
                    if (i == marker)
                        continue;
                    parameters[i]->setValue(value(gen));
                    figures.parameterSets.fetch_add(1);
                }
                std::this_thread::yield();
            }
        });

    std::thread stateThread(
        [&]
        {
            std::size_t next = 0;
            while (!stop.load())
            {
                juce::MemoryBlock saved;
                plugin->getStateInformation(saved);
                if (saved.getSize() > 0)
                    figures.saves.fetch_add(1);
                const std::size_t k = next++ % states.size();
                const juce::MemoryBlock& state = states[k];
                plugin->setStateInformation(state.getData(), int(state.getSize()));
                figures.restores.fetch_add(1);
                // Waited for however long the message thread takes; a bound only against a hang.
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
                while (std::fabs(parameters[marker]->getValue() - markers[k]) > 1e-4f)
                {
                    if (std::chrono::steady_clock::now() > giveUp)
                    {
                        figures.lost.store(true);
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                figures.applied.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(stressSeconds());
    // Until the time is up and at least one restore was made and applied (or lost).
    zeqtest::pumpUntil(
        [&]
        {
            return std::chrono::steady_clock::now() > end &&
                   (figures.applied.load() > 0 || figures.lost.load());
        },
        int(stressSeconds() * 1000.0) + 300000);
    stop.store(true);
    // The state thread may be waiting for the message thread: keep pumping until it is done.
    std::atomic<bool> joined{false};
    std::thread joiner(
        [&]
        {
            stateThread.join();
            automation.join();
            audio.join();
            joined.store(true);
        });
    zeqtest::pumpUntil([&] { return joined.load(); }, 20000);
    joiner.join();
    // Once the threads are done, the engine in place renders: no stretch went on for good.
    bool renderedAfter = false;
    {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        const auto noise = zeqtest::noise(2 * 512, 12);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, noise.data() + c * 512, 512, 0.5f);
        plugin->processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                renderedAfter = renderedAfter || buffer.getSample(c, i) != 0.5f * noise[std::size_t(c * 512 + i)];
    }
    plugin->releaseResources();

    const long blocks = figures.blocks.load();
    std::printf(
        "stress host: %.0f s, %ld blocks of 512 frames (%ld rendered), %ld parameter sets, %ld saves, "
        "%ld restores (%ld applied), %ld stretches unrendered, %ld non-finite blocks",
        stressSeconds(), blocks, figures.changedBlocks.load(), figures.parameterSets.load(),
        figures.saves.load(), figures.restores.load(), figures.applied.load(), figures.unrenderedStretches.load(),
        figures.faults.load());
    if (countAllocations && blocks > 0)
        std::printf(", %.2f heap allocations per block on the audio thread (%ld blocks allocating; %ld in the "
                    "block before them)",
                    double(figures.audioAllocations.load()) / double(blocks), figures.allocatingBlocks.load(),
                    figures.firstBlockAllocations.load());
    std::printf("\n");
    EXPECT_EQ(figures.faults.load(), 0);
    // Every restore reached the host, the last one included.
    EXPECT_FALSE(figures.lost.load());
    EXPECT_GT(figures.applied.load(), 0);
    EXPECT_EQ(figures.applied.load(), figures.restores.load());
    // Outside the swap of a restore every block was rendered.
    EXPECT_LE(figures.unrenderedStretches.load(), figures.restores.load());
    EXPECT_TRUE(renderedAfter);
    // The audio thread allocates nothing in any block, the wrapper's included.
    if (countAllocations)
    {
        EXPECT_EQ(figures.audioAllocations.load(), 0);
    }
}
