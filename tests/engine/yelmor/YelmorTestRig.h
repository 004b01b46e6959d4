#pragma once

// What the Yelmor tests share: planar test signals and an engine holding one chorus.
#include "engine/processing/Engine.h"
#include "engine/yelmor/YelmorProcessor.h"
#include "utils/platform/Random.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace zeq::yelmortest
{

using Audio = std::vector<std::vector<float>>;

// Planar white noise in -0.5..0.5, reproducible from the seed.
inline Audio noise(std::size_t channels, std::size_t frames, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    Audio audio(channels, std::vector<float>(frames));
    for (auto& channel : audio)
        for (float& x : channel)
            x = d(generator);
    return audio;
}

inline unsigned id(YelmorParam p)
{
    return yelmorParameterId(p);
}

// An engine with one chorus on a bus of caller-owned channels, rendering planar blocks.
struct EngineRig
{
    explicit EngineRig(std::uint32_t channels = 2, std::uint32_t block = 512, float rate = 44100.0f)
        : samples(channels, std::vector<float>(block)), pointers(channels), bus(channels, block, nullptr),
          blockSize(block)
    {
        for (std::uint32_t c = 0; c < channels; ++c)
            pointers[c] = samples[c].data();
        bus.setChannelPointers(channels != 0 ? pointers.data() : nullptr);
        zeq::srand(4321);
        yelmor = new YelmorProcessor();
        engine.addElement(yelmor);
        context.setSampleRate(rate);
        engine.prepareTree(rate, static_cast<int>(block));
        engine.setBus(0, &bus);
    }

    // Renders input through the engine in blocks of `block` frames (the rig's block size when
    // 0) and returns the output.
    Audio run(const Audio& input, std::uint32_t block = 0)
    {
        if (block == 0)
            block = blockSize;
        Audio output = input;
        const std::size_t total = input.empty() ? 0 : input[0].size();
        for (std::size_t offset = 0; offset < total; offset += block)
        {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, total - offset));
            for (std::size_t c = 0; c < samples.size(); ++c)
                std::copy_n(input[c].data() + offset, n, samples[c].data());
            bus.setNumFrames(n);
            bus.setChannelPointers(pointers.data());
            engine.render(context, n);
            context.endBlock(n);
            for (std::size_t c = 0; c < samples.size(); ++c)
                std::copy_n(samples[c].data(), n, output[c].data() + offset);
        }
        return output;
    }

    // Immediate changes: no render runs meanwhile, and values do not glide.
    void set(YelmorParam p, float v) { yelmor->setFloatParameter(id(p), v); }
    void setInt(YelmorParam p, int v) { yelmor->setIntParameter(id(p), v); }
    void setBool(YelmorParam p, bool v) { yelmor->setBoolParameter(id(p), v); }

    // No hiss, dropouts, flutter, drift or head filter: what remains is the chorus itself.
    void makeClean()
    {
        setBool(YelmorParam::ApplyRecordHead, false);
        setBool(YelmorParam::ApplyTransport, false);
        setBool(YelmorParam::ApplyPlayheadFilter, false);
    }

    YelmorProcessor::State& state() const { return yelmor->getRenderState(); }

    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    Bus bus;
    std::uint32_t blockSize;
    RenderContext context;
    Engine engine{String("Engine")};
    YelmorProcessor* yelmor = nullptr;
};

} // namespace zeq::yelmortest
