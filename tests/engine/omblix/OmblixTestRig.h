#pragma once

// What the Omblix tests share: an engine holding one echo on a bus of caller-owned channels.
#include "engine/omblix/OmblixProcessor.h"
#include "engine/processing/Engine.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace zeq::omblixtest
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

inline unsigned id(OmblixParam p)
{
    return omblixParameterId(p);
}

// An engine with one echo, rendering planar blocks.
struct EngineRig
{
    explicit EngineRig(std::uint32_t channels = 2, std::uint32_t block = 512, float rate = 48000.0f)
        : samples(channels, std::vector<float>(block)), pointers(channels), bus(channels, block, nullptr),
          blockSize(block)
    {
        for (std::uint32_t c = 0; c < channels; ++c)
            pointers[c] = samples[c].data();
        bus.setChannelPointers(channels != 0 ? pointers.data() : nullptr);
        omblix = new OmblixProcessor();
        engine.addElement(omblix);
        context.setSampleRate(rate);
        engine.prepareTree(rate, static_cast<int>(block));
        engine.setBus(0, &bus);
    }

    // Renders input through the engine in blocks of at most `block` frames (0: the rig's block
    // size) and returns the output.
    std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& input, std::uint32_t block = 0)
    {
        const std::uint32_t step = block == 0 ? blockSize : std::min(block, blockSize);
        std::vector<std::vector<float>> output = input;
        const std::size_t total = input.empty() ? 0 : input[0].size();
        for (std::size_t offset = 0; offset < total; offset += step)
        {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(step, total - offset));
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

    // Immediate changes: no render runs meanwhile, and values do not glide.
    void set(OmblixParam p, float v) { omblix->setFloatParameter(id(p), v); }
    void setInt(OmblixParam p, int v) { omblix->setIntParameter(id(p), v); }
    void setBool(OmblixParam p, bool v) { omblix->setBoolParameter(id(p), v); }

    // No hiss, dropouts, transport modulation, head filter or feedback.
    void makeClean()
    {
        setBool(OmblixParam::ApplyRecordHead, false);
        setBool(OmblixParam::ApplyTransport, false);
        setBool(OmblixParam::ApplyPlayheadFilter, false);
        set(OmblixParam::Feedback, 0.0f);
    }

    OmblixProcessor::State& state() { return omblix->getRenderState(); }

    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    Bus bus;
    std::uint32_t blockSize;
    RenderContext context;
    Engine engine{String("Engine")};
    OmblixProcessor* omblix = nullptr;
};

} // namespace zeq::omblixtest
