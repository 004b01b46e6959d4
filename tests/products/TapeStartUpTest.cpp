// Each built tape product started the way a host opens a project: values set (or a state
// restored) before the first block, then a steady sine from the first sample on. The start
// must neither burst above nor dip below the level the product settles at.

#include "TapeVst3Rig.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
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
constexpr int frames = 288000;        // 6 s
constexpr int startFrames = 24000;    // the first 0.5 s
constexpr int settledFrom = 48000;    // from 1 s on the level has settled; 5 s hold every phase of
                                      // the products' modulation at its default rate
constexpr int fadeFrames = 960;       // 20 ms: the sine comes in without a click, whose ringing
                                      // through the filters would be the input's, not the start's
constexpr int window = 2400;          // 50 ms: a few periods of the sine in every window
constexpr float toleranceDb = 1.0f;

// One host parameter by its names in the products (registry or display name) and its value.
struct Setting
{
    std::vector<const char*> names;
    float value;
};

struct Case
{
    const char* label;
    std::vector<Setting> settings;
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"drive 0.5", {{{"Drive"}, 0.5f}}},
        {"drive 1.0", {{{"Drive"}, 1.0f}}},
        {"drive and gains",
         {{{"Drive"}, 0.75f}, {{"InputGain", "Input Gain"}, 0.7f}, {{"OutputGain", "Output Gain"}, 0.4f}}},
        {"half mix, light drive", {{{"Drive"}, 0.3f}, {{"Mix"}, 0.5f}}},
    };
    return all;
}

// A -6 dBFS 1 kHz sine on both channels, one channel after the other, faded in.
std::vector<float> sineInput()
{
    std::vector<float> samples(size_t(2 * frames));
    const double pi = juce::MathConstants<double>::pi;
    const double step = 2.0 * pi * 1000.0 / rate;
    for (int i = 0; i < frames; ++i)
    {
        const double fade = i < fadeFrames ? 0.5 - 0.5 * std::cos(pi * i / fadeFrames) : 1.0;
        samples[size_t(i)] = samples[size_t(frames + i)] = float(0.5 * fade * std::sin(step * i));
    }
    return samples;
}

float peakDb(const std::vector<float>& out, int from, int to)
{
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = from; i < to; ++i)
            peak = std::max(peak, std::fabs(out[size_t(c * frames + i)]));
    return peak > 0.0f ? 20.0f * std::log10(peak) : -200.0f;
}

struct StartFigures
{
    float settledLow = 200.0f;   // the quietest and loudest window once settled: modulation
    float settledHigh = -200.0f; // moves the level of a sine between them
    float highest = -200.0f;     // the loudest window of the first 0.5 s
    float lowest = 200.0f;       // the quietest once the output first reached the settled level
    std::string trace;
};

// The first 0.5 s in windows, against the range the window peaks keep once settled. The output
// may come up late (the latency, an echo yet to arrive), but once at its level it stays there.
StartFigures measure(const std::vector<float>& out)
{
    StartFigures f;
    for (int from = settledFrom; from + window <= frames; from += window)
    {
        const float p = peakDb(out, from, from + window);
        f.settledLow = std::min(f.settledLow, p);
        f.settledHigh = std::max(f.settledHigh, p);
    }
    bool reached = false;
    for (int from = 0; from + window <= startFrames; from += window)
    {
        const float p = peakDb(out, from, from + window);
        char text[16];
        std::snprintf(text, sizeof text, " %.2f", double(p));
        f.trace += text;
        f.highest = std::max(f.highest, p);
        reached = reached || p >= f.settledLow - toleranceDb;
        if (reached)
            f.lowest = std::min(f.lowest, p);
    }
    return f;
}

class TapeStartUp : public ::testing::TestWithParam<Product>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        auto plugin = tapevst3::load(GetParam(), rate, block);
        EXPECT_NE(plugin, nullptr) << GetParam().bundle;
        return plugin;
    }

    static bool apply(juce::AudioPluginInstance& plugin, const Case& c)
    {
        for (const Setting& s : c.settings)
        {
            juce::AudioProcessorParameter* p = nullptr;
            for (const char* name : s.names)
                if (p == nullptr)
                    p = tapevst3::findParameter(plugin, {name});
            if (p == nullptr)
                return false;
            p->setValue(s.value);
        }
        return true;
    }

    static void expectSteadyStart(const std::vector<float>& out, const std::string& what)
    {
        for (float y : out)
            ASSERT_TRUE(std::isfinite(y)) << what;
        const StartFigures f = measure(out);
        std::printf("%s: settled %.2f to %.2f dB, first 0.5 s from %.2f to %.2f dB; windows%s\n", what.c_str(),
                    double(f.settledLow), double(f.settledHigh), double(f.lowest), double(f.highest),
                    f.trace.c_str());
        ASSERT_GT(f.settledLow, -40.0f) << what << ": the sine does not come through";
        EXPECT_LE(f.highest, f.settledHigh + toleranceDb) << what << ": a burst at the start";
        EXPECT_GE(f.lowest, f.settledLow - toleranceDb) << what << ": a dip at the start";
    }

    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_P(TapeStartUp, ValuesSetBeforeTheFirstBlockStartAtTheirLevel)
{
    const auto input = sineInput();
    for (const Case& c : cases())
    {
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(apply(*plugin, c)) << c.label;
        // The host hands the values over on its timer and with the first block.
        zeqtest::pumpFor(100);
        plugin->prepareToPlay(rate, block);
        const auto out = tapevst3::render(*plugin, input, frames, block);
        expectSteadyStart(out, std::string(GetParam().name) + ", " + c.label);
        plugin->releaseResources();
    }
}

TEST_P(TapeStartUp, AStateRestoredBeforeTheFirstBlockStartsAtItsLevel)
{
    const auto input = sineInput();
    for (const Case& c : cases())
    {
        juce::MemoryBlock state;
        {
            auto source = load();
            ASSERT_NE(source, nullptr);
            ASSERT_TRUE(apply(*source, c)) << c.label;
            zeqtest::pumpFor(100);
            source->prepareToPlay(rate, block);
            tapevst3::render(*source, tapevst3::noiseInput(block, 3), block, block);
            zeqtest::pumpFor(100);
            state = tapevst3::stateOf(*source);
            source->releaseResources();
        }
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        plugin->setStateInformation(state.getData(), int(state.getSize()));
        zeqtest::pumpFor(100);
        plugin->prepareToPlay(rate, block);
        const auto out = tapevst3::render(*plugin, input, frames, block);
        expectSteadyStart(out, std::string(GetParam().name) + ", restored " + c.label);
        plugin->releaseResources();
    }
}

TEST_P(TapeStartUp, AfterAResetTheValuesHoldFromTheFirstBlock)
{
    const auto input = sineInput();
    const Case& c = cases()[2];
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(apply(*plugin, c));
    zeqtest::pumpFor(100);
    plugin->prepareToPlay(rate, block);
    tapevst3::render(*plugin, input, frames / 4, block);
    plugin->reset();
    const auto out = tapevst3::render(*plugin, input, frames, block);
    expectSteadyStart(out, std::string(GetParam().name) + ", after a reset");
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Products, TapeStartUp, ::testing::ValuesIn(products),
                         [](const ::testing::TestParamInfo<Product>& info) { return std::string(info.param.name); });

} // namespace
