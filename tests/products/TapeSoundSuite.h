#pragma once

// What every tape product sounds like whatever the host does: the level at every sample rate,
// values set before playback, each value stepped between blocks. One suite, instantiated per
// product with the same description as the plug-in suite:
//   INSTANTIATE_TYPED_TEST_SUITE_P(<Product>, TapeProductSound, Parts);

#include "TapePluginSuite.h"

#include "host/plugin/ExportedPluginParameter.h"
#include "host/tapeproduct/TapeProductPlugin.h"

#include "utils/platform/Random.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tapesound
{

// The registry kind of host parameter i (zeq::FloatKind, IntKind or BoolKind).
inline std::uint32_t kindOf(zeq::Plugin& p, int i)
{
    return p.getExportedParameter(i)->getKind();
}

// Sets host parameter i to a value in its own units, as a host would.
inline void setReal(zeq::Plugin& p, int i, float value)
{
    auto* parameter = p.getExportedParameter(i);
    parameter->setValueNotifyingHost(parameter->realToNormalised(value));
}

// Every stage of the product switched on: its "Apply..." switches but the low-latency one, and
// both noise-reduction stages at the last type.
inline void switchEveryStageOn(zeq::Plugin& p, const zeq::TapeProduct& product)
{
    for (int i = 0; i < product.record.hostParameters; ++i)
    {
        const std::string name = zeq::tapeExportName(product, static_cast<std::size_t>(i));
        if (kindOf(p, i) == zeq::BoolKind && name.rfind("Apply", 0) == 0 && name != "ApplyLowLatency")
            setReal(p, i, 1.0f);
    }
    for (const char* name : {"NoiseReductionEncoder", "NoiseReductionDecoder"})
        if (const int i = tapeplugin::hostIndexOf(product, name); i >= 0)
            p.getExportedParameter(i)->setValueNotifyingHost(1.0f);
}

// Whether the product's defaults already have every stage on.
template <typename Plugin> bool defaultsHaveEveryStageOn(const zeq::TapeProduct& product)
{
    Plugin fresh, switched;
    switchEveryStageOn(switched, product);
    for (int i = 0; i < product.record.hostParameters; ++i)
        if (fresh.getParameters()[i]->getValue() != switched.getParameters()[i]->getValue())
            return false;
    return true;
}

// The same sound at any rate: per side 96 sines of fixed frequencies between 40 Hz and 14 kHz (a
// noise-like spectrum whose level does not hang on where a delayed copy of it falls), together
// about -18 dBFS RMS. Two channels of frames each, one after the other.
inline std::vector<float> manySines(double rate, long frames)
{
    constexpr int count = 96;
    std::vector<float> out(std::size_t(2 * frames), 0.0f);
    std::uint32_t seed = 12345;
    const auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < count; ++k)
        {
            const double f = 40.0 * std::pow(14000.0 / 40.0, next());
            const double phase = 2.0 * 3.141592653589793 * next();
            // A rotating phasor: one complex product per frame.
            const double w = 2.0 * 3.141592653589793 * f / rate;
            const double cw = std::cos(w), sw = std::sin(w);
            double re = std::cos(phase), im = std::sin(phase);
            float* side = out.data() + std::size_t(c) * std::size_t(frames);
            for (long n = 0; n < frames; ++n)
            {
                side[n] += float(0.0182 * im);
                const double r = re * cw - im * sw;
                im = re * sw + im * cw;
                re = r;
            }
        }
    return out;
}

// Input (two channels of frames each, one after the other) through the plug-in in blocks of
// block frames; the output in the same layout.
inline std::vector<float> render(juce::AudioProcessor& p, const std::vector<float>& input, long frames, int block)
{
    std::vector<float> out(input.size());
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    for (long at = 0; at < frames; at += block)
    {
        const int n = int(std::min<long>(block, frames - at));
        buffer.setSize(2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, input.data() + c * frames + at, n);
        p.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + n, out.begin() + c * frames + at);
    }
    return out;
}

// The output's RMS in dBFS over `measured` seconds after `skipped` seconds of the many sines, both
// sides together.
inline double renderedRmsDb(juce::AudioProcessor& p, double rate, double skipped, double measured)
{
    const long skip = long(skipped * rate);
    const long total = skip + long(measured * rate);
    const std::vector<float> out = render(p, manySines(rate, total), total, 512);
    double sum = 0.0;
    for (int c = 0; c < 2; ++c)
        for (long i = skip; i < total; ++i)
            sum += double(out[std::size_t(c * total + i)]) * out[std::size_t(c * total + i)];
    return 10.0 * std::log10(sum / double(2 * (total - skip)) + 1e-30);
}

} // namespace tapesound

