#include "TextureFixtures.h"

#include "engine/oscillators/OscillatorTestSupport.h"
#include "engine/oscillators/synthesis/HarmonicResonatorsOscillator.h"
#include "engine/oscillators/synthesis/TextureOscillator.h"
#include "support/VoiceHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

using namespace zeq;
using namespace texturetest;

namespace
{

// Loads, reloads and unloads both slots on one thread while the program renders notes of the
// oscillator on this one. The swaps stop the voices under the layer's voice lock, which the
// render only tries; a voice never reads a released sample or half-set slot.
template <class O> void raceSlots(const std::string& mono, const std::string& stereo)
{
    auto* oscillator = new O();
    oscillator->loadSample(Path(mono.c_str()), 0);
    std::atomic<int> swaps{0};
    std::thread loader;
    zeqtest::VoiceScript script;
    script.note = 60;
    script.span = 64;
    script.maxFrames = 48000 * 3;
    script.releaseAt = 2000;
    script.stopWhenFinished = false; // a note may find both slots empty; the run goes on
    for (std::uint64_t at = 2400; at + 2400 < script.maxFrames; at += 2400)
        script.more.push_back({60 + static_cast<int>((at / 2400) % 12), 100, at, at + 2000});
    // The loader starts with the first span: edits race the render, not the tree's prepare,
    // which the engine runs under its own lock.
    script.beforeSpan = [&](std::uint64_t at)
    {
        if (at == 0)
            loader = std::thread(
                [&, oscillator]
                {
                    for (int i = 0; i < 24; ++i)
                    {
                        oscillator->loadSample(Path((i % 2 == 0 ? stereo : mono).c_str()), 0);
                        oscillator->loadSample(Path((i % 3 == 0 ? mono : stereo).c_str()), 1);
                        if (i % 4 == 1)
                            oscillator->unloadSample(0);
                        if (i % 5 == 2)
                            oscillator->unloadSample(1);
                        swaps.fetch_add(1);
                    }
                });
        // Joined before the last span: the harness takes the program's bus away after it.
        if (at + script.span >= script.maxFrames && loader.joinable())
            loader.join();
    };
    zeqtest::VoiceHarness harness(48000.0f);
    const zeqtest::VoiceRun run = harness.playInProgram(oscillator, script, nullptr);
    if (loader.joinable())
        loader.join();
    EXPECT_EQ(swaps.load(), 24);
    EXPECT_TRUE(osctest::allFinite(run));
    EXPECT_EQ(run.frames, script.maxFrames);
}

TEST(TextureSlotsConcurrent, TextureSlotsChangeWhileVoicesRender)
{
    TextureFolder folder;
    raceSlots<TextureOscillator>(folder.file("mono", 1, 20000), folder.file("stereo", 2, 30000));
}

TEST(TextureSlotsConcurrent, HarmonicResonatorSlotsChangeWhileVoicesRender)
{
    TextureFolder folder;
    raceSlots<HarmonicResonatorsOscillator>(folder.file("mono", 1, 20000), folder.file("stereo", 2, 30000));
}

} // namespace
