#pragma once

#include "WendrelTestRig.h"

#include "engine/wendrel/WendrelKernel.h"
#include "utils/platform/Random.h"

#include <algorithm>
#include <random>
#include <vector>

namespace zeq::wendreltest
{

// A prepared state, its element fields, an arena and a transport, rendering planar blocks.
struct Rig
{
    // The hiss generators are seeded from the shared rand at prepare: the same seed makes rigs
    // built alike sound alike.
    explicit Rig(std::size_t channels = 2, int blockSize = 512, float rate = 48000.0f)
        : sampleRate(rate), signal(channels)
    {
        zeq::srand(1234);
        state.prepareChannels(rate, blockSize, channels);
        transport.positionChanged = 0;
    }

    // Renders in place through the dispatching kernel; false when no instance ran.
    bool render(std::vector<std::vector<float>>& audio, std::uint32_t offset, std::uint32_t n)
    {
        std::vector<float*> pointers;
        for (auto& channel : audio)
            pointers.push_back(channel.data() + offset);
        return runWendrelKernel(fields, sampleRate, transport, arena, state, n, pointers.data(), pointers.size());
    }

    // Renders the whole signal in blocks of the given size.
    std::vector<std::vector<float>> renderAll(const std::vector<std::vector<float>>& input,
                                              std::uint32_t block)
    {
        std::vector<std::vector<float>> audio = input;
        const auto total = static_cast<std::uint32_t>(audio[0].size());
        for (std::uint32_t offset = 0; offset < total; offset += block)
            render(audio, offset, std::min(block, total - offset));
        return audio;
    }

    // Quiet, deterministic machines: no hiss, dropouts or transport modulation.
    void makeClean()
    {
        state.setApplyRecordHead(false);
        state.setApplyTransport(false);
        state.setApplyPlayheadFilter(false);
    }

    float sampleRate;
    WendrelStateData state;
    WendrelKernelFields fields;
    ScratchArena arena{512000};
    TransportInfo transport;
    std::vector<std::vector<float>> signal;
};

} // namespace zeq::wendreltest
