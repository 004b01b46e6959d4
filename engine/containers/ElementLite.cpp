/*
 * Lets a model that works on separate channels process one interleaved buffer in place, by way of
 * a scratch buffer it keeps between calls.
 */
#include "engine/containers/ElementLite.h"

#include "utils/vector/Vector.h"

#include <cstdlib>
#include <new>

namespace zeq
{

ElementLite::ElementLite(const String& modelName, float rate, std::uint32_t channels, std::int32_t optionWord)
    : name(modelName), sampleRate(rate), channelCount(channels), option(optionWord)
{
    // With zero channels the table stays null, and processInterleaved returns before using it.
    if (channelCount != 0)
        channelPointers.reset(new float*[channelCount]());
}

ElementLite::~ElementLite() = default;

void ElementLite::AlignedFree::operator()(float* p) const noexcept
{
    std::free(p);
}

void ElementLite::prepare() {}

void ElementLite::processInterleaved(std::uint32_t frames, float* buffer)
{
    if (channelCount == 0 || frames == 0)
        return;
    // Counted in floats: 3 channels of 5 frames need 15, whose 60 bytes are rounded up to 64.
    const std::size_t needed = std::size_t(frames) * channelCount;
    if (needed > scratchSize)
    {
        // aligned_alloc wants a size that is a multiple of the alignment.
        const std::size_t bytes = (needed * sizeof(float) + 31) & ~std::size_t(31);
        auto* memory = static_cast<float*>(std::aligned_alloc(32, bytes));
        // Throwing before the reset keeps the old buffer and its size matched.
        if (memory == nullptr)
            throw std::bad_alloc();
        scratch.reset(memory);
        scratchSize = needed;
    }
    // Rebuilt on each call, because the spacing follows frames: at 5 frames, channel 2 starts at
    // float 10.
    for (std::uint32_t c = 0; c < channelCount; ++c)
        channelPointers[c] = scratch.get() + std::size_t(c) * frames;
    deinterleave(channelCount, frames, buffer, channelPointers.get());
    process(frames, channelPointers.get());
    interleave(channelCount, frames, channelPointers.get(), buffer);
}

} // namespace zeq
