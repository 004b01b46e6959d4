/*
 * Interpolates signals at fractional positions with a windowed-sinc filter, and keeps the rows of
 * past samples that such reads need. setup() builds one long prototype and buildPhases() deals its
 * taps out to branches, one per fractional step; interpolate() and resampleRun() then round a
 * position to a branch and take its dot product with the samples around it. Until setup() has run
 * there are no phases, and both return without writing. The row containers share a write position
 * that the append methods advance and keepFrom() and consume() pull back.
 */
#include "engine/dsp/resampling/Resampler.h"

#include "engine/dsp/core/Windows.h"
#include "utils/simd/SimdLevel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace zeq
{

namespace
{

// Through the engine's one SIMD level: AVX where the processor has it, unless a lower level is
// forced (at the baseline nothing beyond SSE2 runs, at the scalar level the plain loop).
ChorusFlangerResampler::DotKernel chooseDotKernel()
{
    // The second test covers a processor with AVX whose supported level is below Avx2. A forced
    // lower level differs from the supported one and so fails both tests.
    const SimdLevel level = activeSimdLevel();
    if (level == SimdLevel::Avx2 || (level == supportedSimdLevel() && cpuHasAvx()))
        return &ChorusFlangerResampler::dotAvx;
    return &ChorusFlangerResampler::dotGeneric;
}

// C++ division rounds towards zero, while the branch offsets need rounding down: -1 / 1024 gives 0
// there and -1 here. b must not be zero.
long long floorDiv(long long a, long long b)
{
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

ChorusFlangerResampler::ChorusFlangerResampler(int points)
    : pointsPerZeroCrossing(points), dot(chooseDotKernel())
{
}

float ChorusFlangerResampler::dotGeneric(const float* a, const float* b, int n)
{
    float sum = 0.0f;
    for (int k = 0; k < n; ++k)
        sum += a[k] * b[k];
    return sum;
}

// The target attribute enables AVX for this function alone, so it may be called only where the
// processor has AVX. It sums eight lanes separately, so its rounding can differ from dotGeneric.
__attribute__((target("avx"))) float ChorusFlangerResampler::dotAvx(const float* a, const float* b, int n)
{
    __m256 acc = _mm256_setzero_ps();
    int k = 0;
    for (; k + 8 <= n; k += 8)
        acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(a + k), _mm256_loadu_ps(b + k)));
    // Folds eight partial sums to four, then two, then one.
    const __m128 half = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    const __m128 pair = _mm_add_ps(half, _mm_movehl_ps(half, half));
    float sum = _mm_cvtss_f32(_mm_add_ss(pair, _mm_shuffle_ps(pair, pair, 1)));
    // Takes the up to seven products left over: for n = 17 the vector loop does 16 and this loop
    // one.
    for (; k < n; ++k)
        sum += a[k] * b[k];
    return sum;
}

void ChorusFlangerResampler::setup(int zeroCrossings)
{
    // 1024 points and 8 zero crossings give 16384, raised to 16385 so that one tap sits exactly at
    // the centre, index 8192.
    taps = static_cast<int>(static_cast<double>(pointsPerZeroCrossing) * zeroCrossings * 2.0);
    if (taps % 2 == 0)
        ++taps;
    if (taps < 1)
        taps = 1;
    prototype.assign(taps, 0.0f);
    const int centre = taps / 2;
    const double scale = 3.141592653589793 / pointsPerZeroCrossing;
    for (int i = 0; i < taps; ++i)
    {
        const float b = static_cast<float>((i - centre) * scale);
        // The centre tap would be 0 / 0; the limit of sin(b) / b there is 1.
        prototype[i] = b == 0.0f ? 1.0f : std::sin(b) / b;
    }
    applyKaiserWindow(prototype.data(), taps, 12.0, 1);
    double sum = 0.0;
    for (float v : prototype)
        sum += v;
    // Makes the taps sum to pointsPerZeroCrossing. They are shared among that many branches, so a
    // branch sums to about 1 and a constant signal keeps its level.
    const float gain = static_cast<float>(pointsPerZeroCrossing / sum);
    for (float& v : prototype)
        v *= gain;
    buildPhases(1.0);
}

// Splits the prototype without changing it, so it can be called again with another ratio. It needs
// setup() first: with no taps the branches hold just zeros.
void ChorusFlangerResampler::buildPhases(double ratio)
{
    phases = pointsPerZeroCrossing;
    double gain = 1.0;
    if (ratio > 1.0)
    {
        // Fewer phases stretch the sinc over more input samples, which lowers the cutoff for
        // reading faster than the input rate. Ratio 2 turns 1024 phases into 512, the longest
        // branches grow from 17 to 33 taps, and gain 0.5 makes up for their doubled sum.
        phases = std::max(1, static_cast<int>(pointsPerZeroCrossing / ratio + 0.5));
        gain = static_cast<double>(phases) / pointsPerZeroCrossing;
    }
    const int centre = taps / 2;
    // One entry more than there are phases, because a fraction close to 1 rounds up to phases.
    // That last branch has the taps of branch 0 with an offset one lower, so it reads one sample
    // later.
    phaseOffsets.assign(phases + 1, 0);
    phaseFilters.assign(phases + 1, {});
    for (int i = 0; i <= phases; ++i)
    {
        const int e = centre - i;
        // offset is how many samples before the whole position the branch starts, and h is its
        // first tap. With centre 8192 and 1024 phases, branch 0 gets offset 8 and tap 0, branch 1
        // offset 7 and tap 1023.
        const int offset = static_cast<int>(floorDiv(e, phases));
        const int h = e - offset * phases;
        phaseOffsets[i] = offset;
        std::vector<float>& branch = phaseFilters[i];
        // The length can be one more than the taps available (17 for 16 when h is 1); the surplus
        // entry stays zero.
        branch.assign((taps - h) / phases + 1, 0.0f);
        for (int k = 0; h + k * phases < taps; ++k)
            branch[k] = static_cast<float>(gain * prototype[h + k * phases]);
    }
}

int ChorusFlangerResampler::branchFor(double position, long long& whole) const
{
    // Rounding down keeps the fraction positive for negative positions: -0.25 becomes whole -1 and
    // fraction 0.75, branch 768 of 1024.
    const double n = std::floor(position);
    whole = static_cast<long long>(n);
    const int d = static_cast<int>((position - n) * phases + 0.5);
    return std::clamp(d, 0, phases);
}

void ChorusFlangerResampler::interpolate(const float* const* rows, int channelCount, int ringLength,
                                         double position, float* const* outputs, int column) const
{
    if (phases == 0 || ringLength <= 0)
        return;
    long long n = 0;
    const int d = branchFor(position, n);
    const std::vector<float>& branch = phaseFilters[d];
    const long long start = n - phaseOffsets[d];
    const int count = static_cast<int>(branch.size());
    // When the whole branch lies within the ring, the loop can run without wrapping each index.
    const bool inside = start >= 0 && start + count <= ringLength;
    for (int c = 0; c < channelCount; ++c)
    {
        const float* row = rows[c];
        float sum = 0.0f;
        if (inside)
        {
            const float* samples = row + start;
            for (int k = 0; k < count; ++k)
                sum += branch[k] * samples[k];
        }
        else
        {
            for (int k = 0; k < count; ++k)
            {
                long long index = (start + k) % ringLength;
                // The remainder of a negative index is negative in C++: -3 in a ring of 4800
                // becomes 4797.
                if (index < 0)
                    index += ringLength;
                sum += branch[k] * row[index];
            }
        }
        outputs[c][column] = sum;
    }
}

void ChorusFlangerResampler::resampleRun(const float* const* rows, int channelCount, int rowLength,
                                         double start, float* const* outputs, int firstColumn, int count,
                                         double step) const
{
    if (phases == 0 || rowLength <= 0)
        return;
    for (int j = 0; j < count; ++j)
    {
        // Computed from j afresh, so rounding errors do not pile up over a long run.
        const double position = start + j * step;
        long long n = 0;
        const int d = branchFor(position, n);
        const std::vector<float>& branch = phaseFilters[d];
        const long long first = n - phaseOffsets[d];
        const int length = static_cast<int>(branch.size());
        if (first >= 0 && first + length <= rowLength)
        {
            for (int c = 0; c < channelCount; ++c)
                outputs[c][firstColumn + j] = dot(branch.data(), rows[c] + first, length);
        }
        else
        {
            // Near the ends of a row the read wraps around rowLength. A caller with linear rows
            // must keep a branch length of margin to avoid mixing in the other end.
            interpolate(rows, channelCount, rowLength, position, outputs, firstColumn + j);
        }
    }
}

// Reallocates every row, so contents are lost and pointers from row() or rowPointers() become
// stale. The new rows are zero either way; clearRows decides whether writing starts after the
// reserve or at 0.
template <bool SingleRow>
void BasicDataTail<SingleRow>::resize(int channelCount, int tagValue, int lengthValue, int reserveValue,
                                      bool clearRows)
{
    if (SingleRow)
    {
        channelCount = 1;
        tagValue = 0;
        if (lengthValue < 1)
            lengthValue = 1;
    }
    channelCount = std::max(channelCount, 0);
    reserveValue = std::max(reserveValue, 0);
    if (lengthValue + reserveValue <= 0)
        lengthValue = 1;
    rows.clear();
    channels = channelCount;
    tag = tagValue;
    length = lengthValue;
    reserve = reserveValue;
    position = 0;
    rows.assign(channelCount, std::vector<float>(static_cast<std::size_t>(length + reserve), 0.0f));
    pointers.resize(channelCount);
    for (int c = 0; c < channelCount; ++c)
        pointers[c] = rows[c].data();
    if (clearRows)
        clear();
}

template <bool SingleRow>
void BasicDataTail<SingleRow>::setup(int channelCount, int tagValue, int lengthValue)
{
    resize(channelCount, tagValue, lengthValue, 0, true);
}

template <bool SingleRow> void BasicDataTail<SingleRow>::clear()
{
    position = reserve;
    for (std::vector<float>& r : rows)
        std::fill(r.begin(), r.end(), 0.0f);
}

// Keeps the reserve at the front of each row across the reallocation and drops what followed it.
// Without a reserve nothing is kept.
template <bool SingleRow> void BasicDataTail<SingleRow>::setLength(int n)
{
    if (reserve == 0)
    {
        resize(channels, tag, n, 0, true);
        return;
    }
    std::vector<std::vector<float>> kept(rows.size());
    for (std::size_t c = 0; c < rows.size(); ++c)
        kept[c].assign(rows[c].begin(), rows[c].begin() + reserve);
    resize(channels, tag, n, reserve, true);
    for (std::size_t c = 0; c < rows.size() && c < kept.size(); ++c)
        std::copy(kept[c].begin(), kept[c].end(), rows[c].begin());
    position = reserve;
}

template <bool SingleRow> void BasicDataTail<SingleRow>::fill(float value)
{
    position = reserve;
    for (std::vector<float>& r : rows)
        std::fill(r.begin(), r.end(), value);
}

template <bool SingleRow>
void BasicDataTail<SingleRow>::appendLinear(const float* const* sources, int n, int sourceOffset)
{
    n = std::min(n, rowSize() - position);
    if (n <= 0)
        return;
    for (std::size_t c = 0; c < rows.size(); ++c)
        std::memmove(rows[c].data() + position, sources[c] + sourceOffset,
                     static_cast<std::size_t>(n) * sizeof(float));
    position += n;
}

template <bool SingleRow>
void BasicDataTail<SingleRow>::appendWrapped(const float* const* sources, int n, int sourceOffset)
{
    const int size = rowSize();
    if (n <= 0 || size <= 0)
        return;
    // In a ring of 8, 20 new samples skip the first 12 and write the last 8.
    if (n > size)
    {
        // Only the last ring's worth can survive.
        sourceOffset += n - size;
        n = size;
    }
    if (position + n <= size)
    {
        appendLinear(sources, n, sourceOffset);
        return;
    }
    // Size 8, position 6 and 5 samples: 2 go to the end, 3 to the front, and the position becomes
    // 3.
    const int tail = size - position;
    const int head = n - tail;
    for (std::size_t c = 0; c < rows.size(); ++c)
    {
        float* r = rows[c].data();
        std::memmove(r + position, sources[c] + sourceOffset, static_cast<std::size_t>(tail) * sizeof(float));
        std::memmove(r, sources[c] + sourceOffset + tail, static_cast<std::size_t>(head) * sizeof(float));
    }
    position = head;
}

template <bool SingleRow> void BasicDataTail<SingleRow>::keepFrom(int index)
{
    // Moves at most reserve samples from index to the front. With reserve 16 and position 500,
    // index 400 keeps 16 samples and index 490 keeps 10.
    int m = position < index + reserve ? position - index : reserve;
    m = std::min(m, rowSize() - index);
    if (m <= 0 || index < 0)
    {
        position = 0;
        return;
    }
    for (std::vector<float>& r : rows)
        std::memmove(r.data(), r.data() + index, static_cast<std::size_t>(m) * sizeof(float));
    position = m;
}

template <bool SingleRow> void BasicDataTail<SingleRow>::consume(int n)
{
    // Clamped so that no more is dropped than has been written; the rest moves to the front.
    n = std::clamp(n, 0, position);
    if (n == 0)
        return;
    for (std::vector<float>& r : rows)
        std::memmove(r.data(), r.data() + n, static_cast<std::size_t>(position - n) * sizeof(float));
    position -= n;
}

// The members are defined in this source file, so both variants have to be instantiated here for
// other files to link.
template class BasicDataTail<false>;
template class BasicDataTail<true>;

DataTail::DataTail(int channelCount, int lengthValue)
{
    resize(channelCount, 0, std::max(lengthValue, 1), 0, true);
}

DataTail1D::DataTail1D(int lengthValue)
{
    // This creates the row that data() returns; after the default constructor there is none until
    // resize() or setup().
    resize(1, 0, std::max(lengthValue, 1), 0, true);
}

} // namespace zeq
