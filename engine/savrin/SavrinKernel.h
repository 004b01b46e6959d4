#pragma once

#include "engine/samples/MemorySample.h"
#include "engine/savrin/SavrinState.h"
#include "engine/tapeprocessor/TapeMonitorLink.h"
#include "utils/files/Path.h"
#include "utils/platform/CriticalSection.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zeq
{

// What the colour kernel reads on the processor element besides its render state: the display
// feed, the texture and the speaker's path, each behind its lock. The message thread swaps them
// holding the lock; the audio thread only tries the locks and leaves a stage out while one is
// held.
struct SavrinKernelFields : TapeKernelFields
{
    // Guards the texture, the sample path and the state's texture filter and position.
    CriticalSection textureLock;
    // Guards the speaker path and the state's convolver.
    CriticalSection speakerLock;
    std::unique_ptr<MemorySample> texture;
    Path samplePath;
    Path speakerPath;
};

namespace savrin_detail
{

// The texture for one block, read on from the state's position at the texture's own rate and
// looped over its whole length, then through the tone filter. Channel count, or 0 when there is
// nothing to play.
std::uint32_t renderTexture(const MemorySample& texture, float sampleRate, ScratchArena& arena,
                            SavrinStateData& state, std::uint32_t n, float**& textureBuffers) noexcept;

// The texture into the channels: gated, scaled by amount and texture gain, added when it applies.
void mixTexture(const SavrinStateData& state, float* const* textureBuffers, std::uint32_t textureChannels,
                const float* gate, float* const* channels, std::size_t count, std::uint32_t n) noexcept;

// The speaker response over the channels, weighted by amount and speaker mix.
void applySpeaker(SavrinStateData& state, ScratchArena& arena, float* const* channels, std::size_t count,
                  std::uint32_t n) noexcept;

} // namespace savrin_detail

// One block of the colour processor, in place: the dry path delayed by the latency, the texture
// before or after the tape, the tape chain per channel, the speaker, output gain, pad and mix, and
// the display feed. The texture lock is held from the texture read to the end of the block, so
// the texture cannot change between its reading and a mix after the tape. Nothing when the state
// is not prepared.
template <NoiseReductionType E, NoiseReductionType D>
void processSavrinKernel(SavrinKernelFields& element, float sampleRate, ScratchArena& arena,
                         SavrinStateData& state, std::uint32_t n, float* const* channels,
                         std::size_t bufferCount) noexcept
{
    if (n == 0 || !state.isReady())
        return;
    const std::size_t count = bufferCount < state.channels.size() ? bufferCount : state.channels.size();

    ScopedArenaMark mark(arena);
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
    float* monitor = static_cast<float*>(arena.allocate(bytes));
    float* mono = static_cast<float*>(arena.allocate(bytes));
    float* gate = static_cast<float*>(arena.allocate(bytes));
    auto** dry = static_cast<float**>(arena.allocate(count * sizeof(float*)));
    for (std::size_t j = 0; j < count; ++j)
        dry[j] = static_cast<float*>(arena.allocate(bytes));
    vecClear(n, monitor);

    if (state.applyGate)
    {
        if (count > 0)
        {
            vecCopy(n, channels[0], mono);
            if (count > 1)
            {
                vecAdd(n, channels[1], mono);
                vecScale(n, mono, 0.5f);
            }
        }
        else
            vecClear(n, mono);
        state.textureGate.process(mono, n, gate);
    }

    const double delay = state.latencySamples(sampleRate);
    for (std::size_t j = 0; j < count; ++j)
        state.delayDry(j, channels[j], dry[j], n, delay);

    const bool textureHeld = element.textureLock.tryEnter();
    std::uint32_t textureChannels = 0;
    float** textureBuffers = nullptr;
    if (textureHeld && element.texture != nullptr)
        textureChannels =
            savrin_detail::renderTexture(*element.texture, sampleRate, arena, state, n, textureBuffers);
    if (textureChannels != 0 && !state.postTape)
        savrin_detail::mixTexture(state, textureBuffers, textureChannels, gate, channels, count, n);

    for (std::size_t j = 0; j < count; ++j)
        state.channels[j].template processTape<E, D>(channels[j], n, monitor);

    if (textureChannels != 0 && state.postTape)
        savrin_detail::mixTexture(state, textureBuffers, textureChannels, gate, channels, count, n);

    if (element.speakerLock.tryEnter())
    {
        if (state.applySpeaker && !element.speakerPath.isEmpty())
            savrin_detail::applySpeaker(state, arena, channels, count, n);
        element.speakerLock.exit();
    }

    const float pad = (state.outputPad - 1.0f) * state.amount + 1.0f;
    const float wet = state.mix * state.outputGain;
    for (std::size_t j = 0; j < count; ++j)
    {
        vecScale(n, channels[j], pad);
        vecScale(n, channels[j], wet);
        vecAddScaled(channels[j], dry[j], 1.0f - state.mix, n);
    }

    if (count != 0)
        element.monitor.push(monitor, n);
    if (textureHeld)
        element.textureLock.exit();
}

// Runs the instance chosen by the first channel's encoder and decoder; false (buffers untouched)
// for a type outside 0..3.
bool runSavrinKernel(SavrinKernelFields& element, float sampleRate, ScratchArena& arena,
                     SavrinStateData& state, std::uint32_t n, float* const* channels,
                     std::size_t bufferCount) noexcept;

} // namespace zeq
