#include "engine/effects/filters/XpanderLadder.h"

#include "engine/dsp/filters/StateVariableFilter.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

// Weights for the saturated input and the four stage outputs. With L as one low-pass stage, the
// high-pass is 1 - L, so HP2 is 1 - 2L + L*L, giving {1, -2, 1, 0, 0}, and BP4 is 4 L*L (1 - L)(1
// - L), giving {0, 0, 4, -8, 4}. The LP4 row must stay the plain fourth output, because the
// LowPass4 shortcut returns that without reading the table.
const std::array<XpanderMode, xpanderModeCount> xpanderModes{{
    {"LP1", {0, 1, 0, 0, 0}},
    {"LP2", {0, 0, 1, 0, 0}},
    {"LP3", {0, 0, 0, 1, 0}},
    {"LP4", {0, 0, 0, 0, 1}},
    {"HP1", {1, -1, 0, 0, 0}},
    {"HP2", {1, -2, 1, 0, 0}},
    {"HP3", {1, -3, 3, -1, 0}},
    {"HP4", {1, -4, 6, -4, 1}},
    {"BP2", {0, 2, -2, 0, 0}},
    {"BP4", {0, 0, 4, -8, 4}},
    {"N2", {1, -2, 2, 0, 0}},
    {"N4", {1, -4, 8, -8, 4}},
    {"AP3", {1, -3, 6, -4, 0}},
    {"A3L1", {0, 1, -3, 6, -4}},
    {"PK2", {-1, 2, 0, 0, 0}},
    {"PK4", {1, -4, 4, 0, 0}},
    {"L3H1", {0, 0, 0, 1, -1}},
    {"L1H3", {0, 1, -3, 3, -1}},
    {"H2L1", {0, 1, -2, 1, 0}},
    {"L2H1", {0, 0, 1, -1, 0}},
    {"N2L1", {0, -1, 2, 0, 0}},
    {"N2L2", {0, 0, 1, -2, 2}},
    {"N2H2", {1, -4, 7, -6, 2}},
    {"H1N2L1", {0, 4, -12, 16, -8}},
    {"NP2", {1, -1, 1, 0, 0}},
    {"NP4", {1, 0, -1, 2, -1}},
    {"N2P2T", {-1, 4, -5.25f, 2.5f, 0}},
    {"N2L2T", {0, 0, 4, -8, 5}},
    {"N2H2T", {1, -4, 6.25f, -4.5f, 1.25f}},
    {"N2H1L1T", {0, 2, -6, 6.5f, -2.5f}},
    {"P2N2T", {-0.25f, 1, -2.25f, 2.5f, 0}},
    {"L2N2T", {0, 0, 0.25f, -0.5f, 1.25f}},
    {"H2N2T", {1, -4, 10, -12, 5}},
    {"H1L1N2T", {0, 0.5f, -1.5f, 3.5f, -2.5f}},
    {"N2P2N2T", {1, -4, 10.25f, -12.5f, 6.25f}},
    {"N2N2AT", {0.25f, -1, 2.75f, -3.5f, 2.5f}},
    {"N2N2BT", {1, -4, 7.25f, -6.5f, 2.5f}},
}};

