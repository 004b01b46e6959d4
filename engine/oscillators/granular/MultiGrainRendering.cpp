// The life of one grain of the multi-grain engine: its random deviations, the copy of its span
// into the grain buffer, its window, and its resampled mix into the output ring.

#include "engine/oscillators/granular/MultiGrainEngine.h"

#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zeq
{

namespace
{

// Weights for the four samples around a read point, one row per 1/1024 of a frame. It is shared by
// all engines and holds zeros until buildInterpolationTable runs, so interpolated grains would be
// silent before that.
float lagrangeRows[1025][4];

// Largest magnitude a frame index is computed from; beyond it the span is silent anyway.
constexpr double farAway = 4.0e15;

} // namespace

void MultiGrainEngine::buildInterpolationTable() noexcept
{
    for (int r = 0; r <= 1024; ++r)
    {
        if (r == 0 || r == 1024)
        {
            lagrangeRows[r][0] = 0.0f;
            lagrangeRows[r][1] = 1.0f;
            lagrangeRows[r][2] = 0.0f;
            lagrangeRows[r][3] = 0.0f;
            continue;
        }
        // The cubic through the samples at -1, 0, 1 and 2, evaluated at b. Row 512 gives -0.0625,
        // 0.5625, 0.5625, -0.0625; the weights sum to 1, so a constant signal keeps its level.
        const double b = r / 1024.0;
        lagrangeRows[r][0] = static_cast<float>(-b * (1.0 - b) * (2.0 - b) / 6.0);
        lagrangeRows[r][1] = static_cast<float>((1.0 + b) * (1.0 - b) * (2.0 - b) / 2.0);
        lagrangeRows[r][2] = static_cast<float>((1.0 + b) * b * (2.0 - b) / 2.0);
        lagrangeRows[r][3] = static_cast<float>(-(1.0 + b) * b * (1.0 - b) / 6.0);
    }
}

const float (*MultiGrainEngine::interpolationTable() noexcept)[4]
{
    return lagrangeRows;
}

// Returns the grain's length in frames even when nothing is mixed, so the caller gets a length for
// silent grains too. The grain buffer and its length, fraction and channel fields hold one grain
// at a time: readGrain fills them, a window function shapes them and mixGrain consumes them, in
// that order.
double MultiGrainEngine::startGrain(Stream& s, double p, double period)
{
    const GrainRequest& g = s.grain;
    double d = g.duration + g.durationFactor * period;
    const Source* source = sourceFor(g.sourceIndex);
    if (source == nullptr || grainBlock == nullptr || ring == nullptr)
        return d;
    // A random number is drawn only for a deviation that is switched on, so enabling one shifts
    // the random sequence for those after it.
    if (g.positionVariation > 0.0)
        p += randomSigned() * g.positionVariation;
    const double a = g.durationVariation + g.durationVariationFactor * d;
    if (a > 0.0)
        d += randomSigned() * a;
    double ratio = g.pitchRatio;
    // Varying the exponent makes equal draws up and down multiply and divide the ratio by the same
    // factor, and keeps it positive.
    if (g.pitchVariation > 0.0)
        ratio *= std::exp(randomSigned() * g.pitchVariation * 0.000577622650467);
    // Follows the duration variation, so that the varied length is what gets centred: position
    // 10000 with 4800 frames starts at 7600.
    if (s.centered != 0)
        p -= d / 2.0;
    d = std::min(d, static_cast<double>(s.longestGrain));

    if (g.gain > 1e-6 && d > 0.0)
    {
        double attackLength = std::max(0.0, g.attack + g.attackFactor * d);
        double releaseLength = std::max(0.0, g.release + g.releaseFactor * d);
        readGrain(*source, p, d, s.reverse != 0);
        // Shrinks both ramps in proportion so they meet without overlapping: attack 90 and release
        // 60 in a grain of 100 become 60 and 40. It must follow readGrain, which may have
        // shortened the grain.
        if (attackLength + releaseLength > grainLength)
        {
            const double sum = attackLength + releaseLength;
            attackLength = sum > 0.0 ? grainLength * attackLength / sum : 0.0;
            releaseLength = grainLength - attackLength;
        }
        if (s.attackTable != nullptr && s.releaseTable != nullptr)
            applyWindowTables(attackLength, releaseLength, s.attackTable, s.releaseTable, s.tableBits);
        else
            applyLinearWindow(attackLength, releaseLength);
        // mixGrain counts from the ring's read position, while the end marks use absolute time,
        // hence the subtraction and the later addition of totalFrames.
        const double end = mixGrain(g.gain, eventTime - totalFrames + g.timeOffset, ratio) + totalFrames;
        if (end > s.busyUntil)
        {
            s.busyUntil = end;
            if (end > lastEnd)
                lastEnd = end;
        }
        ++s.grainCount;
    }
    return d;
}

// Copies the span into the interleaved grain buffer, already turned round when reverse is set, so
// windowing and mixing run forward either way.
void MultiGrainEngine::readGrain(const Source& source, double s, double L, bool reverse)
{
    // Channels beyond the smaller of the two counts are neither copied nor mixed; the source's own
    // count still sets the step between its frames.
    const int u = std::min(channels, std::max(1, source.channels));
    grainChannels = u;
    // A frame counter is read afresh for each grain, so the source's length may change between
    // grains.
    const std::int64_t N = source.frameCounter != nullptr ? *source.frameCounter : source.frames;
    const int sourceChannels = std::max(1, source.channels);

    double first = 0.0;
    std::int64_t n = 0;
    // Converting a non-finite or huge double to an integer is undefined, so such a span keeps n at
    // 0 and becomes an empty grain.
    if (std::isfinite(s) && std::isfinite(L) && std::fabs(s) < farAway && std::fabs(L) < farAway)
    {
        if (!reverse)
        {
            // Takes the whole frames inside the span: start 10.3 and length 4.5 give frames 11 to
            // 14, with fraction 0.7 as the distance from the true start to the first of them.
            first = std::ceil(s);
            n = static_cast<std::int64_t>(std::ceil(s + L) - first);
            grainFraction = first - s;
        }
        else
        {
            first = std::floor(s);
            n = static_cast<std::int64_t>(std::floor(s + L) - first);
            grainFraction = (s + L) - std::floor(s + L);
        }
    }
    else
        grainFraction = 0.0;

    if (n <= 0)
    {
        grainFrames = 0;
        grainLength = 0.0;
    }
    else if (n >= longestGrain)
    {
        n = longestGrain;
        grainFrames = longestGrain;
        // The length shrinks with the copy; otherwise the release would lie beyond the last frame
        // kept and the grain would end abruptly.
        grainLength = longestGrain + grainFraction;
    }
    else
    {
        grainFrames = static_cast<int>(n);
        grainLength = L;
    }

    const auto base = static_cast<std::int64_t>(first);
    const float* data = source.data;
    for (std::int64_t k = 0; k < n; ++k)
    {
        const std::int64_t f = reverse ? base + n - 1 - k : base + k;
        float* dst = grainFrame(static_cast<int>(k));
        // Frames outside the sample are written as silence instead of being skipped, so a grain
        // over the sample's edge keeps its timing and window.
        if (data == nullptr || f < 0 || f >= N)
            for (int c = 0; c < u; ++c)
                dst[c] = 0.0f;
        else
        {
            const float* src = data + f * sourceChannels;
            for (int c = 0; c < u; ++c)
                dst[c] = src[c];
        }
    }
    // Three silent frames after the grain for the interpolator's taps; the three before the
    // working area stay silent from the limits on.
    vecClear(static_cast<std::uint32_t>(3 * u), grainFrame(grainFrames));
}

void MultiGrainEngine::applyWindowTables(double A, double R, const float* attackTable, const float* releaseTable,
                                         int bits)
{
    const double E = grainLength, x = grainFraction;
    const int n = grainFrames, u = grainChannels;
    bits = std::clamp(bits, 0, 31);
    const int shift = 31 - bits;
    const std::int64_t last = (std::int64_t{1} << bits) - 1;
    constexpr double full = 2147483648.0; // 2^31

    // The phase spans 0 to 2^31 over the ramp, and its top bits pick the entry. With 16 bits, A =
    // 4 and x = 0, the entries are 0, 16384, 32768 and 49152. The clamp catches a phase that
    // reaches the full 2^31, one past the table.
    if (A > 0.0)
    {
        const int frames = std::min(n, static_cast<int>(std::ceil(A - x)));
        auto phase = static_cast<std::int64_t>(std::floor(full * x / A));
        const auto step = static_cast<std::int64_t>(std::floor(std::min(full, full / A)));
        for (int k = 0; k < frames; ++k, phase += step)
        {
            const float w = attackTable[std::clamp<std::int64_t>(phase >> shift, 0, last)];
            float* f = grainFrame(k);
            for (int c = 0; c < u; ++c)
                f[c] *= w;
        }
    }
    if (R > 0.0)
    {
        // Buffer index at which the release begins, usually between two frames. The phase starts
        // near 2^31 and counts down, so a rising table is read backwards as the fall.
        const double g = E - R - x;
        const double from = std::ceil(g);
        const auto step = static_cast<std::int64_t>(std::floor(std::min(full, full / R)));
        auto phase = static_cast<std::int64_t>(full) - static_cast<std::int64_t>(std::floor((full / R) * (from - g)));
        int k = static_cast<int>(std::max(from, -1.0));
        if (k < 0)
        {
            // The release began before the buffer's first frame.
            phase -= step * static_cast<std::int64_t>(-k);
            k = 0;
        }
        for (; k < n; ++k, phase -= step)
        {
            const float w = releaseTable[std::clamp<std::int64_t>(phase >> shift, 0, last)];
            float* f = grainFrame(k);
            for (int c = 0; c < u; ++c)
                f[c] *= w;
        }
    }
}

void MultiGrainEngine::applyLinearWindow(double A, double R)
{
    const double E = grainLength, x = grainFraction;
    const int n = grainFrames, u = grainChannels;
    // Weights follow the true distance from the grain's start, not the frame number: A = 4 and x =
    // 0.5 give 0.125, 0.375, 0.625 and 0.875.
    if (A > 0.0)
    {
        const int frames = std::min(n, static_cast<int>(std::ceil(A - x)));
        for (int k = 0; k < frames; ++k)
        {
            const auto w = static_cast<float>((k + x) / A);
            float* f = grainFrame(k);
            for (int c = 0; c < u; ++c)
                f[c] *= w;
        }
    }
    if (R > 0.0)
    {
        // Mirrors the attack: length 10, release 4 and fraction 0.5 put g at 5.5, so frames 6 to 9
        // get 0.875, 0.625, 0.375 and 0.125.
        const double g = E - R - x;
        for (int k = std::max(0, static_cast<int>(std::ceil(g))); k < n; ++k)
        {
            const auto w = static_cast<float>(std::max(0.0, 1.0 - (k - g) / R));
            float* f = grainFrame(k);
            for (int c = 0; c < u; ++c)
                f[c] *= w;
        }
    }
}

// Adds the grain to the ring and returns its end in output frames after the read position, or 0
// when the ratio is unusable or the grain lasts one output frame or less.
double MultiGrainEngine::mixGrain(double gain, double onset, double ratio)
{
    if (!(ratio > 0.0) || !std::isfinite(ratio) || ring == nullptr || ringFrames <= 0)
        return 0.0;
    const double h = grainFrames / ratio;
    if (h <= 1.0)
        return 0.0;
    // The first copied frame lies a fraction after the grain's true start, which is fraction /
    // ratio in output time. An onset already past is moved to the read position.
    const double F = std::max(0.0, onset + grainFraction / ratio);

    // The ring is cleared only as far as grains reach, which spreads the cost over the first
    // grains. Adding to frames beyond the mark would mix in whatever they held. Once the mark
    // reaches ringFrames this step is skipped.
    if (clearedUpTo < ringFrames)
    {
        const double want = static_cast<double>(readPosition) + 3.0 + std::ceil(F + h);
        const int reach = static_cast<int>(std::min(static_cast<double>(ringFrames), want));
        if (reach > clearedUpTo)
        {
            // Every channel, not just the grain's: the cleared mark is shared by all rows.
            for (int c = 0; c < channels; ++c)
                vecClear(static_cast<std::uint32_t>(reach - clearedUpTo),
                         ring + static_cast<std::size_t>(c) * ringFrames + clearedUpTo);
            clearedUpTo = reach;
        }
    }

    const double X = std::ceil(F);
    const double J = X - F;
    // Frames a grain may cover before it would reach the frame being read again.
    const double room = static_cast<double>(ringFrames) - X;
    // A grain starting beyond the ring adds nothing, yet its end is still reported; one that
    // starts inside but runs too far is cut at room.
    if (room <= 0.0)
        return F + h;
    const int Y = static_cast<int>(std::min(room, std::ceil(h - J)));
    if (Y <= 0)
        return F + h;
    // One subtraction is enough, because the room test has kept X below ringFrames.
    int at = readPosition + static_cast<int>(X);
    if (at >= ringFrames)
        at -= ringFrames;
    const int firstPart = std::min(Y, ringFrames - at);
    for (int c = 0; c < grainChannels; ++c)
    {
        float* row = ring + static_cast<std::size_t>(c) * ringFrames;
        const float* x = grain + c;
        resampleAdd(x, grainChannels, row + at, firstPart, J, ratio, gain);
        // The part after the wrap resumes where the first one stopped reading: J = 0.25, ratio 1.5
        // and 100 frames continue at 150.25, so the seam is not heard as a jump.
        if (firstPart < Y)
            resampleAdd(x, grainChannels, row, Y - firstPart, J + firstPart * ratio, ratio, gain);
    }
    return F + h;
}

void MultiGrainEngine::resampleAdd(const float* x, int stride, float* out, int frames, double J, double ratio,
                                   double gain, int outStride)
{
    if (frames <= 0)
        return;
    // With whole-frame reads the interpolator would use weights 0, 1, 0, 0 throughout, so a plain
    // scaled add gives the same result at less cost.
    if (ratio == 1.0 && J == 0.0)
    {
        for (int k = 0; k < frames; ++k)
            out[k * outStride] = static_cast<float>(out[k * outStride] + gain * x[k * stride]);
        return;
    }
    // 32.32 fixed point: the top 10 bits of the fraction choose the table row. Every ratio,
    // 1 included, reads at J, J + ratio, J + 2 ratio ...
    constexpr double scale = 4294967296.0; // 2^32
    const double wholeStart = std::floor(J);
    std::int64_t index = static_cast<std::int64_t>(wholeStart);
    std::uint32_t fraction = static_cast<std::uint32_t>((J - wholeStart) * scale);
    const double wholeStep = std::floor(ratio);
    const auto indexStep = static_cast<std::int64_t>(wholeStep);
    const auto fractionStep = static_cast<std::uint32_t>((ratio - wholeStep) * scale);
    const float(*rows)[4] = lagrangeRows;
    for (int k = 0; k < frames; ++k)
    {
        const float* w = rows[fraction >> 22];
        const float* p = x + index * stride;
        // Reads from one frame before the index to two after it, which is why the grain buffer
        // needs silent frames at both ends.
        const float v = w[0] * p[-stride] + w[1] * p[0] + w[2] * p[stride] + w[3] * p[2 * stride];
        out[k * outStride] = static_cast<float>(out[k * outStride] + gain * static_cast<double>(v));
        const std::uint32_t before = fraction;
        fraction += fractionStep;
        // Unsigned wrap-around signals the carry: at ratio 1.5 the fraction goes 0, 2^31, 0, and
        // the index 0, 1, 3.
        index += indexStep + (fraction < before ? 1 : 0);
    }
}

} // namespace zeq
