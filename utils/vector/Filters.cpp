/*
 * Runs time-domain filters over blocks of samples: a plain FIR, a resampling FIR and a recursive
 * filter in direct or biquad form. The factories check their arguments, size the work memory and
 * load coefficients in the order the inner loops read them, so processing only does arithmetic and
 * copies. Both FIR forms keep past inputs at the front of a work buffer, append a bounded chunk of
 * new input, compute outputs over the joined run, then slide the newest inputs back to the front.
 * The recursive filter instead carries a small state vector from sample to sample. That stored
 * state makes consecutive process() calls act as one continuous signal, whatever the block
 * lengths.
 */
#include "utils/vector/Filters.h"

#include "utils/vector/FirKernels.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace zeq
{

// ---- IppFir ----------------------------------------------------------------------------------

IppFir::IppFir(const float* taps, std::uint32_t count, std::pmr::memory_resource* memory, std::uint32_t tapRoom)
    : tapCount(count), room(std::max(count, tapRoom)), reversedTaps(memory), work(room - 1 + chunk, 0.0f, memory)
{
    // Reserving the full room here means a later assign of up to room taps fits the existing
    // capacity, which is what lets replaceTaps() run without allocating.
    reversedTaps.reserve(room);
    reversedTaps.assign(taps, taps + count);
    std::reverse(reversedTaps.begin(), reversedTaps.end());
}

bool IppFir::replaceTaps(const float* taps, std::uint32_t count) noexcept
{
    if (taps == nullptr || count == 0 || count > room)
        return false;
    // Reverse iterators store the taps oldest-input first in one pass: {1, 2, 3} is kept as {3, 2,
    // 1}.
    reversedTaps.assign(std::make_reverse_iterator(taps + count), std::make_reverse_iterator(taps));
    // The count must change before the clear below, because setDelayLine() derives the history
    // length from it.
    tapCount = count;
    setDelayLine(nullptr);
    return true;
}

PlacedPtr<IppFir> IppFir::createIn(std::pmr::memory_resource& memory, const float* taps, std::uint32_t tapCount,
                                   std::uint32_t tapRoom)
{
    if (taps == nullptr || tapCount == 0)
        return nullptr;
    try
    {
        // The holder's own vectors draw from the same resource as the holder, so that resource has
        // to outlive it.
        void* place = memory.allocate(sizeof(IppFir), alignof(IppFir));
        PlacedPtr<IppFir> fir(new (place) IppFir(taps, tapCount, &memory, tapRoom), PlacedDelete(true));
        fir->setDelayLine(nullptr);
        return fir;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

std::unique_ptr<IppFir> IppFir::create(const float* taps, std::uint32_t tapCount,
                                       const float* initialDelayLine, std::uint32_t tapRoom)
{
    if (taps == nullptr || tapCount == 0)
        return nullptr;
    // Null reports unusable arguments only; running out of memory here surfaces as std::bad_alloc,
    // unlike in createIn().
    std::unique_ptr<IppFir> fir(new IppFir(taps, tapCount, std::pmr::new_delete_resource(), tapRoom));
    fir->setDelayLine(initialDelayLine);
    return fir;
}

void IppFir::setDelayLine(const float* values)
{
    // A single-tap filter has no history, so there is nothing to load or clear.
    const std::uint32_t n = tapCount - 1;
    if (n == 0)
        return;
    if (values != nullptr)
        std::memcpy(work.data(), values, n * sizeof(float));
    else
        std::memset(work.data(), 0, n * sizeof(float));
}

void IppFir::getDelayLine(float* out) const
{
    if (tapCount > 1)
        std::memcpy(out, work.data(), (tapCount - 1) * sizeof(float));
}

// Each call slides the whole history by one sample, so process() on a block costs much less per
// sample.
float IppFir::processSample(float value)
{
    float out = 0.0f;
    process(1, &value, &out);
    return out;
}

void IppFir::process(std::uint32_t len, const float* src, float* dst)
{
    // New input is placed right after the tapCount - 1 past samples, so the window for output i
    // starts at w[i] and ends at its current input, w[history + i]. With taps {0, 0, 1}, stored as
    // {1, 0, 0}, output 0 is w[0], the input two samples back.
    const std::uint32_t history = tapCount - 1;
    float* w = work.data();
    const float* h = reversedTaps.data();
    const FirChunk chunkForm = activeFirChunk();
    while (len > 0)
    {
        const std::uint32_t m = std::min(len, chunk);
        // The input goes through the work buffer first, so dst may be src.
        std::memcpy(w + history, src, m * sizeof(float));
        chunkForm(h, tapCount, w, dst, m);
        // The ranges overlap when the history is longer than the chunk, hence memmove. With 3 taps
        // and m = 1, w[1] and w[2] move to w[0] and w[1].
        if (history > 0)
            std::memmove(w, w + m, history * sizeof(float));
        src += m;
        dst += m;
        len -= m;
    }
}

// ---- IppFirMultiRate -------------------------------------------------------------------------

std::unique_ptr<IppFirMultiRate> IppFirMultiRate::create(std::uint32_t upFactor, std::uint32_t downFactor,
                                                         const float* taps, std::uint32_t tapCount,
                                                         const std::vector<float>& initialDelayLine,
                                                         std::uint32_t upPhase, std::uint32_t downPhase)
{
    if (taps == nullptr || tapCount == 0 || upFactor == 0 || downFactor == 0 || upPhase >= upFactor ||
        downPhase >= downFactor)
        return nullptr;
    std::unique_ptr<IppFirMultiRate> fir(new IppFirMultiRate());
    fir->up = upFactor;
    fir->down = downFactor;
    fir->upPhase = upPhase;
    fir->downPhase = downPhase;
    // This rounds up to the length of the longest phase: 5 taps with up = 2 give 3. A whole phase
    // must fit in the history, because an output can precede the chunk's first input (newest = -1
    // in process()).
    fir->historyLength = (tapCount + upFactor - 1) / upFactor;
    // Caps a chunk at 4096 inputs, or at one iteration when downFactor alone exceeds that.
    fir->iterationsPerChunk = std::max<std::uint32_t>(1, 4096 / downFactor);
    fir->phaseTaps.resize(upFactor);
    for (std::uint32_t p = 0; p < upFactor; ++p)
    {
        auto& phase = fir->phaseTaps[p];
        // Zero-stuffed inputs contribute nothing, so each output needs only every up-th tap. Five
        // taps with up = 2 split into {t0, t2, t4} and {t1, t3}, then get reversed. With fewer
        // taps than up, some phases stay empty and yield 0.
        for (std::uint32_t k = p; k < tapCount; k += upFactor)
            phase.push_back(taps[k]);
        std::reverse(phase.begin(), phase.end());
    }
    fir->work.assign(fir->historyLength + std::size_t(fir->iterationsPerChunk) * downFactor, 0.0f);
    if (!initialDelayLine.empty())
    {
        // A shorter vector fills the most recent end; extra values are ignored.
        const std::size_t n = std::min<std::size_t>(initialDelayLine.size(), fir->historyLength);
        std::memcpy(fir->work.data() + fir->historyLength - n,
                    initialDelayLine.data() + initialDelayLine.size() - n, n * sizeof(float));
    }
    return fir;
}

void IppFirMultiRate::setDelayLine(const float* values)
{
    if (values != nullptr)
        std::memcpy(work.data(), values, historyLength * sizeof(float));
    else
        std::memset(work.data(), 0, historyLength * sizeof(float));
}

void IppFirMultiRate::getDelayLine(float* out) const
{
    std::memcpy(out, work.data(), historyLength * sizeof(float));
}

void IppFirMultiRate::process(const float* src, float* dst, std::uint32_t iterations)
{
    float* w = work.data();
    const std::int64_t U = up;
    while (iterations > 0)
    {
        // Chunks hold whole iterations, so the phase pattern begins afresh at j = 0 in each one
        // and no position has to be carried over.
        const std::uint32_t it = std::min(iterations, iterationsPerChunk);
        const std::uint32_t inputs = it * down;
        std::memcpy(w + historyLength, src, std::size_t(inputs) * sizeof(float));
        const std::uint32_t outputs = it * up;
        for (std::uint32_t j = 0; j < outputs; ++j)
        {
            // Position of this output in the up-sampled stream, relative to the chunk's first
            // input; the newest input that reaches it and the tap phase that weighs it.
            const std::int64_t base = std::int64_t(j) * down + downPhase - upPhase;
            // Floor division, since C++ rounds towards zero and base can be as low as -(up - 1).
            // With up = 3 and base = -1, newest is -1 and phase is 2, a valid index; plain
            // division would give 0 and -1.
            const std::int64_t newest = base >= 0 ? base / U : -((-base + U - 1) / U);
            const auto phase = static_cast<std::uint32_t>(base - newest * U);
            const auto& h = phaseTaps[phase];
            const std::size_t n = h.size();
            // The window ends at the newest input. At newest = -1 the longest phase starts exactly
            // at w[0], and downPhase < down keeps the last output within this chunk's inputs.
            const float* x = w + (historyLength + newest + 1 - std::int64_t(n));
            float acc = 0.0f;
            for (std::size_t q = 0; q < n; ++q)
                acc += h[q] * x[q];
            dst[j] = acc;
        }
        std::memmove(w, w + inputs, historyLength * sizeof(float));
        src += inputs;
        dst += outputs;
        iterations -= it;
    }
}

// ---- IppIir ----------------------------------------------------------------------------------

IppIir::IppIir(bool isCascade, std::uint32_t n, std::pmr::memory_resource* memory)
    : biquads(isCascade), order(n), b(memory), a(memory), delay(memory)
{
    // A cascade section stores three numerator and three denominator values; the direct form
    // stores n + 1 of each.
    const std::uint32_t coefficients = isCascade ? 3 * n : n + 1;
    b.assign(coefficients, 0.0);
    a.assign(coefficients, 0.0);
    delay.assign(isCascade ? 2 * n : n, 0.0);
}

std::unique_ptr<IppIir> IppIir::create(const double* taps, std::uint32_t order,
                                       const double* initialDelayLine)
{
    // Order 0 is refused because the direct form in process() always uses d[0] and d[n - 1].
    if (taps == nullptr || order == 0)
        return nullptr;
    std::unique_ptr<IppIir> iir(new IppIir(false, order, std::pmr::new_delete_resource()));
    if (!iir->setTaps(taps))
        return nullptr;
    iir->setDelayLine(initialDelayLine);
    return iir;
}

PlacedPtr<IppIir> IppIir::createIn(std::pmr::memory_resource& memory, const double* taps, std::uint32_t order,
                                   bool biquadCascade)
{
    if (taps == nullptr || order == 0)
        return nullptr;
    try
    {
        void* place = memory.allocate(sizeof(IppIir), alignof(IppIir));
        PlacedPtr<IppIir> iir(new (place) IppIir(biquadCascade, order, &memory), PlacedDelete(true));
        if (!iir->setTaps(taps))
            return nullptr;
        iir->setDelayLine(nullptr);
        return iir;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

std::unique_ptr<IppIir> IppIir::createBiquads(const double* taps, std::uint32_t sections,
                                              const double* initialDelayLine)
{
    if (taps == nullptr || sections == 0)
        return nullptr;
    std::unique_ptr<IppIir> iir(new IppIir(true, sections, std::pmr::new_delete_resource()));
    if (!iir->setTaps(taps))
        return nullptr;
    iir->setDelayLine(initialDelayLine);
    return iir;
}

bool IppIir::setTaps(const double* taps)
{
    if (taps == nullptr)
        return false;
    if (biquads)
    {
        // Every section is checked before any is written, so a refused set leaves the running
        // coefficients intact.
        for (std::uint32_t s = 0; s < order; ++s)
            if (taps[6 * s + 3] == 0.0)
                return false;
        for (std::uint32_t s = 0; s < order; ++s)
        {
            const double* t = taps + 6 * s;
            const double a0 = t[3];
            for (int k = 0; k < 3; ++k)
            {
                // A section {2, 4, 2, 2, -1, 0.5} becomes b = {1, 2, 1} and a = {1, -0.5, 0.25}.
                b[3 * s + k] = t[k] / a0;
                a[3 * s + k] = t[3 + k] / a0;
            }
        }
        return true;
    }
    // a0 follows the order + 1 numerator taps, so for order 2 it is taps[3].
    const double a0 = taps[order + 1];
    if (a0 == 0.0)
        return false;
    for (std::uint32_t k = 0; k <= order; ++k)
    {
        b[k] = taps[k] / a0;
        a[k] = taps[order + 1 + k] / a0;
    }
    return true;
}

void IppIir::setDelayLine(const double* values)
{
    if (values != nullptr)
        std::memcpy(delay.data(), values, delay.size() * sizeof(double));
    else
        std::fill(delay.begin(), delay.end(), 0.0);
}

void IppIir::getDelayLine(double* out) const
{
    std::memcpy(out, delay.data(), delay.size() * sizeof(double));
}

double IppIir::processSample(double value)
{
    double out = 0.0;
    process(1, &value, &out);
    return out;
}

void IppIir::process(std::uint32_t len, const double* src, double* dst)
{
    if (len == 0)
        return;
    double* d = delay.data();
    if (biquads)
    {
        // Section by section over the whole block; the first section reads src, the others
        // work in place on dst.
        const double* in = src;
        for (std::uint32_t s = 0; s < order; ++s)
        {
            const double b0 = b[3 * s], b1 = b[3 * s + 1], b2 = b[3 * s + 2];
            const double a1 = a[3 * s + 1], a2 = a[3 * s + 2];
            double d0 = d[2 * s], d1 = d[2 * s + 1];
            for (std::uint32_t i = 0; i < len; ++i)
            {
                // The input is read before dst[i] is written, which allows in-place use.
                const double x = in[i];
                const double y = b0 * x + d0;
                // d0 needs the previous d1, so it is updated first. With b = {1, 2, 1}, a = {1,
                // -0.5, 0.25} and zero state, x = 1 gives y = 1, d0 = 2.5 and d1 = 0.75; a
                // following x = 0 gives y = 2.5.
                d0 = b1 * x - a1 * y + d1;
                d1 = b2 * x - a2 * y;
                dst[i] = y;
            }
            // Writing the state back lets the next block resume where this one ended.
            d[2 * s] = d0;
            d[2 * s + 1] = d1;
            in = dst;
        }
        return;
    }
    const std::uint32_t n = order;
    const double* bb = b.data();
    const double* aa = a.data();
    for (std::uint32_t i = 0; i < len; ++i)
    {
        const double x = src[i];
        const double y = bb[0] * x + d[0];
        // Ascending k reads d[k + 1] before it is overwritten; descending would mix in values of
        // the current sample. For order 1 the loop is skipped and only the line after it updates
        // the state.
        for (std::uint32_t k = 0; k + 1 < n; ++k)
            d[k] = bb[k + 1] * x - aa[k + 1] * y + d[k + 1];
        d[n - 1] = bb[n] * x - aa[n] * y;
        dst[i] = y;
    }
}

} // namespace zeq
