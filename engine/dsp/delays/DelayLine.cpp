/*
 * Keeps the recent samples of a channel in a ring and reads them back at a constant or ramping,
 * possibly fractional delay. write() copies a block at the write position without moving it, reads
 * count back from that same position, and advance() then moves it, so a block goes write, read,
 * advance. Reads clamp and split in readAny, become ring positions in readChunk, and end in a
 * plain copy, a supplied linear form or interpolateRun over one of the access types. The written
 * mark ties restart, writing and reading together: samples beyond it count as zero until the ring
 * is whole.
 */
#include "engine/dsp/delays/DelayLine.h"

#include <algorithm>
#include <cmath>
#include "utils/render/VoiceStartAudit.h"

namespace zeq
{

// A chunk of 64 with a delay of 1000 gives a capacity of 1000, a ring of 1067, a mirror of 67 and
// a buffer of 1134 samples. The three extra frames leave room for interpolation neighbours.
void DelayLine::computeLayout(std::uint32_t chunk, std::uint32_t delay)
{
    writePosition = 0;
    // No ringLength exceeds this value, so isWhole() holds from here until a restart.
    written = UINT32_MAX;
    // Raising a short delay to chunk + 3 keeps the ring at least twice as long as the mirror.
    // writeAt relies on this: a run that starts inside the mirrored head can't also reach the
    // ring's end.
    delayCapacity = std::max(delay, chunk + 3);
    ringLength = chunk + delayCapacity + 3;
    mirrorLength = chunk + 3;
    bufferSize = ringLength + mirrorLength;
}

void DelayLine::resizeInto(std::uint32_t chunk, std::uint32_t delay, void*)
{
    computeLayout(chunk, delay);
    // Only samples added by growth become zero. Those already held stay, and since the layout
    // marks the line as whole they can be read again; clear() is what silences them.
    storage.resize(bufferSize, 0.0f);
    // The vector may have moved its memory, so the pointer has to be taken again after every
    // resize.
    data = storage.data();
}

// Zeroes the ring and its mirror but keeps the layout and the write position. With real zeros
// everywhere the line can count as whole, which lets reads take the unmarked paths.
void DelayLine::clear()
{
    voicestart::countClear();
    if (data != nullptr)
        std::memset(data, 0, static_cast<std::size_t>(bufferSize) * sizeof(float));
    written = UINT32_MAX;
}

// Must run before the samples are stored: a write that wraps also fills the start of the ring, and
// zeroing the gap afterwards could erase it. With 64 samples marked and a write at 128, samples 64
// to 127 are zeroed and the mark moves past the new run.
void DelayLine::markWrite(std::uint32_t position, std::uint32_t n)
{
    if (isWhole())
        return;
    if (position > written)
    {
        // An advance skipped these since the restart: a fresh line holds zeros there.
        std::memset(data + written, 0, static_cast<std::size_t>(position - written) * sizeof(float));
        // The skipped samples that lie in the mirrored head have a second copy after the ring,
        // which has to become zero too. With a mirror of 67, a gap of 64 to 127 clears only three
        // samples there.
        if (written < mirrorLength)
            std::memset(data + ringLength + written, 0,
                        static_cast<std::size_t>(std::min(position, mirrorLength) - written) * sizeof(float));
    }
    // The 64-bit sum can't overflow. Once the end reaches ringLength, every ring index has been
    // written or zeroed, so the line becomes whole; a write that ends below the mark leaves it
    // where it is.
    const std::uint64_t end = static_cast<std::uint64_t>(position) + std::min(n, ringLength);
    written = end >= ringLength ? UINT32_MAX : std::max(written, static_cast<std::uint32_t>(end));
}

// Stores one contiguous run of at most a chunk, which may extend past the ring into the mirror,
// and keeps both copies of the head equal.
void DelayLine::writeAt(std::uint32_t position, const float* input, std::uint32_t n)
{
    std::memmove(data + position, input, static_cast<std::size_t>(n) * sizeof(float));
    if (position < mirrorLength)
    {
        // The run touches the mirrored head, so that part is repeated after the ring. In a mirror
        // of 67, a run of 64 at position 50 repeats only 17 samples.
        const std::uint32_t m = std::min(n, mirrorLength - position);
        std::memcpy(data + position + ringLength, data + position, m * sizeof(float));
    }
    else if (position + n >= ringLength)
    {
        // The run went past the ring's end into the mirror, so the excess is copied back to the
        // ring's start. In a ring of 1067, a run of 64 at 1050 brings back 47 samples; one that
        // ends exactly at 1067 brings back none.
        const std::uint32_t m = position + n - ringLength;
        std::memcpy(data, data + ringLength, m * sizeof(float));
    }
}

void DelayLine::write(const float* input, std::uint32_t n)
{
    if (data == nullptr || n == 0)
        return;
    markWrite(writePosition, n);
    const std::uint32_t chunk = getMaxChunk();
    if (n <= chunk)
    {
        writeAt(writePosition, input, n);
        return;
    }
    // Too long for one contiguous run: write it around the ring in pieces. Only the last
    // ringLength samples can survive anyway.
    std::uint32_t offset = 0;
    // Skipped input still counts in the position below, so the kept samples land where the full
    // write would have left them. With a ring of 1067 and 1100 samples, the first 33 are skipped.
    if (n > ringLength)
        offset = n - ringLength;
    while (offset < n && chunk > 0)
    {
        const std::uint32_t m = std::min(chunk, n - offset);
        const std::uint32_t position =
            static_cast<std::uint32_t>((static_cast<std::uint64_t>(writePosition) + offset) % ringLength);
        writeAt(position, input + offset, m);
        offset += m;
    }
}

// In a ring of 1067, moving from 1000 by 100 lands on 33 and returns 1. The written mark isn't
// touched here; markWrite deals with skipped samples at the next write.
std::uint32_t DelayLine::advance(std::uint32_t n)
{
    if (ringLength == 0)
        return 0;
    const std::uint64_t sum = static_cast<std::uint64_t>(writePosition) + n;
    writePosition = static_cast<std::uint32_t>(sum % ringLength);
    return static_cast<std::uint32_t>(sum / ringLength);
}

void DelayLine::read(float* output, double d0, double d1, std::uint32_t n) const
{
    readAny(output, d0, d1, n, nullptr);
}

void DelayLine::readVectorised(float* output, double d0, double d1, std::uint32_t n) const
{
    readAny(output, d0, d1, n, activeLinearReadRun());
}

void DelayLine::readWith(LinearReadRun form, float* output, double d0, double d1, std::uint32_t n) const
{
    readAny(output, d0, d1, n, form);
}

void DelayLine::readAny(float* output, double d0, double d1, std::uint32_t n, LinearReadRun form) const
{
    if (n == 0)
        return;
    if (data == nullptr)
    {
        std::memset(output, 0, static_cast<std::size_t>(n) * sizeof(float));
        return;
    }
    const double limit = static_cast<double>(delayCapacity);
    auto clampDelay = [limit](double d)
    {
        // std::clamp would let a not-a-number through, and it would later be converted to an
        // integer index, so it becomes a delay of 0 first.
        return std::isnan(d) ? 0.0 : std::clamp(d, 0.0, limit);
    };
    d0 = clampDelay(d0);
    d1 = clampDelay(d1);
    const std::uint32_t chunk = getMaxChunk();
    if (n <= chunk)
    {
        readChunk(output, d0, d1, n, writePosition, form);
        return;
    }
    // Longer than a chunk: the same ramp read in pieces, each relative to its own chunk position.
    const double slope = (d1 - d0) / n;
    // Each piece takes its own part of the ramp. With 128 samples, a chunk of 64 and delays from
    // 10 to 20, the second piece runs from 15 to 20.
    for (std::uint32_t offset = 0; offset < n; offset += chunk)
    {
        const std::uint32_t m = std::min(chunk, n - offset);
        readChunk(output + offset, d0 + slope * offset, d0 + slope * (offset + m), m,
                  static_cast<std::uint64_t>(writePosition) + offset, form);
    }
}

// The remainder of a negative index is negative in C++, so one ring length is added: in a ring of
// 1067, index -1 becomes 1066. Mirror indices fold back onto the head.
float DelayLine::sampleAt(std::int64_t index) const
{
    const std::int64_t l = ringLength;
    std::int64_t i = index % l;
    if (i < 0)
        i += l;
    return data[i];
}

// The mark is compared with the folded index, so an index in the mirror is judged by the head
// sample it repeats. Stale samples at or past the mark give 0 without being cleared.
float DelayLine::markedSampleAt(std::int64_t index) const
{
    const std::int64_t l = ringLength;
    std::int64_t i = index % l;
    if (i < 0)
        i += l;
    return i < static_cast<std::int64_t>(written) ? data[i] : 0.0f;
}

namespace
{

// The cubic through all four points, at -1, 0, 1 and 2: t = 0 gives y0 and t = 1 gives y1.
inline float lagrange(float ym1, float y0, float y1, float y2, float t)
{
    const float c1 = y1 - ym1 * 0.33333334f - y0 * 0.5f - y2 * 0.16666667f;
    const float c2 = (y1 + ym1) * 0.5f - y0;
    const float c3 = (y0 - y1) * 0.5f + (y2 - ym1) * 0.16666667f;
    return ((c3 * t + c2) * t + c1) * t + y0;
}

// Passes through y0 and y1, with the slope at each taken as half the difference of its two
// neighbours, so adjoining segments meet with equal slopes.
inline float catmullRom(float ym1, float y0, float y1, float y2, float t)
{
    const float c1 = (y1 - ym1) * 0.5f;
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

// Smooths rather than passing through the samples: at t = 0 the result is (ym1 + 4 y0 + y1) / 6,
// so a lone 1 at y0 reads as about 0.667. The weights sum to 1, which keeps a constant signal's
// level.
inline float bSpline(float ym1, float y0, float y1, float y2, float t)
{
    const float c0 = (ym1 + y1) * 0.16666667f + y0 * 0.6666667f;
    const float c1 = (y1 - ym1) * 0.5f;
    const float c2 = (ym1 + y1) * 0.5f - y0;
    const float c3 = (y2 - ym1) * 0.16666667f + (y0 - y1) * 0.5f;
    return ((c3 * t + c2) * t + c1) * t + c0;
}

// Sample access either straight into the buffer (no index can leave it) or through the ring.
struct DirectAccess
{
    const float* base;
    float operator()(std::int64_t i) const { return base[i]; }
};

// Output i is taken at position e + (f - e) i / n, so f is where the sample after the run would
// fall. With a constant delay f - e equals n and the step is one frame. Indices go to y as they
// are; the access type decides whether they wrap.
template <class Access>
void interpolateRun(const Access& y, std::int32_t kind, float* output, double e, double f, std::uint32_t n)
{
    switch (kind)
    {
    case DelayLine::Truncate:
    {
        const float x0 = static_cast<float>(e);
        const float w = static_cast<float>((f - e) / n);
        for (std::uint32_t i = 0; i < n; ++i)
            output[i] = y(static_cast<std::int64_t>(std::floor(x0 + static_cast<float>(i) * w)));
        break;
    }
    case DelayLine::Lagrange:
    {
        // One frame further back; positions in single precision, four outputs per group with
        // the group start accumulated, the tail computed directly.
        const float x0 = static_cast<float>(e - 1.0);
        const float w = static_cast<float>((f - 1.0) - (e - 1.0)) / static_cast<float>(n);
        const float w4 = 4.0f * w;
        const std::uint32_t groups = n / 4;
        float p = x0;
        auto one = [&](float x)
        {
            const float fk = std::floor(x);
            const std::int64_t k = static_cast<std::int64_t>(fk);
            return lagrange(y(k - 1), y(k), y(k + 1), y(k + 2), x - fk);
        };
        for (std::uint32_t g = 0; g < groups; ++g)
        {
            output[4 * g] = one(p);
            output[4 * g + 1] = one(p + w);
            output[4 * g + 2] = one(p + 2.0f * w);
            output[4 * g + 3] = one(p + 3.0f * w);
            p += w4;
        }
        // The tail restarts from x0 instead of p, so it carries no accumulated rounding. With n =
        // 10 the groups give outputs 0 to 7 and this loop gives 8 and 9.
        for (std::uint32_t i = groups * 4; i < n; ++i)
            output[i] = one(x0 + static_cast<float>(i) * w);
        break;
    }
    case DelayLine::CatmullRom:
    case DelayLine::BSpline:
    {
        const float x0 = static_cast<float>(e);
        const float w = static_cast<float>((f - e) / n);
        const bool catmull = kind == DelayLine::CatmullRom;
        for (std::uint32_t i = 0; i < n; ++i)
        {
            const float x = x0 + static_cast<float>(i) * w;
            const float fk = std::floor(x);
            const std::int64_t k = static_cast<std::int64_t>(fk);
            const float t = x - fk;
            output[i] = catmull ? catmullRom(y(k - 1), y(k), y(k + 1), y(k + 2), t)
                                : bSpline(y(k - 1), y(k), y(k + 1), y(k + 2), t);
        }
        break;
    }
    // Linear, and also every value outside the enumeration, since setInterpolation takes any
    // integer. Positions accumulate in double precision, unlike the other kinds.
    default:
    {
        const double step = (f - e) / n;
        double x = e;
        for (std::uint32_t i = 0; i < n; ++i)
        {
            const double fk = std::floor(x);
            const std::int64_t k = static_cast<std::int64_t>(fk);
            const float t = static_cast<float>(x - fk);
            const float y0 = y(k);
            output[i] = y0 + (y(k + 1) - y0) * t;
            x += step;
        }
        break;
    }
    }
}

} // namespace

// For spans that leave the buffer at either end: every neighbour is folded into the ring
// separately, which costs a division per sample access.
void DelayLine::readWrapped(float* output, double e, double f, std::uint32_t n) const
{
    struct RingAccess
    {
        const DelayLine* line;
        float operator()(std::int64_t i) const { return line->sampleAt(i); }
    };
    interpolateRun(RingAccess{this}, interpolation, output, e, f, n);
}

void DelayLine::readChunkMarked(float* output, double d0, double d1, std::uint32_t n,
                                std::uint64_t position) const
{
    // readChunk's cases with their positions, so that the samples are those of a cleared line.
    struct MarkedAccess
    {
        const DelayLine* line;
        std::int64_t offset;
        float operator()(std::int64_t i) const { return line->markedSampleAt(offset + i); }
    };
    const std::uint64_t wp = position % ringLength;
    if (d0 == d1 && d0 == std::floor(d0))
    {
        const std::uint64_t d = static_cast<std::uint64_t>(d0);
        const std::uint64_t start = (wp + ringLength - d) % ringLength;
        for (std::uint32_t i = 0; i < n; ++i)
            output[i] = markedSampleAt(static_cast<std::int64_t>(start + i));
        return;
    }
    const double l = ringLength;
    double e = l + static_cast<double>(wp) - d0 - 1.0;
    double f = n + e + d0 - d1;
    while (l <= std::min(e, f))
    {
        e -= l;
        f -= l;
    }
    e += 1.0;
    f += 1.0;
    const double lowest = std::floor(std::min(e, f));
    const std::int64_t g = static_cast<std::int64_t>(lowest);
    const std::int64_t first = g - 3;
    const std::int64_t last = static_cast<std::int64_t>(std::floor(std::max(e, f))) + 3;
    // The base is chosen just as in readChunk. Single-precision positions round differently
    // relative to g than to 0, so another choice could change the output bits compared with a
    // cleared line.
    if (first >= 0 && last < static_cast<std::int64_t>(bufferSize))
        interpolateRun(MarkedAccess{this, g}, interpolation, output, e - lowest, f - lowest, n);
    else
        interpolateRun(MarkedAccess{this, 0}, interpolation, output, e, f, n);
}

void DelayLine::readChunk(float* output, double d0, double d1, std::uint32_t n, std::uint64_t position,
                          LinearReadRun form) const
{
    // A line that is not whole reads past its mark through the marked form; a span that lies
    // within the mark reads as a whole line's (the same samples, the faster way).
    const bool whole = isWhole();
    const std::uint64_t wp = position % ringLength;
    // A constant whole-number delay needs no interpolation and is copied unchanged, whatever the
    // kind. Adding ringLength before subtracting keeps the unsigned value from going below zero:
    // in a ring of 1067, position 10 with delay 100 starts at 977.
    if (d0 == d1 && d0 == std::floor(d0))
    {
        const std::uint64_t d = static_cast<std::uint64_t>(d0);
        const std::uint64_t start = (wp + ringLength - d) % ringLength;
        if (!whole && start + n > written)
        {
            readChunkMarked(output, d0, d1, n, position);
            return;
        }
        if (start + n <= bufferSize)
        {
            std::memcpy(output, data + start, static_cast<std::size_t>(n) * sizeof(float));
        }
        else
        {
            for (std::uint32_t i = 0; i < n; ++i)
                output[i] = sampleAt(static_cast<std::int64_t>(start + i));
        }
        return;
    }

    const double l = ringLength;
    // The position is compared one frame low, so after the loop and the added frame the lower end
    // lies from 1 to below l + 1. In a ring of 1067, position 100 with delay 98.5 gives 1067.5,
    // then 0.5, then 1.5.
    double e = l + static_cast<double>(wp) - d0 - 1.0;
    double f = n + e + d0 - d1;
    while (l <= std::min(e, f))
    {
        e -= l;
        f -= l;
    }
    e += 1.0;
    f += 1.0;
    const double lowest = std::floor(std::min(e, f));
    const std::int64_t g = static_cast<std::int64_t>(lowest);

    // The neighbours each kind touches, with a frame of margin for single-precision positions.
    const std::int64_t first = g - 3;
    const std::int64_t last = static_cast<std::int64_t>(std::floor(std::max(e, f))) + 3;
    if (!whole)
    {
        // A restarted line: a run whose neighbours were all written since reads as a whole line
        // does, one whose neighbours none were reads the zeros of a cleared line.
        const bool allWritten = first >= 0 && last < static_cast<std::int64_t>(written);
        if (!allWritten)
        {
            // The span must also end inside the ring: indices from ringLength on repeat the head,
            // which may already have been written.
            if (first >= static_cast<std::int64_t>(written) && last < static_cast<std::int64_t>(ringLength))
                std::fill(output, output + n, 0.0f);
            else
                readChunkMarked(output, d0, d1, n, position);
            return;
        }
    }
    // Basing the pointer at g keeps the positions small, which preserves their fraction in single
    // precision. The supplied form handles linear runs only, so the other kinds go through
    // interpolateRun.
    if (first >= 0 && last < static_cast<std::int64_t>(bufferSize))
    {
        if (form != nullptr && interpolation == Linear)
            form(data + g, e - lowest, f - lowest, n, output);
        else
            interpolateRun(DirectAccess{data + g}, interpolation, output, e - lowest, f - lowest, n);
    }
    else
        readWrapped(output, e, f, n);
}

// Lines already present keep their samples, but each one returns to write position 0 and counts as
// whole.
void resizeDelayLines(std::vector<DelayLine>& lines, std::size_t channels, std::uint32_t maxChunk,
                      std::uint32_t maxDelay)
{
    lines.resize(channels);
    for (DelayLine& line : lines)
        line.resize(maxChunk, maxDelay);
}

void clearDelayLines(std::span<DelayLine> lines)
{
    for (DelayLine& line : lines)
        line.clear();
}

// The offset applies to the channel buffers, not to the lines. There must be a buffer for each
// line, as the count comes from the lines alone.
void writeDelayLines(std::span<DelayLine> lines, const float* const* buffers, std::uint32_t offset,
                     std::uint32_t n)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i].write(buffers[i] + offset, n);
}

void readDelayLines(std::span<const DelayLine> lines, float* const* buffers, std::uint32_t offset,
                    double d0, double d1, std::uint32_t n)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i].read(buffers[i] + offset, d0, d1, n);
}

// Comes after the block's write and reads, with the same n, so that the lines stay in step and the
// next block follows on directly.
void advanceDelayLines(std::span<DelayLine> lines, std::uint32_t n)
{
    for (DelayLine& line : lines)
        line.advance(n);
}

} // namespace zeq
