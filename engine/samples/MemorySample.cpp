/*
 * Holds a whole sample as one interleaved buffer of shorts or floats with guard frames around it,
 * and edits it in place. Operations that write frames end with refreshGuardFrames, which also
 * marks the waveform overview stale so that getOverview rebuilds it on demand. Inserting and
 * removing frames resize the buffer, set the new length, shift the playback positions, refresh the
 * guards and then emit a modification; the plain setters emit none.
 */
#include "engine/samples/MemorySample.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace zeq
{

namespace
{
constexpr uint32_t overviewWindow = 128;

// Bytes of a buffer of frames plus the three guard frames; throws when the size does not fit.
template <typename T> size_t bufferBytes(uint32_t channels, uint64_t frames)
{
    // Stereo 16-bit data of 1000 frames needs 1003 x 2 values, or 4012 bytes.
    const uint64_t values = (frames + 3) * (uint64_t)channels;
    if (frames > std::numeric_limits<uint32_t>::max() ||
        values > std::numeric_limits<size_t>::max() / sizeof(T))
        throw std::bad_alloc();
    return (size_t)values * sizeof(T);
}
} // namespace

template <typename T> T* allocateFrameBuffer(uint32_t channels, uint64_t frames)
{
    const size_t bytes = bufferBytes<T>(channels, frames);
    // malloc(0) may return null, which would look like a failure, so at least one byte is asked
    // for. The block has to come from malloc, as insertFrames and removeFrames use realloc and the
    // destructor uses free.
    T* buffer = static_cast<T*>(std::malloc(bytes == 0 ? 1 : bytes));
    if (buffer == nullptr)
        throw std::bad_alloc();
    // Clears just the leading guard frame; the rest is uninitialised until the caller fills it.
    std::memset(buffer, 0, channels * sizeof(T));
    return buffer;
}

template short* allocateFrameBuffer<short>(uint32_t, uint64_t);
template float* allocateFrameBuffer<float>(uint32_t, uint64_t);

template <> short MemorySampleImpl<short>::fromFloat(float value) noexcept
{
    const float scaled = value * 32768.0f;
    // NaN is unequal to itself and becomes 0. The limits are tested before the cast, because
    // converting a float outside the range of short is undefined. 0.5 gives 16384, 1.0 would give
    // 32768 and is held at 32767, and -1.0 gives -32768.
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    return (short)scaled;
}

template <> float MemorySampleImpl<float>::fromFloat(float value) noexcept
{
    return value;
}

template <> float MemorySampleImpl<short>::toFloat(short value) noexcept
{
    // Scaling by a power of two is exact here, so a 16-bit value survives the way to float and
    // back through fromFloat unchanged.
    return (float)value * (1.0f / 32768.0f);
}

template <> float MemorySampleImpl<float>::toFloat(float value) noexcept
{
    return value;
}

namespace
{
template <typename T> T fromInt16(int16_t value) noexcept;
template <> short fromInt16<short>(int16_t value) noexcept
{
    return value;
}
template <> float fromInt16<float>(int16_t value) noexcept
{
    return (float)value * (1.0f / 32768.0f);
}
} // namespace

template <typename T>
MemorySampleImpl<T>::MemorySampleImpl(const SampleInfo& i, T* b) : MemorySample(i), buffer(b)
{
    refreshGuardFrames();
}

template <typename T> MemorySampleImpl<T>::~MemorySampleImpl()
{
    std::free(buffer);
}

template <typename T> float MemorySampleImpl<T>::getMemoryUsageMb() const
{
    return (float)((double)info.frames * info.channels * sizeof(T) / 1048576.0);
}

template <typename T> void MemorySampleImpl<T>::accept(SampleVisitor& visitor)
{
    // The visitor may have changed frames or the loop, so the guards are refreshed before
    // listeners hear of it.
    visitor.visit(*this);
    refreshGuardFrames();
    emitModification({});
}

template <typename T> void MemorySampleImpl<T>::getSample(uint32_t frame, uint32_t channel, float& out) const
{
    // The cast to size_t comes first, so that frame times channels is not computed in 32 bits. No
    // index is checked.
    out = toFloat(frameData()[(size_t)frame * info.channels + channel]);
}

template <typename T>
void MemorySampleImpl<T>::getChannelSamples(uint32_t frame, uint32_t channel, float* out,
                                            uint32_t count) const
{
    const T* p = frameData() + (size_t)frame * info.channels + channel;
    for (uint32_t i = 0; i < count; ++i, p += info.channels)
        out[i] = toFloat(*p);
}

template <typename T> void MemorySampleImpl<T>::setSample(uint32_t frame, uint32_t channel, float value)
{
    frameData()[(size_t)frame * info.channels + channel] = fromFloat(value);
    // Needed even for one value, as a guard frame may be a copy of the frame just written. For a
    // run of values setChannelSamples refreshes once.
    refreshGuardFrames();
}

template <typename T>
void MemorySampleImpl<T>::setChannelSamples(uint32_t frame, uint32_t channel, const float* values,
                                            uint32_t count)
{
    T* p = frameData() + (size_t)frame * info.channels + channel;
    for (uint32_t i = 0; i < count; ++i, p += info.channels)
        *p = fromFloat(values[i]);
    refreshGuardFrames();
}

template <typename T> void MemorySampleImpl<T>::getFrame(uint32_t frame, float* out) const
{
    getFrames(frame, out, 1);
}

template <typename T> void MemorySampleImpl<T>::buildOverview()
{
    const uint32_t channels = info.channels;
    const uint32_t windows = (uint32_t)std::ceil((float)info.frames / (float)overviewWindow);
    // One entry more than there are windows, because getOverview reads entry i + 1. 256 frames
    // make 2 windows and 3 entries; frame 255 uses entries 1 and 2.
    overviewMax.assign(channels, std::vector<float>(windows + 1, 0.0f));
    overviewMin.assign(channels, std::vector<float>(windows + 1, 0.0f));
    std::vector<float> high(channels, -1.0f);
    std::vector<float> low(channels, 1.0f);
    std::vector<float> frame(channels);
    uint32_t w = 0;
    uint32_t inWindow = 0;
    for (uint32_t f = 0; f < info.frames; ++f)
    {
        getFrame(f, frame.data());
        for (uint32_t c = 0; c < channels; ++c)
        {
            high[c] = std::max(high[c], frame[c]);
            low[c] = std::min(low[c], frame[c]);
        }
        if (++inWindow == overviewWindow)
        {
            for (uint32_t c = 0; c < channels; ++c)
            {
                overviewMax[c][w] = high[c];
                overviewMin[c][w] = low[c];
                high[c] = 0.0f;
                low[c] = 0.0f;
            }
            ++w;
            inWindow = 0;
        }
    }
    overviewCurrent = true;
}

template <typename T> void MemorySampleImpl<T>::getOverview(uint32_t frame, float* max, float* min)
{
    if (frame >= info.frames)
    {
        std::fill(max, max + info.channels, 0.0f);
        std::fill(min, min + info.channels, 0.0f);
        return;
    }
    if (!overviewCurrent)
        buildOverview();
    const uint32_t i = frame / overviewWindow;
    // Blends linearly between window i and the next: frame 192 has i = 1 and f = 0.5, so it gets
    // the mean of entries 1 and 2.
    const float f = (float)(frame % overviewWindow) / (float)overviewWindow;
    for (uint32_t c = 0; c < info.channels; ++c)
    {
        max[c] = (1.0f - f) * overviewMax[c][i] + f * overviewMax[c][i + 1];
        min[c] = (1.0f - f) * overviewMin[c][i] + f * overviewMin[c][i + 1];
    }
}

template <typename T> void MemorySampleImpl<T>::getFrames(uint32_t frame, float* out, uint32_t count) const
{
    const T* p = frameData() + (size_t)frame * info.channels;
    const size_t n = (size_t)count * info.channels;
    for (size_t i = 0; i < n; ++i)
        out[i] = toFloat(p[i]);
}

template <typename T> void MemorySampleImpl<T>::setFrame16(uint32_t frame, const int16_t* values)
{
    setFrames16(frame, values, 1);
}

template <typename T> void MemorySampleImpl<T>::setFrame(uint32_t frame, const float* values)
{
    setFrames(frame, values, 1);
}

template <typename T>
void MemorySampleImpl<T>::setFrames16(uint32_t frame, const int16_t* values, uint32_t count)
{
    T* p = frameData() + (size_t)frame * info.channels;
    const size_t n = (size_t)count * info.channels;
    for (size_t i = 0; i < n; ++i)
        p[i] = fromInt16<T>(values[i]);
    refreshGuardFrames();
}

template <typename T> void MemorySampleImpl<T>::setFrames(uint32_t frame, const float* values, uint32_t count)
{
    T* p = frameData() + (size_t)frame * info.channels;
    const size_t n = (size_t)count * info.channels;
    for (size_t i = 0; i < n; ++i)
        p[i] = fromFloat(values[i]);
    refreshGuardFrames();
}

template <typename T> void MemorySampleImpl<T>::cut(uint32_t from, uint32_t to, MemorySample*& out)
{
    // Copies first: when the copy cannot be allocated it throws, and this sample still has its
    // frames.
    copy(from, to, out);
    removeFrames(from, to);
}

template <typename T> void MemorySampleImpl<T>::cutToBuffer(uint32_t from, uint32_t to, float* out)
{
    if (out != nullptr)
        getFrames(from, out, to - from);
    removeFrames(from, to);
}

template <typename T> void MemorySampleImpl<T>::copy(uint32_t from, uint32_t to, MemorySample*& out) const
{
    const uint32_t count = to - from;
    const uint32_t channels = info.channels;
    T* copied = allocateFrameBuffer<T>(channels, count);
    if (count != 0)
        std::memcpy(copied + channels, frameData() + (size_t)from * channels,
                    (size_t)count * channels * sizeof(T));
    SampleInfo copiedInfo = info;
    copiedInfo.frames = count;
    // Loop positions refer to the source, so the copy starts without a loop.
    copiedInfo.playback.hasLoop = false;
    try
    {
        // The new object takes over the buffer. If its construction throws, its destructor does
        // not run and the buffer has to be freed here.
        out = new MemorySampleImpl<T>(copiedInfo, copied);
    }
    catch (...)
    {
        std::free(copied);
        throw;
    }
}

template <typename T> void MemorySampleImpl<T>::copyToBuffer(uint32_t from, uint32_t to, float* out) const
{
    getFrames(from, out, to - from);
}

template <typename T> void MemorySampleImpl<T>::insertSample(uint32_t position, const MemorySample* other)
{
    if (other == nullptr)
        return;
    const uint32_t count = other->info.frames;
    const uint32_t theirs = other->info.channels;
    const uint32_t ours = info.channels;
    // Reads everything out before the buffer changes, which also allows other to be this very
    // sample. Floats are the common form between the two data types.
    std::vector<float> frames((size_t)count * theirs);
    if (count != 0 && theirs != 0)
        other->getFrames(0, frames.data(), count);
    if (theirs == ours)
    {
        insertFrames(position, frames.data(), count);
        return;
    }
    std::vector<float> mapped((size_t)count * ours, 0.0f);
    // Mono into stereo puts channel 0 into both channels; stereo into mono keeps channel 0. If
    // other has no channels, silence goes in, and theirs - 1, which would wrap, is not reached.
    if (theirs != 0)
        for (uint32_t f = 0; f < count; ++f)
            for (uint32_t c = 0; c < ours; ++c)
                mapped[(size_t)f * ours + c] = frames[(size_t)f * theirs + std::min(c, theirs - 1)];
    insertFrames(position, mapped.data(), count);
}

template <typename T>
void MemorySampleImpl<T>::insertFrames(uint32_t position, const float* frames, uint32_t count)
{
    const uint32_t channels = info.channels;
    const uint32_t length = info.frames;
    // The sum is made in 64 bits, since a 32-bit one could wrap. Nothing has been changed when
    // this throws.
    if ((uint64_t)length + count > std::numeric_limits<uint32_t>::max())
        throw std::length_error("sample too long");
    const uint32_t newLength = length + count;
    // A failed realloc leaves the old block valid, so buffer is replaced after the test and the
    // sample stays whole when bad_alloc is thrown. frames must not point into this buffer, because
    // realloc may move it.
    T* grown = static_cast<T*>(std::realloc(buffer, bufferBytes<T>(channels, newLength)));
    if (grown == nullptr)
        throw std::bad_alloc();
    buffer = grown;
    T* data = frameData();
    // Opens the gap: 3 frames inserted at 4 into 10 move frames 4 to 9 up to 7 to 12. The two
    // ranges can overlap, which memmove allows.
    if (position != length)
        std::memmove(data + ((size_t)position + count) * channels, data + (size_t)position * channels,
                     (size_t)(length - position) * channels * sizeof(T));
    T* p = data + (size_t)position * channels;
    const size_t n = (size_t)count * channels;
    for (size_t i = 0; i < n; ++i)
        p[i] = frames != nullptr ? fromFloat(frames[i]) : T{};
    info.frames = newLength;
    // The guards follow the loop, so the positions have to be shifted before the refresh. The
    // event comes last, when length, loop and guards agree again.
    info.playback.shiftPositions(position, count, true, newLength);
    refreshGuardFrames();
    emitModification({true, position, count, newLength, true});
}

template <typename T> void MemorySampleImpl<T>::insertSilence(uint32_t position, uint32_t count)
{
    insertFrames(position, nullptr, count);
}

template <typename T> void MemorySampleImpl<T>::removeFrames(uint32_t from, uint32_t to)
{
    const uint32_t channels = info.channels;
    const uint32_t length = info.frames;
    T* data = frameData();
    // The tail moves down before the block shrinks, or realloc would cut it off. Removing [2, 5)
    // from 10 frames moves frames 5 to 9 down to 2 to 6 and leaves 7.
    if (to < length)
        std::memmove(data + (size_t)from * channels, data + (size_t)to * channels,
                     (size_t)(length - to) * channels * sizeof(T));
    const uint32_t newLength = length - (to - from);
    info.frames = newLength;
    // A smaller block that cannot be had leaves the larger one, which still holds everything.
    if (T* shrunk = static_cast<T*>(std::realloc(buffer, bufferBytes<T>(channels, newLength))))
        buffer = shrunk;
    info.playback.shiftPositions(from, to - from, false, newLength);
    refreshGuardFrames();
    emitModification({true, from, to - from, newLength, false});
}

template <typename T> void MemorySampleImpl<T>::refreshGuardFrames()
{
    const uint32_t channels = info.channels;
    const uint32_t frames = info.frames;
    if (frames == 0)
        return;
    std::fill(buffer, buffer + channels, T{});
    T* data = frameData();
    T* guard = data + (size_t)frames * channels;
    const PlaybackOptions& play = info.playback;
    const SampleLoop& loop = play.loop;
    // The guards continue the loop just when it ends exactly at the end of the data and the other
    // playback conditions hold; otherwise they are silent.
    const bool wraps = play.hasLoop && loop.mode != SampleLoop::notPlayed && play.playRelease == 1 &&
                       loop.end == frames && loop.start < loop.end;
    if (wraps && loop.mode == SampleLoop::forward)
    {
        // The loop start continues after the last frame.
        std::memcpy(guard, data + (size_t)loop.start * channels, channels * sizeof(T));
        // The order of the two copies matters for a loop of one frame: start + 1 is then the first
        // guard frame, filled just above, so the frame repeats.
        std::memcpy(guard + channels, data + ((size_t)loop.start + 1) * channels, channels * sizeof(T));
    }
    else if (wraps && loop.mode == SampleLoop::alternating)
    {
        // The mirror of the last frames.
        std::memcpy(guard, data + ((size_t)frames - 1) * channels, channels * sizeof(T));
        // With a single frame the index is -1, the leading guard frame, which was zeroed above.
        // The signed arithmetic lets the index go below zero.
        std::memcpy(guard + channels, data + ((int64_t)frames - 2) * (int64_t)channels, channels * sizeof(T));
    }
    else
        std::fill(guard, guard + 2 * (size_t)channels, T{});
    overviewCurrent = false;
}

template class MemorySampleImpl<short>;
template class MemorySampleImpl<float>;

} // namespace zeq
