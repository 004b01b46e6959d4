// Each built tape product in JUCE's VST3 host, the way a DAW uses it: states restored while the
// audio runs, the host's bypass, refused chunks, saved states read back, and values the host sets
// before it first prepares. One suite, run for every product.

#include "TapeVst3Rig.h"

#include "products/Omblix/OmblixRecord.h"
#include "products/Savrin/SavrinRecord.h"
#include "products/Wendrel/WendrelRecord.h"
#include "products/Yelmor/YelmorRecord.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using tapevst3::Product;

namespace
{

// With its defaults a product that reports the latency of its dry path reports 60 ms of it.
constexpr int latencyAt48k(const zeq::TapeProductRecord& record)
{
    return record.latency == zeq::TapeLatencyRule::dryPath ? 2880 : 0;
}

const Product products[] = {
    {zeq::wendrelRecord.name, ZEQ_WENDREL_VST3, latencyAt48k(zeq::wendrelRecord)},
    {zeq::omblixRecord.name, ZEQ_OMBLIX_VST3, latencyAt48k(zeq::omblixRecord)},
    {zeq::savrinRecord.name, ZEQ_SAVRIN_VST3, latencyAt48k(zeq::savrinRecord)},
    {zeq::yelmorRecord.name, ZEQ_YELMOR_VST3, latencyAt48k(zeq::yelmorRecord)},
};

constexpr double rate = 48000.0;

class TapeProductHost : public ::testing::TestWithParam<Product>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load(int block = 512)
    {
        auto plugin = tapevst3::load(GetParam(), rate, block);
        EXPECT_NE(plugin, nullptr) << GetParam().bundle;
        return plugin;
    }

    static juce::AudioProcessorParameter* outputGain(juce::AudioPluginInstance& p)
    {
        return tapevst3::findParameter(p, {"OutputGain", "Output Gain"});
    }

    // Every host parameter set from one seed. The random channel unsync stays off: it draws from
    // the C library's generator, which two instances do not share. Without hiss, the record stage
    // is off too: its noise generator is each instance's own.
    static void setEverything(juce::AudioPluginInstance& p, unsigned seed, bool withoutHiss = false)
    {
        std::mt19937 generator(seed);
        std::uniform_real_distribution<float> unit(0.05f, 0.95f);
        for (auto* parameter : p.getParameters())
        {
            if (parameter == p.getBypassParameter())
                continue;
            const float v = unit(generator);
            const juce::String name = parameter->getName(100);
            const bool off = name == "NoiseSync" || name == "Random Channel Unsync" ||
                             (withoutHiss && (name == "ApplyRecordHead" || name == "Apply Tape Simulation"));
            parameter->setValue(off ? 0.0f : v);
        }
    }

    // The host hands parameter values to the plug-in's controller on a timer: long enough for it.
    static void settle() { zeqtest::pumpFor(100); }

    static float maxDifference(const std::vector<float>& a, const std::vector<float>& b)
    {
        float worst = 0.0f;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            worst = std::max(worst, std::fabs(a[i] - b[i]));
        return worst;
    }

    juce::ScopedJuceInitialiser_GUI gui;
};

// ----- states restored while the audio runs -----------------------------------------------------

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the audio thread found while states were restored.
struct RestoreFigures
{
    long blocks = 0;
    long unrendered = 0;   // blocks handed back as they came
    int stretches = 0;     // runs of such blocks one after the other
    std::int64_t longestHold = 0; // nanoseconds: the longest run, from the rendered block before to the one after
    int applied = 0;
    bool lost = false;
    long nonFinite = 0;
};

