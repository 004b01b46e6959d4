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

private:
    IppFft() = default;

    int order = 0;
    std::uint32_t size = 0;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    float* realWork = nullptr;     // size floats
    float* spectrumWork = nullptr; // size + 2 floats
};

// The holder as the rest of the engine names it: the transform plans and their buffers in
// one object, freed together.
using IppBufferTriple = IppFft;

} // namespace zeq
