#pragma once

// How the tape products' lane tests drive a kernel: in place over planar audio, in blocks of
// every shape (single frames, odd sizes across control steps, whole blocks), with the editor's
// display FIFO attached, so that the output and what the display was sent can be compared
// between SIMD levels.
#include "support/TapeEngineRig.h"
#include "utils/monitoring/SignalMonitoringFIFO.h"
#include "utils/platform/Random.h"
#include "utils/render/ScratchArena.h"
#include "utils/simd/SimdLevel.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zeq::taperig
{

// Runs block(n, pointers) over audio in the shapes, each block expected to run; display receives
// every frame the FIFO of fields.monitor was sent.
template <typename Fields, typename Block>
void runInEveryShape(Fields& fields, std::vector<std::vector<float>>& audio, std::vector<float>& display,
                     Block block)
{
    const auto frames = static_cast<std::uint32_t>(audio.empty() ? 0 : audio[0].size());
    display.assign(frames, 0.0f);
    auto fifo = boost::make_shared<SignalMonitoringFIFO>();
    fifo->resize(8192);
    fields.monitor.set(fifo);
    const std::uint32_t sizes[] = {1, 31, 33, 7, 300, 64, 129, 2, 512};
    std::uint32_t at = 0;
    for (int k = 0; at < frames; ++k)
    {
        const std::uint32_t n = std::min<std::uint32_t>(sizes[k % 9], frames - at);
        std::vector<float*> pointers;
        for (auto& channel : audio)
            pointers.push_back(channel.data() + at);
        EXPECT_TRUE(block(n, pointers.data()));
        at += n;
    }
    EXPECT_EQ(fifo->popInto(display.data(), frames), frames);
}

// The noise of `seed` rendered in place at one SIMD level through block(arena, n, pointers), in
// every shape, fields.monitor's display FIFO receiving into display.
template <typename Fields, typename Block>
Audio renderInEveryShape(SimdLevel level, Fields& fields, std::size_t channels, std::size_t frames,
                         unsigned seed, std::vector<float>& display, Block block)
{
    ScopedSimdLevel scope(level);
    ScratchArena arena(1 << 20);
    Audio audio = noise(channels, frames, seed);
    runInEveryShape(fields, audio, display,
                    [&](std::uint32_t n, float** pointers) { return block(arena, n, pointers); });
    return audio;
}

// A state prepared afresh at 44.1 kHz in blocks of 512 with the hiss generators seeded from
// `seed`, its noise reduction types set apart.
template <typename State>
void prepareUnlinked(State& state, unsigned seed, std::size_t channels, int encoder, int decoder)
{
    zeq::srand(seed);
    state.prepareChannels(44100.0, 512, channels);
    state.resetChannels();
    state.setNrLink(false);
    state.setNoiseReductionEncoder(encoder);
    state.setNoiseReductionDecoder(decoder);
}

} // namespace zeq::taperig
