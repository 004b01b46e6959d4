#pragma once

#include "engine/samples/MemorySample.h"
#include "engine/savrin/SavrinState.h"
#include "engine/tape/TapeLaneRunner.h"
#include "engine/tapeprocessor/TapeMonitorLink.h"
#include "utils/files/Path.h"
#include "utils/platform/CriticalSection.h"
#include "utils/render/ScratchArena.h"
#include "utils/simd/SimdLevel.h"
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

// The texture for one block, read on from position (the state's position when not given) at the
// texture's own rate and looped over its whole length, then through the tone filter. Channel
// count, or 0 when there is nothing to play.
std::uint32_t renderTexture(const MemorySample& texture, float sampleRate, ScratchArena& arena,
                            SavrinStateData& state, std::uint32_t n, float**& textureBuffers,
                            double* position = nullptr) noexcept;

// The texture gated and, a mono one, scaled by amount and texture gain, in place.
void prepareTexture(const SavrinStateData& state, float* const* textureBuffers, std::uint32_t textureChannels,
                    const float* gate, std::uint32_t n) noexcept;

// The prepared texture added into the channels when it applies (a stereo one scaled as it is).
void addTexture(const SavrinStateData& state, float* const* textureBuffers, std::uint32_t textureChannels,
                float* const* channels, std::size_t count, std::uint32_t n) noexcept;

// The texture into the channels: prepared, then added.
void mixTexture(const SavrinStateData& state, float* const* textureBuffers, std::uint32_t textureChannels,
                const float* gate, float* const* channels, std::size_t count, std::uint32_t n) noexcept;

// The speaker response over the channels, weighted by amount and speaker mix, what it leaves of
// the tape delayed by its latency. A prepared texture after the tape joins the speaker's input
// (heard) and what it leaves (left); both null for none. False, nothing done, without a response
// for these channels at the speaker's latency.
bool applySpeaker(SavrinStateData& state, ScratchArena& arena, float* const* channels, std::size_t count,
                  std::uint32_t n, float* const* heard, float* const* left, std::uint32_t textureChannels) noexcept;

// The texture's next n samples after the tape: rendered the speaker's latency ahead (heard, the
// speaker's input) and given back through the state's alignment lines in time (left), or, while
// the stream cannot run ahead, the same buffers for both. Channel count, 0 for nothing.
std::uint32_t renderTextureAfterTape(const MemorySample& texture, float sampleRate, ScratchArena& arena,
                                     SavrinStateData& state, std::uint32_t n, float**& heard,
                                     float**& left) noexcept;

inline constexpr float phaseOffsets[1] = {0.0f};

// The colour's part of the lane loop: each channel at its own speed, its head at its level and
// read lead, within its short tape; the output unscaled.
struct LaneHooks
{
    double speed(std::size_t i, std::uint32_t) const noexcept { return machines[i]->speed; }
    double outputGain(std::size_t) const noexcept { return 1.0; }
    const double* headLevels(std::size_t i) const noexcept { return levels[i]; }
    double readLead(std::size_t i) const noexcept { return machines[i]->readLead; }
    double farthestRead(std::size_t i) const noexcept { return machines[i]->farthestRead(); }

    SavrinChannel* machines[maxTapeLanes] = {};
    TapeMachine<colourTapeLayout>* tapes[maxTapeLanes] = {};
    double levels[maxTapeLanes][1] = {};
};

} // namespace savrin_detail