template <typename Parts> class TapeProductSound : public ::testing::Test
{
protected:
    using Plugin = typename Parts::Plugin;
    static const zeq::TapeProduct& product() { return Parts::product(); }

    juce::ScopedJuceInitialiser_GUI gui;
};

TYPED_TEST_SUITE_P(TapeProductSound);

// The session's rate changes nothing of the sound: at defaults and with every stage on, the level
// at 44.1 to 192 kHz is the level at 48 kHz.
TYPED_TEST_P(TapeProductSound, SoundsAsLoudAtEveryRate)
{
    constexpr double rates[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
    for (const bool everyStage : {false, true})
    {
        if (everyStage && tapesound::defaultsHaveEveryStageOn<typename TypeParam::Plugin>(TypeParam::product()))
            continue;
        double levels[6] = {};
        for (int r = 0; r < 6; ++r)
        {
            typename TypeParam::Plugin p;
            if (everyStage)
                tapesound::switchEveryStageOn(p, TypeParam::product());
            p.setRateAndBufferSizeDetails(rates[r], 512);
            p.prepareToPlay(rates[r], 512);
            levels[r] = tapesound::renderedRmsDb(p, rates[r], 0.1, 0.15);
        }
        for (int r = 0; r < 6; ++r)
        {
            std::printf("%s %s %.0f Hz: %.2f dBFS\n", TypeParam::product().record.name,
                        everyStage ? "every stage" : "defaults", rates[r], levels[r]);
            EXPECT_NEAR(levels[r], levels[1], 0.2) << rates[r] << (everyStage ? " every stage" : " defaults");
        }
    }
}

// A host that opens a session sets the values before it starts playing: the audio starts at them,
// as it does from a restored state, with no glide from the defaults. The hiss and the random
// drift are off so that both renders can be compared.
TYPED_TEST_P(TapeProductSound, ValuesSetBeforePlaybackStartAtTheirValue)
{
    const zeq::TapeProduct& product = TypeParam::product();
    const int count = product.record.hostParameters;
    std::mt19937 generator(41);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    constexpr double rate = 48000.0;
    const long frames = long(0.05 * rate);
    const std::vector<float> input = tapesound::manySines(rate, frames);
    // The hiss is at its lowest, not off: both instances draw it from the same seeds.
    const auto prepare = [&](juce::AudioProcessor& p)
    {
        zeq::srand(7);
        p.setRateAndBufferSizeDetails(rate, 512);
        p.prepareToPlay(rate, 512);
    };
    const auto render = [&](juce::AudioProcessor& p) { return tapesound::render(p, input, frames, 512); };
    // The largest difference between the renders of an instance given the values as a host sets
    // them (before it prepares, or once it has prepared, before the first block) and of one
    // restored from its state.
    const auto difference = [&](const std::vector<std::pair<int, float>>& values, bool afterPreparing)
    {
        typename TypeParam::Plugin set;
        if (afterPreparing)
            prepare(set);
        for (const auto& [i, v] : values)
            set.getParameters()[i]->setValueNotifyingHost(v);
        juce::MemoryBlock state;
        set.getStateInformation(state);
        if (!afterPreparing)
            prepare(set);
        typename TypeParam::Plugin restored;
        restored.setStateInformation(state.getData(), int(state.getSize()));
        prepare(restored);
        const std::vector<float> a = render(set), b = render(restored);
        double worst = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!(std::abs(double(a[i]) - b[i]) <= worst))
                worst = std::isfinite(a[i]) && std::isfinite(b[i]) ? std::abs(double(a[i]) - b[i]) : 1e9;
        return worst;
    };
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        std::vector<std::pair<int, float>> values;
        for (int i = 0; i < count; ++i)
        {
            const std::string name = zeq::tapeExportName(product, static_cast<std::size_t>(i));
            const float v = unit(generator);
            // The tempo switch converts the head times as it goes; the channels' random offsets
            // are random modulation.
            if (name == "SyncToHost" || name == "NoiseSync")
                continue;
            values.emplace_back(i, name == "NoiseGain" || name == "NoiseMod" ? 0.0f : v);
        }
        for (const bool afterPreparing : {false, true})
        {
            const double worst = difference(values, afterPreparing);
            EXPECT_LE(worst, 1e-5) << (afterPreparing ? "set once prepared" : "set before preparing");
            if (worst <= 1e-5)
                continue;
            // Which of the values glide: each alone.
            for (const auto& value : values)
                if (const double alone = difference({value}, afterPreparing); alone > 1e-5)
                    ADD_FAILURE() << zeq::tapeExportName(product, static_cast<std::size_t>(value.first)) << " at "
                                  << value.second << " alone: " << alone;
        }
    }
}

