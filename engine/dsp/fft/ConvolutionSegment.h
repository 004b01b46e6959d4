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
#include "utils/render/ScratchArena.h"
#include "utils/vector/AlignedVector.h"

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace zeq
{

// Storage of a segment's working buffers: the aligned heap, or the arena of a voice's copy.
template <typename T> class SegmentAllocator
{
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;

    SegmentAllocator() noexcept = default;
    explicit SegmentAllocator(ScratchArena* storage) noexcept : arena(storage) {}
    template <typename U> SegmentAllocator(const SegmentAllocator<U>& other) noexcept : arena(other.getArena()) {}

    T* allocate(std::size_t n)
    {
        void* p = arena != nullptr ? arena->allocate(n * sizeof(T)) : AlignedAllocator<T>().allocate(n);
        if (p == nullptr)
            throw std::bad_alloc(); // the arena is full
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (arena == nullptr)
            AlignedAllocator<T>().deallocate(p, n);
    }
    ScratchArena* getArena() const noexcept { return arena; }
    template <typename U> bool operator==(const SegmentAllocator<U>& other) const noexcept
    {
        return arena == other.getArena();
    }

private:
    ScratchArena* arena = nullptr;
};

template <typename T> using SegmentVector = std::vector<T, SegmentAllocator<T>>;

class ConvolutionSegment
{
public:
    // impulseResponses: channels pointers (channels x channels in matrix mode, where response
    // k x channels + i belongs to channel i); samples offset .. offset + length - 1 of each are
    // used. Channel i is convolved with response i, in matrix mode too (only those responses are
    // transformed). Allocates everything and transforms every partition.
    ConvolutionSegment(std::uint32_t channels, std::uint32_t offset, std::uint32_t length,
                       const float* const* impulseResponses, std::uint32_t blockSize, bool matrix);

    // A copy: the partitions are the source's, read only (the source must outlive the copy);
    // the history, overlaps and work memory are the copy's own, in the arena when one is given
    // (a voice's), silent. channels (0: the source's) may be more than the source has responses:
    // channel i then reads response i modulo their number. Room for partitionRoom partitions
    // (at least the source's), so that rebind can take a longer source of the same block size.
    // Throws std::bad_alloc when the arena is full.
    ConvolutionSegment(const ConvolutionSegment& source, ScratchArena* arena, std::uint32_t channels = 0,
                       std::uint32_t partitionRoom = 0);
    // A copy reads another source of the same block size with at most its room of partitions,
    // from silence; false (and nothing changed) otherwise. Allocates nothing.
    bool rebind(const ConvolutionSegment& source) noexcept;

    ConvolutionSegment(const ConvolutionSegment&) = delete;
    ConvolutionSegment& operator=(const ConvolutionSegment&) = delete;

    // buffers: one pointer per channel to N samples, replaced by N output samples.
    void process(float* const* buffers);
    // Silence: clears the frequency-domain delay line and the overlaps; partitions stay.
    void reset();
    // Silence as reset gives, by counters: the spectra stored before are no longer read (a
    // product with a silent spectrum adds nothing to the sum, so the output keeps its bits);
    // only the overlaps, one block per channel, are cleared.
    void restart();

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
    // The transformed partitions, per response, P spectra: made and owned by the segment built
    // from the responses, read by the copies made from it.
    struct Partitions
    {
        const AlignedVector<float>& operator[](std::size_t response) const
        {
            return (*spectra)[response % spectra->size()];
        }
        std::unique_ptr<std::vector<AlignedVector<float>>> owned;
        const std::vector<AlignedVector<float>>* spectra = nullptr;
    };

    FFTState_Float fft;
    SegmentVector<float> work;
    SegmentVector<float> accumulator;
    SegmentVector<SegmentVector<float>> overlap; // per channel, N floats
    SegmentVector<SegmentVector<float>> history; // per channel, P spectra
    Partitions partitions;
    std::uint32_t current = 0;
    std::uint32_t filled = 0; // spectra stored since the last reset or restart, at most P
    std::uint32_t room = 0; // partitions the history holds
};

} // namespace zeq
