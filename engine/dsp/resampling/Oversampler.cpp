/*
 * Designs elliptic half-band filters and runs them as a cascade of 2x stages that raises the rate
 * of a block and lowers it again. design() works out the coefficients for every stage and hands
 * them over, which also clears the stage's memories; upsample() then walks the stages from the
 * lowest rate up and downsample() from the highest down. A stage picks a kernel compiled for its
 * section count, and the kernel carries the filter memories from block to block, so blocks must
 * arrive in signal order.
 */
#include "engine/dsp/resampling/Oversampler.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace zeq
{

// A member that owns memory, added here or to HalfBandStage, stops the build at this point.
static_assert(std::is_trivially_copyable_v<Oversampler>);
static_assert(std::is_trivially_destructible_v<Oversampler>);

namespace
{

constexpr double kPi = 3.141592653589793;

using Lanes = HalfBandStage::Lanes;

// Both paths through S sections: y = c (u - y1) + u1, lane by lane.
template <int S> inline Lanes runPaths(Lanes v, std::array<Lanes, 5>& m, const std::array<Lanes, 4>& c)
{
    for (int s = 0; s < S; ++s)
    {
        Lanes y;
        for (int l = 0; l < 4; ++l)
            y[l] = c[s][l] * (v[l] - m[s + 1][l]) + m[s][l];
        // One slot serves two sections: m[s] is the last output of section s - 1 and the last
        // input of section s. It may be overwritten only after y has read it.
        m[s] = v;
        v = y;
    }
    m[S] = v;
    return v;
}

template <int S> void interpolateKernel(HalfBandStage& stage, float* out, const float* in, std::uint32_t n)
{
    std::array<Lanes, 5> m = stage.memories;
    const std::array<Lanes, 4> c = stage.coefficients;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        // Read before the outputs are written: in the cascade's layout the last pair lands on the
        // last input itself.
        const float x = in[i];
        const Lanes y = runPaths<S>(Lanes{x, x, 0.0f, 0.0f}, m, c);
        out[2 * i] = y[0];
        out[2 * i + 1] = y[1];
    }
    // Without this write-back the next block would start from old memories and click at the seam.
    stage.memories = m;
}

template <int S> void decimateKernel(HalfBandStage& stage, float* out, const float* in, std::uint32_t n)
{
    std::array<Lanes, 5> m = stage.memories;
    const std::array<Lanes, 4> c = stage.coefficients;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        // The even path takes the later sample of the pair.
        const Lanes y = runPaths<S>(Lanes{in[2 * i + 1], in[2 * i], 0.0f, 0.0f}, m, c);
        out[i] = 0.5f * (y[0] + y[1]);
    }
    stage.memories = m;
}

} // namespace

void designHalfBand(double edge, double attenuationDb, bool evenCount, float* coefficients, int& count)
{
    std::fill(coefficients, coefficients + maxHalfBandCoefficients, 0.0f);
    count = 0;
    // Written as negated comparisons so that NaN is turned away too.
    if (!(edge > 0.0) || !(attenuationDb > 0.0))
        return;
    // At 0.25 the tangent below reaches 1, k becomes 1 and the coefficient formula degenerates.
    edge = std::min(edge, highestHalfBandEdge);

    const double k = std::pow(std::tan(kPi * edge), 2.0);
    const double r = std::pow(1.0 - k * k, 0.25);
    const double e = (1.0 - r) / (2.0 * (1.0 + r));
    const double q = e + 2.0 * std::pow(e, 5.0) + 15.0 * std::pow(e, 9.0) + 150.0 * std::pow(e, 13.0);
    const double g = std::pow(10.0, -attenuationDb / 20.0);
    const double a = g * g / (1.0 - g * g);

    // The order estimate: edge 0.125 with 100 dB gives about 3.4, so 4 coefficients; edge 0.24
    // gives about 9.8, so 10, which the cap below cuts to 8.
    const double wanted = std::ceil((std::log(a * a / 16.0) / std::log(q) - 1.0) / 2.0);
    // A huge attenuation underflows a * a and makes the estimate infinite; that yields count 0
    // instead of an undefined cast.
    int m = std::isfinite(wanted) ? static_cast<int>(std::clamp(wanted, 0.0, 64.0)) : 0;
    if (evenCount && m % 2 != 0)
        ++m;
    // The cap is even, so it keeps the parity set above: 9 becomes 10, then 8.
    m = std::min(m, maxHalfBandCoefficients);
    count = m;
    if (m == 0)
        return;

    const int order = 2 * m + 1;
    const double inverseOrder = static_cast<float>(1.0 / order);
    for (int c = 1; c <= m; ++c)
    {
        double num = 0.0;
        // Four terms of each series are enough because q stays below about 0.093 for the highest
        // edge allowed.
        for (int i = 0; i < 4; ++i)
            num += (i % 2 == 0 ? 1.0 : -1.0) * std::pow(q, i * (i + 1)) *
                   std::sin((2 * i + 1) * kPi * c * inverseOrder);
        num *= 2.0 * std::pow(q, 0.25);
        double den = 0.0;
        for (int i = 1; i < 4; ++i)
            den += (i % 2 == 0 ? 1.0 : -1.0) * std::pow(q, i * i) * std::cos(2 * i * kPi * c * inverseOrder);
        den = 1.0 + 2.0 * den;
        const double w = (num / den) * (num / den);
        const double x = std::sqrt((1.0 - w / k) * (1.0 - w * k)) / (1.0 + w);
        coefficients[c - 1] = static_cast<float>((1.0 - x) / (1.0 + x));
    }
}

