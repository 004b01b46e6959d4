#pragma once

#include "engine/parameters/ParameterDescription.h"
#include "utils/render/ArenaVector.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zeq
{

// The oversampling every distortion effect offers: its kernel runs at 2^n times the rate.

// "Oversampling", 0 to 4 with the texts "None" and "%1x" (2x .. 16x): held by the element, not
// modulatable, in the list style.
ParameterDescription<int> makeOversamplingDescription();

// The exponent a process call runs with: a value set out of range directly is held at 0..4, so
// the oversampled buffers never grow past 16 times the block.
inline int oversamplingExponent(std::int64_t value) noexcept
{
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, 4));
}

// The design every distortion effect gives its zeq::Oversampler stages: the band up to 20 kHz
// kept, 78 dB of stop-band attenuation.
inline constexpr double oversamplerAttenuationDb = 78.0;
inline double oversamplerEdge(double sampleRate) noexcept
{
    return sampleRate > 0.0 ? 20000.0 / sampleRate : 0.0;
}

// One oversampler per channel for the way up and one for the way down, in the allocator of the
// state that holds them (the render arena of a clone, else the heap).
template <class Sampler> struct OversamplerChannels
{
    explicit OversamplerChannels(ScratchArena* arena = nullptr) noexcept : up(arena), down(arena) {}

    // New entries start cleared; entries that stay keep their histories.
    void resize(std::size_t channels)
    {
        up.resize(channels);
        down.resize(channels);
    }
    void reset() noexcept
    {
        for (Sampler& s : up)
            s.reset();
        for (Sampler& s : down)
            s.reset();
    }
    template <typename... Args> void design(const Args&... args)
    {
        for (Sampler& s : up)
            s.design(args...);
        for (Sampler& s : down)
            s.design(args...);
    }
    std::size_t size() const noexcept { return std::min(up.size(), down.size()); }
    // channels entries as new ones, within those there are (a voice's restart): false, with
    // nothing changed, when there are fewer.
    bool renew(std::size_t channels) noexcept
    {
        if (size() < channels)
            return false;
        resize(channels);
        for (Sampler& s : up)
            s = Sampler{};
        for (Sampler& s : down)
            s = Sampler{};
        return true;
    }

    ArenaVector<Sampler> up;
    ArenaVector<Sampler> down;
};

// The oversampling frame: with n at 0 the kernel runs in place on the channels; above 0 each
// channel is raised into a scratch buffer of frames x 2^n samples, the kernel runs on those and
// each channel is brought back into its own buffer. kernel(work, channels, samples) receives the
// channel pointers, their count and the samples per channel. Every scratch buffer (and whatever
// the kernel takes from the arena) is released before returning; when the arena can give no
// buffer the channels stay as they came.
template <class Sampler, class Kernel>
void runOversampled(ScratchArena& arena, OversamplerChannels<Sampler>& samplers, float** channels,
                    std::uint32_t count, std::uint32_t frames, int n, Kernel&& kernel)
{
    if (channels == nullptr || count == 0 || frames == 0)
        return;
    const ScopedArenaMark mark(arena);
    n = std::clamp(n, 0, 4);
    if (n == 0)
    {
        kernel(channels, count, frames);
        return;
    }
    count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(samplers.size()));
    if (count == 0)
        return;
    const std::uint32_t samples = frames << n;
    auto** work = static_cast<float**>(arena.allocate(count * sizeof(float*)));
    if (work == nullptr)
        return;
    for (std::uint32_t c = 0; c < count; ++c)
    {
        work[c] = static_cast<float*>(arena.allocate(samples * sizeof(float)));
        if (work[c] == nullptr)
            return;
    }
    for (std::uint32_t c = 0; c < count; ++c)
        samplers.up[c].upsample(work[c], channels[c], frames, n);
    kernel(work, count, samples);
    for (std::uint32_t c = 0; c < count; ++c)
        samplers.down[c].downsample(channels[c], work[c], frames, n);
}

} // namespace zeq
