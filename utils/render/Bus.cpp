#include "utils/render/Bus.h"

#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <algorithm>

namespace zeq
{

Bus::Bus(std::uint32_t layoutCode, std::uint32_t frames, float** externalChannels)
    : layout(layoutCode), channels(externalChannels), numFrames(frames), flags(Silent)
{
}

Bus::Bus(MainOutTag, std::uint32_t layoutCode, std::uint32_t frames, float** externalChannels)
    : layout(layoutCode), channels(externalChannels), numFrames(frames), name("Main Out"), flags(Silent)
{
}

Bus::Bus(std::uint32_t layoutCode, std::uint32_t frames)
    : layout(layoutCode), numFrames(frames), name("Main Out"), flags(Owned | ClearOnAccess | Silent)
{
}

void Bus::prepare(ScratchArena* arena, std::uint32_t frames)
{
    flags |= Silent;
    numFrames = frames;
    if (!isOwned())
        return;
    if (arena == nullptr)
    {
        channels = nullptr;
        return;
    }
    const std::uint32_t count = getChannelCount();
    channels = static_cast<float**>(arena->allocate(sizeof(float*) * count));
    for (std::uint32_t c = 0; c < count; ++c)
        channels[c] = static_cast<float*>(arena->allocate(sizeof(float) * std::size_t(frames)));
}

void Bus::setChannelPointers(float** newChannels)
{
    channels = newChannels;
    flags &= ~Silent;
}

float** Bus::getChannels()
{
    if (isSilent() && clearsOnAccess())
        clear();
    flags &= ~Silent;
    return channels;
}

void Bus::clear()
{
    if (channels == nullptr)
        return;
    const std::uint32_t count = getChannelCount();
    for (std::uint32_t c = 0; c < count; ++c)
        vecClear(numFrames, channels[c]);
}

std::uint32_t Bus::framesThatFit(const Bus& destination, std::uint32_t frames, std::uint32_t dstOffset,
                                 std::uint32_t srcOffset) const
{
    const std::uint32_t srcRoom = srcOffset < numFrames ? numFrames - srcOffset : 0;
    const std::uint32_t dstRoom = dstOffset < destination.numFrames ? destination.numFrames - dstOffset : 0;
    return std::min({frames, srcRoom, dstRoom});
}

void Bus::addTo(Bus& destination, std::uint32_t frames, std::uint32_t dstOffset, std::uint32_t srcOffset)
{
    if (isSilent())
        return;
    const bool copy = destination.isSilent();
    float** src = getChannels();
    float** dst = destination.getChannels();
    destination.flags &= ~Silent;
    const std::uint32_t n = framesThatFit(destination, frames, dstOffset, srcOffset);
    if (src == nullptr || dst == nullptr)
        return;
    // Never past the destination's channel array.
    const std::uint32_t count = std::min(getChannelCount(), destination.getChannelCount());
    for (std::uint32_t c = 0; c < count; ++c)
    {
        if (copy)
            vecCopy(n, src[c] + srcOffset, dst[c] + dstOffset);
        else
            vecAdd(n, src[c] + srcOffset, dst[c] + dstOffset);
    }
}

void Bus::copyTo(Bus& destination, std::uint32_t frames, std::uint32_t dstOffset, std::uint32_t srcOffset)
{
    if (isSilent())
        return;
    float** src = getChannels();
    float** dst = destination.getChannels();
    destination.flags &= ~Silent;
    const std::uint32_t n = framesThatFit(destination, frames, dstOffset, srcOffset);
    if (src == nullptr || dst == nullptr)
        return;
    const std::uint32_t count = std::min(getChannelCount(), destination.getChannelCount());
    for (std::uint32_t c = 0; c < count; ++c)
        vecMove(n, src[c] + srcOffset, dst[c] + dstOffset);
}

void Bus::fade(std::uint32_t frames, float startGain, float step)
{
    if (isSilent() || frames == 0 || channels == nullptr)
        return;
    const std::uint32_t n = std::min(frames, numFrames);
    const std::uint32_t count = getChannelCount();
    for (std::uint32_t c = 0; c < count; ++c)
        vecScaleCopyRamp(channels[c], channels[c], startGain, step, n);
}

void Bus::fadeOut(std::uint32_t frames)
{
    if (frames != 0)
        fade(frames, 1.0f, -(1.0f / static_cast<float>(frames)));
}

void Bus::fadeIn(std::uint32_t frames)
{
    if (frames != 0)
        fade(frames, 0.0f, 1.0f / static_cast<float>(frames));
}

} // namespace zeq
