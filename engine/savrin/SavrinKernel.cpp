#include "engine/savrin/SavrinKernel.h"

#include "engine/samples/Interpolation.h"
#include "engine/tapeprocessor/TapeKernelDispatch.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace savrin_detail
{

namespace
{

template <typename T>
void readLooped(const MemorySampleImpl<T>& sample, double& position, double speed, std::uint32_t n,
                float** moving, std::uint32_t channels) noexcept
{
    const double frames = static_cast<double>(sample.info.frames);
    std::uint32_t left = n;
    while (left > 0)
    {
        // Each piece ends at the last frame; the guard frames after it repeat the first ones, so
        // the interpolation runs across the loop point.
        const double reach = std::ceil((frames - position) / speed);
        const std::uint32_t k = reach >= static_cast<double>(left) ? left : static_cast<std::uint32_t>(reach);
        interpolateFrames<T>(sample.frameData(), position, speed, k, moving, channels, interpolationLinear);
        if (position >= frames)
            position = std::fmod(position, frames);
        for (std::uint32_t c = 0; c < channels; ++c)
            moving[c] += k;
        left -= k;
    }
}

} // namespace

std::uint32_t renderTexture(const MemorySample& texture, float sampleRate, ScratchArena& arena,
                            SavrinStateData& state, std::uint32_t n, float**& textureBuffers) noexcept
{
    const std::uint32_t frames = texture.info.frames;
    const std::uint32_t channels = texture.info.channels;
    const double speed = static_cast<double>(texture.info.sampleRate / sampleRate);
    if (frames == 0 || channels == 0 || !(speed > 0.0) || !std::isfinite(speed))
        return 0;
    const auto* shorts = dynamic_cast<const MemorySampleImpl<short>*>(&texture);
    const auto* floats = shorts == nullptr ? dynamic_cast<const MemorySampleImpl<float>*>(&texture) : nullptr;
    if (shorts == nullptr && floats == nullptr)
        return 0;

    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
    textureBuffers = static_cast<float**>(arena.allocate(channels * sizeof(float*)));
    auto** moving = static_cast<float**>(arena.allocate(channels * sizeof(float*)));
    for (std::uint32_t c = 0; c < channels; ++c)
        moving[c] = textureBuffers[c] = static_cast<float*>(arena.allocate(bytes));

    // A texture swapped while the state was not running may leave the position beyond its end.
    double& position = state.texturePosition;
    if (!(position >= 0.0 && position < static_cast<double>(frames)))
        position = 0.0;
    if (shorts != nullptr)
        readLooped(*shorts, position, speed, n, moving, channels);
    else
        readLooped(*floats, position, speed, n, moving, channels);

    if (state.cutoff != state.filterCutoff)
    {
        state.textureFilter.setCutoff(state.cutoff);
        state.filterCutoff = state.cutoff;
    }
    state.textureFilter.process(textureBuffers, n);
    return channels;
}

void mixTexture(const SavrinStateData& state, float* const* textureBuffers, std::uint32_t textureChannels,
                const float* gate, float* const* channels, std::size_t count, std::uint32_t n) noexcept
{
    const float g = state.amount * state.textureGain;
    if (textureChannels < 2)
    {
        float* texture = textureBuffers[0];
        if (state.applyGate)
            vecMultiply(n, gate, texture);
        vecScale(n, texture, g);
        if (state.applyTexture)
            for (std::size_t j = 0; j < count; ++j)
                vecAdd(n, texture, channels[j]);
        return;
    }
    for (std::size_t j = 0; j < count && j < textureChannels; ++j)
    {
        if (state.applyGate)
            vecMultiply(n, gate, textureBuffers[j]);
        if (state.applyTexture)
            vecAddScaled(channels[j], textureBuffers[j], g, n);
    }
}

void applySpeaker(SavrinStateData& state, ScratchArena& arena, float* const* channels, std::size_t count,
                  std::uint32_t n) noexcept
{
    ImpulseResponseConvolver& convolver = state.speakerConvolver;
    // The convolver runs every channel it was prepared for.
    if (convolver.getEngine() == nullptr || static_cast<std::size_t>(convolver.getChannels()) != count)
        return;
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
    auto** wet = static_cast<float**>(arena.allocate(count * sizeof(float*)));
    for (std::size_t j = 0; j < count; ++j)
        wet[j] = static_cast<float*>(arena.allocate(bytes));
    convolver.process(wet, channels, n);
    const float share = state.amount * state.speakerMix;
    for (std::size_t j = 0; j < count; ++j)
    {
        vecScale(n, wet[j], state.speakerGain);
        vecScale(n, channels[j], 1.0f - share);
        vecAddScaled(channels[j], wet[j], share, n);
    }
}

} // namespace savrin_detail

bool runSavrinKernel(SavrinKernelFields& element, float sampleRate, ScratchArena& arena,
                     SavrinStateData& state, std::uint32_t n, float* const* channels,
                     std::size_t bufferCount) noexcept
{
    return runTapeKernelInstance(
        state.channels, [&]<NoiseReductionType E, NoiseReductionType D>()
        { processSavrinKernel<E, D>(element, sampleRate, arena, state, n, channels, bufferCount); });
}

} // namespace zeq
