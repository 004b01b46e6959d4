/*
 * Applies and reverts edits on the frames of a memory sample. An edit clips its range through
 * target, saves the frames it is about to change and then works under the write lock. Silence,
 * reverse and normalize run through the base apply, where accept leads to the visit method for the
 * stored value type; fade, crop and delete replace apply and leave their visits empty. Undo relies
 * on the range and copies left by the last apply, so the sample must be back in the state that
 * apply produced.
 */
#include "engine/samples/SampleCommands.h"

#include "engine/samples/SampleRef.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace zeq
{

namespace
{
// The copy arrives as a raw pointer and is owned here at once; if none is delivered, the result is
// null.
std::unique_ptr<MemorySample> copyOf(const MemorySample& sample, uint32_t from, uint32_t to)
{
    MemorySample* copied = nullptr;
    sample.copy(from, to, copied);
    return std::unique_ptr<MemorySample>(copied);
}

// Positions are frames, while the data holds the channels side by side: frames 2 to 5 of a stereo
// sample are values 4 to 9.
template <typename T> void silence(MemorySampleImpl<T>& sample, uint32_t start, uint32_t end)
{
    const size_t channels = sample.info.channels;
    T* data = sample.frameData();
    std::fill(data + start * channels, data + end * channels, T{});
}

// Swaps whole frames from both ends, so the channels keep their places. For frames 10 to 15, 10
// trades with 14 and 11 with 13; the middle one, 12, stays.
template <typename T> void reverse(MemorySampleImpl<T>& sample, uint32_t start, uint32_t end)
{
    const size_t channels = sample.info.channels;
    T* data = sample.frameData();
    const uint32_t length = end - start;
    for (uint32_t i = 0; i < length / 2; ++i)
        std::swap_ranges(data + (size_t)(start + i) * channels, data + (size_t)(start + i + 1) * channels,
                         data + (size_t)(end - 1 - i) * channels);
}
} // namespace

// An inverted range becomes an empty one at its start: 10 to 4 turns into 10 to 10, length 0.
SampleCommand::SampleCommand(SampleRef* s, uint32_t a, uint32_t b)
    : sample(s), start(a), end(std::max(a, b)), length(std::max(a, b) - a)
{
}

SampleCommand::~SampleCommand() = default;

// The clipped range is stored in the members, so it also holds for later calls: 100 to 500 on 300
// frames becomes 100 to 300 for good. The start is clipped first because clamping the end needs a
// lower bound no greater than the frame count.
MemorySample* SampleCommand::target()
{
    MemorySample* memory = sample != nullptr ? sample->getMemorySample() : nullptr;
    if (memory == nullptr)
        return nullptr;
    const uint32_t frames = memory->info.frames;
    start = std::min(start, frames);
    end = std::clamp(end, start, frames);
    length = end - start;
    return memory;
}

void SampleCommand::apply()
{
    MemorySample* memory = target();
    if (memory == nullptr)
        return;
    // Copied before anything changes: running out of memory leaves the sample as it was.
    savedCopy = copyOf(*memory, start, end);
    ScopedSampleWrite write(sample->sampleLock);
    memory->accept(*this);
}

// Drops the copy at the end, so a second undo without a new apply does nothing.
void SampleCommand::undo()
{
    MemorySample* memory = target();
    if (memory == nullptr || savedCopy == nullptr)
        return;
    const uint32_t channels = memory->info.channels;
    // target has kept the start within the sample, so this subtraction cannot wrap. If the sample
    // has become shorter, only the part that still fits is written.
    const uint32_t frames = std::min(savedCopy->info.frames, memory->info.frames - start);
    if (savedCopy->info.channels == channels && frames > 0)
    {
        // Goes through floats whatever the stored value type is, and is filled before the lock is
        // taken to keep the locked time short.
        std::vector<float> values((size_t)frames * channels);
        savedCopy->getFrames(0, values.data(), frames);
        ScopedSampleWrite write(sample->sampleLock);
        memory->setFrames(start, values.data(), frames);
        memory->signal.emit(memory, Sample::SampleModification{});
    }
    savedCopy.reset();
}

void SampleSilenceCommand::visit(MemorySampleImpl<short>& s)
{
    silence(s, start, end);
}

void SampleSilenceCommand::visit(MemorySampleImpl<float>& s)
{
    silence(s, start, end);
}

void SampleReverseCommand::visit(MemorySampleImpl<short>& s)
{
    reverse(s, start, end);
}

void SampleReverseCommand::visit(MemorySampleImpl<float>& s)
{
    reverse(s, start, end);
}

void SampleNormalizeCommand::visit(MemorySampleImpl<float>& s)
{
    if (end <= start)
        return;
    const size_t channels = s.info.channels;
    float* first = s.frameData() + start * channels;
    float* last = s.frameData() + end * channels;
    if (first == last)
        return;
    float low = *first, high = *first;
    for (const float* p = first; p != last; ++p)
    {
        low = std::min(low, *p);
        high = std::max(high, *p);
    }
    // The farthest distance from zero on either side: values from -0.5 to 0.25 give 0.5 and so a
    // scale of 2.
    const float peak = std::max(high, -low);
    // Silence stays as it is; so does a range holding no numbers or endless values.
    if (!(peak > 0.0f) || !std::isfinite(peak))
        return;
    const float scale = 1.0f / peak;
    for (float* p = first; p != last; ++p)
        *p *= scale;
}

void SampleNormalizeCommand::visit(MemorySampleImpl<short>& s)
{
    if (end <= start)
        return;
    const size_t channels = s.info.channels;
    short* first = s.frameData() + start * channels;
    short* last = s.frameData() + end * channels;
    if (first == last)
        return;
    // Held in 32 bits because negating -32768 does not fit a short.
    int32_t low = *first, high = *first;
    for (const short* p = first; p != last; ++p)
    {
        low = std::min<int32_t>(low, *p);
        high = std::max<int32_t>(high, *p);
    }
    const int32_t peak = std::max(high, -low);
    if (peak == 0)
        return;
    // Scaling to 32767 keeps both signs in range: a peak of 16384 becomes 32767, and a lone -32768
    // becomes -32767. The cast back cuts off the fraction.
    const float scale = 32767.0f / (float)peak;
    for (short* p = first; p != last; ++p)
        *p = (short)((float)*p * scale);
}

// The curve point is passed with y before x.
SampleFadeCommand::SampleFadeCommand(SampleRef* s, bool fadeIn, float y, float x, uint32_t a, uint32_t b)
    : SampleCommand(s, a, b), isFadeIn(fadeIn), curveX(x), curveY(y)
{
}

void SampleFadeCommand::apply()
{
    MemorySample* memory = target();
    if (memory == nullptr)
        return;
    savedCopy = copyOf(*memory, start, end);
    const uint32_t n = length;
    const uint32_t channels = memory->info.channels;
    // Also keeps the step below from dividing by zero.
    if (n == 0 || channels == 0)
        return;
    std::vector<float> values((size_t)n * channels);
    memory->getFrames(start, values.data(), n);
    // The gain is a power of the position, so the exponent that gives y at x is log(y) / log(x): x
    // 0.5 and y 0.25 give 2. A fade out runs on 1 - t, hence 1 - x.
    float exponent =
        isFadeIn ? std::log(curveY) / std::log(curveX) : std::log(curveY) / std::log(1.0f - curveX);
    // A curve point outside the unit square has no such curve: the fade is then linear.
    if (!(exponent > 0.0f) || !std::isfinite(exponent))
        exponent = 1.0f;
    // The position runs from 0 up to one step short of 1. Over four frames, a linear fade in has
    // gains 0, 0.25, 0.5 and 0.75, and a fade out 1, 0.75, 0.5 and 0.25.
    double t = 0.0;
    const double step = 1.0 / n;
    for (uint32_t f = 0; f < n; ++f)
    {
        const float gain = (float)std::pow(isFadeIn ? t : 1.0 - t, (double)exponent);
        for (uint32_t c = 0; c < channels; ++c)
            values[(size_t)f * channels + c] *= gain;
        t += step;
    }
    ScopedSampleWrite write(sample->sampleLock);
    memory->setFrames(start, values.data(), n);
    memory->signal.emit(memory, Sample::SampleModification{});
}

SampleCropCommand::~SampleCropCommand() = default;

void SampleCropCommand::apply()
{
    MemorySample* memory = target();
    if (memory == nullptr)
        return;
    const uint32_t frames = memory->info.frames;
    // Both copies are complete before either member is replaced, so running out of memory here
    // leaves the sample and the earlier copies alone. A null copy means nothing is cut on that
    // side.
    std::unique_ptr<MemorySample> head = start > 0 ? copyOf(*memory, 0, start) : nullptr;
    std::unique_ptr<MemorySample> tail = end < frames ? copyOf(*memory, end, frames) : nullptr;
    savedCopy = std::move(head);
    tailCopy = std::move(tail);
    ScopedSampleWrite write(sample->sampleLock);
    // The tail goes first, because removing the head would shift the end position. Cropping 1000
    // frames to 200 to 600 removes 600 to 1000, then 0 to 200.
    if (end < frames)
        memory->removeFrames(end, frames);
    if (start > 0)
        memory->removeFrames(0, start);
}

void SampleCropCommand::undo()
{
    // target is avoided here: it would clip the range to the cropped sample, turning 200 to 600
    // into 200 to 400, and a redo would then crop wrongly.
    MemorySample* memory = sample != nullptr ? sample->getMemorySample() : nullptr;
    if (memory == nullptr)
        return;
    ScopedSampleWrite write(sample->sampleLock);
    // The copies are kept after the insertion, so every undo needs an apply before it.
    if (savedCopy != nullptr)
        memory->insertSample(0, savedCopy.get());
    if (tailCopy != nullptr)
        memory->insertSample(memory->info.frames, tailCopy.get());
}

void SampleDeleteCommand::apply()
{
    MemorySample* memory = target();
    if (memory == nullptr)
        return;
    // An older copy must go, or the undo of this empty edit would insert it.
    if (length == 0)
    {
        savedCopy.reset();
        return;
    }
    // Becomes the saved copy only once the frames are really removed.
    std::unique_ptr<MemorySample> removed = copyOf(*memory, start, end);
    ScopedSampleWrite write(sample->sampleLock);
    memory->removeFrames(start, end);
    savedCopy = std::move(removed);
}

void SampleDeleteCommand::undo()
{
    // The range is left unclipped for the redo: after 500 to 900 is deleted from 1000 frames,
    // target would cut the end to 600.
    MemorySample* memory = sample != nullptr ? sample->getMemorySample() : nullptr;
    if (memory == nullptr || savedCopy == nullptr)
        return;
    ScopedSampleWrite write(sample->sampleLock);
    memory->insertSample(std::min(start, memory->info.frames), savedCopy.get());
}

} // namespace zeq
