#pragma once

// Uniformly partitioned fast convolution of blocks of N samples with one stretch of an impulse
// response: the stretch is cut into partitions of N samples, transformed once here; each block is
// transformed, multiplied with every partition against the matching earlier input spectrum (a
// frequency-domain delay line) and transformed back with overlap-add.
//
// With the input block taken from samples t - N .. t - 1, the N results are the convolution with
// the stretch at t - N .. t - 1 relative to the stretch's start: played at t .. t + N - 1 they
// give the stretch delayed by exactly N samples.

#include "engine/dsp/fft/FFTBank.h"
#include "utils/vector/AlignedVector.h"

#include <cstdint>
#include <vector>

namespace zeq
{

class ConvolutionSegment
{
public:
    // impulseResponses: channels pointers (channels x channels in matrix mode, where response
    // k x channels + i belongs to channel i); samples offset .. offset + length - 1 of each are
    // used. Channel i is convolved with response i, in matrix mode too (only those responses are
    // transformed). Allocates everything and transforms every partition.
    ConvolutionSegment(std::uint32_t channels, std::uint32_t offset, std::uint32_t length,
                       const float* const* impulseResponses, std::uint32_t blockSize, bool matrix);

    ConvolutionSegment(const ConvolutionSegment&) = delete;
    ConvolutionSegment& operator=(const ConvolutionSegment&) = delete;

    // buffers: one pointer per channel to N samples, replaced by N output samples.
    void process(float* const* buffers);
    // Silence: clears the frequency-domain delay line and the overlaps; partitions stay.
    void reset();

    std::uint32_t getChannels() const { return channels; }
    std::uint32_t getPartitionCount() const { return partitionCount; }
    std::uint32_t getBlockSize() const { return blockSize; }
    std::uint32_t getOffset() const { return offset; }
    std::uint32_t getLength() const { return length; }
    bool isMatrix() const { return matrix; }
    // Floats per stored spectrum: (2N + 10) rounded down to a multiple of 8.
    std::uint32_t getSpectrumStride() const { return stride; }

    // Stored spectra keep groups of 4 bins as 4 real parts, then 4 imaginary parts.
    static void interleavedToSplit(float* spectrum, std::uint32_t floats);
    static void splitToInterleaved(float* spectrum, std::uint32_t floats);
    // y += a x b over floats (a multiple of 8) in the split layout.
    static void multiplyAccumulate(const float* a, const float* b, float* y, std::uint32_t floats);

private:
    // Transforms work (2N real samples) into spectrum, in the split layout.
    void transformToSplit(float* spectrum);

    std::uint32_t channels;
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t partitionCount;
    std::uint32_t blockSize;
    bool matrix;
    std::uint32_t fftOrder;
    std::uint32_t stride;
    FFTState_Float fft;
    AlignedVector<float> work;
    AlignedVector<float> accumulator;
    std::vector<AlignedVector<float>> overlap;    // per channel, N floats
    std::vector<AlignedVector<float>> history;    // per channel, P spectra
    std::vector<AlignedVector<float>> partitions; // per response, P spectra
    std::uint32_t current = 0;
};

} // namespace zeq
