/*
 * Finds the best alignment of a template by multiplying spectra and searching the summed
 * correlation for its peak. The constructor carves one allocation into work buffers, and correlate
 * fills them anew on each call, so one object must not serve two calls at once. Requests that do
 * not fit the buffers yield lag 0, just as a true match at 0 does.
 */
#include "engine/effects/pitch/FastCorrelator.h"

#include "engine/dsp/fft/FFTBank.h"

#include <algorithm>
#include <cstring>

namespace zeq
{

namespace
{

// Floats up to the next multiple of four, so that every buffer starts 16 bytes aligned.
std::size_t padded(std::size_t floats)
{
    // Adding 3 and clearing the two low bits rounds up: 5 becomes 8 and 8 stays 8.
    return (floats + 3) & ~static_cast<std::size_t>(3);
}

int orderOf(std::uint32_t points)
{
    int order = 0;
    while ((std::uint32_t(1) << order) < points)
        ++order;
    return order;
}

} // namespace

std::uint32_t FastCorrelator::powerOfTwoAtLeast(std::uint64_t n) noexcept
{
    std::uint64_t p = 1;
    // The cap at 2^31 keeps the result within 32 bits and ends the loop; a larger n gets 2^31,
    // which is then below n.
    while (p < n && p < (std::uint64_t(1) << 31))
        p <<= 1;
    return static_cast<std::uint32_t>(p);
}

FastCorrelator::FastCorrelator(std::uint32_t size, ScratchArena* arena)
    : maxSize(size), points(powerOfTwoAtLeast(static_cast<std::uint64_t>(size) + size / 2)),
      accumulatorSize(size / 2), storage(ArenaAllocator<float>(arena))
{
    // A real transform of n points has n / 2 + 1 complex bins, hence the two extra floats per
    // spectrum. A size of 1000 gives 2048 points and room for 500 lags.
    const std::size_t time = padded(points);
    const std::size_t spectrum = padded(static_cast<std::size_t>(points) + 2);
    const std::size_t acc = padded(std::max<std::size_t>(accumulatorSize, 1));
    // The pointers below lead into this storage, so it must not be resized afterwards.
    storage.assign(3 * time + 3 * spectrum + acc, 0.0f);
    float* p = storage.data();
    templateTime = p;
    searchTime = p + time;
    correlation = p + 2 * time;
    templateSpectrum = p + 3 * time;
    searchSpectrum = templateSpectrum + spectrum;
    product = searchSpectrum + spectrum;
    accumulator = product + spectrum;
}

float FastCorrelator::correlate(const float* const* templ, std::uint32_t h, const float* const* search,
                                std::uint32_t s, std::uint32_t channels)
{
    // This also ensures s > h, so the unsigned subtraction below cannot wrap.
    if (h <= 1 || s <= h + 1 || channels == 0)
        return 0.0f;
    const std::uint32_t lags = s - h;
    // The transform need only cover s: for lags below s - h the index i + k stays under s, so the
    // circular correlation does not wrap into the lags that are read.
    const std::uint32_t n = powerOfTwoAtLeast(s);
    // A stretch longer than the buffers were made for: no alignment rather than a write past them.
    if (n > points || lags > accumulatorSize || n < 2)
        return 0.0f;
    const FFTState_Float& fft = FFTBank::instance().state(orderOf(n));
    if (fft.isEmpty())
        return 0.0f;

    const std::uint32_t used = channels < 2 ? 1 : channels;
    std::fill(accumulator, accumulator + lags, 0.0f);
    for (std::uint32_t c = 0; c < used; ++c)
    {
        std::memcpy(templateTime, templ[c], h * sizeof(float));
        // The buffers hold data from earlier channels and calls, so the rest of each must be
        // zeroed.
        std::fill(templateTime + h, templateTime + n, 0.0f);
        std::memcpy(searchTime, search[c], s * sizeof(float));
        std::fill(searchTime + s, searchTime + n, 0.0f);
        fft.forward(templateTime, templateSpectrum);
        fft.forward(searchTime, searchSpectrum);
        // conj(template) x search: the correlation sum over i of template(i) search(i + k).
        for (std::uint32_t b = 0; b <= n / 2; ++b)
        {
            const float ar = templateSpectrum[2 * b], ai = templateSpectrum[2 * b + 1];
            const float br = searchSpectrum[2 * b], bi = searchSpectrum[2 * b + 1];
            product[2 * b] = ar * br + ai * bi;
            product[2 * b + 1] = ar * bi - ai * br;
        }
        // The product is rebuilt for every channel, so the transform is free to overwrite it.
        fft.inverseConsuming(product, correlation);
        for (std::uint32_t k = 0; k < lags; ++k)
            accumulator[k] += correlation[k];
    }

    std::uint32_t best = 0;
    float peak = accumulator[0];
    for (std::uint32_t k = 1; k < lags; ++k)
        if (accumulator[k] >= peak)
        {
            peak = accumulator[k];
            best = k;
        }
    if (best > 0 && best + 1 < lags && peak > accumulator[best - 1] && peak > accumulator[best + 1])
    {
        const double before = accumulator[best - 1];
        const double after = accumulator[best + 1];
        const double centre = peak;
        // The peak is strictly above both neighbours, so the divisor is positive and the shift
        // stays within half a lag. Values 2, 4, 3 around the peak give 0.5 x 1 / 3, about 0.17 of
        // a lag later.
        const double vertex = best + 0.5 * (after - before) / (2.0 * centre - after - before);
        return static_cast<float>(vertex);
    }
    return static_cast<float>(best);
}

} // namespace zeq