namespace
{

template <std::int32_t Type> inline float saturate(float x) noexcept
{
    if constexpr (Type == XpanderHardClip)
        return std::min(std::max(x, -1.0f), 1.0f);
    else if constexpr (Type == XpanderLinear)
    {
        // The soft curve stretched to a scale of 1000: practically linear at audio levels.
        const float d = 1.00000011e-6f * x * x;
        // At x = 1 this differs from x by about 3 parts in 10 million; at x = 1000 it returns
        // about 778.
        return x * (27.0f + d) / (27.0f + 9.0f * d);
    }
    else
        return saturateState(x);
}

// Above 20 kHz the "Linear" ladder fades its feedback toward the top of the model rate.
float fadeLinearFeedback(float k, float f, float rate, std::int32_t distortionType) noexcept
{
    if (distortionType != XpanderLinear || !(f > 20000.0f))
        return k;
    const float h = rate * 0.5f;
    // At a rate of 96000, h is 48000: a cutoff of 24000 keeps 1 - 4000/48000, about 92% of k. From
    // 48000 up the factor stays at about 42%.
    return (1.0f - (std::min(h, f) - 20000.0f) / h) * k;
}

inline float mixOutput(const std::array<float, 5>& m, float u, float y1, float y2, float y3, float y4) noexcept
{
    return m[0] * u + m[1] * y1 + m[2] * y2 + m[3] * y3 + m[4] * y4;
}

// Algorithm I constants of one call.
struct StageI
{
    // a and z add up to g and p is 1 - g, so each stage passes a constant unchanged. With linear
    // stages the whole loop passes a constant at w / (1 + v): fat = 1 makes that 1 at any
    // resonance, while fat = 0 and k = 1 give 1/5.
    explicit StageI(const XpanderCoefficients& c) noexcept
        : a(c.g * 0.7692308f), z(c.g * 0.23076925f), p(1.0f - c.g), w(1.0f + 4.0f * c.k * c.fat), v(4.0f * c.k),
          mix(c.mix)
    {
    }

    template <std::int32_t Type, bool LowPass4> inline float step(XpanderChannel& r, float x) const noexcept
    {
        // The feedback is the fourth output of the previous sample, so u depends on nothing
        // computed in this step.
        const float u = saturate<Type>(w * x - v * r.y4prev);
        const float y1 = a * u + r.s1;
        const float y2 = a * y1 + r.s2;
        const float y3 = a * y2 + r.s3;
        const float y4 = a * y3 + r.s4;
        // Each s holds the part of the stage's next output that is already known, p times this
        // output plus z times this input.
        r.s1 = p * y1 + z * u;
        r.s2 = p * y2 + z * y1;
        r.s3 = p * y3 + z * y2;
        r.s4 = p * y4 + z * y3;
        r.y4prev = y4;
        // The step never reads these back; they are kept for xpanderRescale(), which needs each
        // output beside its s.
        r.y1 = y1;
        r.y2 = y2;
        r.y3 = y3;
        r.y4 = y4;
        if constexpr (LowPass4)
            return y4;
        else
            return mixOutput(mix, u, y1, y2, y3, y4);
    }

    float a, z, p, w, v;
    std::array<float, 5> mix;
};

// Algorithm II constants of one call; the stage states live in y1..y4.
struct StageII
{
    // r closes the feedback loop without a delay: the fourth output contains u times G to the
    // fourth, so u is divided by 1 + v * g4. For g = 2 and k = 1, t is 1, G is 0.5, q is 0, g4 is
    // 0.0625 and r is 1/1.25 = 0.8.
    explicit StageII(const XpanderCoefficients& c) noexcept : w(1.0f + 4.0f * c.k * c.fat), v(4.0f * c.k), mix(c.mix)
    {
        const float t = c.g * 0.5f;
        G = t / (1.0f + t);
        q = (1.0f - t) / (1.0f + t);
        const double g4 = static_cast<double>(G) * G * G * G;
        r = static_cast<float>(1.0 / (1.0 + static_cast<double>(v) * g4));
    }

    template <std::int32_t Type, bool LowPass4> inline float step(XpanderChannel& s, float x) const noexcept
    {
        // What the fourth output would be with u = 0, from the stored states alone. The saturator
        // acts before r, so the loop is solved exactly only where the curve is linear.
        const float sigma = ((G * s.y1 + s.y2) * G + s.y3) * G + s.y4;
        const float u = saturate<Type>(w * x - v * sigma) * r;
        const float y1 = G * u + s.y1;
        const float y2 = G * y1 + s.y2;
        const float y3 = G * y2 + s.y3;
        const float y4 = G * y3 + s.y4;
        s.y1 = q * y1 + G * u;
        s.y2 = q * y2 + G * y1;
        s.y3 = q * y3 + G * y2;
        s.y4 = q * y4 + G * y3;
        if constexpr (LowPass4)
            return y4;
        else
            return mixOutput(mix, u, y1, y2, y3, y4);
    }

