#pragma once

// Real FFT of 2^order points.
//
// Spectrum layout: N / 2 + 1 complex bins, DC to Nyquist, as N + 2 floats interleaved real,
// imaginary; the imaginary parts of DC and Nyquist are always 0. forward() is unscaled,
// inverse() divides by N, so forward then inverse returns the input.
//
// create() plans the transform; planning allocates, may take a while and is serialised
// process-wide (the planner is not thread-safe), so call it when preparing, never on the audio
// thread. Transforms allocate nothing and leave their source untouched; source and destination
// may be the same buffer (at least N + 2 floats then). Each holder has its own work buffers:
// holders run on several threads at once, but one holder runs one transform at a time.
//
// The concurrent forms touch no memory of the holder, so one holder serves any number of threads
// at once; in exchange source and destination must not overlap and must both start on a
// 16-byte boundary (every vector, aligned block and arena block does).

#include <cstdint>
#include <memory>

namespace zeq
{

class IppFft
{
public:
    static constexpr int maxOrder = 27;

    // Null for an order outside 1..maxOrder or when planning fails.
    static std::unique_ptr<IppFft> create(int order);
    ~IppFft();

    IppFft(const IppFft&) = delete;
    IppFft& operator=(const IppFft&) = delete;

    int getOrder() const { return order; }
    std::uint32_t getSize() const { return size; }

    // size real values to size + 2 packed floats.
    void forward(const float* src, float* dst);
    // size + 2 packed floats to size real values, times 1 / size.
    void inverse(const float* src, float* dst);

    // Whether the concurrent forms accept this pair of arrays.
    bool acceptsConcurrent(const float* src, const float* dst) const;
    // The same transforms, safe from several threads at once on one holder. Arrays that
    // acceptsConcurrent refuses are left untouched.
    void forwardConcurrent(const float* src, float* dst) const;
    void inverseConcurrent(const float* src, float* dst) const;
    // The inverse that may overwrite its spectrum: FFTW keeps a preserved input in a buffer it
    // allocates on every call, which an audio thread must not do.
    void inverseConsumingConcurrent(float* src, float* dst) const;

private:
    IppFft() = default;

    int order = 0;
    std::uint32_t size = 0;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    void* preservingInversePlan = nullptr; // leaves its spectrum untouched, for the concurrent form
    float* realWork = nullptr;     // size floats
    float* spectrumWork = nullptr; // size + 2 floats
};

// The holder as the rest of the engine names it: the transform plans and their buffers in
// one object, freed together.
using IppBufferTriple = IppFft;

} // namespace zeq
