#pragma once

// What the Wendrel tests share: planar test noise and an engine holding one flanger.
#include "engine/processing/Engine.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "utils/platform/Random.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace zeq::wendreltest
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

// An engine with one flanger on a bus of caller-owned channels, rendering planar blocks.
struct EngineRig
{
    explicit EngineRig(std::uint32_t channels = 2, std::uint32_t block = 512, float rate = 48000.0f)
        : samples(channels, std::vector<float>(block)), pointers(channels), bus(channels, block, nullptr),
          blockSize(block)
    {
        for (std::uint32_t c = 0; c < channels; ++c)
            pointers[c] = samples[c].data();
        bus.setChannelPointers(channels != 0 ? pointers.data() : nullptr);
        zeq::srand(4321);
        wendrel = new WendrelProcessor();
        engine.addElement(wendrel);
        context.setSampleRate(rate);
        engine.prepareTree(rate, static_cast<int>(block));
        engine.setBus(0, &bus);
    }

    // Renders input through the engine block by block and returns the output.
    std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& input)
    {
        std::vector<std::vector<float>> output = input;
        const std::size_t total = input.empty() ? 0 : input[0].size();
        for (std::size_t offset = 0; offset < total; offset += blockSize)
        {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(blockSize, total - offset));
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
    void set(WendrelParam p, float v) { wendrel->setFloatParameter(wendrelParameterId(p), v); }
    void setInt(WendrelParam p, int v) { wendrel->setIntParameter(wendrelParameterId(p), v); }
    void setBool(WendrelParam p, bool v) { wendrel->setBoolParameter(wendrelParameterId(p), v); }

    // No hiss, dropouts, transport modulation or head filter.
    void makeClean()
    {
        setBool(WendrelParam::ApplyRecordHead, false);
        setBool(WendrelParam::ApplyTransport, false);
        setBool(WendrelParam::ApplyPlayheadFilter, false);
    }

    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    Bus bus;
    std::uint32_t blockSize;
    RenderContext context;
    Engine engine{String("Engine")};
    WendrelProcessor* wendrel = nullptr;
};

} // namespace zeq::wendreltest