// Renders noise in blocks of frames on one thread (back to back, or at the pace of a host's audio
// device) while another thread restores the two states in turn, each waited for until the host
// reads its marker value, and this thread runs the message loop.
RestoreFigures restoreWhileRendering(juce::AudioPluginInstance& plugin, juce::AudioProcessorParameter& marker,
                                     const juce::MemoryBlock (&states)[2], const float (&markers)[2], int restores,
                                     int frames, bool paced)
{
    RestoreFigures figures;
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio(
        [&]
        {
            const auto input = tapevst3::noiseInput(frames, 9);
            juce::AudioBuffer<float> buffer(2, frames);
            juce::MidiBuffer midi;
            const auto period = std::chrono::nanoseconds(std::int64_t(1e9 * frames / rate));
            auto due = std::chrono::steady_clock::now();
            std::int64_t lastRenderedEnd = -1;
            int run = 0;
            while (!stop.load())
            {
                if (paced)
                {
                    std::this_thread::sleep_until(due);
                    due = std::max(due + period, std::chrono::steady_clock::now());
                }
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom(c, 0, input.data() + c * frames, frames);
                midi.clear();
                const std::int64_t start = nowNs();
                plugin.processBlock(buffer, midi);
                const std::int64_t end = nowNs();
                bool changed = false;
                bool finite = true;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < frames; ++i)
                    {
                        const float y = buffer.getSample(c, i);
                        finite = finite && std::isfinite(y);
                        changed = changed || y != input[std::size_t(c * frames + i)];
                    }
                figures.nonFinite += finite ? 0 : 1;
                if (changed)
                {
                    if (run > 0 && lastRenderedEnd >= 0)
                        figures.longestHold = std::max(figures.longestHold, start - lastRenderedEnd);
                    run = 0;
                    lastRenderedEnd = end;
                }
                else
                {
                    figures.stretches += run == 0 ? 1 : 0;
                    ++run;
                    ++figures.unrendered;
                }
                ++figures.blocks;
                blocks.fetch_add(1);
            }
        });

    std::atomic<bool> done{false};
    std::atomic<int> applied{0};
    std::atomic<bool> lost{false};
    std::thread stateThread(
        [&]
        {
            for (int k = 0; k < restores && !lost.load(); ++k)
            {
                const juce::MemoryBlock& state = states[k % 2];
                plugin.setStateInformation(state.getData(), int(state.getSize()));
                // However long the message thread takes; the bound is only against a hang.
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
                while (std::fabs(marker.getValue() - markers[k % 2]) > 1e-4f && !lost.load())
                {
                    if (std::chrono::steady_clock::now() > giveUp)
                        lost.store(true);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                applied.fetch_add(lost.load() ? 0 : 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
            done.store(true);
        });
    tapevst3::waitFor([&] { return done.load(); }, 30 * 60 * 1000);
    stateThread.join();
    // A few more blocks after the last restore.
    const long after = blocks.load() + 20;
    tapevst3::waitFor([&] { return blocks.load() >= after; }, 60000);
    stop.store(true);
    audio.join();
    figures.applied = applied.load();
    figures.lost = lost.load();
    return figures;
}

TEST_P(TapeProductHost, ConcurrentRestoresLeaveOnlyTheSwapUnrendered)
{
    constexpr int restores = 12;
    auto plugin = load(512);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(rate, 512);
    juce::AudioProcessorParameter* gain = outputGain(*plugin);
    ASSERT_NE(gain, nullptr);

    // Two states told apart by the output gain the host reads back once one is applied.
    const auto warm = tapevst3::noiseInput(512, 5);
    tapevst3::render(*plugin, warm, 512, 512);
    juce::MemoryBlock states[2];
    float markers[2];
    states[0] = tapevst3::stateOf(*plugin);
    markers[0] = gain->getValue();
    markers[1] = markers[0] > 0.5f ? 0.2f : 0.8f;
    gain->setValue(markers[1]);
    tapevst3::render(*plugin, warm, 512, 512);
    settle();
    states[1] = tapevst3::stateOf(*plugin);
    ASSERT_NE(states[0], states[1]);

    // Blocks of 32 frames back to back: each run of blocks handed back bounds how long a restore
    // held the render lock, from the end of the rendered block before it to the start of the one
    // after it.
    const RestoreFigures fast = restoreWhileRendering(*plugin, *gain, states, markers, restores, 32, false);
    // Blocks of 512 frames at a host's pace: a restore costs the audio at most the one block that
    // meets its swap.
    const RestoreFigures paced = restoreWhileRendering(*plugin, *gain, states, markers, restores, 512, true);
    plugin->releaseResources();

    std::printf("%s: %d restores applied while %ld blocks of 32 frames rendered back to back, %ld of them "
                "handed back unrendered in %d runs; longest render-lock hold by a restore: %s%.1f us\n",
                GetParam().name, fast.applied, fast.blocks, fast.unrendered, fast.stretches,
                fast.stretches > 0 ? "at most " : "", double(fast.longestHold) / 1000.0);
    std::printf("%s: %d restores applied while %ld blocks of 512 frames rendered at 48 kHz, %ld of them handed "
                "back unrendered\n",
                GetParam().name, paced.applied, paced.blocks, paced.unrendered);
    for (const RestoreFigures* f : {&fast, &paced})
    {
        EXPECT_FALSE(f->lost) << "a restored state never reached the host";
        EXPECT_EQ(f->applied, restores);
        EXPECT_EQ(f->nonFinite, 0);
        // One hold of the lock per restore at most.
        EXPECT_LE(f->stretches, restores);
    }
    EXPECT_LE(paced.unrendered, restores);
}

// ----- the host's bypass -------------------------------------------------------------------------

TEST_P(TapeProductHost, BypassedThroughTheHostTheInputComesOutLateByTheLatency)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(rate, 512);
    // The host learns the latency through its message loop.
    tapevst3::waitFor([&] { return plugin->getLatencySamples() == GetParam().latencyAt48k; }, 5000);
    const int latency = plugin->getLatencySamples();
    EXPECT_EQ(latency, GetParam().latencyAt48k);
    juce::AudioProcessorParameter* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    bypass->setValue(1.0f);
    const int settle = 4096;
    tapevst3::render(*plugin, std::vector<float>(2 * settle, 0.0f), settle, 512);

    const int frames = latency + 2048;
    std::vector<float> input(std::size_t(2 * frames), 0.0f);
    input[100] = 1.0f;                     // left
    input[std::size_t(frames + 333)] = -0.5f; // right
    const auto output = tapevst3::render(*plugin, input, frames, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
        {
            const float expected = i >= latency ? input[std::size_t(c * frames + i - latency)] : 0.0f;
            ASSERT_EQ(output[std::size_t(c * frames + i)], expected) << "channel " << c << " sample " << i;
        }
}

TEST_P(TapeProductHost, SwitchingTheHostBypassDuringASineCrossfades)
{
    constexpr int block = 256;
    auto plugin = load(block);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(rate, block);
    juce::AudioProcessorParameter* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    // The rendered signal far quieter than the delayed input, so that a switch without a fade
    // jumps.
    juce::AudioProcessorParameter* gain = outputGain(*plugin);
    juce::AudioProcessorParameter* mix = tapevst3::findParameter(*plugin, {"Mix"});
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(mix, nullptr);
    gain->setValue(0.0f);
    mix->setValue(1.0f);

    const int blocks = 160;
    const int frames = blocks * block;
    std::vector<float> input(std::size_t(2 * frames));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            input[std::size_t(c * frames + i)] = 0.5f * float(std::sin(2.0 * 3.14159265358979 * 440.0 * i / rate));
    // Bypass on and off every 20 blocks, once the latency has filled.
    std::vector<int> toggles;
    std::vector<float> output(input.size());
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    bool on = false;
    for (int b = 0; b < blocks; ++b)
    {
        if (b >= 40 && b % 20 == 0)
        {
            on = !on;
            bypass->setValue(on ? 1.0f : 0.0f);
            toggles.push_back(b * block);
        }
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, input.data() + std::size_t(c * frames + b * block), block);
        midi.clear();
        plugin->processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + block,
                      output.begin() + std::ptrdiff_t(c * frames + b * block));
    }
    ASSERT_GE(toggles.size(), 4u);

    // The rendered signal is far below the delayed input, and at one switch at least the input
    // is near its peak: a switch without a fade would jump there by far more than is allowed.
    float renderedPeak = 0.0f;
    for (int i = 20 * block; i < 40 * block; ++i)
        renderedPeak = std::max(renderedPeak, std::fabs(output[std::size_t(i)]));
    EXPECT_LT(renderedPeak, 0.2f);
    tapevst3::waitFor([&] { return plugin->getLatencySamples() == GetParam().latencyAt48k; }, 5000);
    const int latency = plugin->getLatencySamples();
    bool sharp = false;
    for (int t : toggles)
        sharp = sharp || std::fabs(input[std::size_t(t - latency)]) > 0.4f;
    EXPECT_TRUE(sharp);

    // Steps between samples: away from the switches, and within 20 ms after each.
    const int window = int(0.02 * rate);
    float steady = 0.0f;
    float switching = 0.0f;
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 40 * block + 1; i < frames; ++i)
        {
            const float y = output[std::size_t(c * frames + i)];
            peak = std::max(peak, std::fabs(y));
            const float step = std::fabs(y - output[std::size_t(c * frames + i - 1)]);
            const bool near = std::any_of(toggles.begin(), toggles.end(),
                                          [&](int t) { return i >= t && i < t + window; });
            (near ? switching : steady) = std::max(near ? switching : steady, step);
        }
    // A fade of 2 ms or longer moves by at most 2 x peak / 96 per sample on top of the signal's own.
    const float allowed = steady + 2.0f * peak / float(0.002 * rate) + 1e-4f;
    std::printf("%s: steps %.5f steady, %.5f while switching (allowed %.5f)\n", GetParam().name, steady,
                switching, allowed);
    EXPECT_LE(switching, allowed);
}

