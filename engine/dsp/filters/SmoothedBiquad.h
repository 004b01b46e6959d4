#pragma once

#include "engine/dsp/filters/Biquad.h"
#include "utils/render/StateVector.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace zeq
{

// Transposed direct form II section whose coefficients either load at once or glide exponentially
// (a fraction `rate` of the remaining distance per sample) towards a target. T is the precision of
// the sample path, the state and the glide.
template <class T> class GlidingBiquad
{
public:
    GlidingBiquad() = default;

    void reset()
    {
        s1 = 0;
        s2 = 0;
    }

    void setCoefficients(const BiquadCoeffs& coeffs)
    {
        current = coeffs;
        gliding = false;
        rate = 1;
    }

    // Returns true when the coefficients were taken at once.
    bool setTarget(const BiquadCoeffs& coeffs, T glideRate, T convergenceTolerance)
    {
        tolerance = convergenceTolerance;
        if (withinTolerance(coeffs, current))
        {
            current = coeffs;
            target = coeffs;
            gliding = false;
            return true;
        }
        target = coeffs;
        rate = glideRate;
        gliding = true;
        return false;
    }

    void process(float* buffer, std::uint32_t count)
    {
        if (gliding)
            processGliding(buffer, count);
        else
            processFixed(buffer, count);
    }

    const BiquadCoeffs& getCoefficients() const { return current; }
    const BiquadCoeffs& getTarget() const { return target; }
    bool isGliding() const { return gliding; }
    T getRate() const { return rate; }
    T getTolerance() const { return tolerance; }

private:
    bool withinTolerance(const BiquadCoeffs& a, const BiquadCoeffs& b) const
    {
        const double t = tolerance;
        return std::fabs(a.b0 - b.b0) < t && std::fabs(a.b1 - b.b1) < t && std::fabs(a.b2 - b.b2) < t &&
               std::fabs(a.a1 - b.a1) < t && std::fabs(a.a2 - b.a2) < t;
    }

    void processFixed(float* buffer, std::uint32_t count)
    {
        const T b0 = static_cast<T>(current.b0), b1 = static_cast<T>(current.b1),
                b2 = static_cast<T>(current.b2);
        const T a1 = static_cast<T>(current.a1), a2 = static_cast<T>(current.a2);
        T z1 = s1, z2 = s2;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const T x = buffer[i];
            const T y = b0 * x + z1;
            z1 = b1 * x + z2 - a1 * y;
            z2 = b2 * x - a2 * y;
            buffer[i] = static_cast<float>(y);
        }
        s1 = z1;
        s2 = z2;
    }

    void processGliding(float* buffer, std::uint32_t count)
    {
        T b0 = static_cast<T>(current.b0), b1 = static_cast<T>(current.b1), b2 = static_cast<T>(current.b2);
        T a1 = static_cast<T>(current.a1), a2 = static_cast<T>(current.a2);
        const T tb0 = static_cast<T>(target.b0), tb1 = static_cast<T>(target.b1),
                tb2 = static_cast<T>(target.b2);
        const T ta1 = static_cast<T>(target.a1), ta2 = static_cast<T>(target.a2);
        const T r = rate;
        T z1 = s1, z2 = s2;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const T x = buffer[i];
            const T y = b0 * x + z1;
            z1 = b1 * x + z2 - a1 * y;
            z2 = b2 * x - a2 * y;
            buffer[i] = static_cast<float>(y);
            b0 = b0 + (tb0 - b0) * r;
            b1 = b1 + (tb1 - b1) * r;
            b2 = b2 + (tb2 - b2) * r;
            a1 = a1 + (ta1 - a1) * r;
            a2 = a2 + (ta2 - a2) * r;
        }
        s1 = z1;
        s2 = z2;
        current = {b0, b1, b2, a1, a2};
        // Convergence is tested at block ends only.
        if (withinTolerance(current, target))
        {
            current = target;
            gliding = false;
        }
    }

    BiquadCoeffs current;
    BiquadCoeffs target;
    T rate = 1;
    T tolerance = static_cast<T>(1e-10);
    bool gliding = false;
    T s1 = 0;
    T s2 = 0;
};

// Float sample path; the filter section of most effects.
using SmoothedBiquad = GlidingBiquad<float>;
// Double sample path, state and glide.
using RampedBiquad = GlidingBiquad<double>;

// Direct form I sibling of SmoothedBiquad.
class SmoothedBiquadDF1
{
public:
    void reset() { x1 = x2 = y1 = y2 = 0.0f; }
    void setCoefficients(const BiquadCoeffs& coeffs);
    bool setTarget(const BiquadCoeffs& coeffs, float glideRate, float convergenceTolerance);
    void process(float* buffer, std::uint32_t count);

    const BiquadCoeffs& getCoefficients() const { return current; }
    bool isGliding() const { return gliding; }

private:
    bool withinTolerance(const BiquadCoeffs& a, const BiquadCoeffs& b) const;

    BiquadCoeffs current;
    BiquadCoeffs target;
    float rate = 1.0f;
    float tolerance = 1e-10f;
    bool gliding = false;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
};

// Many independent sections, one buffer each, kept as structure-of-arrays float copies so that
// four sections fill one SIMD register per coefficient.
class BiquadBank
{
public:
    // Room for reserve sections, from the arena (a render clone's) or the heap when null.
    explicit BiquadBank(std::size_t reserve = 0, ScratchArena* arena = nullptr);
    // A copy of other whose storage comes from the arena.
    BiquadBank(const BiquadBank& other, ScratchArena* arena);

    void resize(std::size_t n);
    void setSection(std::size_t index, const BiquadCoeffs& coeffs);
    const BiquadCoeffs& getSection(std::size_t index) const { return sections[index]; }
    std::size_t size() const { return sections.size(); }
    void reset();
    // buffers holds size() buffers, each filtered in place by its own section.
    void process(float* const* buffers, std::uint32_t frames);

private:
    void processScalar(std::size_t section, float* buffer, std::uint32_t from, std::uint32_t to);

    StateVector<BiquadCoeffs> sections;
    StateVector<float> s1, s2, b0, b1, b2, a1, a2;
};

} // namespace zeq