// Up to maxTapeLanes channels' tape (SavrinChannel::processTape) as the lanes of the active SIMD
// level; false, touching nothing, when the lanes cannot run this block (then each channel runs
// its own loop). The loop weighs the one head by its level alone and feeds nothing back, as the
// lanes do with a head gain of 1 and no feedback; other settings take the loop. monitor ends up
// with the last channel's trace.
template <NoiseReductionType E, NoiseReductionType D>
bool processSavrinTapeLanes(SavrinChannel* channels, std::size_t count, float* const* buffers, std::uint32_t n,
                            float* monitor) noexcept
{
    if (count == 0 || count > maxTapeLanes)
        return false;
    savrin_detail::LaneHooks hooks;
    float* displays[maxTapeLanes] = {};
    for (std::size_t k = 0; k < count; ++k)
    {
        SavrinChannel& c = channels[k];
        if (c.bufferLength < 2 || c.feedback != 0.0 || c.headGains[0] != 1.0)
            return false;
        hooks.machines[k] = &c;
        hooks.tapes[k] = &c;
        hooks.levels[k][0] = c.headLevel;
    }
    for (std::size_t k = 0; k < count; ++k)
        channels[k].startPendingLead();
    displays[count - 1] = monitor;
    return runTapeLanes<colourTapeLayout, E, D>(hooks.tapes, count, buffers, buffers, displays, n,
                                                hooks.levels[0], savrin_detail::phaseOffsets, 1, hooks);
}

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
    state.followSpeakerLatency();
    const std::size_t count = bufferCount < state.channels.size() ? bufferCount : state.channels.size();

    ScopedArenaMark mark(arena);
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
    float* monitor = static_cast<float*>(arena.allocate(bytes));
    auto** dry = static_cast<float**>(arena.allocate(count * sizeof(float*)));
    for (std::size_t j = 0; j < count; ++j)
        dry[j] = static_cast<float*>(arena.allocate(bytes));
    vecClear(n, monitor);

    // The texture and its gate run only while the texture is heard; the gate follows the input.
    const bool textureHeld = element.textureLock.tryEnter();
    std::uint32_t textureChannels = 0;
    float** textureBuffers = nullptr;
    float** leftTexture = nullptr;
    if (textureHeld && element.texture != nullptr && state.applyTexture)
    {
        if (state.postTape)
            textureChannels = savrin_detail::renderTextureAfterTape(*element.texture, sampleRate, arena, state, n,
                                                                    textureBuffers, leftTexture);
        else
        {
            if (state.textureAhead)
                state.restartTexture();
            textureChannels =
                savrin_detail::renderTexture(*element.texture, sampleRate, arena, state, n, textureBuffers);
        }
    }
    float* gate = nullptr;
    if (textureChannels != 0 && state.applyGate)
    {
        float* mono = static_cast<float*>(arena.allocate(bytes));
        gate = static_cast<float*>(arena.allocate(bytes));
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

    if (textureChannels != 0 && !state.postTape)
        savrin_detail::mixTexture(state, textureBuffers, textureChannels, gate, channels, count, n);

    // The channels a group at a time: one at the scalar level, as many as the lanes hold otherwise.
    const SimdLevel level = activeSimdLevel();
    std::size_t group = level != SimdLevel::Scalar ? simdLaneCount(level) : 1;
    if (group == 0 || group > maxTapeLanes)
        group = 1;
    for (std::size_t first = 0; first < count; first += group)
    {
        const std::size_t used = count - first < group ? count - first : group;
        if (level == SimdLevel::Scalar ||
            !processSavrinTapeLanes<E, D>(&state.channels[first], used, channels + first, n, monitor))
            for (std::size_t j = first; j < first + used; ++j)
                state.channels[j].template processTape<E, D>(channels[j], n, monitor);
    }

    // A texture after the tape joins it behind the alignment below.
    std::uint32_t postChannels = 0;
    if (textureChannels != 0 && state.postTape)
    {
        postChannels = textureChannels;
        savrin_detail::prepareTexture(state, leftTexture, postChannels, gate, n);
        if (leftTexture != textureBuffers)
            savrin_detail::prepareTexture(state, textureBuffers, postChannels, gate, n);
    }

    // The tape reads ahead by the speaker's latency: what the speaker does not delay is delayed
    // as much.
    bool speakerHeard = false;
    if (element.speakerLock.tryEnter())
    {
        if (state.applySpeaker && !element.speakerPath.isEmpty())
            speakerHeard = savrin_detail::applySpeaker(state, arena, channels, count, n, textureBuffers, leftTexture,
                                                       postChannels);
        element.speakerLock.exit();
    }
    if (!speakerHeard)
    {
        for (std::size_t j = 0; j < count; ++j)
            state.alignWithSpeaker(j, channels[j], n);
        if (postChannels != 0)
            savrin_detail::addTexture(state, leftTexture, postChannels, channels, count, n);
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
