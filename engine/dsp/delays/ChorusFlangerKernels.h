#pragma once

// The chorus-flanger kernel's per-block passes that have a wider form, one set per SIMD level.
// They see the kernel's buffers only through these plain views, so the forms compiled for wider
// instruction sets share no inline code with the rest of the program. Every form gives the bits
// of the kernel's per-sample code: the same operations in the same order for each sample.

#include <cstdint>

namespace zeq::ChorusFlangerDsp
{

// The band-limited reads of one voice over a block, with the first voice's feedback.
struct TapRead
{
    float* const* rows;   // the history rings
    int channels;
    int ringLength;
    int current;          // ring index of the block's first sample
    int count;            // samples
    const int* first;     // per sample: ring index of its first tap (may lie outside the ring)
    const int* branch;    // per sample: its interpolator branch
    const int* gap;       // per sample: how far its first tap lies behind its own index, in [0, ringLength)
    const float* taps;    // branch b's coefficients from b x stride, zeros past its count
    const int* tapCounts; // per branch
    int stride;
    int fewestTaps;       // the smallest and largest tap count of any branch
    int mostTaps;
    bool feedsBack;
    float feedback;       // after each sample's read, the ring at its index gains out x feedback
    float* const* out;    // per channel, count samples
    // The branches with more than fewestTaps taps, when there are at most kFewLongBranches of
    // them (the interpolator's own table has three); -1 when there are more.
    const int* longBranches;
    int longBranchCount;
    // The first fewestTaps / 8 x 8 taps of branch b from b x wholeStride.
    const float* wholeTaps;
    int wholeStride;
};

inline constexpr int kFewLongBranches = 4;

// Where each sample of a block reads, from its delay: the delay in samples held to its limits,
// then the nearest interpolator branch and the ring index of its first tap, as the single read
// picks them.
struct TapPositions
{
    const float* seconds; // per sample
    double rate;          // samples per second
    double lowest;        // below it (or not a number) the delay is lowest, above highest highest
    double highest;
    int count;
    int current;         // ring index of the block's first sample
    int ringLength;
    const int* offsets;  // per branch: how far its first tap lies before the position's whole part
    int phases;          // branches 0 to phases
    int* first;          // TapRead's first, branch and gap
    int* branch;
    int* gap;
    // Where the offsets fall by one step as the branch rises (the interpolator's do): the
    // offset is high below the split, low from it on; without a step the table is read.
    bool offsetStep;
    int offsetSplit;
    int offsetHigh;
    int offsetLow;
};

using TapReadKernel = void (*)(const TapRead& read);
using TapPositionKernel = void (*)(const TapPositions& positions);
// x^(1/4) of |x| for n samples: sqrt(sqrt(|x|)).
using FourthRootKernel = void (*)(const float* x, float* root, int n);
// In place, x > 0 becomes (sqrt(g^2 x + 0.25) - 0.5) / g^2; other samples pass.
using SaturateKernel = void (*)(float* x, int n, float g);
// In place, x is multiplied by the enhancer gain of its envelopes, min(4, max(1, (fast / (slow +
// 1e-6) - 1.2) amount + 1)) in the instructions' own order (a not-a-number passes). Only for a
// non-zero amount: a zero amount's gain is 1.
using EnhanceKernel = void (*)(const float* fast, const float* slow, float amount, float* x, int n);

struct PassKernels
{
    TapPositionKernel positions;
    TapReadKernel read;
    FourthRootKernel fourthRoots;
    SaturateKernel saturate;
    EnhanceKernel enhance;
};

// Samples from..to - 1 one at a time: each read in full, then its feedback.
void readTapSteps(const TapRead& read, int from, int to);

// Samples from..to - 1 of the positions.
void tapPositionSteps(const TapPositions& positions, int from, int to);

void tapPositionsScalar(const TapPositions& positions);
void tapPositionsAvx2(const TapPositions& positions);
void readTapsScalar(const TapRead& read);
void readTapsAvx2(const TapRead& read);
void fourthRootsBaseline(const float* x, float* root, int n);
void fourthRootsAvx2(const float* x, float* root, int n);
void saturateBaseline(float* x, int n, float g);
void saturateAvx2(float* x, int n, float g);
void enhanceBaseline(const float* fast, const float* slow, float amount, float* x, int n);
void enhanceAvx2(const float* fast, const float* slow, float amount, float* x, int n);

// The forms of the active level; below AVX2 the reads go one sample at a time.
PassKernels activePassKernels() noexcept;

} // namespace zeq::ChorusFlangerDsp
