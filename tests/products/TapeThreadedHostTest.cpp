// Each built tape product hosted the way a DAW engine without a plug-in message loop holds it:
// the module's message thread and timers run by themselves (the host never pumps them), while
// the host calls the state, parameter, activation and latency entries from threads of its own
// and renders on an audio thread between activations. Bounded in rounds and time; what is
// asserted holds at any speed, and the counts are printed.

#include "TapeVst3Rig.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

using tapevst3::Product;

namespace
{

const Product products[] = {
    {"Wendrel", ZEQ_WENDREL_VST3, 2880},
    {"Omblix", ZEQ_OMBLIX_VST3, 0},
    {"Savrin", ZEQ_SAVRIN_VST3, 2880},
    {"Yelmor", ZEQ_YELMOR_VST3, 2880},
};

constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int rounds = 12;

double boundSeconds()
{
    if (const char* text = std::getenv("ZEQ_STRESS_SECONDS"))
        if (const double s = std::atof(text); s > 0.0)
            return s;
    return 20.0;
}

class TapeThreadedHost : public ::testing::TestWithParam<Product>
{
protected:
    // The host's side of JUCE lives for the test, its timer thread among it.
    juce::ScopedJuceInitialiser_GUI gui;
};

// A thread that runs a job while started, as the host's audio or worker thread would.
class Runner
{
public:
    template <typename Job> explicit Runner(Job job) : thread([this, job] { loop(job); }) {}
    ~Runner()
    {
        quit.store(true);
        thread.join();
    }
    void start() { running.store(true); }
    // Returns once the job is no longer inside a call.
    void pause()
    {
        running.store(false);
        while (busy.load())
            std::this_thread::yield();
    }

private:
    template <typename Job> void loop(Job job)
    {
        while (!quit.load())
        {
            busy.store(true);
            if (running.load())
                job();
            busy.store(false);
            if (!running.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::atomic<bool> quit{false};
    std::atomic<bool> running{false};
    std::atomic<bool> busy{false};
    std::thread thread;
};

} // namespace

TEST_P(TapeThreadedHost, HostThreadsCallInWhileTheModuleRunsItsOwnMessageThreadThreaded)
{
    const Product& product = GetParam();
    auto plugin = tapevst3::load(product, rate, block);
    ASSERT_NE(plugin, nullptr) << product.bundle;
    auto& parameters = plugin->getParameters();
    auto* marker = tapevst3::findParameter(*plugin, {"OutputGain", "Output Gain"});
    ASSERT_NE(marker, nullptr);

    // Two states told apart by the marker's value, made before the threads start.
    std::vector<juce::MemoryBlock> states(2);
    std::vector<float> markers{0.3f, 0.7f};
    for (std::size_t s = 0; s < states.size(); ++s)
    {
        marker->setValue(markers[s]);
        zeqtest::pumpFor(100);
        ASSERT_TRUE(zeqtest::pumpUntil([&] { return std::fabs(marker->getValue() - markers[s]) < 1e-4f; }));
        states[s] = tapevst3::stateOf(*plugin);
        ASSERT_GT(states[s].getSize(), 0u);
    }

    std::atomic<long> blocks{0}, faults{0}, sets{0}, texts{0}, saves{0}, restores{0}, lost{0};

    // The audio thread: blocks of noise, the plug-in's output checked for finite samples.
    const auto noise = tapevst3::noiseInput(block, 5);
    Runner audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, block);
            juce::MidiBuffer midi;
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, noise.data() + c * block, block);
            plugin->processBlock(buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    if (!std::isfinite(buffer.getSample(c, i)))
                    {
                        faults.fetch_add(1);
                        return;
                    }
            blocks.fetch_add(1);
        });

    // A host worker: parameter values and their texts, as a host's automation and display do.
    std::mt19937 generator(17);
    Runner worker(
        [&]
        {
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            std::uniform_int_distribution<int> pick(0, parameters.size() - 1);
            auto* p = parameters[pick(generator)];
            if (p == plugin->getBypassParameter() || p == marker)
                return;
            p->setValue(unit(generator));
            sets.fetch_add(1);
            if (p->getText(p->getValue(), 128).isNotEmpty() && p->getName(128).isNotEmpty())
                texts.fetch_add(1);
        });

    // The host's own thread: activation and state, never pumping the module's loop.
    // This test's main thread pumps only the host's side, which the host-side wrapper needs.
    std::atomic<bool> hostDone{false};
    std::atomic<int> latencyFaults{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(boundSeconds());
    std::thread host(
        [&]
        {
            for (int round = 0; round < rounds && std::chrono::steady_clock::now() < deadline; ++round)
            {
                plugin->prepareToPlay(rate, block);
                audio.start();
                worker.start();
                for (int k = 0; k < 4; ++k)
                {
                    juce::MemoryBlock saved;
                    plugin->getStateInformation(saved);
                    if (saved.getSize() > 0)
                        saves.fetch_add(1);
                    const std::size_t s = std::size_t(round + k) % states.size();
                    plugin->setStateInformation(states[s].getData(), int(states[s].getSize()));
                    restores.fetch_add(1);
                    // The restored marker comes back through the module's own message thread; a
                    // bound only against a hang.
                    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    while (std::fabs(marker->getValue() - markers[s]) > 1e-4f)
                    {
                        if (std::chrono::steady_clock::now() > giveUp)
                        {
                            lost.fetch_add(1);
                            break;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }
                worker.pause();
                audio.pause();
                plugin->releaseResources();
                plugin->reset();
            }
            hostDone.store(true);
        });
    // The latency the host side caches is read where that side writes it, on its message
    // thread, while the host's thread restores.
    while (!hostDone.load())
    {
        zeqtest::pumpFor(5);
        if (plugin->getLatencySamples() < 0)
            latencyFaults.fetch_add(1);
    }
    host.join();

    // The worker left random values behind: the first state again, then the latency the product
    // reports with its defaults' switch once prepared.
    plugin->setStateInformation(states[0].getData(), int(states[0].getSize()));
    plugin->prepareToPlay(rate, block);
    zeqtest::pumpFor(100);
    std::printf("%s: %ld blocks, %ld parameter sets (%ld with texts), %ld saves, %ld restores\n", product.name,
                blocks.load(), sets.load(), texts.load(), saves.load(), restores.load());
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(lost.load(), 0) << "a restored state never reached the host's parameters";
    EXPECT_EQ(latencyFaults.load(), 0);
    EXPECT_GT(restores.load(), 0);
    EXPECT_TRUE(zeqtest::pumpUntil([&] { return plugin->getLatencySamples() == product.latencyAt48k; }))
        << plugin->getLatencySamples();
    EXPECT_EQ(saves.load(), restores.load()) << "a state read came back empty";
    EXPECT_TRUE(zeqtest::pumpUntil([&] { return std::fabs(marker->getValue() - markers[0]) < 1e-4f; }))
        << marker->getValue();
    plugin->releaseResources();
    plugin.reset();
    zeqtest::pumpFor(50);
}

INSTANTIATE_TEST_SUITE_P(Products, TapeThreadedHost, ::testing::ValuesIn(products),
                         [](const ::testing::TestParamInfo<Product>& info) { return std::string(info.param.name); });