// ----- refused chunks ----------------------------------------------------------------------------

TEST_P(TapeProductHost, ARefusedChunkRightAfterAGoodOneKeepsTheGoodOne)
{
    auto source = load();
    ASSERT_NE(source, nullptr);
    juce::AudioProcessorParameter* sourceGain = outputGain(*source);
    ASSERT_NE(sourceGain, nullptr);
    sourceGain->setValue(0.3f);
    settle();
    const juce::MemoryBlock good = tapevst3::stateOf(*source);
    const juce::String goodXml = tapevst3::xmlOf(tapevst3::chunkOf(good));
    ASSERT_TRUE(goodXml.contains("<ZEQ4>")) << goodXml;
    const float goodGain = sourceGain->getValue();

    const juce::MemoryBlock chunk = tapevst3::chunkOf(good);
    juce::MemoryBlock otherVersion(chunk), corrupt(chunk), truncated(chunk.getData(), chunk.getSize() / 2);
    static_cast<std::uint8_t*>(otherVersion.getData())[4] = 2;
    for (std::size_t i = 16; i < corrupt.getSize(); i += 2)
        static_cast<std::uint8_t*>(corrupt.getData())[i] ^= 0xA5;
    const juce::String notEngine("<ZEQ4><Wendrel Name=\"Wendrel\" Mix=\"0.9\"/></ZEQ4>");
    const juce::MemoryBlock notEngineChunk(notEngine.toRawUTF8(), notEngine.getNumBytesAsUTF8());
    const juce::MemoryBlock garbage("not a state at all", 18);
    const std::vector<const juce::MemoryBlock*> refusals{&otherVersion, &corrupt, &truncated, &notEngineChunk,
                                                         &garbage};

    for (const juce::MemoryBlock* bad : refusals)
    {
        auto target = load();
        ASSERT_NE(target, nullptr);
        target->prepareToPlay(rate, 512);
        juce::AudioProcessorParameter* gain = outputGain(*target);
        ASSERT_NE(gain, nullptr);
        // The good state, and at once, before the message thread applies it, a refused one.
        const juce::MemoryBlock refused = tapevst3::withChunk(good, *bad);
        target->setStateInformation(good.getData(), int(good.getSize()));
        target->setStateInformation(refused.getData(), int(refused.getSize()));
        ASSERT_TRUE(tapevst3::waitFor([&] { return std::fabs(gain->getValue() - goodGain) < 1e-4f; }))
            << "the good state was never applied";
        tapevst3::pump();
        EXPECT_EQ(tapevst3::savedXml(*target), goodXml);
        // Refused after it was applied: it stays.
        target->setStateInformation(refused.getData(), int(refused.getSize()));
        tapevst3::pump();
        juce::Thread::sleep(20);
        tapevst3::pump();
        EXPECT_EQ(tapevst3::savedXml(*target), goodXml);
        EXPECT_NEAR(gain->getValue(), goodGain, 1e-4f);
        target->releaseResources();
    }
}

