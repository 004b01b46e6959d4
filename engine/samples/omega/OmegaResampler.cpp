/*
 * Reads a signal at fractional positions by summing input frames weighted with a windowed sinc.
 * The kernel is computed once on a fine grid and then cut into rows of taps, one per fraction of a
 * frame, so that process only picks a row and multiplies. The kernel has to exist before the
 * phases are built from it, and process writes nothing while there are no phases.
 */
#include "engine/samples/omega/OmegaResampler.h"

#include "engine/dsp/core/Windows.h"

#include <algorithm>
#include <cmath>

namespace zeq::iZOmega
{

Resampler::Resampler(std::int32_t points) : pointsPerZeroCrossing(std::max<std::int32_t>(1, points)) {}

void Resampler::buildKernel(float zeroCrossings)
{
    const float z = std::max(1.0f, zeroCrossings);
    std::int32_t n = static_cast<std::int32_t>(static_cast<float>(pointsPerZeroCrossing) * z * 2.0f);
    // An odd length puts one point exactly on the centre: 4 points and 2 crossings give 16, made
    // 17, with the centre at index 8.
    if (n % 2 == 0)
        ++n;
    kernelLength = n;
    kernel.assign(static_cast<std::size_t>(n), 0.0f);
    const std::int32_t centre = n / 2;
    for (std::int32_t i = 0; i < n; ++i)
    {
        const double v = static_cast<double>(i - centre) * M_PI / pointsPerZeroCrossing;
        kernel[static_cast<std::size_t>(i)] = v == 0.0 ? 1.0f : static_cast<float>(std::sin(v) / v);
    }
    applyKaiserWindow(kernel.data(), n, 12.0, 1);
    double sum = 0.0;
    for (float k : kernel)
        sum += k;
    // A row takes every phaseCount-th point, so a total equal to the points per crossing makes
    // each row sum to about 1 and a constant input keeps its level.
    const double scale = sum != 0.0 ? pointsPerZeroCrossing / sum : 0.0;
    for (float& k : kernel)
        k = static_cast<float>(k * scale);
    buildPhases(1.0);
}

void Resampler::buildPhases(double ratio)
{
    float gain = 1.0f;
    if (ratio > 1.0)
    {
        // Fewer points per input frame spread the kernel over more frames, which lowers the
        // cut-off. Ratio 2 turns 4 phases into 2, and the gain of 0.5 offsets the doubled number
        // of taps.
        phaseCount = std::max<std::int32_t>(1, static_cast<std::int32_t>(pointsPerZeroCrossing / ratio + 0.5));
        gain = static_cast<float>(phaseCount) / static_cast<float>(pointsPerZeroCrossing);
    }
    else
        phaseCount = pointsPerZeroCrossing;

    // The extra row serves fractions that round up to a whole frame.
    const std::size_t entries = static_cast<std::size_t>(phaseCount) + 1;
    phaseTaps.assign(entries, {});
    phaseOffsets.assign(entries, 0);
    const std::int32_t centre = kernelLength / 2;
    for (std::int32_t k = 0; k <= phaseCount; ++k)
    {
        // The centre lies at least phaseCount points in, so h stays at or above 0.
        const std::int32_t h = std::max<std::int32_t>(0, centre - k);
        // With 4 phases and centre 8, k = 1 gives h = 7, offset 1 and r = 3: the taps are points
        // 3, 7, 11 and 15, and the first reads one frame before the position.
        phaseOffsets[static_cast<std::size_t>(k)] = h / phaseCount;
        const std::int32_t r = h - phaseCount * (h / phaseCount);
        const std::int32_t taps = (kernelLength - r) / phaseCount + 1;
        auto& row = phaseTaps[static_cast<std::size_t>(k)];
        row.assign(static_cast<std::size_t>(std::max<std::int32_t>(0, taps)), 0.0f);
        for (std::int32_t j = 0; j < taps; ++j)
        {
            // The last index can equal the kernel length, in which case its tap stays 0.
            const std::int64_t index = r + static_cast<std::int64_t>(j) * phaseCount;
            if (index < kernelLength)
                row[static_cast<std::size_t>(j)] = gain * kernel[static_cast<std::size_t>(index)];
        }
    }
}

void Resampler::process(const float* const* inputs, std::uint32_t channels, std::uint32_t inputLength,
                        double position, float* const* outputs, std::uint32_t outputOffset, std::uint32_t count,
                        double increment) const
{
    if (inputs == nullptr || outputs == nullptr || inputLength == 0 || phaseCount == 0)
        return;
    const std::int64_t length = inputLength;
    double p = position;
    for (std::uint32_t i = 0; i < count; ++i, p += increment)
    {
        const double whole = std::trunc(p);
        const std::int32_t k = std::clamp(static_cast<std::int32_t>((p - whole) * phaseCount + 0.5), 0, phaseCount);
        const auto& taps = phaseTaps[static_cast<std::size_t>(k)];
        const std::int64_t base = static_cast<std::int64_t>(whole) - phaseOffsets[static_cast<std::size_t>(k)];
        const std::int64_t m = static_cast<std::int64_t>(taps.size());
        const bool inside = base >= 0 && base + m <= length;
        for (std::uint32_t c = 0; c < channels; ++c)
        {
            const float* in = inputs[c];
            float y = 0.0f;
            if (inside)
            {
                const float* src = in + base;
                for (std::int64_t j = 0; j < m; ++j)
                    y += taps[static_cast<std::size_t>(j)] * src[j];
            }
            else
            {
                for (std::int64_t j = 0; j < m; ++j)
                {
                    // One wrap to either side is enough for a ring longer than the filter's reach;
                    // taps that still fall outside count as silence.
                    std::int64_t index = base + j;
                    if (index < 0)
                        index += length;
                    else if (index >= length)
                        index -= length;
                    if (index >= 0 && index < length)
                        y += taps[static_cast<std::size_t>(j)] * in[index];
                }
            }
            outputs[c][outputOffset + i] = y;
        }
    }
}

} // namespace zeq::iZOmega
