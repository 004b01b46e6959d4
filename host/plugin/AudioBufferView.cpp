/*
 * Presents one block of host audio as separate channels or as interleaved frames, whichever the
 * caller asks for. A setter records the host's own layout, and the accessors convert into storage_
 * only when the other one is wanted. converted_ marks that storage_ holds the samples in that
 * other layout; the get accessors copy them back when the host's layout is asked for again, so
 * edits made in storage reach the host only through that call.
 */
#include "host/plugin/AudioBufferView.h"

#include "utils/vector/Vector.h"

#include <algorithm>

namespace zeq
{

void AudioBufferView::sizeStorage(uint32_t channelCount, uint32_t stride)
{
    // Grows only: views keep their capacity from block to block.
    storage_.resize(size_t(channelCount) * stride);
    storageChannels_.resize(channelCount);
    // Resizing can move the storage, so the pointers are rebuilt each time; with a stride of 512,
    // channel 1 starts at float 512.
    for (uint32_t c = 0; c < channelCount; ++c)
        storageChannels_[c] = storage_.data() + size_t(c) * stride;
}

void AudioBufferView::setChannels(uint32_t channelCount, uint32_t frames, float* const* channelPointers,
                                  bool forOutput)
{
    frames_ = frames;
    interleaved_ = nullptr;
    channels_.assign(channelPointers, channelPointers + channelCount);
    converted_ = false;
    // An output view keeps at least one float per channel even for an empty block.
    sizeStorage(channelCount, forOutput ? std::max<uint32_t>(frames, 1) : frames);
}

void AudioBufferView::setInterleaved(uint32_t channelCount, uint32_t frames, float* block)
{
    frames_ = frames;
    interleaved_ = block;
    // The null entries only carry the channel count; the samples are reached through interleaved_.
    channels_.assign(channelCount, nullptr);
    converted_ = false;
    sizeStorage(channelCount, frames);
}

void AudioBufferView::split()
{
    deinterleave(getChannelCount(), frames_, interleaved_, storageChannels_.data());
}

void AudioBufferView::join()
{
    interleave(getChannelCount(), frames_, storageChannels_.data(), interleaved_);
}

void AudioBufferView::gather()
{
    interleave(getChannelCount(), frames_, channels_.data(), storage_.data());
}

void AudioBufferView::scatter()
{
    deinterleave(getChannelCount(), frames_, storage_.data(), channels_.data());
}

float* const* AudioBufferView::getChannelPointers()
{
    if (interleaved_ != nullptr)
    {
        if (!converted_)
        {
            split();
            converted_ = true;
        }
        return storageChannels_.data();
    }
    // The samples were last handed out interleaved, so they return to the host's channels before
    // those pointers are given out.
    if (converted_)
    {
        scatter();
        converted_ = false;
    }
    return channels_.data();
}

float* AudioBufferView::getInterleaved()
{
    if (interleaved_ != nullptr)
    {
        if (converted_)
        {
            join();
            converted_ = false;
        }
        return interleaved_;
    }
    if (!converted_)
    {
        gather();
        converted_ = true;
    }
    return storage_.data();
}

// The read accessors may fill storage_ but never write to the host's memory.
const float* const* AudioBufferView::readChannelPointers()
{
    if (interleaved_ != nullptr)
    {
        if (!converted_)
        {
            split();
            converted_ = true;
        }
        return storageChannels_.data();
    }
    return channels_.data();
}

const float* AudioBufferView::readInterleaved()
{
    if (interleaved_ != nullptr)
        return interleaved_;
    if (!converted_)
    {
        gather();
        converted_ = true;
    }
    return storage_.data();
}

} // namespace zeq