// ----- saved states and values set before the first prepare --------------------------------------

TEST_P(TapeProductHost, SavedStatesRestoreAndSaveAgainAsTheyWere)
{
    auto fresh = load();
    ASSERT_NE(fresh, nullptr);
    auto early = load();
    ASSERT_NE(early, nullptr);
    setEverything(*early, 17);
    settle();
    early->prepareToPlay(rate, 512);
    fresh->prepareToPlay(rate, 512);

    for (juce::AudioPluginInstance* saved : {fresh.get(), early.get()})
    {
        const juce::MemoryBlock state = tapevst3::stateOf(*saved);
        const juce::String text = tapevst3::xmlOf(tapevst3::chunkOf(state));
        ASSERT_TRUE(text.contains("<ZEQ4>")) << text;
        // Restored into an instance that holds other values, once they have all arrived.
        auto other = load();
        ASSERT_NE(other, nullptr);
        setEverything(*other, 99);
        settle();
        other->prepareToPlay(rate, 512);
        juce::AudioProcessorParameter* marker = outputGain(*other);
        ASSERT_NE(marker, nullptr);
        const juce::String expected = outputGain(*saved)->getCurrentValueAsText();
        ASSERT_NE(marker->getCurrentValueAsText(), expected);
        other->setStateInformation(state.getData(), int(state.getSize()));
        ASSERT_TRUE(tapevst3::waitFor([&] { return marker->getCurrentValueAsText() == expected; }));
        tapevst3::pump();
        EXPECT_EQ(tapevst3::savedXml(*other), text) << (saved == fresh.get() ? "fresh" : "set before prepare");
        other->releaseResources();
    }
}

