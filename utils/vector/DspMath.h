#pragma once

// Small numeric building blocks for mappers, envelopes, meters and reverb networks. None of them
// allocates or locks.

#include <cstdint>

namespace zeq
{

// 20 log10(gain) as ln(gain) * 8.685889; -400 for a gain below 1e-20 or not a number.
float gainToDb(float gain);
// 10^(db / 20) as exp(db * 0.115129255), in single precision.
float dbToGain(float db);

// A ramp from start to end over length samples that yields one value per interval samples.
// skew 0.5 is a straight line; otherwise the value halfway is start + (end - start) * skew.
// The owner fills the fields (current = start, remaining = length) and calls prepare().
struct CurveSegment
{
    double start = 0.0;
    double end = 0.0;
    double current = 0.0;
    double skew = 0.5;
    std::uint32_t length = 0;
    std::uint32_t interval = 32; // 0 is taken as 1
    double step = 0.0;           // linear: change per sample; curved: addend of y <- y * ratio + step
    double ratio = 1.0;          // curved: per-sample multiplier
    double intervalRatio = 1.0;
    double intervalAddend = 0.0;
    std::uint32_t remaining = 0;
    std::uint8_t constant = 0;
    std::uint8_t active = 0; // the owner's; not used here

    void prepare();
    // Writes ceil(count / interval) values and advances by count samples; returns whether count
    // equalled the samples remaining at the call.
    bool render(float* out, std::uint32_t count);
    // Advances without writing; a count of 0 or below does nothing.
    void seek(int samples);

private:
    bool isLinear() const { return skew == 0.5; }
    void advanceCurved(std::uint32_t samples);
    void advancePartial(std::uint32_t samples);
    void becomeConstant();
};

// In-place Hadamard transform across 2^order channels of frames samples; with normalise the
// result is scaled by 1 / sqrt(2^order), which makes it orthonormal.
void hadamardTransform(float** channels, std::uint32_t frames, std::uint32_t order, bool normalise);

// Slopes for a monotone cubic through a cyclic list of values: central differences, then
// limited so that a segment between equal values is flat and no slope exceeds three times its
// secant.
void circularDerivative(const float* values, float* slopes, std::uint32_t count);

} // namespace zeq
