#pragma once

// What every tape product sounds like whatever the host's session: the level at every sample
// rate. One suite, instantiated per product with the same description as the plug-in suite:
//   INSTANTIATE_TYPED_TEST_SUITE_P(<Product>, TapeProductSound, Parts);

#include "host/plugin/ExportedPluginParameter.h"
#include "host/tapeproduct/TapeProductPlugin.h"

#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tapesound
{

// The host index of the parameter exported under name; -1 without one.
inline int indexOf(const zeq::TapeProduct& product, const char* name)
{
    for (int i = 0; i < product.record.hostParameters; ++i)
        if (const char* exported = zeq::tapeExportName(product, static_cast<std::size_t>(i));
            exported != nullptr && std::strcmp(exported, name) == 0)
            return i;
    return -1;
}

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
        if (const int i = indexOf(product, name); i >= 0)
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

// The output's RMS in dBFS over `measured` seconds after `skipped` seconds of the many sines, both
// sides together, in blocks of 512.
inline double renderedRmsDb(juce::AudioProcessor& p, double rate, double skipped, double measured)
{
    const long skip = long(skipped * rate);
    const long total = skip + long(measured * rate);
    const std::vector<float> input = manySines(rate, total);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    double sum = 0.0;
    for (long at = 0; at < total; at += 512)
    {
        const int n = int(std::min<long>(512, total - at));
        buffer.setSize(2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, input[std::size_t(c * total + at + i)]);
        p.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                if (at + i >= skip)
                {
                    const double v = buffer.getSample(c, i);
                    sum += v * v;
                }
    }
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

REGISTER_TYPED_TEST_SUITE_P(TapeProductSound, SoundsAsLoudAtEveryRate);