TEST_P(TapeProductHost, ValuesSetBeforeThePrepareReachTheAudio)
{
    const int frames = 48000;
    const auto input = tapevst3::noiseInput(frames, 23);

    auto untouched = load();
    ASSERT_NE(untouched, nullptr);
    untouched->prepareToPlay(rate, 512);
    const auto plain = tapevst3::render(*untouched, input, frames, 512);

    auto early = load();
    ASSERT_NE(early, nullptr);
    setEverything(*early, 31, true);
    settle();
    early->prepareToPlay(rate, 512);
    const auto before = tapevst3::render(*early, input, frames, 512);

    auto late = load();
    ASSERT_NE(late, nullptr);
    late->prepareToPlay(rate, 512);
    setEverything(*late, 31, true);
    settle();
    const auto after = tapevst3::render(*late, input, frames, 512);

    // The latency a change after preparation brings is reported through the message loop: however
    // long that takes on a loaded machine, it reaches the value the early instance reports.
    EXPECT_TRUE(tapevst3::waitFor([&] { return early->getLatencySamples() == late->getLatencySamples(); }))
        << early->getLatencySamples() << " " << late->getLatencySamples();
    for (float y : before)
        ASSERT_TRUE(std::isfinite(y));
    // Compared over the last tenth of a second: a change made after preparation still passes
    // through the smoothing of the drive compensation, gains and delays, which has settled then.
    const int settled = frames - 4800;
    auto tail = [&](const std::vector<float>& v)
    {
        std::vector<float> t;
        for (int c = 0; c < 2; ++c)
            t.insert(t.end(), v.begin() + c * frames + settled, v.begin() + (c + 1) * frames);
        return t;
    };
    const float changed = maxDifference(tail(after), tail(plain));
    const float apart = maxDifference(tail(before), tail(after));
    std::printf("%s: set after prepare vs untouched %.6f, set before vs after prepare %.6g (%.6g from the start)\n",
                GetParam().name, changed, apart, maxDifference(before, after));
    ASSERT_GT(changed, 1e-2f) << "the values set make no difference to the audio";
    EXPECT_LE(apart, 2e-5f);
    untouched->releaseResources();
    early->releaseResources();
    late->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Products, TapeProductHost, ::testing::ValuesIn(products),
                         [](const ::testing::TestParamInfo<Product>& info) { return std::string(info.param.name); });

} // namespace
