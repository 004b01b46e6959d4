/*
 * Adds one bus into another, one destination channel at a time. mixBusInto settles which source
 * channels feed which destination channels, makes the destination ready to be added to, then
 * multiplies correction, pan and gain into one factor. That factor is a single number, or an arena
 * array when the gain or an applied pan varies by frame. Both paths take the pan part from
 * busMixPanGain.
 */
#include "engine/containers/BusMixer.h"

#include "engine/dsp/core/ChannelLayouts.h"
#include "utils/render/Bus.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

constexpr float pi = 3.14159265358979f;

float heldPan(float pan)
{
    // NaN is the one value unequal to itself; std::clamp would let it through and it would spread
    // into the samples.
    if (!(pan == pan))
        return 0.0f;
    return std::clamp(pan, -1.0f, 1.0f);
}

} // namespace

float busMixPanGain(std::int32_t sourceLayout, std::int32_t destinationLayout, std::uint32_t destinationChannel,
                    float pan)
{
    if (destinationLayout != 2 || destinationChannel > 1)
        return 1.0f;
    const float p = heldPan(pan);
    if (sourceLayout == 1)
    {
        // The two sides sum to 1: at pan 0.5, s is about 0.707, giving left 0.146 and right 0.854.
        const float s = std::sin(p * pi * 0.5f);
        return destinationChannel == 0 ? (1.0f - s) * 0.5f : (1.0f + s) * 0.5f;
    }
    // At pan 0.5 the cosine is 0, so left drops to 0.5 while right stays at 1; at pan 1 left
    // reaches 0.
    const float reduced = (std::cos(p * pi) + 1.0f) * 0.5f;
    if (p > 0.0f && destinationChannel == 0)
        return reduced;
    if (p < 0.0f && destinationChannel == 1)
        return reduced;
    return 1.0f;
}

void mixBusInto(const BusMix& mix, Bus& source, Bus& destination, std::uint32_t frames, ScratchArena& arena)
{
    if (source.isSilent() || source.channels == nullptr)
        return;
    const auto srcLayout = static_cast<std::int32_t>(source.layout);
    const auto dstLayout = static_cast<std::int32_t>(destination.layout);
    const std::uint32_t srcCount = source.getChannelCount();
    const std::uint32_t dstCount = destination.getChannelCount();
    const bool identity = srcLayout == dstLayout;
    const float* matrix = nullptr;
    float correction = 1.0f;
    if (!identity)
    {
        matrix = channelLayoutPosition(srcLayout, dstLayout);
        correction = channelLayoutPositionGain(srcLayout, dstLayout);
        if (matrix == nullptr || correction == 0.0f)
            return;
        if (!mix.layoutCorrection)
            correction = 1.0f;
    }

    // Taken before getChannels, so that the clear below depends on the state the destination had
    // on entry.
    const bool wasSilent = destination.isSilent();
    float** dst = destination.getChannels();
    if (dst == nullptr)
        return;
    if (wasSilent && !destination.clearsOnAccess())
        destination.clear();
    const std::uint32_t n = std::min({frames, source.getNumFrames(), destination.getNumFrames()});
    if (n == 0)
        return;

    auto feeds = [&](std::uint32_t s, std::uint32_t d)
    {
        // The matrix has dstCount entries per source channel: source 1 into destination 0 of a
        // stereo bus is entry 2.
        return identity ? s == d : matrix[s * dstCount + d] != 0.0f;
    };
    const bool placed = mix.panOn && dstLayout == 2;
    const bool varying = (mix.gainOn && !mix.gain.isConstant()) || (placed && !mix.pan.isConstant());

    ScopedArenaMark mark(arena);
    float* factor = varying ? static_cast<float*>(arena.allocate(sizeof(float) * n)) : nullptr;
    for (std::uint32_t d = 0; d < dstCount; ++d)
    {
        bool any = false;
        for (std::uint32_t s = 0; s < srcCount && !any; ++s)
            any = feeds(s, d);
        if (!any || dst[d] == nullptr)
            continue;
        if (!varying)
        {
            float g = correction;
            if (placed)
                g *= busMixPanGain(srcLayout, dstLayout, d, mix.pan.value);
            if (mix.gainOn)
                g *= mix.gain.value;
            for (std::uint32_t s = 0; s < srcCount; ++s)
                if (feeds(s, d) && source.channels[s] != nullptr)
                    vecAddScaled(dst[d], source.channels[s], g, n);
            continue;
        }
        // Rebuilt for each destination channel because the pan factor differs by side; the sources
        // feeding that channel share it.
        for (std::uint32_t i = 0; i < n; ++i)
        {
            float g = correction;
            if (placed)
                g *= busMixPanGain(srcLayout, dstLayout, d, mix.pan.at(i));
            if (mix.gainOn)
                g *= mix.gain.at(i);
            factor[i] = g;
        }
        for (std::uint32_t s = 0; s < srcCount; ++s)
            if (feeds(s, d) && source.channels[s] != nullptr)
                vecAddProduct(n, source.channels[s], factor, dst[d]);
    }
}

} // namespace zeq
