#pragma once

#include <array>
#include <cstdint>

namespace zeq
{

// The multimode four-pole ladder: a global feedback loop around four low-pass stages, whose
// response is a fixed mix of the (saturated) ladder input u and the four stage outputs.

// One channel's ladder memory. Algorithm I keeps its stage states in s1..s4, the last fourth-
// stage output (its feedback source) in y4prev and the last stage outputs in y1..y4; algorithm II
// keeps its four stage states in y1..y4. Switching the algorithm leaves the record as it is.
struct XpanderChannel
{
    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
    float y4prev = 0.0f;
    float y1 = 0.0f, y2 = 0.0f, y3 = 0.0f, y4 = 0.0f;

    // Every state times f: the signal they hold at another drive.
    void scale(float f) noexcept
    {
        for (float* v : {&s1, &s2, &s3, &s4, &y4prev, &y1, &y2, &y3, &y4})
            *v *= f;
    }
};

// One response: its value text and the weights of u, y1, y2, y3 and y4.
struct XpanderMode
{
    const char* name;
    std::array<float, 5> mix;
};

inline constexpr int xpanderModeCount = 37;
inline constexpr int xpanderLowPass4 = 3; // "LP4": the fourth stage alone
extern const std::array<XpanderMode, xpanderModeCount> xpanderModes;

enum XpanderSaturation : std::int32_t
{
    XpanderSoftSat = 0,
    XpanderHardClip = 1,
    XpanderLinear = 2,
};

// The ladder input shaper; a type outside the list shapes like "Soft Sat".
float xpanderSaturate(float x, std::int32_t distortionType) noexcept;
// 1 / S(driveGain): brings an input of amplitude 1 back to 1 after the drive.
float xpanderMakeUpGain(float driveGain, std::int32_t distortionType) noexcept;

// What the kernels read: feedback k, stage gain g, "Fat" and the mode's mix.
struct XpanderCoefficients
{
    float k = 0.0f;
    float g = 0.0f;
    float fat = 1.0f;
    std::array<float, 5> mix{0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

// Algorithm I (the one-pole stages with a zero at -0.3, tuned by fitted polynomials): k and the
// new g for cutoff f at rate R, resonance q. The caller rescales the channel records with
// xpanderRescale(old g, new g).
void xpanderDesignI(float f, float q, float rate, std::int32_t distortionType, float& k, float& g) noexcept;
// Algorithm II (bilinear stages, the loop solved within the sample): g = 2 tan(pi min(f/R, 0.499)).
void xpanderDesignII(float f, float q, float rate, std::int32_t distortionType, float& k, float& g) noexcept;
// Keeps each stage's s - y proportional to the stage gain, so a cutoff sweep does not jump.
void xpanderRescale(XpanderChannel& channel, float oldGain, float newGain) noexcept;

// In place over n samples; algorithm 0 or 1. lowPass4 outputs y4 alone (the "LP4" row).
void xpanderProcess(XpanderChannel& channel, float* buffer, std::uint32_t n, const XpanderCoefficients& c,
                    std::int32_t algorithm, std::int32_t distortionType, bool lowPass4) noexcept;
// Algorithm I over two channels side by side, with the one-channel recurrences.
void xpanderProcessPair(XpanderChannel& left, XpanderChannel& right, float* bufferLeft, float* bufferRight,
                        std::uint32_t n, const XpanderCoefficients& c, std::int32_t distortionType,
                        bool lowPass4) noexcept;

} // namespace zeq
