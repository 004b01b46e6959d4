#pragma once

// A shared real FFT handle and the process-wide bank of them.
//
// Spectrum layout: a transform of N points gives N / 2 + 1 complex bins, DC to Nyquist, as N + 2
// floats interleaved real, imaginary; the imaginary parts of DC and Nyquist are 0. forward is
// unscaled, inverse divides by N.
//
// Transforms through a handle or the bank touch no shared work memory: each call works only in
// the caller's arrays, so any number of threads (two plug-in instances on two audio threads) may
// run transforms through one transform object at once, without locks. In return the source and
// destination must not overlap and must start on 16-byte boundaries (every vector, aligned block
// and arena block does); N + 2 floats are read or written on the spectrum side.
//
// A transform on an empty handle, a bank size outside 2 .. 2^20 or arrays that break the rule
// above is a caller error: it does nothing and asserts in debug builds.

#include "utils/vector/Fft.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zeq
{

class FFTState_Float
{
public:
    FFTState_Float() = default;

    // Records size and builds a transform of the next power of two at or above it. Plans, so it
    // belongs to preparation, never to the audio thread. A size below 2 or above 2^27 leaves the
    // handle empty.
    void setOrder(std::int32_t size);

    std::int32_t getSize() const { return size; }
    // Points of the transform (a power of two), 0 while empty.
    std::uint32_t getPoints() const { return fft ? fft->getSize() : 0; }
    bool isEmpty() const { return fft == nullptr; }

    // 2^order real floats to the packed spectrum of 2^order + 2 floats.
    void forward(const float* src, float* dst) const;
    // Packed spectrum to 2^order real floats, times 1 / 2^order.
    void inverse(const float* src, float* dst) const;
    // The same, allowed to overwrite the spectrum; allocates nothing.
    void inverseConsuming(float* src, float* dst) const;

    // Order (log2 of the points) for a size: log2(size) rounded up, in double precision.
    static int orderForSize(std::int32_t size);

private:
    friend class FFTBank;

    std::int32_t size = 0;
    // Immutable once built; copies of the handle share it.
    std::shared_ptr<const IppFft> fft;
};

class FFTBank
{
public:
    static constexpr int minOrder = 1;
    static constexpr int maxOrder = 20;

    // The process-wide bank. It is first built by the module's start-up statics, so the audio
    // thread never builds it; later calls only return it.
    static FFTBank& instance();

    // size: transform points, a power of two from 2 to 2^20.
    void forward(const float* src, float* dst, std::uint32_t size) const;
    void inverse(const float* src, float* dst, std::uint32_t size) const;

    // The handle of slot order (1 .. 20); an empty handle for any other order. Copy it to share
    // the slot's transform object.
    const FFTState_Float& state(int order) const;

    FFTBank(const FFTBank&) = delete;
    FFTBank& operator=(const FFTBank&) = delete;

private:
    FFTBank();

    const FFTState_Float* slotForSize(std::uint32_t size) const;

    std::array<FFTState_Float, maxOrder + 1> slots; // slot 0 stays empty
};

} // namespace zeq