// A host automating one value from one end of its range to the other and back, everything else
// at its defaults, noise peaking at -12 dBFS in: what compensates a change moves with it, so for
// a fifth of a second after each step the output peaks within 6 dB of the larger peak the two
// settings give over the same stretch of time (each on an instance that starts there).
TYPED_TEST_P(TapeProductSound, AStepOfAnyValueBurstsNoLouderThanItsEnds)
{
    const zeq::TapeProduct& product = TypeParam::product();
    constexpr double rate = 24000.0;
    constexpr int block = 256;
    constexpr int settle = 8, after = 20;
    struct Render
    {
        typename TypeParam::Plugin plugin;
        juce::AudioBuffer<float> buffer{2, block};
        juce::MidiBuffer midi;
        std::uint32_t seed = 99;

        Render(int index, float value)
        {
            plugin.getParameters()[index]->setValueNotifyingHost(value);
            plugin.setRateAndBufferSizeDetails(rate, block);
            plugin.prepareToPlay(rate, block);
        }
        // The output's peak over `blocks` blocks of the noise, in dBFS.
        double peakOf(int blocks)
        {
            float peak = 0.0f;
            for (int b = 0; b < blocks; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    for (int k = 0; k < block; ++k)
                    {
                        seed = seed * 1664525u + 1013904223u;
                        buffer.setSample(c, k, 0.25f * (float(seed >> 8) / 8388608.0f - 1.0f));
                    }
                plugin.processBlock(buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int k = 0; k < block; ++k)
                        peak = std::isfinite(buffer.getSample(c, k)) ? std::max(peak, std::abs(buffer.getSample(c, k)))
                                                                     : 1e9f;
            }
            return 20.0 * std::log10(double(peak) + 1e-30);
        }
    };
    const char* only = std::getenv("ZEQ_STEP_ONLY");
    for (int i = 0; i < product.record.hostParameters; ++i)
    {
        const char* name = zeq::tapeExportName(product, static_cast<std::size_t>(i));
        if (only != nullptr && std::strcmp(only, name) != 0)
            continue;
        // Each end over the stretch after the first step and the one after the second.
        double ends[2][2] = {};
        for (int end = 0; end < 2; ++end)
        {
            Render at(i, float(end));
            at.peakOf(settle);
            ends[end][0] = at.peakOf(after);
            ends[end][1] = at.peakOf(after);
        }
        Render stepped(i, 0.0f);
        stepped.peakOf(settle);
        stepped.plugin.getParameters()[i]->setValueNotifyingHost(1.0f);
        const double up = stepped.peakOf(after);
        stepped.plugin.getParameters()[i]->setValueNotifyingHost(0.0f);
        const double down = stepped.peakOf(after);
        if (std::getenv("ZEQ_STEP_PRINT") != nullptr)
            std::printf("%-26s at 0 %6.1f %6.1f at 1 %6.1f %6.1f  up %6.1f down %6.1f dBFS\n", name, ends[0][0],
                        ends[0][1], ends[1][0], ends[1][1], up, down);
        EXPECT_LE(up, std::max(ends[0][0], ends[1][0]) + 6.0)
            << name << " stepped up (the ends " << ends[0][0] << " and " << ends[1][0] << " dBFS)";
        EXPECT_LE(down, std::max(ends[0][1], ends[1][1]) + 6.0)
            << name << " stepped down (the ends " << ends[0][1] << " and " << ends[1][1] << " dBFS)";
    }
}

REGISTER_TYPED_TEST_SUITE_P(TapeProductSound, SoundsAsLoudAtEveryRate, ValuesSetBeforePlaybackStartAtTheirValue,
                            AStepOfAnyValueBurstsNoLouderThanItsEnds);
