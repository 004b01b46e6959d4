#pragma once

// What the tape products' engine tests share: planar test noise and an engine holding one of the
// product's processors on a bus of caller-owned channels, rendering planar blocks.
#include "engine/processing/Engine.h"
#include "utils/platform/Random.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace zeq::taperig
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

// Processor with its parameter enumeration Param; seeded: the shared random numbers (the hiss
// generators' seeds) start from the rigs' seed before the processor is made.
template <typename Processor, typename Param, bool seeded = true, int defaultRate = 48000>
struct TapeEngineRig
{
    explicit TapeEngineRig(std::uint32_t channels = 2, std::uint32_t block = 512,
                           float rate = static_cast<float>(defaultRate))
        : TapeEngineRig(
              channels, block, rate, [] { return new Processor(); }, false, true)
    {
    }

protected:
    // make: the new processor. Setting the bus prepares the states again, so the order decides
    // what the first preparation sees; prepared false: the caller prepares (prepare()) later.
    template <typename Make>
    TapeEngineRig(std::uint32_t channels, std::uint32_t block, float rate, Make make,
                  bool busBeforePreparation, bool prepared)
        : samples(channels, std::vector<float>(block)), pointers(channels), bus(channels, block, nullptr),
          blockSize(block), sampleRate(rate)
    {
        for (std::uint32_t c = 0; c < channels; ++c)
            pointers[c] = samples[c].data();
        bus.setChannelPointers(channels != 0 ? pointers.data() : nullptr);
        if constexpr (seeded)
            zeq::srand(4321);
        processor = make();
        engine.addElement(processor);
        context.setSampleRate(rate);
        if (busBeforePreparation)
        {
            engine.setBus(0, &bus);
            if (prepared)
                prepare();
        }
        else
        {
            prepare();
            engine.setBus(0, &bus);
        }
    }

public:
    void prepare() { engine.prepareTree(sampleRate, static_cast<int>(blockSize)); }

    // Renders input through the engine in pieces of at most `piece` frames (the block size when
    // 0) and returns the output.
    Audio run(const Audio& input, std::uint32_t piece = 0)
    {
        if (piece == 0 || piece > blockSize)
            piece = blockSize;
        Audio output = input;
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

    Audio silence(std::size_t frames) const
    {
        return Audio(samples.size(), std::vector<float>(frames, 0.0f));
    }

    // Immediate changes: no render runs meanwhile, and values do not glide.
    void set(Param p, float v) { processor->setFloatParameter(Processor::parameterId(p), v); }
    void setInt(Param p, int v) { processor->setIntParameter(Processor::parameterId(p), v); }
    void setBool(Param p, bool v) { processor->setBoolParameter(Processor::parameterId(p), v); }
    float get(Param p) const { return processor->getFloatParameter(Processor::parameterId(p)); }

    // No hiss, dropouts, transport modulation or head filter.
    void makeClean()
    {
        setBool(Param::ApplyRecordHead, false);
        setBool(Param::ApplyTransport, false);
        setBool(Param::ApplyPlayheadFilter, false);
    }

    auto& state() const { return processor->getRenderState(); }

    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    Bus bus;
    std::uint32_t blockSize;
    float sampleRate;
    RenderContext context;
    Engine engine{String("Engine")};
    Processor* processor = nullptr;
};

} // namespace zeq::taperig