    float G = 0.0f, q = 0.0f, r = 1.0f, w, v;
    std::array<float, 5> mix;
};

template <class Stage, std::int32_t Type, bool LowPass4>
void runOne(XpanderChannel& channel, float* buffer, std::uint32_t n, const XpanderCoefficients& c) noexcept
{
    const Stage stage(c);
    // Working on a local copy keeps writes to the float buffer from forcing the history to be
    // reloaded; it must be stored back at the end.
    XpanderChannel r = channel;
    std::uint32_t i = 0;
    // Samples stay in order, since each step needs the history of the one before: 10 samples take
    // two rounds of four and leave two for the tail loop.
    for (; i + 4 <= n; i += 4)
    {
        buffer[i] = stage.template step<Type, LowPass4>(r, buffer[i]);
        buffer[i + 1] = stage.template step<Type, LowPass4>(r, buffer[i + 1]);
        buffer[i + 2] = stage.template step<Type, LowPass4>(r, buffer[i + 2]);
        buffer[i + 3] = stage.template step<Type, LowPass4>(r, buffer[i + 3]);
    }
    for (; i < n; ++i)
        buffer[i] = stage.template step<Type, LowPass4>(r, buffer[i]);
    channel = r;
}

// Interleaves two independent channels with shared constants. It is fixed to StageI, so the
// coefficients must come from xpanderDesignI().
template <std::int32_t Type, bool LowPass4>
void runPair(XpanderChannel& left, XpanderChannel& right, float* a, float* b, std::uint32_t n,
             const XpanderCoefficients& c) noexcept
{
    const StageI stage(c);
    XpanderChannel l = left, r = right;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        a[i] = stage.step<Type, LowPass4>(l, a[i]);
        b[i] = stage.step<Type, LowPass4>(r, b[i]);
    }
    left = l;
    right = r;
}

template <class Stage, bool LowPass4>
void dispatchOne(XpanderChannel& channel, float* buffer, std::uint32_t n, const XpanderCoefficients& c,
                 std::int32_t type) noexcept
{
    switch (type)
    {
    case XpanderHardClip: runOne<Stage, XpanderHardClip, LowPass4>(channel, buffer, n, c); break;
    case XpanderLinear: runOne<Stage, XpanderLinear, LowPass4>(channel, buffer, n, c); break;
    // An unknown type gets the soft curve, as in xpanderSaturate(), so the make-up gain and the
    // ladder agree on it.
    default: runOne<Stage, XpanderSoftSat, LowPass4>(channel, buffer, n, c); break;
    }
}

template <bool LowPass4>
void dispatchPair(XpanderChannel& left, XpanderChannel& right, float* a, float* b, std::uint32_t n,
                  const XpanderCoefficients& c, std::int32_t type) noexcept
{
    switch (type)
    {
    case XpanderHardClip: runPair<XpanderHardClip, LowPass4>(left, right, a, b, n, c); break;
    case XpanderLinear: runPair<XpanderLinear, LowPass4>(left, right, a, b, n, c); break;
    default: runPair<XpanderSoftSat, LowPass4>(left, right, a, b, n, c); break;
    }
}

} // namespace

float xpanderSaturate(float x, std::int32_t distortionType) noexcept
{
    switch (distortionType)
    {
    case XpanderHardClip: return saturate<XpanderHardClip>(x);
    case XpanderLinear: return saturate<XpanderLinear>(x);
    default: return saturate<XpanderSoftSat>(x);
    }
}

