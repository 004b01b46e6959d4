/*
 * Runs float buffers in place through recursive filters whose state stays in double precision
 * between blocks. Loading checks the whole record before it changes a coefficient, and it leaves
 * the running state alone, so clearing that takes a separate reset. The two cascades of
 * second-order sections share factor for loading and runStages for processing, differing in length
 * and in how the gain is rounded. The fourth-order section has its own loop without intermediate
 * rounding.
 */
#include "engine/dsp/filters/CrossoverSections.h"

#include "utils/vector/Vector.h"

#include <cmath>

namespace zeq
{

namespace
{

// The round trip through float drops the extra precision while the arithmetic around it stays in
// double.
inline double single(double x) noexcept
{
    return static_cast<double>(static_cast<float>(x));
}

// Checks count values for finiteness, then the a0 of each section: count 12, stride 6 and a0 = 3
// test indices 3 and 9 for zero.
bool recordUsable(const double* record, std::size_t count, std::size_t stride, std::size_t a0) noexcept
{
    if (record == nullptr)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(record[i]))
            return false;
    for (std::size_t s = 0; s < count; s += stride)
        if (record[s + a0] == 0.0)
            return false;
    return true;
}

// Factors b0/a0 out of each six-value record into gain, rounded to single precision after every
// multiplication or only at the end, and writes b1/b0, a1/a0, b2/b0, a2/a0 per section.
template <std::size_t Sections, bool RoundEach>
void factor(const double* record, std::array<double, 4 * Sections>& coefficients, double& gain) noexcept
{
    double g = 1.0;
    for (std::size_t s = 0; s < Sections; ++s)
    {
        const double* r = record + 6 * s;
        const double b0 = r[0], a0 = r[3];
        double* c = coefficients.data() + 4 * s;
        if (b0 == 0.0)
        {
            // Nothing can be divided by b0 here. The zero gain silences the output, and the
            // cleared coefficients keep this section from feeding back.
            c[0] = c[1] = c[2] = c[3] = 0.0;
            g = 0.0;
            continue;
        }
        c[0] = r[1] / b0;
        c[1] = r[4] / a0;
        c[2] = r[2] / b0;
        c[3] = r[5] / a0;
        // The numerators are now monic, so the leading factors collect here: sections with b0 / a0
        // of 0.5 and 0.25 give a gain of 0.125.
        g = g * (b0 / a0);
        if constexpr (RoundEach)
            g = single(g);
    }
    gain = single(g);
}

// One factored stage: v = single(u + p); p = c0 u + q - c1 v; q = c2 u - c3 v.
inline double stage(double u, const double* c, double& p, double& q) noexcept
{
    const double v = single(u + p);
    // Needs q from the previous sample, so it must come before q is overwritten, just as v had to
    // be taken from the old p.
    p = c[0] * u + q - c[1] * v;
    q = c[2] * u - c[3] * v;
    return v;
}

template <std::size_t Sections>
void runStages(float* buffer, std::uint32_t n, const std::array<double, 4 * Sections>& coefficients,
               std::array<double, 2 * Sections>& state, double gain) noexcept
{
    // Works on a local copy, written back after the loop so that the next block continues where
    // this one ended.
    std::array<double, 2 * Sections> s = state;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        double u = buffer[i];
        for (std::size_t k = 0; k < Sections; ++k)
            u = stage(u, coefficients.data() + 4 * k, s[2 * k], s[2 * k + 1]);
        // The last stage already rounded u to single precision, so this cast loses nothing.
        buffer[i] = static_cast<float>(u);
    }
    state = s;
    // The gain sits outside the recursion and never enters the state. A newly loaded gain
    // therefore applies to the whole next block at once.
    vecScale(n, buffer, static_cast<float>(gain));
}

} // namespace

bool TwoBiquadSection::setCoefficients(const double* record) noexcept
{
    if (!recordUsable(record, 12, 6, 3))
        return false;
    factor<2, false>(record, coefficients, gain);
    return true;
}

void TwoBiquadSection::process(float* buffer, std::uint32_t n) noexcept
{
    if (n == 0)
        return;
    runStages<2>(buffer, n, coefficients, state, gain);
}

bool HalfBandLowPass::setCoefficients(const double* record) noexcept
{
    if (!recordUsable(record, 6 * sectionCount, 6, 3))
        return false;
    factor<sectionCount, true>(record, coefficients, gain);
    return true;
}

void HalfBandLowPass::process(float* buffer, std::uint32_t n) noexcept
{
    if (n == 0)
        return;
    runStages<sectionCount>(buffer, n, coefficients, state, gain);
}

bool Order4Section::setCoefficients(const double* record) noexcept
{
    // The ten values form one record with a0 at index 5, hence a stride equal to the count.
    if (!recordUsable(record, 10, 10, 5))
        return false;
    const double a0 = record[5];
    for (std::size_t i = 0; i < 5; ++i)
        numerator[i] = record[i] / a0;
    for (std::size_t i = 0; i < 4; ++i)
        denominator[i] = record[6 + i] / a0;
    return true;
}

void Order4Section::process(float* buffer, std::uint32_t n) noexcept
{
    const double b0 = numerator[0], b1 = numerator[1], b2 = numerator[2], b3 = numerator[3],
                 b4 = numerator[4];
    const double a1 = denominator[0], a2 = denominator[1], a3 = denominator[2], a4 = denominator[3];
    double s0 = state[0], s1 = state[1], s2 = state[2], s3 = state[3];
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const double x = buffer[i];
        // The output is formed first from the old s0. Each state then reads its higher neighbour
        // before that one is updated, so the four lines below must keep their order.
        const double y = b0 * x + s0;
        s0 = b1 * x + s1 - a1 * y;
        s1 = b2 * x + s2 - a2 * y;
        s2 = b3 * x + s3 - a3 * y;
        s3 = b4 * x - a4 * y;
        // Only the stored sample is rounded; the feedback above used y in full double precision.
        buffer[i] = static_cast<float>(y);
    }
    state = {s0, s1, s2, s3};
}

// Every row but the first has b0 / a0 = 1, so the factored gain is the first b0, about 0.0126, in
// single precision. Down the rows a2, the squared pole radius, rises from 0.17 to 0.9992, so the
// last sections ring longest.
const std::array<double, 6 * HalfBandLowPass::sectionCount> halfBandEllipticRecord = {
    0.012624101326665551, 0.02329946869928741,  0.01262410132666555,  1.0, -0.6902983172258439,   0.17010731488687167,
    1.0,                  1.087841032084443,    1.0000000000000002,   1.0, -0.4891845621505244,   0.4110723180390785,
    1.0,                  0.5169158717238309,   0.9999999999999998,   1.0, -0.27323276938016255,  0.6698168583275028,
    1.0,                  0.23365892243838615,  0.9999999999999999,   1.0, -0.13388237425177205,  0.8367843970213241,
    1.0,                  0.10519745746957365,  1.0,                  1.0, -0.06109389303621789,  0.9240072456259231,
    1.0,                  0.04799714371821422,  1.0000000000000002,   1.0, -0.02641737705645028,  0.9655806555171655,
    1.0,                  0.022643960230804543, 1.0,                  1.0, -0.010565103730325808, 0.9846322090159425,
    1.0,                  0.011469931669424581, 1.0000000000000002,   1.0, -0.003480906650612739, 0.9932513494599998,
    1.0,                  0.006670586750966132, 1.0,                  1.0, -0.0004193528530173586, 0.9972155446040305,
    1.0,                  0.004892286520733606, 0.9999999999999999,   1.0, 0.0007183316416727867, 0.9992464483240012,
};

} // namespace zeq