void HalfBandStage::setCoefficients(const float* values, int count)
{
    count = std::clamp(count, 0, maxHalfBandCoefficients);
    // An odd count loses its last value: 7 gives three sections.
    sections = count / 2;
    coefficients = {};
    for (int s = 0; s < sections; ++s)
    {
        coefficients[static_cast<std::size_t>(s)][0] = values[2 * s];
        coefficients[static_cast<std::size_t>(s)][1] = values[2 * s + 1];
    }
    // The old memories belong to the previous filter and would ring through the new one.
    clear();
}

void HalfBandStage::clear()
{
    memories = {};
}

namespace
{

using Kernel = void (*)(HalfBandStage&, float*, const float*, std::uint32_t);

// One kernel per section count, chosen by the stage's count for every block.
constexpr Kernel interpolateKernels[] = {interpolateKernel<0>, interpolateKernel<1>, interpolateKernel<2>,
                                         interpolateKernel<3>, interpolateKernel<4>};
constexpr Kernel decimateKernels[] = {decimateKernel<0>, decimateKernel<1>, decimateKernel<2>, decimateKernel<3>,
                                      decimateKernel<4>};

std::size_t kernelIndex(std::int32_t sections)
{
    // sections is a public field, so a value outside 1 to 4 falls back to the kernel without
    // sections.
    return sections >= 1 && sections <= 4 ? static_cast<std::size_t>(sections) : 0;
}

} // namespace

void HalfBandStage::interpolate(float* out, const float* in, std::uint32_t n)
{
    interpolateKernels[kernelIndex(sections)](*this, out, in, n);
}

void HalfBandStage::decimate(float* out, const float* in, std::uint32_t n)
{
    decimateKernels[kernelIndex(sections)](*this, out, in, n);
}

void Oversampler::reset()
{
    for (HalfBandStage& s : stages)
        s.clear();
}

void Oversampler::design(double edge, double attenuationDb)
{
    float coefficients[maxHalfBandCoefficients];
    for (int k = 0; k < maxStages; ++k)
    {
        int count = 0;
        // With edge 0.4167 (20000 / 48000) the stages get about 0.208, 0.104, 0.052 and 0.026.
        designHalfBand(edge / static_cast<double>(2 << k), attenuationDb, true, coefficients, count);
        stages[static_cast<std::size_t>(k)].setCoefficients(coefficients, count);
    }
}

void Oversampler::upsample(float* work, const float* input, std::uint32_t frames, int n)
{
    n = std::min(n, maxStages);
    if (n <= 0)
        return;
    const std::size_t total = static_cast<std::size_t>(frames) << n;
    for (int i = 0; i < n; ++i)
    {
        // For 4 frames and n = 2, stage 0 writes 8 samples at work + 8, then stage 1 reads those
        // and fills work from 0 to 15.
        const std::size_t length = static_cast<std::size_t>(frames) << i;
        const float* source = i == 0 ? input : work + (total - length);
        float* destination = work + (total - 2 * length);
        stages[static_cast<std::size_t>(i)].interpolate(destination, source, static_cast<std::uint32_t>(length));
    }
}

void Oversampler::downsample(float* output, float* work, std::uint32_t frames, int n)
{
    n = std::min(n, maxStages);
    if (n <= 0)
        return;
    for (int i = 0; i < n; ++i)
    {
        // Each stage runs between the rates it was designed for: the highest first.
        HalfBandStage& stage = stages[static_cast<std::size_t>(n - 1 - i)];
        // This is the output length: 16 samples shrink to 8 at the front of work, then to 4 in
        // output.
        const std::size_t length = static_cast<std::size_t>(frames) << (n - i - 1);
        float* destination = i == n - 1 ? output : work;
        stage.decimate(destination, work, static_cast<std::uint32_t>(length));
    }
}

} // namespace zeq