float xpanderMakeUpGain(float driveGain, std::int32_t distortionType) noexcept
{
    // Brings a driven input of 1 back to 1 after the saturator: with the hard clip a drive of 0.5
    // gives 2, and a drive of 10 is clipped to 1 and gives 1. The drive must not be 0.
    return 1.0f / xpanderSaturate(driveGain, distortionType);
}

void xpanderDesignI(float f, float q, float rate, std::int32_t distortionType, float& k, float& g) noexcept
{
    float m = rate > 0.0f ? f / rate : 0.5f;
    // Holds the cutoff to half the rate; the comparison also turns a NaN into 0.
    m = m >= 0.0f ? std::min(m, 0.5f) : 0.0f;
    const float wc = 6.2831855f * m;
    const float e = 39.47842f * m * m;
    k = (1.0029f + 0.0526f * wc - 0.0926f * e + 0.0218f * e * wc) * q;
    // At 1000 Hz and a rate of 88200, m is about 0.0113 and wc about 0.0712, so g comes to about
    // 0.068 and k to about 1.006 times q.
    g = 0.9892f * wc - 0.4242f * e + 0.1381f * e * wc - 31.48262f * (m * m) * (m * m);
    k = fadeLinearFeedback(k, f, rate, distortionType);
}

void xpanderDesignII(float f, float q, float rate, std::int32_t distortionType, float& k, float& g) noexcept
{
    // Stops just short of 0.5, where the tangent below would blow up. A cutoff at a quarter of the
    // rate gives g = 2.
    float m = rate > 0.0f ? f / rate : 0.499f;
    m = m >= 0.0f ? std::min(m, 0.499f) : 0.0f;
    g = 2.0f * std::tan(3.1415927f * m);
    k = fadeLinearFeedback(q, f, rate, distortionType);
}

void xpanderRescale(XpanderChannel& channel, float oldGain, float newGain) noexcept
{
    // Under algorithm I, s - y equals z * u - g * y, which is proportional to g, so scaling it
    // gives the s the new gain would have left. Going from g = 0.1 to 0.2 with y = 1 and s = 0.95
    // gives 0.9. An old gain of 0, as before the first design, changes nothing.
    const float ratio = oldGain > 0.0f ? newGain / oldGain : 1.0f;
    channel.s1 = (channel.s1 - channel.y1) * ratio + channel.y1;
    channel.s2 = (channel.s2 - channel.y2) * ratio + channel.y2;
    channel.s3 = (channel.s3 - channel.y3) * ratio + channel.y3;
    channel.s4 = (channel.s4 - channel.y4) * ratio + channel.y4;
}

void xpanderProcess(XpanderChannel& channel, float* buffer, std::uint32_t n, const XpanderCoefficients& c,
                    std::int32_t algorithm, std::int32_t distortionType, bool lowPass4) noexcept
{
    if (n == 0 || buffer == nullptr)
        return;
    if (algorithm == 1)
    {
        // lowPass4 skips the mix altogether, so it may be true only when the weights are those of
        // LP4.
        if (lowPass4)
            dispatchOne<StageII, true>(channel, buffer, n, c, distortionType);
        else
            dispatchOne<StageII, false>(channel, buffer, n, c, distortionType);
        return;
    }
    if (lowPass4)
        dispatchOne<StageI, true>(channel, buffer, n, c, distortionType);
    else
        dispatchOne<StageI, false>(channel, buffer, n, c, distortionType);
}

void xpanderProcessPair(XpanderChannel& left, XpanderChannel& right, float* bufferLeft, float* bufferRight,
                        std::uint32_t n, const XpanderCoefficients& c, std::int32_t distortionType,
                        bool lowPass4) noexcept
{
    // One missing buffer stops both channels, leaving their histories untouched.
    if (n == 0 || bufferLeft == nullptr || bufferRight == nullptr)
        return;
    if (lowPass4)
        dispatchPair<true>(left, right, bufferLeft, bufferRight, n, c, distortionType);
    else
        dispatchPair<false>(left, right, bufferLeft, bufferRight, n, c, distortionType);
}

} // namespace zeq
