#pragma once

// Single-rate FIR, multi-rate FIR and double-precision IIR holders.
//
// Layouts later code relies on:
// - FIR taps: taps[k] weighs the input k samples back (taps[0] the current sample), so taps
//   {0, 0, 1} delay by two samples.
// - FIR delay line: the last tapCount - 1 inputs in time order, oldest first (the most recent
//   input last).
// - Multi-rate FIR: the input is zero-stuffed by `up` (input i sits at up-sampled index
//   i * up + upPhase), filtered with taps[] as above, and every `down`-th value is kept starting at
//   downPhase. One iteration consumes `down` inputs and produces `up` outputs. The delay line is
//   the last (tapCount + up - 1) / up inputs, oldest first.
// - IIR direct form of order N: 2(N + 1) taps b0..bN then a0..aN; a0 must not be 0 (all taps
//   are divided by it). Biquad cascade of M sections: 6M taps, per section b0, b1, b2, a0, a1, a2.
// - IIR delay line: the transposed direct form II state; order values d0..d(N-1) for the direct
//   form, two per section (d0, d1 of section 0 first) for the cascade. Reloading taps keeps it.
//
// create() builds a holder or returns null for arguments it cannot honour (no taps, a count of 0,
// a0 = 0, phases out of range). It allocates and is meant for preparation, not for the audio
// thread. Every holder owns its own work memory: two holders may run on two threads at once,
// one holder runs on one thread at a time. Processing allocates nothing.

#include "utils/vector/PlacedPtr.h"

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <vector>

namespace zeq
{

class IppFir
{
public:
    static std::unique_ptr<IppFir> create(const float* taps, std::uint32_t tapCount,
                                          const float* initialDelayLine = nullptr, std::uint32_t tapRoom = 0);
    // The same with the holder, its taps and its work memory placed in memory (a render clone's
    // arena): null also when that memory runs out.
    static PlacedPtr<IppFir> createIn(std::pmr::memory_resource& memory, const float* taps, std::uint32_t tapCount,
                                      std::uint32_t tapRoom = 0);

    // New taps, at most the room the holder was made with (its tap count, or tapRoom), without
    // allocating: the delay line is cleared. False (and nothing changed) for more.
    bool replaceTaps(const float* taps, std::uint32_t count) noexcept;

    std::uint32_t getTapCount() const { return tapCount; }
    std::uint32_t getDelayLineLength() const { return tapCount - 1; }

    // tapCount - 1 values, or null to clear.
    void setDelayLine(const float* values);
    void getDelayLine(float* out) const;

    float processSample(float value);
    // src and dst may be the same buffer.
    void process(std::uint32_t len, const float* src, float* dst);

private:
    IppFir(const float* taps, std::uint32_t tapCount, std::pmr::memory_resource* memory, std::uint32_t tapRoom = 0);

    static constexpr std::uint32_t chunk = 256;

    std::uint32_t tapCount;
    std::uint32_t room;
    std::pmr::vector<float> reversedTaps; // taps[tapCount - 1] first
    std::pmr::vector<float> work;         // delay line, then one chunk of input
};

class IppFirMultiRate
{
public:
    static std::unique_ptr<IppFirMultiRate> create(std::uint32_t upFactor, std::uint32_t downFactor,
                                                   const float* taps, std::uint32_t tapCount,
                                                   const std::vector<float>& initialDelayLine,
                                                   std::uint32_t upPhase, std::uint32_t downPhase);

    std::uint32_t getUpFactor() const { return up; }
    std::uint32_t getDownFactor() const { return down; }
    std::uint32_t getDelayLineLength() const { return historyLength; }

    // getDelayLineLength() values, or null to clear.
    void setDelayLine(const float* values);
    void getDelayLine(float* out) const;

    // Reads iterations * down inputs and writes iterations * up outputs; src and dst must not
    // overlap.
    void process(const float* src, float* dst, std::uint32_t iterations);

private:
    IppFirMultiRate() = default;

    std::uint32_t up = 1;
    std::uint32_t down = 1;
    std::uint32_t upPhase = 0;
    std::uint32_t downPhase = 0;
    std::uint32_t historyLength = 0;
    std::uint32_t iterationsPerChunk = 1;
    std::vector<std::vector<float>> phaseTaps; // per phase p: taps p, p + up, ... in reverse
    std::vector<float> work;                   // delay line, then one chunk of input
};

class IppIir
{
public:
    static std::unique_ptr<IppIir> create(const double* taps, std::uint32_t order,
                                          const double* initialDelayLine = nullptr);
    static std::unique_ptr<IppIir> createBiquads(const double* taps, std::uint32_t sections,
                                                 const double* initialDelayLine = nullptr);
    // Either, with the holder and its state placed in memory (a render clone's arena): null also
    // when that memory runs out.
    static PlacedPtr<IppIir> createIn(std::pmr::memory_resource& memory, const double* taps, std::uint32_t order,
                                      bool biquadCascade);

    bool isBiquadCascade() const { return biquads; }
    // The order of the direct form, or the number of sections of the cascade.
    std::uint32_t getOrder() const { return order; }
    std::uint32_t getTapCount() const { return biquads ? 6 * order : 2 * (order + 1); }
    std::uint32_t getDelayLineLength() const { return biquads ? 2 * order : order; }

    // Loads new taps and keeps the delay line, so a running signal continues without a reset.
    // Returns false (and changes nothing) when a0 of any section is 0 or taps is null.
    bool setTaps(const double* taps);
    // getDelayLineLength() values, or null to clear.
    void setDelayLine(const double* values);
    void getDelayLine(double* out) const;

    double processSample(double value);
    // src and dst may be the same buffer.
    void process(std::uint32_t len, const double* src, double* dst);
    void processInPlace(std::uint32_t len, double* srcDst) { process(len, srcDst, srcDst); }

private:
    IppIir(bool biquads, std::uint32_t order, std::pmr::memory_resource* memory);

    bool biquads;
    std::uint32_t order;
    std::pmr::vector<double> b;     // normalised numerators, per section for the cascade
    std::pmr::vector<double> a;     // normalised denominators (a0 = 1)
    std::pmr::vector<double> delay; // transposed direct form II state
};

} // namespace zeq
