/*
 * Races texture and speaker loading against rendering. After the WAV files and the rig are set up,
 * a second thread renders one fixed sine block over and over while the test's own thread calls the
 * loaders. The two sides share the processor and three atomics: a stop flag, a count of finished
 * blocks that paces the loader loop, and a flag that drops on the first non-finite sample.
 */
#include "engine/savrin/SavrinProcessor.h"

#include "tests/engine/savrin/SavrinTestRig.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace zeq
{
namespace
{

using savrintest::EngineRig;
using savrintest::pathOf;
using savrintest::writeWav;

// The message thread swaps textures and responses (good, missing and empty ones) while the
// audio thread renders block after block: the render never waits, never sees half a swap and
// stays finite.
TEST(SavrinConcurrent, LoadersSwapWhileTheAudioThreadRenders)
{
    const juce::File folder = zeq::test::makeUniqueTempFolder("zeq-savrin-race");
    ASSERT_TRUE(folder.isDirectory());
    std::vector<float> texture(2 * 1500);
    for (std::size_t i = 0; i < texture.size(); ++i)
        texture[i] = 0.3f * std::sin(0.02f * static_cast<float>(i));
    ASSERT_TRUE(writeWav(folder.getChildFile("a.wav"), texture, 2, 44100));
    ASSERT_TRUE(writeWav(folder.getChildFile("b.wav"),
                         std::vector<float>(texture.begin(), texture.begin() + 700), 1, 96000, true));
    std::vector<float> response(900);
    for (std::size_t i = 0; i < response.size(); ++i)
        response[i] = std::exp(-0.01f * static_cast<float>(i)) * ((i % 7) == 0 ? 1.0f : -0.2f);
    ASSERT_TRUE(writeWav(folder.getChildFile("ir.wav"), response, 1, 44100));

    EngineRig rig(2, 256, 48000.0f);
    rig.setBool(SavrinParam::ApplyGate, false);
    // The good files differ in channel count, length and rate (44.1 and 96 kHz against the rig's
    // 48 kHz), so a swap changes more than the samples.
    const std::vector<String> textures = {String(pathOf(folder.getChildFile("a.wav")).c_str()),
                                          String(pathOf(folder.getChildFile("b.wav")).c_str()),
                                          String(pathOf(folder.getChildFile("none.wav")).c_str()),
                                          String("")};
    const std::vector<String> speakers = {String(pathOf(folder.getChildFile("ir.wav")).c_str()), String("")};

    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::atomic<bool> finite{true};
    auto input = rig.silence(256);
    for (auto& channel : input)
        for (std::size_t i = 0; i < channel.size(); ++i)
            channel[i] = 0.2f * std::sin(0.05f * static_cast<float>(i));
    // No ASSERT may follow while this thread runs: it would return early, and destroying a
    // joinable std::thread ends the program.
    std::thread audio(
        [&]
        {
            while (running.load())
            {
                const auto output = rig.run(input);
                for (const auto& channel : output)
                    for (float v : channel)
                        if (!std::isfinite(v))
                            finite = false;
                blocks.fetch_add(1);
            }
        });
    for (int round = 0; round < 40; ++round)
    {
        rig.savrin->loadTexture(textures[static_cast<std::size_t>(round) % textures.size()]);
        rig.savrin->loadSpeaker(speakers[static_cast<std::size_t>(round) % speakers.size()]);
        const int seen = blocks.load();
        // The first block counted may have begun before the loads, but the second began after
        // them, so each pair of loads is rendered at least once.
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
    }
    running = false;
    audio.join();
    EXPECT_TRUE(finite.load());
    // 40 rounds that each wait for two more blocks give at least 80.
    EXPECT_GE(blocks.load(), 80);
    folder.deleteRecursively();
}

} // namespace
} // namespace zeq
