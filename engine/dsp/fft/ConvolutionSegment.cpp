/*
 * Convolves blocks of N samples with a partitioned response in the frequency domain. The main
 * constructor stores one spectrum per partition; process puts the newest input spectrum into a
 * circular history, sums its products with the partitions, transforms back and overlap-adds.
 * Copies read the source's partition spectra through a pointer and own the rest. The counters
 * current and filled serve all channels and advance once per process call. The work and
 * accumulator buffers are reused for each channel, so calls on one segment must not overlap.
 */
#include "engine/dsp/fft/ConvolutionSegment.h"

#include "utils/vector/Vector.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <emmintrin.h>

namespace zeq
{

namespace
{

// A transform of 2N real samples has N + 1 complex bins, or 2N + 2 floats, which must fill whole
// groups of 8. N = 256 needs 514 floats and gets 522 / 8 * 8 = 520.
std::uint32_t spectrumStride(std::uint32_t blockSize)
{
    return (2 * blockSize + 10) / 8 * 8;
}

} // namespace

// The partition count rounds up: 744 samples in blocks of 256 make 3 partitions, the last with 232
// samples and zeros behind them.
ConvolutionSegment::ConvolutionSegment(std::uint32_t channelCount, std::uint32_t offsetValue,
                                       std::uint32_t lengthValue, const float* const* impulseResponses,
                                       std::uint32_t blockSizeValue, bool matrixValue)
    : channels(channelCount), offset(offsetValue), length(lengthValue),
      partitionCount(blockSizeValue == 0 ? 0 : (lengthValue + blockSizeValue - 1) / blockSizeValue),
      blockSize(blockSizeValue), matrix(matrixValue),
      fftOrder(static_cast<std::uint32_t>(std::lround(std::log2(2.0 * std::max(blockSizeValue, 1u))))),
      stride(spectrumStride(blockSizeValue))
{
    // fftOrder is the logarithm of 2N, 9 for N = 256, so only a power of two gives a transform of
    // the right size.
    assert(blockSize > 0 && (blockSize & (blockSize - 1)) == 0);
    // The bank's transforms serve every segment; only blocks beyond its range plan their own.
    if (fftOrder <= static_cast<std::uint32_t>(FFTBank::maxOrder))
        fft = FFTBank::instance().state(static_cast<int>(fftOrder));
    else
        fft.setOrder(std::int32_t(1) << fftOrder);

    work.assign(stride, 0.0f);
    accumulator.assign(stride, 0.0f);
    overlap.assign(channels, SegmentVector<float>(blockSize, 0.0f));
    history.assign(channels, SegmentVector<float>(std::size_t(partitionCount) * stride, 0.0f));
    room = partitionCount;
    partitions.owned = std::make_unique<std::vector<AlignedVector<float>>>(
        channels, AlignedVector<float>(std::size_t(partitionCount) * stride, 0.0f));
    partitions.spectra = partitions.owned.get();

    for (std::uint32_t r = 0; r < channels; ++r)
    {
        const float* ir = impulseResponses[r];
        for (std::uint32_t j = 0; j < partitionCount; ++j)
        {
            const std::uint32_t n = std::min(blockSize, length - j * blockSize);
            vecCopy(n, ir + offset + std::size_t(j) * blockSize, work.data());
            // The zeros cover at least the upper half of the 2N points. Without them the circular
            // product would wrap the end of each result onto its start.
            vecClear(stride - n, work.data() + n);
            transformToSplit((*partitions.owned)[r].data() + std::size_t(j) * stride);
        }
    }
    vecClear(stride, work.data());
}

ConvolutionSegment::ConvolutionSegment(const ConvolutionSegment& source, ScratchArena* arena,
                                       std::uint32_t channelCount, std::uint32_t partitionRoom)
    : channels(channelCount != 0 ? channelCount : source.channels), offset(source.offset), length(source.length),
      partitionCount(source.partitionCount), blockSize(source.blockSize), matrix(source.matrix),
      fftOrder(source.fftOrder), stride(source.stride), fft(source.fft),
      work(stride, 0.0f, SegmentAllocator<float>(arena)), accumulator(stride, 0.0f, SegmentAllocator<float>(arena)),
      overlap(SegmentAllocator<SegmentVector<float>>(arena)), history(SegmentAllocator<SegmentVector<float>>(arena)),
      room(std::max(partitionRoom, source.partitionCount))
{
    // Reserved in one go because the allocator gives nothing back to an arena, so growing would
    // waste its space. The inner vectors do not inherit the outer one's arena and get it
    // explicitly.
    overlap.reserve(channels);
    history.reserve(channels);
    for (std::uint32_t i = 0; i < channels; ++i)
    {
        overlap.emplace_back(blockSize, 0.0f, SegmentAllocator<float>(arena));
        history.emplace_back(std::size_t(room) * stride, 0.0f, SegmentAllocator<float>(arena));
    }
    // Only the pointer is taken, so a copy of a copy also reads the first segment's spectra, and
    // owned stays null.
    partitions.spectra = source.partitions.spectra;
}

bool ConvolutionSegment::rebind(const ConvolutionSegment& source) noexcept
{
    // All checks come before the first assignment, so a refusal changes nothing. An equal block
    // size implies an equal stride and transform, which lets the existing buffers serve the new
    // source.
    if (source.blockSize != blockSize || source.partitionCount > room || source.partitions.spectra == nullptr)
        return false;
    offset = source.offset;
    length = source.length;
    partitionCount = source.partitionCount;
    partitions.spectra = source.partitions.spectra;
    // The old current may lie beyond the new partitionCount, and the stored slots follow the old
    // count, so the delay line has to start over.
    reset();
    return true;
}

void ConvolutionSegment::transformToSplit(float* spectrum)
{
    fft.forward(work.data(), spectrum);
    const std::uint32_t used = 2 * blockSize + 2;
    // Needed on every call, not just the first: the split below moves the last bin's imaginary
    // part into this padding (for N = 256 from float 513 to 516), and a reused slot would
    // otherwise mix it into the new spectrum.
    vecClear(stride - used, spectrum + used);
    interleavedToSplit(spectrum, stride);
}

void ConvolutionSegment::interleavedToSplit(float* spectrum, std::uint32_t floats)
{
    for (std::uint32_t g = 0; g + 8 <= floats; g += 8)
    {
        float* s = spectrum + g;
        // The group is read whole before any write since the reordering is in place: r0 i0 r1 i1
        // r2 i2 r3 i3 becomes r0 r1 r2 r3 i0 i1 i2 i3.
        const float re[4] = {s[0], s[2], s[4], s[6]};
        const float im[4] = {s[1], s[3], s[5], s[7]};
        for (int k = 0; k < 4; ++k)
        {
            s[k] = re[k];
            s[4 + k] = im[k];
        }
    }
}

void ConvolutionSegment::splitToInterleaved(float* spectrum, std::uint32_t floats)
{
    for (std::uint32_t g = 0; g + 8 <= floats; g += 8)
    {
        float* s = spectrum + g;
        float t[8];
        for (int k = 0; k < 4; ++k)
        {
            t[2 * k] = s[k];
            t[2 * k + 1] = s[4 + k];
        }
        for (int k = 0; k < 8; ++k)
            s[k] = t[k];
    }
}

void ConvolutionSegment::multiplyAccumulate(const float* a, const float* b, float* y, std::uint32_t floats)
{
    // A group is four real parts and then four imaginary parts: one vector each, so the complex
    // product needs no shuffle. Per value the same operations in the same order as written out
    // per bin (x h - x' h', x h' + x' h), so any width gives the same bits.
    for (std::uint32_t g = 0; g + 8 <= floats; g += 8)
    {
        const __m128 xr = _mm_loadu_ps(a + g);
        const __m128 xi = _mm_loadu_ps(a + g + 4);
        const __m128 hr = _mm_loadu_ps(b + g);
        const __m128 hi = _mm_loadu_ps(b + g + 4);
        const __m128 re = _mm_sub_ps(_mm_mul_ps(xr, hr), _mm_mul_ps(xi, hi));
        const __m128 im = _mm_add_ps(_mm_mul_ps(xr, hi), _mm_mul_ps(xi, hr));
        _mm_storeu_ps(y + g, _mm_add_ps(_mm_loadu_ps(y + g), re));
        _mm_storeu_ps(y + g + 4, _mm_add_ps(_mm_loadu_ps(y + g + 4), im));
    }
}

void ConvolutionSegment::process(float* const* buffers)
{
    // Without partitions the step of current at the end would be a modulo by zero; the buffers
    // keep their contents.
    if (partitionCount == 0)
        return;
    const std::uint32_t n = blockSize;
    const std::uint32_t p = partitionCount;
    for (std::uint32_t i = 0; i < channels; ++i)
    {
        float* buffer = buffers[i];
        vecCopy(n, buffer, work.data());
        // N samples convolved with N give 2N - 1, which the zero upper half makes room for.
        vecClear(n, work.data() + n);
        float* spectra = history[i].data();
        // Stored before the sum, as partition 0 is multiplied with this very block; once the
        // history is full, it replaces the oldest spectrum.
        transformToSplit(spectra + std::size_t(current) * stride);

        vecClear(stride, accumulator.data());
        const float* parts = partitions[i].data();
        // Spectra older than the restart are silence: their products would add zeros only
        // (the sum, begun at +0, never holds -0, so adding them changes no bit).
        const std::uint32_t stored = std::min(filled + 1, p);
        for (std::uint32_t c = 0; c < stored; ++c)
        {
            // Partition c meets the input of c blocks ago. With p 4 and current 1, c = 0 .. 3 read
            // slots 1, 0, 3, 2; adding p first keeps the unsigned difference from wrapping.
            const std::uint32_t slot = (p + current - c) % p;
            multiplyAccumulate(spectra + std::size_t(slot) * stride, parts + std::size_t(c) * stride,
                               accumulator.data(), stride);
        }
        splitToInterleaved(accumulator.data(), stride);
        // The accumulator is cleared for the next channel, so the transform may consume it.
        fft.inverseConsuming(accumulator.data(), work.data());

        // The first half plus the tail kept from the previous block is the output; the second half
        // becomes the next tail, so the old one must be read first.
        float* tail = overlap[i].data();
        vecAdd3(n, work.data(), tail, buffer);
        vecCopy(n, work.data() + n, tail);
    }
    // Advanced after the channel loop because every channel stores into the same slot number.
    current = (current + 1) % p;
    filled = std::min(filled + 1, p);
}

// Slots are refilled from 0 on, and process reads no more than the filled + 1 newest, so an old
// spectrum stays out of reach until it is overwritten.
void ConvolutionSegment::restart()
{
    current = 0;
    filled = 0;
    for (auto& o : overlap)
        vecClear(static_cast<std::uint32_t>(o.size()), o.data());
}

void ConvolutionSegment::reset()
{
    current = 0;
    filled = 0;
    for (auto& o : overlap)
        vecClear(static_cast<std::uint32_t>(o.size()), o.data());
    // Clears the whole room, not just the partitions in use, so the cost grows with partitionRoom.
    for (auto& h : history)
        vecClear(static_cast<std::uint32_t>(h.size()), h.data());
}

} // namespace zeq
