#pragma once

// What the colour processor tests share: an engine holding one processor on a bus of
// caller-owned channels, test signals and sample files written for the tests.
#include "engine/processing/Engine.h"
#include "engine/savrin/SavrinProcessor.h"
#include "utils/platform/Random.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zeq::savrintest
{

// Planar white noise in -0.5..0.5, reproducible from the seed.
inline std::vector<std::vector<float>> noise(std::size_t channels, std::size_t frames, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<std::vector<float>> audio(channels, std::vector<float>(frames));
    for (auto& channel : audio)
        for (float& x : channel)
            x = d(generator);
    return audio;
}

// Interleaved frames written as a WAV file (float, or 16-bit when pcm16).
inline bool writeWav(const juce::File& file, const std::vector<float>& interleaved, int channels, int rate,
                     bool pcm16 = false)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | (pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
    SNDFILE* out = sf_open(file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (out == nullptr)
        return false;
    const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels));
    const bool ok = sf_writef_float(out, interleaved.data(), frames) == frames;
    sf_close(out);
    return ok;
}

inline std::string pathOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// An engine with one colour processor on a bus of caller-owned channels, rendering planar blocks.
struct EngineRig
{
    // prepared false: the caller prepares (prepare()) after setting the element up.
    explicit EngineRig(std::uint32_t channels = 2, std::uint32_t block = 512, float rate = 48000.0f,
                       bool prepared = true)
        : samples(channels, std::vector<float>(block)), pointers(channels), bus(channels, block, nullptr),
          blockSize(block), sampleRate(rate)
    {
        for (std::uint32_t c = 0; c < channels; ++c)
            pointers[c] = samples[c].data();
        bus.setChannelPointers(channels != 0 ? pointers.data() : nullptr);
        zeq::srand(4321);
        savrin = new SavrinProcessor(String("Savrin"));
        engine.addElement(savrin);
        context.setSampleRate(rate);
        engine.setBus(0, &bus);
        if (prepared)
            prepare();
    }

    void prepare() { engine.prepareTree(sampleRate, static_cast<int>(blockSize)); }

    // Renders input through the engine in pieces of at most `piece` frames (the block size when
    // 0) and returns the output.
    std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& input, std::uint32_t piece = 0)
    {
        if (piece == 0 || piece > blockSize)
            piece = blockSize;
        std::vector<std::vector<float>> output = input;
        const std::size_t total = input.empty() ? 0 : input[0].size();
        for (std::size_t offset = 0; offset < total; offset += piece)
        {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(piece, total - offset));
            for (std::size_t c = 0; c < samples.size(); ++c)
                std::copy_n(input[c].data() + offset, n, samples[c].data());
            bus.setNumFrames(n);
            bus.setChannelPointers(pointers.data());
            engine.render(context, n);
            context.transport.positionChanged = 0;
            context.endBlock(n);
            for (std::size_t c = 0; c < samples.size(); ++c)
                std::copy_n(samples[c].data(), n, output[c].data() + offset);
        }
        return output;
    }

    std::vector<std::vector<float>> silence(std::size_t frames) const
    {
        return std::vector<std::vector<float>>(samples.size(), std::vector<float>(frames, 0.0f));
    }

    // Immediate changes: no render runs meanwhile, and values do not glide.
    void set(SavrinParam p, float v) { savrin->setFloatParameter(savrinParameterId(p), v); }
    void setInt(SavrinParam p, int v) { savrin->setIntParameter(savrinParameterId(p), v); }
    void setBool(SavrinParam p, bool v) { savrin->setBoolParameter(savrinParameterId(p), v); }
    float get(SavrinParam p) const { return savrin->getFloatParameter(savrinParameterId(p)); }

    // No hiss, dropouts, transport modulation or head filter: the tape only delays.
    void makeClean()
    {
        setBool(SavrinParam::ApplyRecordHead, false);
        setBool(SavrinParam::ApplyTransport, false);
        setBool(SavrinParam::ApplyPlayheadFilter, false);
    }

    // The texture alone on the output: clean tape, texture after it, ungated at unit gain, no
    // speaker, no pad.
    void textureOnly()
    {
        makeClean();
        setInt(SavrinParam::SampleMode, 1);
        setBool(SavrinParam::ApplyGate, false);
        set(SavrinParam::SampleGain, 0.0f);
        setBool(SavrinParam::ApplySpeaker, false);
        set(SavrinParam::OutputPad, 0.0f);
    }

    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    Bus bus;
    std::uint32_t blockSize;
    float sampleRate;
    RenderContext context;
    Engine engine{String("Engine")};
    SavrinProcessor* savrin = nullptr;
};

} // namespace zeq::savrintest
